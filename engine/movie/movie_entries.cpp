// Public entries of movies, each taking the library lock around its body, and the operations
// the layers below call on movies.
#include "QvLib.h"
#include "app/subsystem_hooks.h"
#include "base/entry.h"
#include "graphics/graph_load.h"
#include "graphics/graph_table.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "movie/movie_records.h"

int StartGraphMovie(int graph) {
    return LockedCall([&] { return StartGraphMovie_NoLock(graph); });
}
int PauseGraphMovie(int graph) {
    return LockedCall([&] { return PauseGraphMovie_NoLock(graph); });
}
int SeekGraphMovie(int graph, int ms) {
    return LockedCall([&] { return SeekGraphMovie_NoLock(graph, ms); });
}
int IsGraphMoviePlaying(int graph) {
    return LockedCall([&] { return IsGraphMoviePlaying_NoLock(graph); });
}
int SetGraphMovieVolume(int volume, int graph) {
    return LockedCall([&] { return SetGraphMovieVolume_NoLock(volume, graph); });
}
const GraphImage* GetGraphMovieImage(int graph) {
    return LockedCall([&] { return GetGraphMovieImage_NoLock(graph); });
}
int GetGraphMoviePosition(int graph) {
    return LockedCall([&] { return GetGraphMoviePosition_NoLock(graph); });
}
int TellGraphMovieFrame(int graph) {
    return LockedCall([&] { return TellGraphMovieFrame_NoLock(graph); });
}
int SeekGraphMovieFrame(int graph, int frame) {
    return LockedCall([&] { return SeekGraphMovieFrame_NoLock(graph, frame); });
}
int64_t GetGraphMovieFrameTime(int graph) {
    return LockedCall([&] { return GetGraphMovieFrameTime_NoLock(graph); });
}
int DrawMovieOverlay(int x, int y, int scale, int show, int graph) {
    return LockedCall([&] { return DrawMovieOverlay_NoLock(x, y, scale, show, graph); });
}
int PlayMovieFullScreen(const char* fileName, int scale, int noSkip) {
    return LockedCall([&] { return PlayMovieFullScreen_NoLock(fileName, scale, noSkip); });
}
int LoadMovieGraph(const char* fileName, int rgb24) {
    return LockedCall([&] { return LoadMovieGraph_NoLock(fileName, rgb24, DecodeLock::GivenUp); });
}

int LoadOverlayMovieGraph(const char* fileName) {
    return LockedCall(
        [&] { return LoadGraphWithOptions_NoLock(fileName, 0, 0, kMovieOverlay, DecodeLock::GivenUp); });
}

namespace {

int GetMovieSurfaceMode(int movie) {
    const MovieRecord* r = GetMovieRecord(movie);
    return r ? r->surfaceMode : -1;
}

// The movie's current frame into a buffer of the graph's size as A8R8G8B8. A stopped movie is
// started for one frame and put back where it was; with the alpha setting the right half of the
// frame is the alpha of the left.
int CopyGraphMovieFrameARGB8(int graph, uint32_t* pixels) {
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    MovieRecord* r = g ? GetMovieRecord(g->movie) : nullptr;
    if (!r || r->surfaceMode == kMovieOverlay) return -1;
    if (IsGraphMoviePlaying_NoLock(graph) != 1) GetGraphMovieImage_NoLock(graph);
    const GraphImage& frame = r->frameImage;
    if (!frame.pixels) return -1;
    // A graph derived from a movie graph shows its own part of the frame.
    const int width = r->alpha ? r->width / 2 : r->width;
    if (g->sourceX < 0 || g->sourceY < 0 || g->width > width - g->sourceX ||
        g->height > r->height - g->sourceY)
        return -1;
    ColorFormat argb{};
    MakeColorFormatARGB8_NoLock(&argb);
    const Rect part{g->sourceX, g->sourceY, g->sourceX + g->width, g->sourceY + g->height};
    const uint8_t* alpha =
        r->alpha ? static_cast<const uint8_t*>(frame.pixels) + size_t(width) * frame.format.bytesPerPixel
                 : nullptr;
    const int result = ConvertBltImage_NoLock(
        pixels, g->width * 4, &argb, frame.pixels, int(frame.pitch), &frame.format, alpha, int(frame.pitch),
        alpha ? &frame.format : nullptr, 0, 0, &part, 0, 0, 0, 0, 0, 0, 0);
    return result < 0 ? -1 : 0;
}

}  // namespace

void RegisterMovieSubsystem() {
    MovieHooks hooks{};
    hooks.StartAllGraphMovies = &StartAllGraphMovies;
    hooks.PauseAllGraphMovies = &PauseAllGraphMovies;
    hooks.ReleaseMovieSurfaces = &ReleaseMovieSurfaces;
    hooks.RestoreMovieSurfaces = &RestoreMovieSurfaces;
    hooks.OpenMovieToGraph = &OpenMovieToGraph;
    hooks.CloseMovieOfGraph = &CloseMovieOfGraph;
    hooks.CloseMovie = &CloseMovie;
    hooks.UpdateMovieFrame = &UpdateMovieFrame;
    hooks.GetMovieSurfaceMode = &GetMovieSurfaceMode;
    hooks.CopyGraphMovieFrameARGB8 = &CopyGraphMovieFrameARGB8;
    RegisterMovieHooks(hooks);
}
