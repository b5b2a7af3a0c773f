// Platform layer, movie module: the playing. Frames are handed over to the sample by the movie's
// thread for asynchronous updates (which also keeps the sound track fed), or by the caller for
// synchronous ones, each when the clock reaches it; the conversion runs with the lock let go.
#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>

#include "platform/movie/movie_internal.h"

namespace plat {
namespace {

constexpr int kThreadTickMs = 10;

// The frame due at the clock, the frames before it dropped, decoding at most `decodes` packets
// (a large frame takes long to decode, and the engine's calls wait for the movie's lock
// meanwhile): null when the next one is not yet due (waitUnits says for how long; 0 when more
// is left to decode) or none is left (ended set).
AVFrame* DueFrame(MovieStream* m, int decodes, int64_t* waitUnits, bool* ended) {
    *ended = false;
    *waitUnits = 0;
    while (m->frames.empty()) {
        if (decodes-- <= 0) return nullptr;
        const VideoStep step = MoreVideo(m);
        if (step == kVideoMore) continue;
        if (step == kVideoEnd && !SoundPlaysOn(m))
            *ended = true;
        else
            *waitUnits = kThreadTickMs * 10000;
        return nullptr;
    }
    const int64_t now = ClockNow(m);
    const int64_t t = FrameTime(m, m->frames.front());
    if (t > now) {
        *waitUnits = t - now;
        return nullptr;
    }
    // Late frames give way to a later one that is also due.
    for (;;) {
        if (m->frames.size() < 2 && (decodes-- <= 0 || MoreVideo(m) != kVideoMore)) break;
        if (m->frames.size() < 2) continue;
        if (FrameTime(m, m->frames[1]) > now) break;
        DropFrontFrame(m);
    }
    return m->frames.front();
}

// Hands the frame at the queue's front over to the sample: it is converted into the spare
// buffer with the lock let go (the engine's calls go on meanwhile), and the two buffers change
// places under it once the engine does not read the sample. A frame that cannot be converted
// leaves the sample as it was.
void DeliverFrame(std::unique_lock<std::mutex>& lock, MovieStream* m) {
    WaitIdle(lock, m);
    if (m->frames.empty()) return;
    AVFrame* f = m->frames.front();
    m->frames.pop_front();
    m->sampleCurrent = true;
    if (m->sample.empty() || f->width <= 0 || f->height <= 0) {
        Ffmpeg().av_frame_free(&f);
        return;
    }
    const size_t bytes = m->sample.size();
    const int64_t key = m->layout.bits == 32 ? m->sampleKey : -1;
    m->busy = true;
    lock.unlock();
    // A new scaler starts threads and the first spare buffer is 33 MB at 4K: neither holds the lock.
    const bool converted = PrepareScaler(m, f);
    if (converted) {
        m->spare.resize(bytes);
        ConvertFrame(m, f, m->spare.data(), key);
    }
    Ffmpeg().av_frame_free(&f);
    lock.lock();
    if (converted) {
        m->wake.wait(lock, [m] { return !m->sampleLocked; });
        m->sample.swap(m->spare);
        m->sampleMarkedKey = key;
    }
    m->busy = false;
    m->wake.notify_all();
}

// A pull that cannot wait: the frame at the position the clock was held at or last set going
// from (a paused movie is started for the pull; the time it then runs does not count). A movie
// paused during play has handed over the frame shown at its position already, and the queue's
// front is the one after it: the sample keeps it. Frames passed over meanwhile go.
int DeliverFrameAtClock(std::unique_lock<std::mutex>& lock, MovieStream* m) {
    WaitIdle(lock, m);
    VideoStep step = kVideoMore;
    AVFrame* f = PeekVideo(m, &step);
    if (!f) return step == kVideoWait ? kMovieUpdateDone : kMovieEndOfStream;
    const int64_t at = SaturatedAdd(m->held ? m->heldTime : m->runStartTime, kMovieFrameSlack);
    if (FrameTime(m, f) > at && m->sampleCurrent) return kMovieUpdateDone;
    while (SecondFrame(m) && FrameTime(m, m->frames[1]) <= at) DropFrontFrame(m);
    DeliverFrame(lock, m);
    return kMovieUpdateDone;
}

}  // namespace

// Waits until the stream is not busy outside the lock (a packet decoded, a frame converted):
// the decoder, the queues, the sample and the scaler then stand still.
void WaitIdle(std::unique_lock<std::mutex>& lock, MovieStream* m) {
    m->wake.wait(lock, [m] { return !m->busy; });
}

void DecoderThread(MovieStream* m) {
    std::unique_lock<std::mutex> lock(m->mutex);
    while (!m->quit) {
        WaitIdle(lock, m);
        int waitMs = kThreadTickMs;
        if (!m->held && m->ring) FeedRing(m);
        if (m->updatePending && !m->held && !m->sampleLocked) {
            int64_t waitUnits = 0;
            bool ended = false;
            // One packet at a time, decoded with the lock let go.
            m->unlockedDecode = &lock;
            AVFrame* due = DueFrame(m, 1, &waitUnits, &ended);
            m->unlockedDecode = nullptr;
            if (due) {
                DeliverFrame(lock, m);
                // A pull that could not wait may have taken the update over meanwhile.
                if (m->updatePending) {
                    m->lastAsyncResult = kMovieUpdateDone;
                    m->updatePending = false;
                    if (m->updateEvent) m->updateEvent->Set();
                }
            } else if (ended) {
                MarkEnded(m);
                m->lastAsyncResult = kMovieEndOfStream;
                m->updatePending = false;
                if (m->updateEvent) m->updateEvent->Set();
            } else {
                waitMs = int(std::clamp<int64_t>(waitUnits / 10000, waitUnits ? 1 : 0, kThreadTickMs));
            }
        }
        if (waitMs == 0) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            continue;
        }
        m->wake.wait_for(lock, std::chrono::milliseconds(waitMs));
    }
}

