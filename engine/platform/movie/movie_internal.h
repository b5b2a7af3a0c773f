// Platform layer, movie module: what its files share and nothing outside them sees: the stream
// record, the engine's time units, and the steps each file takes from the others: the reading
// and decoding (movie_decode.cpp), the frame conversion (movie_convert.cpp), the clock and the
// sound track (movie_clock.cpp), the playing (movie_play.cpp) and the seeking (movie_seek.cpp).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/movie/movie.h"
#include "platform/movie/movie_library.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"

namespace plat {

constexpr int64_t kUnitsPerSecond = 10000000;  // 100 ns units
constexpr int kRingSeconds = 1;
constexpr int kRingBytes = kSoundOutputRate * 4 * kRingSeconds;
// Frames of this size and above take long to decode: the decoder has threads of its own, and
// the engine's pulls leave the decoding to the movie's thread.
constexpr int64_t kLargeFramePixels = 1920 * 1080;
// The scaler's vector code writes whole blocks of pixels, up to this far past a row's last one:
// every buffer it writes into has this much room after its last row.
constexpr size_t kScalerSlack = 256;

// Times a file states may lie anywhere in the 64-bit range: sums and differences of them
// saturate at its ends.
inline int64_t SaturatedAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? INT64_MAX : INT64_MIN) : sum;
}
inline int64_t SaturatedSub(int64_t a, int64_t b) {
    int64_t difference = 0;
    return __builtin_sub_overflow(a, b, &difference) ? (b < 0 ? INT64_MAX : INT64_MIN) : difference;
}

