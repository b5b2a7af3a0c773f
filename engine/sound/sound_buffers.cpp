// The sound buffer family: one set of small operations over a platform buffer or, with
// software mixing on, a buffer emulated in memory; and the creation of a sound's buffers
// (1 to 10 copies of a whole sound, or the 6-second ring of a stream sound).
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "base/memory.h"
#include "platform/sound/sound.h"
#include "sound/sound_core.h"

namespace {

// The gain at which a sample passes unchanged, as QuerySoundBufferVolume reports it: 256 reads
// back as volume 0.
constexpr int kSoftFull = 256;
// The gain of a fresh software buffer. One step under full, it reads back as -1 until a volume is
// set: 1000 * log10(255 / 256) is about -1.7, cut to -1.
constexpr int kSoftUnscaled = 255;

// Asked when a buffer is created or cloned. The other operations go by whether platformBuffer is
// set, so a buffer keeps its backing if the setting changes later.
bool Software() {
    return SoundSystem().softwareMixing != 0;
}

plat::PcmFormat ToPcmFormat(const WaveFormat& f) {
    return plat::PcmFormat{f.channels, int(f.samplesPerSec), f.bitsPerSample, f.blockAlign};
}

// Length and position count frames, not bytes. A frequency of -1 means none has been set, the
// state ApplySoundBufferFrequency restores for 0.
void ResetSoftState(SoundBuffer* b, int length, const WaveFormat& format) {
    b->softPlaying = 0;
    b->softPosition = 0;
    b->softLoop = 0;
    b->softPan = 0;
    b->softVolume = kSoftUnscaled;
    b->softFrequency = -1;
    b->softLength = length;
    b->softFormat = format;
}

}  // namespace

// The entry must come in zeroed or released, since only the pointer of the chosen backing is
// written and later calls pick their path by platformBuffer. bufferValid is set last, so a failed
// call leaves the entry invalid.
int CreateSoundBufferEntry(SoundBuffer* b, const SoundBufferDesc* desc) {
    if (b->bufferValid) return -1;
    if (Software()) {
        if (desc->format.blockAlign == 0 || desc->bytes <= 0) return -1;
        b->softData = static_cast<uint8_t*>(QvAlloc(size_t(desc->bytes)));
        if (!b->softData) return -1;
        // A trailing partial frame is dropped from the length: 1003 bytes at 4 per frame give 250
        // frames.
        ResetSoftState(b, desc->bytes / desc->format.blockAlign, desc->format);
    } else {
        b->platformBuffer = plat::CreateSoundBuf(desc->bytes, ToPcmFormat(desc->format));
        if (!b->platformBuffer) return -1;
    }
    b->bufferValid = 1;
    return 0;
}

// In software the target gets its own block of equal size, but neither the samples nor the pan,
// volume and frequency are copied; the samples have to be written separately.
int CloneSoundBufferEntry(SoundBuffer* b, SoundBuffer* target) {
    if (!b->bufferValid || target->bufferValid) return -1;
    if (Software()) {
        target->softData = static_cast<uint8_t*>(QvAlloc(size_t(b->softFormat.blockAlign) * b->softLength));
        if (!target->softData) return -1;
        ResetSoftState(target, b->softLength, b->softFormat);
    } else {
        target->platformBuffer = plat::DuplicateSoundBuf(b->platformBuffer);
        if (!target->platformBuffer) return -1;
    }
    target->bufferValid = 1;
    return 0;
}

// Clearing both pointers lets the entry be created again with either backing; a second release
// returns -1 and frees nothing.
int ReleaseSoundBufferEntry(SoundBuffer* b) {
    if (!b->bufferValid) return -1;
    if (b->softData) QvFree(b->softData);
    if (b->platformBuffer) plat::ReleaseSoundBuf(b->platformBuffer);
    b->softData = nullptr;
    b->platformBuffer = nullptr;
    b->bufferValid = 0;
    return 0;
}

