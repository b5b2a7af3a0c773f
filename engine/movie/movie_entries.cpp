// Public entries of movies, each taking the library lock around its body, and the operations
// the layers below call on movies.
#include "QvLib.h"
#include "app/subsystem_hooks.h"
#include "base/entry.h"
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
    return LockedCall([&] { return LoadMovieGraph_NoLock(fileName, rgb24); });
}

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
    RegisterMovieHooks(hooks);
}
