// Loading sounds: files, memory images, program resources and raw PCM become sound handles,
// decoded whole into 1 to 10 buffers (load mode 0) or kept as one-source stream sounds that
// decode while they play (modes 2 and 3).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "app/module_resources.h"
#include "base/library_lock.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/stream.h"
#include "sound/sound_core.h"

namespace {

// Load mode 1 has no loader of its own: it loads as mode 2.
int EffectiveLoadMode() {
    int mode = SoundSystem().loadMode;
    return mode == 1 ? 2 : mode;
}

// Copies the PCM into every buffer of the sound; false when a buffer refuses.
bool FillWholeSoundBuffers(SoundData* s) {
    for (int i = 0; i < s->bufferCount; ++i) {
        void *p1, *p2;
        int l1, l2;
        if (LockSoundBufferRange(&s->buffers[i], 0, s->pcmBytes, &p1, &l1, &p2, &l2) != 0) {
            WriteLogText("サウンドデータの転送に失敗しました_1");
            return false;
        }
        std::memcpy(p1, s->pcmData, size_t(l1));
        if (p2 && l2 > 0) std::memcpy(p2, s->pcmData + l1, size_t(l2));
        if (UnlockSoundBufferRange(&s->buffers[i], p1, l1, p2, l2) != 0) {
            WriteLogText("サウンドデータの転送に失敗しました_2");
            return false;
        }
    }
    return true;
}

// A sound image decoded whole, before its handle is made.
enum WholeDecode { kDecoded, kNotConverted, kNoMemory, kEmptyImage };
struct DecodedSound {
    WaveFormat format{};
    uint8_t* pcm = nullptr;
    int bytes = 0;
};

// Touches nothing of the engine's but the allocator and the log, so it may run with the lock
// given up.
WholeDecode DecodeSoundImage(const void* image, int size, int oggSampleBytes, DecodedSound* out) {
    MemStream mem{static_cast<const unsigned char*>(image), size, 0, 0};
    StreamData data = MakeMemStreamData(&mem);
    SoundDecoder decoder;
    if (!image || size < 0 || OpenSoundDecoderWith(&data, &decoder, oggSampleBytes) != 0)
        return kNotConverted;
    const int decoded = DecodeWholeSound(&decoder, &out->format, &out->pcm, &out->bytes);
    CloseSoundDecoder(&decoder);
    if (decoded != 0) return kNoMemory;
    if (out->bytes < out->format.blockAlign) {
        // A sound without a single frame cannot become a buffer.
        QvFree(out->pcm);
        out->pcm = nullptr;
        return kNotConverted;
    }
    return kDecoded;
}

// The handle of a decoded sound, its buffers filled. A failed decode still takes a handle and
// gives it back, as the load always has. The sound system may have ended meanwhile.
int MakeWholeSound(WholeDecode decode, DecodedSound& sound, int buffers) {
    AdoptTracked_NoLock(sound.pcm);
    const int h = SoundSystem().started ? AddSoundData_NoLock(-1) : -1;
    if (h == -1 || decode != kDecoded) {
        if (h != -1) {
            WriteLogLineFmt(decode == kNoMemory ? "音声ファイルを格納するメモリ領域の確保に失敗しました"
                                                : "音声ファイルのＰＣＭへの変換に失敗しました");
            DeleteSound_NoLock(h, 0);
        }
        QvFree(sound.pcm);
        return -1;
    }
    CreateSoundDataBuffers(&sound.format, sound.bytes, kWholeSound, buffers, h);
    SoundData* s = CheckSoundHandle(h);
    s->format = sound.format;
    s->pcmData = sound.pcm;
    s->pcmBytes = sound.bytes;
    if (!FillWholeSoundBuffers(s)) {
        DeleteSound_NoLock(h, 0);
        return -1;
    }
    return h;
}

int LoadWholeSound(const void* image, int size, int buffers, DecodeLock lock) {
    const int oggSampleBytes = SoundSystem().oggSampleBytes;
    DecodedSound sound;
    WholeDecode decode;
    {
        std::optional<LibraryLockGivenUp> away;
        if (lock == DecodeLock::GivenUp) away.emplace();
        decode = DecodeSoundImage(image, size, oggSampleBytes, &sound);
    }
    return MakeWholeSound(decode, sound, buffers);
}

// Files larger than this are read under the lock as they always were.
constexpr int kReadWholeMaxBytes = 256 << 20;

// A sound file read and decoded whole with the lock given up: the handle, or -1 with the load's
// log lines; kReadInPlace when the file is too large to be read that way.
constexpr int kReadInPlace = -2;
int LoadWholeSoundFileOutsideLock(const char* path, int buffers) {
    const int oggSampleBytes = SoundSystem().oggSampleBytes;
    DecodedSound sound;
    WholeDecode decode = kEmptyImage;
    int read;
    {
        LibraryLockGivenUp away;
        FileBytes bytes;
        read = ReadFileInSlices(path, kReadWholeMaxBytes, &bytes);
        if (read == 0 && bytes.size > 0)
            decode = DecodeSoundImage(bytes.data.get(), bytes.size, oggSampleBytes, &sound);
    }
    if (read == 1) return kReadInPlace;
    if (read < 0) {
        WriteLogLineFmt("右記のファイルのオープンに失敗しました：%s", path);
        WriteLogLineFmt("右記の音声ファイルのロードに失敗しました_1：%s", path);
        return -1;
    }
    // An empty file is no sound image: refused before any handle is made.
    const int h = decode == kEmptyImage ? -1 : MakeWholeSound(decode, sound, buffers);
    if (h == -1) WriteLogLineFmt("右記の音声ファイルのロードに失敗しました_2：%s", path);
    return h;
}

bool EndsWithWav(const char* path) {
    size_t n = std::strlen(path);
    if (n < 3) return false;
    const char* tail = path + n - 3;
    return std::tolower(uint8_t(tail[0])) == 'w' && std::tolower(uint8_t(tail[1])) == 'a' &&
           std::tolower(uint8_t(tail[2])) == 'v';
}

}  // namespace