// In software this only raises flags: playback goes on from softPosition, so a start from the top
// needs MoveSoundBufferPosition first.
int StartSoundBuffer(SoundBuffer* b, int loop) {
    if (!b->bufferValid) return -1;
    if (!b->platformBuffer) {
        b->softPlaying = 1;
        b->softLoop = loop;
        return 0;
    }
    return plat::PlaySoundBuf(b->platformBuffer, loop != 0) == 0 ? 0 : -1;
}

int HaltSoundBuffer(SoundBuffer* b) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer) {
        plat::StopSoundBuf(b->platformBuffer);
    } else {
        b->softPlaying = 0;
    }
    return 0;
}

int QuerySoundBufferStatus(SoundBuffer* b, int* status) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer) {
        int value = 0;
        if (plat::GetSoundBufStatus(b->platformBuffer, &value) != 0) return -1;
        if (status) *status = value;
        return 0;
    }
    if (status) *status = b->softPlaying ? 1 : 0;
    return 0;
}

// In software the range may wrap like a ring and then comes back as two regions. With 4-byte
// frames and 1000 of them, offset 3600 and 800 bytes give 400 bytes at 3600 and 400 at the start.
// A range ending exactly at the end stays one region, with p2 null. The split is counted in whole
// frames.
int LockSoundBufferRange(SoundBuffer* b, int offset, int bytes, void** p1, int* l1, void** p2, int* l2) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer)
        return plat::LockSoundBuf(b->platformBuffer, offset, bytes, p1, l1, p2, l2) == 0 ? 0 : -1;
    const int align = b->softFormat.blockAlign;
    const int total = align * b->softLength;
    // A range outside the data is refused rather than handed out past its end.
    if (offset < 0 || bytes < 0 || offset >= total) return -1;
    // At most one full turn is handed out, so the second region stops where the first begins.
    if (bytes > total) bytes = total;
    int f = offset / align, n = bytes / align;
    if (f + n > b->softLength) {
        *p1 = b->softData + offset;
        *l1 = align * (b->softLength - f);
        *p2 = b->softData;
        *l2 = align * (f + n - b->softLength);
    } else {
        *p1 = b->softData + offset;
        *l1 = bytes;
        *p2 = nullptr;
        *l2 = 0;
    }
    return 0;
}

// Software locks point straight into softData, so there is nothing to write back.
int UnlockSoundBufferRange(SoundBuffer* b, void* p1, int l1, void* p2, int l2) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer) return plat::UnlockSoundBuf(b->platformBuffer, p1, l1, p2, l2) == 0 ? 0 : -1;
    return 0;
}

int ApplySoundBufferFrequency(SoundBuffer* b, int hz) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer) {
        plat::SetSoundBufFrequency(b->platformBuffer, hz);
    } else {
        b->softFrequency = hz == 0 ? -1 : hz;
    }
    return 0;
}

int ApplySoundBufferPan(SoundBuffer* b, int pan) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer) {
        plat::SetSoundBufPan(b->platformBuffer, pan);
        return 0;
    }
    if (pan <= -10000) {
        b->softPan = -kSoftFull;
    } else if (pan >= 10000) {
        b->softPan = kSoftFull;
    } else if (pan == 0) {
        b->softPan = 0;
    } else {
        // Pan is stored as the loss on one side, its sign telling the direction: 1000 leaves
        // int(25.6) = 25 of 256, so 231 is stored. The factor just above 1 keeps a product that
        // should be whole from being truncated one lower.
        int magnitude = kSoftFull - int(kSoftFull * 1.0000000001 * std::pow(10.0, -std::abs(pan) / 1000.0));
        b->softPan = pan > 0 ? magnitude : -magnitude;
    }
    return 0;
}

int ApplySoundBufferVolume(SoundBuffer* b, int volume) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer) {
        plat::SetSoundBufVolume(b->platformBuffer, volume);
        return 0;
    }
    if (volume <= -10000) {
        b->softVolume = 0;
    } else if (volume == 0) {
        b->softVolume = kSoftFull;
    } else {
        // Each 1000 steps down divide the gain by ten: -301 gives 128, -1000 gives 25. From -2409
        // down the result truncates to 0, which reads back as -10000.
        b->softVolume = int(kSoftFull * 1.0000000001 * std::pow(10.0, volume / 1000.0));
    }
    return 0;
}

