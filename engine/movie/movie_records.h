// Movies played into graphs: the 100-slot movie table and its records, the opening of a
// movie's streams (with the temporary copy of a file that only the file layer can read), the
// frame pull into the graph, playback control, and the overlay and full-screen calls.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "base/library_lock.h"

namespace plat {
class Event;
struct MovieStream;
}  // namespace plat

constexpr int kMovieCapacity = 100;
constexpr int kMovieHandleType = 3;
constexpr int kMovieFileNameBytes = 260;  // 259 bytes and the terminator

// Surface modes: frames in the screen's format, through an overlay, or as 24-bit RGB.
constexpr int kMovieScreenFormat = 0;
constexpr int kMovieOverlay = 1;
constexpr int kMovieRgb24 = 2;

struct MovieRecord {
    int32_t check;
    Rect frameRect;
    plat::MovieStream* stream;  // null while released
    bool frameSurface;          // the stream decodes into a sample the record reads
    int64_t timePerFrame;
    int64_t lastPullFrameCount;
    uint32_t lastPullTime;
    int64_t stopPosition;
    int32_t width, height;
    int32_t alpha;
    int32_t playing;
    int32_t surfaceMode;
    int64_t savedPosition;
    int32_t temporaryFile;
    char fileName[kMovieFileNameBytes];
    plat::Event* updateEvent;
    int32_t updatePending;
    GraphImage frameImage;
    int64_t frameMarkedKey;  // the key the frame image's unused bytes mark, -1 for none
    int64_t keyToMark;       // the key the stream was last asked to mark frames with
};

// ---------------------------------------------------------------- records and streams
MovieRecord* GetMovieRecord(int movie);
MovieRecord* MovieInSlot(int slot);
// Opens a movie into a new record: its handle, or -1 with the failing step's lines. With the lock
// given up, the file is opened, probed and its first frame decoded without it (the record is made
// under it afterwards, into the screen that stands then; -1 without a line when the library ended
// meanwhile).
int OpenMovieToGraph(const char* fileName, int* width, int* height, int surfaceMode, DecodeLock lock);
// Opens a record's streams again under the lock (after a display change).
int OpenMovieStreams(MovieRecord* record, const char* fileName, int* width, int* height, int surfaceMode);
int CloseMovieOfGraph(int graph);
// Closes a movie that no graph holds yet (its graph could not be made); -1 for an invalid handle.
int CloseMovie(int movie);
// Drops what a record holds of its streams, keeping the record (a display change).
void ReleaseMovieStreams(MovieRecord* record);
int GetOpenMovieCount();

// ---------------------------------------------------------------- playback
int UpdateMovieFrame(int graph, int forced);
int StartGraphMovie_NoLock(int graph);
int PauseGraphMovie_NoLock(int graph);
int SeekGraphMovie_NoLock(int graph, int ms);
int IsGraphMoviePlaying_NoLock(int graph);
int SetGraphMovieVolume_NoLock(int volume, int graph);
const GraphImage* GetGraphMovieImage_NoLock(int graph);
int GetGraphMoviePosition_NoLock(int graph);
int TellGraphMovieFrame_NoLock(int graph);
int SeekGraphMovieFrame_NoLock(int graph, int frame);
int64_t GetGraphMovieFrameTime_NoLock(int graph);
int StartAllGraphMovies();
int PauseAllGraphMovies();
int ReleaseMovieSurfaces();
int RestoreMovieSurfaces();

// Texture graphs take their frames from the 3D back end, which registers its transfer here;
// until one is registered a texture graph keeps the pixels it has.
using MovieTextureTransfer = int (*)(MovieRecord* record, int graph);
void SetMovieTextureTransfer(MovieTextureTransfer transfer);

// ---------------------------------------------------------------- overlay and full screen
int ShowMovieOverlay(int scale, int x, int y, MovieRecord* record, int show);
int DrawMovieOverlay_NoLock(int x, int y, int scale, int show, int graph);
int PlayMovieFullScreen_NoLock(const char* fileName, int scale, int noSkip);
int LoadMovieGraph_NoLock(const char* fileName, int rgb24, DecodeLock lock = DecodeLock::Held);

// Start-up: fills the movie hooks of the layers below.
void RegisterMovieSubsystem();
