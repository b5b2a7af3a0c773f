// Playback of a graph's movie: the frame pull (at most once per presented frame, or again
// after 18 ms), start, pause, the end test, seeks by time and by frame, the position, volume,
// every movie paused and started with the window's activation, and the streams released and
// rebuilt around a display change.
#include <climits>
#include <cstring>

#include "d3d/graph3d.h"
#include "graphics/graph_record.h"
#include "graphics/graph_table.h"
#include "graphics/surfaces_2d.h"
#include "movie/movie_records.h"
#include "platform/movie/movie.h"
#include "platform/system/system.h"
#include "screen/screen.h"

namespace {

constexpr double kSixtiethOfSecondExact = 10000000.0 / 60.0;
constexpr uint32_t kSameFramePullMs = 17;

// A texture graph's pieces take the frame through the 3D back end.
int TransferFrameToTextures(MovieRecord* r, int graph) {
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return -1;
    MovieFrame3D frame{&r->frameImage, r->alpha, r->frameMarkedKey, -1};
    const int result = UpdateGraphSurface3DFromMovie(&frame, g);
    // The textures' alpha is made from the key: the movie's thread marks the next frames with it.
    if (frame.keyToMark != r->keyToMark) plat::SetMovieSampleKey(r->stream, frame.keyToMark);
    r->keyToMark = frame.keyToMark;
    return result;
}

MovieTextureTransfer g_textureTransfer = &TransferFrameToTextures;

// What the common preamble of the playback calls found.
enum class Found { kBadHandle, kNoMovie, kReleased, kOpen };

Found FindMovie(int graph, MovieRecord** out) {
    *out = nullptr;
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return Found::kBadHandle;
    if (g->movie < 0) return Found::kNoMovie;
    MovieRecord* r = GetMovieRecord(g->movie);
    if (!r) return Found::kBadHandle;
    *out = r;
    return r->stream ? Found::kOpen : Found::kReleased;
}

int PreambleResult(Found found) {
    return found == Found::kBadHandle ? -1 : 0;
}

// The frame image into the graph's 2D pieces; with the alpha setting the right half of each row
// is the alpha of the left half.
void TransferFrameToGraph(MovieRecord* r, GraphRecord* g) {
    GraphImage left = r->frameImage;
    GraphImage alpha{};
    if (r->alpha) {
        left.width = r->width / 2;
        alpha = left;
        alpha.pixels = static_cast<uint8_t*>(r->frameImage.pixels) +
                       size_t(left.width) * r->frameImage.format.bytesPerPixel;
    }
    ImageSource src{nullptr, nullptr, nullptr, nullptr, 0, &left, r->alpha ? &alpha : nullptr};
    BltMovieFrameToGraphSurface2D(src, g->sourceX, g->sourceY, g);
}

void CopySampleToFrameImage(MovieRecord* r) {
    if (!r->frameImage.pixels) return;
    int pitch = 0;
    const uint8_t* sample = plat::LockMovieSample(r->stream, &pitch, &r->frameMarkedKey);
    if (!sample) return;
    const size_t row = size_t(r->frameImage.format.bytesPerPixel) * size_t(r->width);
    auto* out = static_cast<uint8_t*>(r->frameImage.pixels);
    for (int y = 0; y < r->height; ++y)
        memcpy(out + size_t(y) * r->frameImage.pitch, sample + size_t(y) * size_t(pitch), row);
    plat::UnlockMovieSample(r->stream);
}

void HandFrameOver(MovieRecord* r, int graph) {
    CopySampleToFrameImage(r);
    if (r->surfaceMode != kMovieOverlay) {
        if (GraphRecord* g = GetGraphRecord_NoLock(graph)) {
            if (g->options[0]) {
                if (g_textureTransfer) g_textureTransfer(r, graph);
            } else {
                TransferFrameToGraph(r, g);
            }
        }
    }
    r->lastPullFrameCount = int64_t(screen::GetFrameCounter());
    r->lastPullTime = plat::MilliClock();
    r->updateEvent->Reset();
    r->updatePending = 0;
}

// Stream times and the numbers made of them saturate at the ends of their types: a file may
// state a time per frame or a length far past what a program's int counts.
int64_t FrameStreamTime(const MovieRecord* r, int frame) {
    const double time = r->timePerFrame ? double(r->timePerFrame) * frame : frame * kSixtiethOfSecondExact;
    return time >= 0x1p63 ? INT64_MAX : time <= -0x1p63 ? INT64_MIN : int64_t(time);
}

int SaturatedInt(double value) {
    return value >= double(INT_MAX) ? INT_MAX : value <= double(INT_MIN) ? INT_MIN : int(value);
}

void SeekRecord(MovieRecord* r, int64_t time) {
    plat::SeekMovieStream(r->stream, time);
    r->lastPullFrameCount = -1;
    r->lastPullTime = 0xFFFFFFFFu;
    r->updatePending = 0;
    r->updateEvent->Reset();
}

}  // namespace

void SetMovieTextureTransfer(MovieTextureTransfer transfer) {
    g_textureTransfer = transfer;
}