int QuerySoundBufferVolume(SoundBuffer* b, int* volume) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer) return plat::GetSoundBufVolume(b->platformBuffer, volume);
    // Zero is handled apart because its logarithm is not finite. Truncation in the stored gain
    // shows here: -1000 was kept as 25 and returns as -1010.
    if (b->softVolume <= 0) {
        *volume = -10000;
    } else if (b->softVolume == kSoftFull) {
        *volume = 0;
    } else {
        *volume = int(1000 * std::log10(b->softVolume / double(kSoftFull)));
    }
    return 0;
}

int QuerySoundBufferPosition(SoundBuffer* b, int* play, int* write) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer) return plat::GetSoundBufPosition(b->platformBuffer, play, write);
    // The emulated buffer has one position, so both cursors report the same byte offset.
    if (play) *play = b->softFormat.blockAlign * b->softPosition;
    if (write) *write = b->softFormat.blockAlign * b->softPosition;
    return 0;
}

int MoveSoundBufferPosition(SoundBuffer* b, int offset) {
    if (!b->bufferValid) return -1;
    if (b->platformBuffer) return plat::SetSoundBufPosition(b->platformBuffer, offset) == 0 ? 0 : -1;
    // An offset within a frame moves back to its start: byte 10 with 4-byte frames becomes frame
    // 2.
    int frame = offset / b->softFormat.blockAlign;
    // The mixer reads at the position: keep it inside the data.
    if (frame < 0 || frame >= b->softLength) return -1;
    b->softPosition = frame;
    return 0;
}

// An invalid buffer yields 0, the same as a cursor at the start. In software the caller's format,
// not the buffer's own, turns frames into bytes.
int ReadSoundBufferCursor(SoundBuffer* b, const WaveFormat& format) {
    int play = 0;
    if (!b->bufferValid) return 0;
    if (!b->platformBuffer) return format.blockAlign * b->softPosition;
    plat::GetSoundBufPosition(b->platformBuffer, &play, nullptr);
    return play;
}

// The caller keeps count within kMaxSoundBuffers; it is not checked here. The samples are not
// written here either.
int CreateSoundDataBuffers(const WaveFormat* format, int bytes, int kind, int count, int sound) {
    SoundData* s = CheckSoundHandle(sound);
    if (!s) return -1;
    if (kind == kWholeSound) {
        int made = 0;
        for (int i = 0; i < count; ++i) {
            if (i == 0) {
                SoundBufferDesc desc{kWholeSoundBufferFlags, bytes, *format};
                if (CreateSoundBufferEntry(&s->buffers[0], &desc) != 0) {
                    desc.flags = kWholeSoundBufferFallbackFlags;
                    if (CreateSoundBufferEntry(&s->buffers[0], &desc) != 0) {
                        AbortLibrary("DirectSoundBuffer の作成に失敗しました");
                        return -1;
                    }
                }
            } else if (CloneSoundBufferEntry(&s->buffers[0], &s->buffers[i]) != 0) {
                // A failed copy is no error: the sound keeps those already made, so 10 asked with
                // the fourth failing leaves bufferCount at 3.
                break;
            }
            made += 1;
        }
        s->bufferCount = made;
    } else if (kind == kStreamSound) {
        // Six seconds of PCM: 44100 Hz 16-bit stereo is 176400 bytes a second, a ring of 1058400.
        SoundBufferDesc desc{kStreamRingBufferFlags, int(6 * format->avgBytesPerSec), *format};
        if (CreateSoundBufferEntry(&s->buffers[0], &desc) != 0) {
            AbortLibrary("ストリーム風サウンドバッファの作成に失敗しました");
            return -1;
        }
        s->bufferCount = 1;
    }
    s->kind = kind;
    // Linked only once its ring exists, so a failed creation leaves the stream list untouched.
    if (kind == kStreamSound) ListInsertAfter(&SoundSystem().streamHead, &s->listNode, sound, s);
    return 0;
}
