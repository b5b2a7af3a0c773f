// Platform layer, movie module: the clock and the sound track. The track plays as a stream of the
// sound module whose ring is kept a quarter second ahead of its play cursor, and the cursor's
// moves are the clock; without a track a monotonic clock runs. Holding the clock (a pause, a stop,
// the end) takes back what the ring held unplayed; running it again starts the movie's thread.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/movie/movie_internal.h"

namespace plat {
namespace {

constexpr int kSoundLeadFrames = kSoundOutputRate / 4;  // written ahead of the play cursor
constexpr int64_t kMaxQueuedVideoBytes = 32 << 20;      // video packets read ahead for the sound
constexpr size_t kMaxQueuedFrames = 32;                 // and decoded frames held ahead

// Counts what the sound stream has played since the ring was reset, from the moves of its
// play cursor (looked at far more often than once a ring). Should the cursor overtake what was
// written, the writing goes on from the cursor: the clock never runs back.
void UpdatePlayed(MovieStream* m) {
    int play = 0;
    GetSoundBufPosition(m->ring, &play, nullptr);
    m->ringPlayed += (play - m->ringLastPlay + kRingBytes) % kRingBytes;
    m->ringLastPlay = play;
    if (m->ringPlayed > m->ringWritten) {
        m->ringWritten = m->ringPlayed;
        m->ringWrite = play;
    }
}

int64_t FramesToUnits(int64_t frames) {
    return frames * kUnitsPerSecond / kSoundOutputRate;
}

int64_t BytesToUnits(int64_t bytes) {
    return FramesToUnits(bytes / 4);
}

// The sound frames from one stream time to another, done wide: the times may be far apart.
int64_t FramesBetween(int64_t from, int64_t to) {
    const __int128 frames = (__int128(to) - from) * kSoundOutputRate / kUnitsPerSecond;
    return frames > INT64_MAX ? INT64_MAX : frames < -INT64_MAX ? -INT64_MAX : int64_t(frames);
}

// The stream time at the end of what the ring holds.
int64_t WrittenEnd(const MovieStream* m) {
    return SaturatedAdd(m->runStartTime, BytesToUnits(m->ringWritten));
}

// Late frames no one pulled give way, so the sound track can be read on past them.
void DropStaleFrames(MovieStream* m) {
    const int64_t now = ClockNow(m);
    while (m->frames.size() > 1 && FrameTime(m, m->frames[1]) <= now) DropFrontFrame(m);
}

// Stops the sound stream and empties the ring; its count starts again at the cursor.
void ResetRing(MovieStream* m) {
    StopSoundBuf(m->ring);
    void *p1 = nullptr, *p2 = nullptr;
    int l1 = 0, l2 = 0;
    if (LockSoundBuf(m->ring, 0, kRingBytes, &p1, &l1, &p2, &l2) == 0) {
        std::memset(p1, 0, size_t(l1));
        UnlockSoundBuf(m->ring, p1, l1, p2, l2);
    }
    int play = 0;
    GetSoundBufPosition(m->ring, &play, nullptr);
    m->ringWrite = m->ringLastPlay = play;
    m->ringPlayed = m->ringWritten = 0;
}

// What was written ahead of the play cursor and not yet played goes back to the front of the
// track, to be played first when the movie runs again: a pause loses nothing of the sound.
void TakeBackUnplayed(MovieStream* m) {
    const int bytes = int(m->ringWritten - m->ringPlayed) & ~3;
    if (bytes <= 0) return;
    void *p1 = nullptr, *p2 = nullptr;
    int l1 = 0, l2 = 0;
    if (LockSoundBuf(m->ring, m->ringLastPlay, bytes, &p1, &l1, &p2, &l2) != 0) return;
    std::vector<int16_t> unplayed(size_t(bytes) / 2);
    std::memcpy(unplayed.data(), p1, size_t(l1));
    if (p2) std::memcpy(reinterpret_cast<uint8_t*>(unplayed.data()) + l1, p2, size_t(l2));
    UnlockSoundBuf(m->ring, p1, 0, p2, 0);
    // The track waiting behind it joins where the ring ended: a gap stays silent, an overlap goes.
    if (!m->pcm.empty()) {
        const int64_t frames = FramesBetween(WrittenEnd(m), m->pcmTime);
        if (frames > 0) {
            unplayed.resize(unplayed.size() + size_t(std::min<int64_t>(frames, kSoundOutputRate)) * 2, 0);
        } else if (frames < 0) {
            const size_t drop = std::min(m->pcm.size() / 2, size_t(-frames));
            m->pcm.erase(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(drop * 2));
        }
    }
    m->pcm.insert(m->pcm.begin(), unplayed.begin(), unplayed.end());
    m->pcmTime = m->heldTime;
}

}  // namespace

int64_t ClockNow(MovieStream* m) {
    if (m->held) return m->heldTime;
    if (m->ring) {
        UpdatePlayed(m);
        return SaturatedAdd(m->runStartTime, BytesToUnits(m->ringPlayed));
    }
    return SaturatedAdd(m->runStartTime, int64_t(NanoClock() - m->runStartNs) / 100);
}

// Keeps the ring a quarter second ahead of its play cursor: the track's samples where they are
// decoded, silence where they are not (the clock runs on regardless, so the picture never waits
// for a sound track that is short or missing).
void FeedRing(MovieStream* m) {
    UpdatePlayed(m);
    int want = int(kSoundLeadFrames * 4 - (m->ringWritten - m->ringPlayed));
    if (want < 4 * 256) return;
    want &= ~3;
    const int64_t framesNeeded = want / 4;
    DropStaleFrames(m);
    // Video packets wait undecoded meanwhile: a file may hold the pictures well ahead of their sound.
    // Where the queue is full (pictures no one pulls), they are decoded on and the late ones let go.
    while (!m->demuxEnded && m->pcm.size() / 2 < size_t(framesNeeded)) {
        if (m->videoPacketBytes < kMaxQueuedVideoBytes) {
            if (!ReadMore(m)) break;
            continue;
        }
        if (m->frames.size() >= kMaxQueuedFrames || MoreVideo(m) != kVideoMore) break;
        DropStaleFrames(m);
    }
    std::vector<int16_t> block(size_t(framesNeeded) * 2, 0);
    if (!m->pcm.empty()) {
        // What lies before the written end goes (after a seek, or where silence was written).
        int64_t skip = FramesBetween(m->pcmTime, WrittenEnd(m));
        if (skip > 0) {
            size_t drop = std::min(m->pcm.size() / 2, size_t(skip));
            m->pcm.erase(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(drop * 2));
            m->pcmTime = SaturatedAdd(m->pcmTime, FramesToUnits(int64_t(drop)));
        }
        int64_t lead = skip < 0 ? -skip : 0;  // silence before the track's first sample
        if (lead < framesNeeded) {
            size_t take = std::min(m->pcm.size() / 2, size_t(framesNeeded - lead));
            std::copy(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(take * 2), block.begin() + lead * 2);
            m->pcm.erase(m->pcm.begin(), m->pcm.begin() + ptrdiff_t(take * 2));
            m->pcmTime = SaturatedAdd(m->pcmTime, FramesToUnits(int64_t(take)));
            if (take > 0) m->soundEnd = SaturatedAdd(WrittenEnd(m), FramesToUnits(lead + int64_t(take)));
        }
    }
    void *p1 = nullptr, *p2 = nullptr;
    int l1 = 0, l2 = 0;
    if (LockSoundBuf(m->ring, m->ringWrite, want, &p1, &l1, &p2, &l2) != 0) return;
    std::memcpy(p1, block.data(), size_t(l1));
    if (p2) std::memcpy(p2, reinterpret_cast<uint8_t*>(block.data()) + l1, size_t(l2));
    UnlockSoundBuf(m->ring, p1, l1, p2, l2);
    m->ringWrite = (m->ringWrite + want) % kRingBytes;
    m->ringWritten += want;
}

void Hold(MovieStream* m) {
    if (m->held) return;
    if (m->ring) StopSoundBuf(m->ring);  // the cursor stands still from here
    m->heldTime = ClockNow(m);
    m->held = true;
    if (m->ring) {
        TakeBackUnplayed(m);
        ResetRing(m);
    }
}

void Release(MovieStream* m) {
    if (!m->held || m->ended) return;
    m->held = false;
    // The thread has nothing to do while the clock is held: it starts with the first run, and a
    // movie that is only opened and read frame by frame costs none. It waits for the mutex the
    // caller holds.
    if (!m->thread.joinable()) m->thread = std::thread(DecoderThread, m);
    m->runStartTime = m->heldTime;
    m->runStartNs = NanoClock();
    if (m->ring) {
        ResetRing(m);
        FeedRing(m);
        PlaySoundBuf(m->ring, true);
    }
}

void MarkEnded(MovieStream* m) {
    Hold(m);
    m->ended = true;
    m->heldTime = std::max(m->heldTime, m->stopPosition);
    m->state = kMovieStateStop;
}

// Whether the sound track goes on after the pictures: the movie ends with its sound, the
// last frame held.
bool SoundPlaysOn(MovieStream* m) {
    return m->ring && m->audio && (!m->demuxEnded || !m->pcm.empty() || ClockNow(m) < m->soundEnd);
}

bool SoundOutputRuns() {
    // The sound module's output device mixes in real time only when SDL audio runs; a device
    // opened for manual mixing has no cursor that moves by itself.
    return IsSoundDeviceOpen() && SDL_GetCurrentAudioDriver() != nullptr;
}

void SetMovieVolume(MovieStream* m, int volume) {
    std::lock_guard<std::mutex> guard(m->mutex);
    m->volume = std::clamp(volume, kSoundVolumeMin, 0);
    if (m->ring) SetSoundBufVolume(m->ring, m->volume);
}

}  // namespace plat