int SetSoundLoadMode_NoLock(int mode) {
    if (mode < 0 || mode > 3) return -1;
    SoundSystem().loadMode = mode;
    return 0;
}

int LoadSoundImageShared_NoLock(const void* image, int size, int buffers, int share, DecodeLock lock) {
    if (!SoundSystem().started || buffers > kMaxSoundBuffers || !image || size <= 0) return -1;
    if (buffers < 0) buffers = 0;
    int mode = EffectiveLoadMode();
    if (mode != 0) {
        int h = AddSoundData_NoLock(-1);
        if (h == -1) return -1;
        if (AddStreamSoundImage_NoLock(image, size, 0, h, mode, share) != 0) {
            DeleteSound_NoLock(h, 0);
            return -1;
        }
        PrepareStreamSound_NoLock(h);
        return h;
    }
    return LoadWholeSound(image, size, buffers, lock);
}

int LoadSoundImageOne_NoLock(const void* image, int size, int share) {
    return LoadSoundImageShared_NoLock(image, size, 1, share);
}

int LoadSoundImage_NoLock(const void* image, int size, int buffers) {
    return LoadSoundImageShared_NoLock(image, size, buffers, -1);
}

int LoadSoundPcm_NoLock(const void* pcm, int bytes, const WaveFormat* format, int formatBytes) {
    if (!SoundSystem().started || !format || !pcm || bytes <= 0) return -1;
    uint8_t block[kWaveFormatBytes];
    StoreWaveFormat(*format, block);
    (void)formatBytes;  // the format travels as its 18 bytes whatever size the caller gives
    void* image;
    int size;
    if (BuildWaveImage(&image, &size, block, kWaveFormatBytes, pcm, bytes) != 0) return -1;
    int h = LoadSoundImageShared_NoLock(image, size, 1, -1);
    QvFree(image);
    return h;
}

int LoadSoundFileShared_NoLock(const char* path, int buffers, int share, DecodeLock lock) {
    if (!SoundSystem().started || !path) return -1;
    int mode = EffectiveLoadMode();
    if (mode != 0) {
        int h = AddSoundData_NoLock(-1);
        if (h == -1) return -1;
        if (AddStreamSoundFile_NoLock(path, 0, h, mode, share) != 0) {
            DeleteSound_NoLock(h, 0);
            return -1;
        }
        PrepareStreamSound_NoLock(h);
        return h;
    }
    if (lock == DecodeLock::GivenUp) {
        const int h = LoadWholeSoundFileOutsideLock(path, std::clamp(buffers, 0, kMaxSoundBuffers));
        if (h != kReadInPlace) return h;
    }
    void* image;
    int size;
    if (LoadFileToMemory(path, &image, &size) != 0) {
        WriteLogLineFmt("右記の音声ファイルのロードに失敗しました_1：%s", path);
        return -1;
    }
    int h =
        LoadSoundImageShared_NoLock(image, size, buffers < kMaxSoundBuffers ? buffers : kMaxSoundBuffers, -1);
    QvFree(image);
    if (h == -1) {
        WriteLogLineFmt("右記の音声ファイルのロードに失敗しました_2：%s", path);
        return -1;
    }
    return h;
}

int LoadSoundFile_NoLock(const char* path, int buffers) {
    return LoadSoundFileShared_NoLock(path, buffers, -1);
}

int LoadSoundResource_NoLock(const char* name, const char* type, int buffers) {
    void* data;
    int size;
    if (!SoundSystem().started || GetModuleResourceData_NoLock(name, type, &data, &size) != 0) return -1;
    return LoadSoundImageShared_NoLock(data, size, buffers, -1);
}

int LoadSoundFileAsStream_NoLock(const char* path) {
    if (!path) return -1;
    SoundSystemState& st = SoundSystem();
    int kept = st.loadMode;
    // A path too short to end in "wav" streams from memory.
    st.loadMode = EndsWithWav(path) ? 3 : 2;
    int h = LoadSoundFileShared_NoLock(path, 1, -1);
    st.loadMode = kept;
    return h;
}

int LoadStreamSoundFilePair_NoLock(const char* intro, const char* loop) {
    int h = AddSoundData_NoLock(-1);
    if (h == -1) return -1;
    int mode = EffectiveLoadMode();
    if (AddStreamSoundFile_NoLock(intro, 0, h, mode, -1) != 0 ||
        AddStreamSoundFile_NoLock(loop, -1, h, mode, -1) != 0) {
        DeleteSound_NoLock(h, 0);
        return -1;
    }
    PrepareStreamSound_NoLock(h);
    return h;
}

int LoadStreamSoundImagePair_NoLock(const void* intro, int introSize, const void* loop, int loopSize) {
    int h = AddSoundData_NoLock(-1);
    if (h == -1) return -1;
    int mode = EffectiveLoadMode();
    if (AddStreamSoundImage_NoLock(intro, introSize, 0, h, mode, -1) != 0 ||
        AddStreamSoundImage_NoLock(loop, loopSize, -1, h, mode, -1) != 0) {
        DeleteSound_NoLock(h, 0);
        return -1;
    }
    PrepareStreamSound_NoLock(h);
    return h;
}