int UpdateMovieFrame(int graph, int forced) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found != Found::kOpen) return PreambleResult(found);
    const int state = plat::GetMovieState(r->stream);
    if (!forced) {
        if (!r->playing || state != plat::kMovieStateRun) return 0;
        if (r->lastPullFrameCount == int64_t(screen::GetFrameCounter()) &&
            plat::MilliClock() - r->lastPullTime <= kSameFramePullMs)
            return 0;
    }
    bool ready = false;
    if (r->updatePending && !forced) {
        if (!r->updateEvent->IsSet()) return 0;
        ready = true;
    }
    for (bool first = true;; first = false) {
        if (!ready) {
            int result = plat::UpdateMovieSample(r->stream, forced ? nullptr : r->updateEvent);
            if (result == plat::kMovieUpdatePending) {
                r->updatePending = 1;
                return 0;
            }
            if (result != plat::kMovieUpdateDone) {
                r->playing = 0;
                return 0;
            }
        }
        HandFrameOver(r, graph);
        // The next frame is already being decoded when the call returns.
        if (forced || !first) return 0;
        ready = false;
    }
}

int StartGraphMovie_NoLock(int graph) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found != Found::kOpen) return PreambleResult(found);
    if (r->playing) return 0;
    plat::SetMovieState(r->stream, plat::kMovieStateRun);
    r->playing = 1;
    return 0;
}

int PauseGraphMovie_NoLock(int graph) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found != Found::kOpen) return PreambleResult(found);
    if (!r->playing) return 0;
    plat::PauseMovieStream(r->stream);
    r->playing = 0;
    return 0;
}

int IsGraphMoviePlaying_NoLock(int graph) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found == Found::kReleased) return r->playing;
    if (found != Found::kOpen) return PreambleResult(found);
    const int state = plat::GetMovieState(r->stream);
    if (plat::GetMovieCurrentPosition(r->stream) >= r->stopPosition && state == plat::kMovieStateStop)
        r->playing = 0;
    return r->playing;
}

int SeekGraphMovie_NoLock(int graph, int ms) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found != Found::kOpen) return PreambleResult(found);
    SeekRecord(r, int64_t(ms * 10000.0));
    return 0;
}

int SeekGraphMovieFrame_NoLock(int graph, int frame) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found != Found::kOpen) return PreambleResult(found);
    SeekRecord(r, FrameStreamTime(r, frame));
    return 0;
}

int GetGraphMoviePosition_NoLock(int graph) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found != Found::kOpen) return PreambleResult(found);
    int64_t time = plat::GetMovieTime(r->stream);
    if (time < 0) return -1;
    return SaturatedInt(double(time) * 0.0001);
}

int TellGraphMovieFrame_NoLock(int graph) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found != Found::kOpen) return PreambleResult(found);
    // The frame shown at the time: one starting within the slack after it counts (the time per
    // frame is rounded to whole units, so frame n's start from a time in milliseconds may lie
    // that little below n times it).
    const int64_t time = plat::GetMovieTime(r->stream);
    const int64_t at = time > INT64_MAX - plat::kMovieFrameSlack ? INT64_MAX : time + plat::kMovieFrameSlack;
    if (r->timePerFrame) return SaturatedInt(double(at / r->timePerFrame));
    return SaturatedInt(double(at) / kSixtiethOfSecondExact);
}

int64_t GetGraphMovieFrameTime_NoLock(int graph) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found != Found::kOpen) return PreambleResult(found);
    return r->timePerFrame;
}

int SetGraphMovieVolume_NoLock(int volume, int graph) {
    MovieRecord* r = nullptr;
    Found found = FindMovie(graph, &r);
    if (found != Found::kOpen) return PreambleResult(found);
    if (volume > 10000) volume = 10000;
    if (volume < 0) volume = 0;
    plat::SetMovieVolume(r->stream, volume - 10000);
    return 0;
}

const GraphImage* GetGraphMovieImage_NoLock(int graph) {
    MovieRecord* r = nullptr;
    if (FindMovie(graph, &r) != Found::kOpen) return nullptr;
    if (IsGraphMoviePlaying_NoLock(graph) == 1) {
        UpdateMovieFrame(graph, 0);
    } else {
        // Put back to the exact stream time: milliseconds would move the movie off the frame a
        // seek by number chose, and off a position past the range of an int.
        const int64_t time = plat::GetMovieTime(r->stream);
        StartGraphMovie_NoLock(graph);
        UpdateMovieFrame(graph, 1);
        PauseGraphMovie_NoLock(graph);
        if (time >= 0) SeekRecord(r, time);
    }
    return &r->frameImage;
}

namespace {

template <class Body>
int ForEveryMovieGraph(Body body) {
    for (int slot = 0; slot < GraphHighWater(); ++slot)
        if (GraphRecord* g = GraphInSlot(slot); g && g->movie >= 0) body(g->handle);
    return 0;
}

}  // namespace

int StartAllGraphMovies() {
    return ForEveryMovieGraph(StartGraphMovie_NoLock);
}

int PauseAllGraphMovies() {
    return ForEveryMovieGraph(PauseGraphMovie_NoLock);
}

int ReleaseMovieSurfaces() {
    for (int slot = 0; slot < kMovieCapacity; ++slot) {
        MovieRecord* r = MovieInSlot(slot);
        if (!r || !r->stream) continue;
        r->savedPosition = plat::GetMovieTime(r->stream);
        ReleaseMovieStreams(r);
    }
    return 0;
}

int RestoreMovieSurfaces() {
    for (int slot = 0; slot < kMovieCapacity; ++slot) {
        MovieRecord* r = MovieInSlot(slot);
        if (!r || r->stream) continue;
        if (OpenMovieStreams(r, r->fileName, nullptr, nullptr, r->surfaceMode) == -1) return -1;
        plat::SeekMovieStream(r->stream, r->savedPosition);
        if (r->playing) plat::SetMovieState(r->stream, plat::kMovieStateRun);
    }
    return 0;
}
