// The software mixer: with software mixing on, buffers live in memory and move only when the
// capture step mixes them into a 44100 Hz 16-bit stereo block, which a running capture appends
// to a WAV file whose header is written at the end.
#include <cstring>

#include "base/log.h"
#include "base/memory.h"
#include "platform/system/system.h"
#include "sound/sound_core.h"

namespace {

// A RIFF/WAVE head of 12 bytes, a format chunk of 8 + 18 and a data chunk head of 8 make 46; the
// samples start right after.
constexpr int kCaptureHeaderBytes = 46;
constexpr int kCaptureRate = 44100;
constexpr int kMixerSoftUnscaled = 255;

// Sizes follow from 4 bytes per stereo 16-bit frame. The RIFF size leaves out its own first 8
// bytes, hence data + 38: 1000 frames give 4000 data bytes and a RIFF size of 4038.
void BuildCaptureHeader(uint8_t* h, uint32_t frames) {
    const uint32_t data = 4 * frames;
    std::memcpy(h, "RIFF", 4);
    StoreU32LE(h + 4, data + 38);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // The format block has 18 bytes, since it ends in a 16-bit extra size, stored as 0 at offset
    // 36.
    StoreU32LE(h + 16, 18);
    StoreU16LE(h + 20, 1);
    StoreU16LE(h + 22, 2);
    StoreU32LE(h + 24, kCaptureRate);
    StoreU32LE(h + 28, kCaptureRate * 4);
    StoreU16LE(h + 32, 4);
    StoreU16LE(h + 34, 16);
    StoreU16LE(h + 36, 0);
    std::memcpy(h + 38, "data", 4);
    StoreU32LE(h + 42, data);
}

int Saturate(int v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

// One source frame as a signed 16-bit pair; a mono frame feeds both channels.
void DecodeFrame(const SoundBuffer* b, int index, int* left, int* right) {
    const uint8_t* p = b->softData + size_t(index) * b->softFormat.blockAlign;
    // The factor 257 spreads 0..255 over the full 16-bit range: 0 gives -32768 and 255 gives 65535
    // - 32768 = 32767.
    if (b->softFormat.bitsPerSample == 8) {
        *left = p[0] * 257 - 32768;
        *right = b->softFormat.channels == 2 ? p[1] * 257 - 32768 : *left;
    } else {
        *left = int16_t(uint16_t(p[0] | p[1] << 8));
        *right = b->softFormat.channels == 2 ? int16_t(uint16_t(p[2] | p[3] << 8)) : *left;
    }
}

// Scales by volume and pan and adds into the output frame with saturation. A positive pan
// quietens the left channel, as a platform buffer's pan does.
inline void AddFrame(const SoundBuffer* b, int left, int right, int16_t* out) {
    const int v = b->softVolume;
    // Full volume skips the scaling, because 255/256 would still lower the sample: 32767 would
    // become 32639.
    if (v != kMixerSoftUnscaled) {
        left = (left * v) >> 8;
        right = (right * v) >> 8;
    }
    const int p = b->softPan;
    // The pan weight is in 1/256: a pan of 64 leaves the left channel 192/256, three quarters, and
    // 256 silences it. The right channel mirrors this for negative pans.
    if (p > 0) left = (left * (256 - p)) >> 8;
    if (p < 0) right = (right * (256 + p)) >> 8;
    // Limiting happens after each buffer, not at the end, so the mixing order shows when it clips:
    // 30000 + 10000 stops at 32767, and a following -10000 gives 22767.
    out[0] = int16_t(Saturate(out[0] + left));
    out[1] = int16_t(Saturate(out[1] + right));
}

// Works on a local index and leaves the buffer's position alone; MixSoundBuffer moves it
// afterwards. A one-shot sound that ends inside the block leaves the remaining output frames as
// they were.
void Mix44100(const SoundBuffer* b, int frames, int16_t* out) {
    int index = b->softPosition;
    for (int i = 0; i < frames; ++i) {
        if (index >= b->softLength) {
            if (!b->softLoop) return;
            index = 0;
        }
        int left, right;
        DecodeFrame(b, index, &left, &right);
        AddFrame(b, left, right, out + 2 * i);
        ++index;
    }
}

// Every other output frame halfway between two source frames (division toward zero).
void Mix22050(const SoundBuffer* b, int frames, int16_t* out) {
    // The index moves on after an in-between frame, so two output frames use up one source frame.
    // From position 0 the output is s0, (s0+s1)/2, s1, (s1+s2)/2.
    int index = b->softPosition;
    bool between = (b->softPosition & 1) != 0;
    for (int i = 0; i < frames; ++i) {
        if (index >= b->softLength) {
            if (!b->softLoop) return;
            index = 0;
        }
        int left, right;
        DecodeFrame(b, index, &left, &right);
        if (between) {
            int next = index + 1;
            // The last frame of a looping sound is blended with frame 0, which keeps the seam
            // smooth; a one-shot sound has no partner for it and ends here.
            if (next >= b->softLength) {
                if (!b->softLoop) return;
                next = 0;
            }
            int nl, nr;
            DecodeFrame(b, next, &nl, &nr);
            left += (nl - left) / 2;
            right += (nr - right) / 2;
            index = next;
        }
        AddFrame(b, left, right, out + 2 * i);
        between = !between;
    }
}

}  // namespace

// Adds the buffer's next frames into out and moves its position. A null out adds no samples but
// the position still moves; a hardware-mode or dataless buffer is left alone with result 0.
int MixSoundBuffer(SoundBuffer* b, int frames, int16_t* out) {
    if (!b || !b->bufferValid) return -1;
    if (!SoundSystem().softwareMixing || !b->softData) return 0;
    const WaveFormat& f = b->softFormat;
    // A buffer in another format stays silent in the mix, yet its position still moves below, so
    // it reaches its end and stops.
    const bool mixable = out && (f.samplesPerSec == 44100 || f.samplesPerSec == 22050) &&
                         (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
                         (f.channels == 1 || f.channels == 2);
    bool half = false;
    if (mixable && frames > 0) {
        if (f.samplesPerSec == 44100) {
            Mix44100(b, frames, out);
        } else {
            Mix22050(b, frames, out);
            half = true;
        }
    }
    int advance = half ? frames >> 1 : frames;
    // The sum is taken in 64 bits so that a large frame count cannot overflow before the
    // comparison with the length.
    int64_t next = int64_t(b->softPosition) + (advance > 0 ? advance : 0);
    if (next < b->softLength) {
        b->softPosition = int(next);
    } else if (b->softLoop && b->softLength > 0) {
        // The remainder copes with a step longer than the loop: position 90 plus 250 in a loop of
        // 100 frames gives 40.
        b->softPosition = int(next % b->softLength);
    } else {
        // The position rests at the end and the playing mark is cleared, so WriteSoundCaptureFrame
        // passes the buffer over from then on.
        b->softPosition = b->softLength;
        b->softPlaying = 0;
    }
    return 0;
}

int SetSoftwareSoundMixing_NoLock(int on) {
    SoundSystemState& s = SoundSystem();
    // The deletion comes before the flag changes, so it still runs under the mode the buffers were
    // made in. The flag is stored even when the system is not started and the deletion refuses.
    if (on != s.softwareMixing) {
        // Every buffer belongs to the other mode.
        DeleteAllSounds_NoLock(0);
        s.softwareMixing = on;
    }
    return 0;
}

int StartSoundCapture(const char* path) {
    SoundSystemState& s = SoundSystem();
    if (!s.softwareMixing || s.captureActive) return -1;
    plat::FileDesc file = path ? plat::OpenFileWrite(path, true, true) : plat::kNoFile;
    if (file == plat::kNoFile) {
        WriteLogText("サウンドキャプチャ保存用のファイルが開けませんでした。");
        return -1;
    }
    // Reserves the header's space with zeros, as the sizes are not known until EndSoundCapture
    // writes over it.
    const uint8_t zeros[kCaptureHeaderBytes] = {};
    plat::WriteFile(file, zeros, sizeof zeros);
    s.captureFile = file;
    s.captureActive = 1;
    s.capturedFrames = 0;
    return 0;
}

// Advances the software-mixed sounds by the given number of frames. This works without a capture
// too: out stays null and the positions move with nothing written.
int WriteSoundCaptureFrame(int frames) {
    SoundSystemState& s = SoundSystem();
    if (!s.softwareMixing) return -1;
    if (frames < 0) frames = 0;
    int16_t* out = nullptr;
    if (s.captureActive && frames > 0) {
        out = static_cast<int16_t*>(QvAlloc(size_t(frames) * 4));
        if (!out) return -1;
        // AddFrame adds to what the block holds, so it has to start as silence. A failed
        // allocation returned before this, with no sound moved.
        std::memset(out, 0, size_t(frames) * 4);
    }
    int seen = 0;
    // The table can have gaps, so the loop counts the sounds it has met and stops once soundCount
    // of them are done.
    for (int slot = 0; slot < kMaxSounds && seen < s.soundCount; ++slot) {
        SoundData* sound = s.table[slot];
        if (!sound) continue;
        ++seen;
        const int count = sound->kind == kStreamSound ? 1 : kMaxSoundBuffers;
        for (int i = 0; i < count; ++i) {
            SoundBuffer* b = &sound->buffers[i];
            if (b->bufferValid && b->softPlaying) MixSoundBuffer(b, frames, out);
        }
    }
    if (s.captureActive) {
        if (out) plat::WriteFile(s.captureFile, out, size_t(frames) * 4);
        // EndSoundCapture derives the header's sizes from this total, so it must match the frames
        // written.
        s.capturedFrames += frames;
        QvFree(out);
    }
    return 0;
}

// Goes back to the start of the file and replaces the zeros with the real header, then closes it.
// EndSoundSystem calls this as well when a capture is still running.
int EndSoundCapture() {
    SoundSystemState& s = SoundSystem();
    if (!s.captureActive) return -1;
    uint8_t header[kCaptureHeaderBytes];
    BuildCaptureHeader(header, uint32_t(s.capturedFrames));
    plat::SeekFile(s.captureFile, 0, 0);
    plat::WriteFile(s.captureFile, header, sizeof header);
    plat::CloseFile(s.captureFile);
    s.captureFile = 0;
    s.captureActive = 0;
    return 0;
}