// A stream time in the engine's units; one past their range saturates.
inline int64_t ToUnits(int64_t ts, AVRational tb) {
    const int64_t units = Ffmpeg().av_rescale_q_rnd(ts, tb, AVRational{1, int(kUnitsPerSecond)},
                                                    AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    return units == INT64_MIN && ts != INT64_MIN ? (ts > 0 ? INT64_MAX : INT64_MIN + 1) : units;
}

struct MovieStream {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool quit = false;

    // Reading.
    FileDesc fd = kNoFile;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    uint64_t openDeadlineNs = 0;
    bool demuxEnded = false;
    AVPacket* packet = nullptr;
    int64_t readTime = INT64_MIN;  // stream time of the last packet of another stream read

    // Video.
    int videoIndex = -1;
    AVCodecContext* video = nullptr;
    AVRational videoTimeBase{1, 1};
    int64_t videoStart = 0;
    std::deque<AVPacket*> videoPackets;  // read ahead of the decoding (the sound track wanted them read)
    int64_t videoPacketBytes = 0;
    bool videoFlushed = false;   // the decoder was told that no packet follows
    bool needKeyPacket = false;  // after a seek: packets up to the next key packet go undecoded
    int64_t countFrom = -1;      // packets without a time: the time of the first after a seek
    int64_t countedFrames = 0;   // and the frames decoded since
    std::deque<AVFrame*> frames;
    int width = 0, height = 0;
    int64_t timePerFrame = 0;
    int64_t stopPosition = 0;
    bool stopEstimated = false;  // from timestamps near the end: raised by the frames met
    int64_t lastFrameTime = -1;  // the time of the last frame decoded
    int64_t skipBefore = -1;     // after a seek: frames ending before this are dropped

    // Work done with the lock let go: busy meanwhile, and the decoder, the queues, the scaler, the
    // spare buffer and the sample's layout are the worker's. unlockedDecode is the movie's
    // thread's lock while it decodes that way.
    bool busy = false;
    std::unique_lock<std::mutex>* unlockedDecode = nullptr;

    // The sample, and the buffer the next frame is converted into outside the lock.
    std::vector<uint8_t> sample;
    std::vector<uint8_t> spare;
    int64_t sampleKey = -1;          // the key frames converted now are marked with
    int64_t sampleMarkedKey = -1;    // and the one the sample's frame was
    std::vector<uint8_t> fullDepth;  // a frame at 32 bits, for a 16-bit sample to be packed from
    int samplePitch = 0;
    MoviePixelLayout layout{};
    AVPixelFormat sampleFormat = AV_PIX_FMT_NONE;
    SwsContext* scaler = nullptr;
    // Width, height, format, chroma location, colour space and range it was made for.
    static constexpr int kScalerKeys = 6;
    int scalerKey[kScalerKeys] = {};
    bool sampleLocked = false;
    bool sampleCurrent = false;  // holds the last frame handed over since the open or a seek

    // Asynchronous updates.
    bool updatePending = false;
    Event* updateEvent = nullptr;
    int lastAsyncResult = kMovieUpdateDone;

    // Sound.
    int audioIndex = -1;
    AVCodecContext* audio = nullptr;
    AVRational audioTimeBase{1, 1};
    int64_t audioStart = 0;
    SwrContext* resampler = nullptr;  // made for the first frame's parameters
    AVChannelLayout inLayout{};
    int inFormat = -1, inRate = 0;
    std::deque<int16_t> pcm;  // resampled stereo frames waiting for the ring
    int64_t pcmTime = 0;      // stream time of pcm's first frame
    int64_t soundEnd = 0;     // stream time where the track's samples written into the ring end
    SoundBuf* ring = nullptr;
    int ringWrite = 0;        // byte offset of the next frame written into the ring
    int ringLastPlay = 0;     // the play cursor when last looked at
    int64_t ringPlayed = 0;   // bytes played since the ring was reset at runStartTime
    int64_t ringWritten = 0;  // bytes written since then
    int volume = 0;

    // The clock.
    int state = kMovieStateStop;
    bool held = true;  // paused or stopped: the clock does not move
    bool ended = false;
    int64_t heldTime = 0;  // the clock while held
    uint64_t runStartNs = 0;
    int64_t runStartTime = 0;
};

// ---------------------------------------------------------------- reading and decoding

// Reads one packet: a video packet waits in the queue, a sound packet is decoded; false once
// the file is read through.
bool ReadMore(MovieStream* m);
// One step towards the next video frame: a queued packet decoded, the file read on to the next
// one, or the decoder drained at the end. kVideoWait when reading on would go past what may be
// read ahead of the running clock (a long sound track after the pictures).
enum VideoStep { kVideoMore, kVideoWait, kVideoEnd };
VideoStep MoreVideo(MovieStream* m);
// Empties the queues and the decoders, to read on from a new place.
void ClearQueues(MovieStream* m);
void ResetReading(MovieStream* m);
// A decoded frame's time in the engine's units from the movie's start; -1 where it has none.
int64_t FrameTime(MovieStream* m, const AVFrame* f);
void DropFrontFrame(MovieStream* m);
// The next decoded video frame, reading as far as needed and allowed; null at the end, or
// (step kVideoWait) where reading on has to wait for the clock.
AVFrame* PeekVideo(MovieStream* m, VideoStep* step = nullptr);
// Makes sure a second frame is queued behind the front where one is left to decode.
bool SecondFrame(MovieStream* m);

// ---------------------------------------------------------------- frame conversion

// The libswscale format of a sample's layout; AV_PIX_FMT_NONE for a layout no sample takes.
AVPixelFormat PixelFormatOf(const MoviePixelLayout& l);
// Makes the scaler fit the frame's shape and colours; false where none can be made for it.
bool PrepareScaler(MovieStream* m, const AVFrame* f);
// Converts the frame into a buffer of the sample's size and pitch, marked with the key if one.
void ConvertFrame(MovieStream* m, const AVFrame* f, uint8_t* out, int64_t key);

// ---------------------------------------------------------------- the clock and the sound track

// The stream time the clock stands at.
int64_t ClockNow(MovieStream* m);
// Keeps the sound stream's ring ahead of its play cursor.
void FeedRing(MovieStream* m);
// Stops the clock (and the sound), and sets it going again from where it stood.
void Hold(MovieStream* m);
void Release(MovieStream* m);
// The end reached: the clock held at the stop position, the state stopped.
void MarkEnded(MovieStream* m);
// Whether the sound track goes on after the pictures.
bool SoundPlaysOn(MovieStream* m);
// The sound track plays only where the sound module's output runs by itself.
bool SoundOutputRuns();

// ---------------------------------------------------------------- the playing

// Waits until the stream is not busy outside the lock.
void WaitIdle(std::unique_lock<std::mutex>& lock, MovieStream* m);
// The movie's thread: asynchronous updates and the sound track's feeding.
void DecoderThread(MovieStream* m);

}  // namespace plat
