// Platform layer, movie module: a movie file decoded (from its first run on, by a thread of its
// own) into a sample of pixels in a format the engine asks for, with its sound track played as a stream of
// the sound module (44.1 kHz, 16 bits, stereo), whose play cursor is the clock that paces the frames. Without
// sound (no track, no running output) a monotonic clock paces them. Times are in 100 ns units from the start
// of the movie. Only real files open. The decoder thread never calls the engine: it signals the event the
// engine handed to an asynchronous update.
#pragma once

#include <cstdint>

namespace plat {

class Event;
struct MovieStream;

// Results of an update.
constexpr int kMovieUpdateDone = 0;
constexpr int kMovieUpdatePending = 0x40001;
constexpr int kMovieEndOfStream = 0x40004;

// A frame that starts within this after a time (a millisecond) is the frame at that time: frame
// times and a time per frame are whole units, so a frame's start computed from its number may
// fall a little short of the time the file gives it.
constexpr int64_t kMovieFrameSlack = 10000;

// Stream states.
constexpr int kMovieStateStop = 0;
constexpr int kMovieStateRun = 1;

// The pixel layout of a sample: 16, 24 or 32 bits per pixel, little-endian, with the three
// colour masks (bits beyond them carry nothing).
struct MoviePixelLayout {
    int bits;
    uint32_t redMask, greenMask, blueMask;
};

// The largest frame opened: no side past what a graph can have, no more pixels than a sane
// buffer holds (64 MB at 32 bits).
constexpr int kMovieMaxSide = 65535;
constexpr int64_t kMovieMaxPixels = int64_t(4096) * 4096;

// Limits of what an open may spend on a file (harnesses lower them): bytes probed for the
// format, milliseconds for the whole open, the largest frame in pixels (at most
// kMovieMaxPixels), whether the sound track is played at all, the packets the stream
// information may read to tell a stream's codec, and the video packets read at most for the
// first frame.
struct MovieOpenLimits {
    int probeBytes;
    int openMs;
    int64_t maxPixels;
    bool soundTrack;
    int probePackets;
    int firstFramePackets;
};
void SetMovieOpenLimits(const MovieOpenLimits& limits);
MovieOpenLimits GetMovieOpenLimits();

// Why an open gave no stream: no such file; no movie of the containers and codecs opened (AVI,
// MPEG programs, QuickTime and MP4, Matroska and WebM, Ogg, ASF; see movie_open.cpp for the codecs);
// a stated frame larger than the limits; a first frame that does not decode at the stated size.
enum class MovieOpenError { kOpened, kNoFile, kNotPlayable, kTooLarge, kBadFirstFrame };

// Opens a movie file (engine text, "\" or "/"): null, with the reason in error when given, when
// it cannot be played. withSound false leaves the sound track silent. A file without video
// opens with a frame size of 0 x 0.
MovieStream* OpenMovieStream(const char* path, bool withSound, MovieOpenError* error = nullptr);
// Stops the decoder thread and frees everything, the sound stream included.
void CloseMovieStream(MovieStream* movie);

// The size of the video frames; 0 x 0 when the file has no video.
void GetMovieFrameSize(MovieStream* movie, int* width, int* height);
// The time of one frame (0 when the file does not say) and the length of the movie.
int64_t GetMovieTimePerFrame(MovieStream* movie);
int64_t GetMovieStopPosition(MovieStream* movie);

// Makes the sample that frames are decoded into, of the frame size: in the layout given, or,
// given none, in the stream's own (32-bit XRGB). False when the layout cannot be produced.
bool CreateMovieSample(MovieStream* movie, const MoviePixelLayout* layout);
MoviePixelLayout GetMovieSampleLayout(MovieStream* movie);
// The sample's pixels while locked (the decoder does not write them meanwhile); null without a
// sample. markedKey, when given, is the key the sample's unused bytes mark (below), -1 for none.
const uint8_t* LockMovieSample(MovieStream* movie, int* pitch, int64_t* markedKey = nullptr);
void UnlockMovieSample(MovieStream* movie);

// Frames converted from now on into a 32-bit sample have their unused byte mark this key (a
// value of the sample's colour bits): 0 where the colour is the key, 0xFF elsewhere, the alpha a
// texture takes them with. -1 leaves the byte as the conversion writes it.
void SetMovieSampleKey(MovieStream* movie, int64_t key);

// Brings the next frame that is due into the sample. With an event: kMovieUpdatePending, and
// the event is set once the frame is in (or the end was met); kMovieUpdateDone when a frame
// was already waiting. Without one: the frame at the stream time now, decoded at once (the
// sample is left as it is when it already holds that frame). kMovieEndOfStream when no
// frame is left, -1 without a sample. The result of the last asynchronous update is kept
// until the next update.
int UpdateMovieSample(MovieStream* movie, Event* event);

int GetMovieState(MovieStream* movie);
// Run starts (or resumes) the clock and the sound; stop holds both.
void SetMovieState(MovieStream* movie, int state);
// Holds the clock and the sound where they are, the state unchanged.
void PauseMovieStream(MovieStream* movie);
// The stream time now; -1 when it cannot be told.
int64_t GetMovieTime(MovieStream* movie);
// The position the media has reached: the stream time, or the stop position once ended.
int64_t GetMovieCurrentPosition(MovieStream* movie);
// Moves to a stream time (clamped to the movie); the next frame is the one shown at it.
void SeekMovieStream(MovieStream* movie, int64_t time);
// Volume of the sound track in hundredths of a decibel (-10000 silent .. 0 full).
void SetMovieVolume(MovieStream* movie, int volume);

}  // namespace plat