bool CreateMovieSample(MovieStream* m, const MoviePixelLayout* layout) {
    std::unique_lock<std::mutex> lock(m->mutex);
    WaitIdle(lock, m);
    if (m->width <= 0 || m->height <= 0) return false;
    MoviePixelLayout own{32, 0xFF0000, 0xFF00, 0xFF};
    MoviePixelLayout l = layout ? *layout : own;
    AVPixelFormat pf = PixelFormatOf(l);
    if (pf == AV_PIX_FMT_NONE) return false;
    int pitch = (m->width * (l.bits / 8) + 15) & ~15;
    m->sample.assign(size_t(pitch) * size_t(m->height) + kScalerSlack, 0);
    m->sampleMarkedKey = -1;
    m->samplePitch = pitch;
    m->layout = l;
    m->sampleFormat = pf;
    return true;
}

MoviePixelLayout GetMovieSampleLayout(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return m->layout;
}

const uint8_t* LockMovieSample(MovieStream* m, int* pitch, int64_t* markedKey) {
    std::lock_guard<std::mutex> guard(m->mutex);
    if (m->sample.empty()) return nullptr;
    m->sampleLocked = true;
    if (pitch) *pitch = m->samplePitch;
    if (markedKey) *markedKey = m->sampleMarkedKey;
    return m->sample.data();
}

void SetMovieSampleKey(MovieStream* m, int64_t key) {
    std::lock_guard<std::mutex> guard(m->mutex);
    m->sampleKey = key < 0 ? -1 : key & 0xFFFFFF;
}

void UnlockMovieSample(MovieStream* m) {
    {
        std::lock_guard<std::mutex> guard(m->mutex);
        m->sampleLocked = false;
    }
    m->wake.notify_all();
}

int UpdateMovieSample(MovieStream* m, Event* event) {
    std::unique_lock<std::mutex> lock(m->mutex);
    if (m->sample.empty()) return -1;
    if (!event) {
        m->updatePending = false;
        return DeliverFrameAtClock(lock, m);
    }
    if (m->ended) return kMovieEndOfStream;
    if (m->updatePending) {
        m->updateEvent = event;
        return kMovieUpdatePending;
    }
    int64_t waitUnits = 0;
    bool ended = false;
    // Large frames are decoded and converted by the movie's thread alone: the engine's call only
    // takes them over.
    const bool large = int64_t(m->width) * m->height >= kLargeFramePixels;
    if (!m->held && !large) {
        WaitIdle(lock, m);
        if (DueFrame(m, INT_MAX, &waitUnits, &ended)) {
            DeliverFrame(lock, m);
            return kMovieUpdateDone;
        }
        if (ended) {
            MarkEnded(m);
            return kMovieEndOfStream;
        }
    }
    m->updatePending = true;
    m->updateEvent = event;
    lock.unlock();
    m->wake.notify_all();
    return kMovieUpdatePending;
}

int GetMovieState(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return m->state;
}

void SetMovieState(MovieStream* m, int state) {
    {
        std::unique_lock<std::mutex> lock(m->mutex);
        WaitIdle(lock, m);  // running on reads the file
        if (state == kMovieStateRun) {
            if (m->ended) return;
            m->state = kMovieStateRun;
            Release(m);
        } else {
            m->state = kMovieStateStop;
            Hold(m);
        }
    }
    m->wake.notify_all();
}

void PauseMovieStream(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    Hold(m);
}

int64_t GetMovieTime(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return ClockNow(m);
}

int64_t GetMovieCurrentPosition(MovieStream* m) {
    std::lock_guard<std::mutex> guard(m->mutex);
    return m->ended ? m->stopPosition : ClockNow(m);
}

}  // namespace plat
