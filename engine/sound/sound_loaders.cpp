// Loading sounds: files, memory images, program resources and raw PCM become sound handles,
// decoded whole into 1 to 10 buffers (load mode 0) or kept as one-source stream sounds that
// decode while they play (modes 2 and 3).
#include <cctype>
#include <cstring>

#include "app/module_resources.h"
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

int LoadWholeSound(int h, const void* image, int size, int buffers) {
    MemStream* mem = OpenMemStream_NoLock(image, size);
    StreamData data = mem ? MakeMemStreamData(mem) : StreamData{};
    SoundDecoder decoder;
    if (!mem || OpenSoundDecoder(&data, &decoder) != 0) {
        WriteLogLineFmt("音声ファイルのＰＣＭへの変換に失敗しました");
        if (mem) CloseMemStream_NoLock(mem);
        DeleteSound_NoLock(h, 0);
        return -1;
    }
    WaveFormat format;
    uint8_t* pcm = nullptr;
    int bytes = 0;
    int decoded = DecodeWholeSound(&decoder, &format, &pcm, &bytes);
    CloseSoundDecoder(&decoder);
    CloseMemStream_NoLock(mem);
    if (decoded != 0) {
        WriteLogLineFmt("音声ファイルを格納するメモリ領域の確保に失敗しました");
        DeleteSound_NoLock(h, 0);
        return -1;
    }
    if (bytes < format.blockAlign) {
        // A sound without a single frame cannot become a buffer.
        QvFree(pcm);
        WriteLogLineFmt("音声ファイルのＰＣＭへの変換に失敗しました");
        DeleteSound_NoLock(h, 0);
        return -1;
    }
    CreateSoundDataBuffers(&format, bytes, kWholeSound, buffers, h);
    SoundData* s = CheckSoundHandle(h);
    s->format = format;
    s->pcmData = pcm;
    s->pcmBytes = bytes;
    if (!FillWholeSoundBuffers(s)) {
        DeleteSound_NoLock(h, 0);
        return -1;
    }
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

int LoadSoundImageShared_NoLock(const void* image, int size, int buffers, int share) {
    if (!SoundSystem().started || buffers > kMaxSoundBuffers || !image || size <= 0) return -1;
    if (buffers < 0) buffers = 0;
    int h = AddSoundData_NoLock(-1);
    if (h == -1) return -1;
    int mode = EffectiveLoadMode();
    if (mode != 0) {
        if (AddStreamSoundImage_NoLock(image, size, 0, h, mode, share) != 0) {
            DeleteSound_NoLock(h, 0);
            return -1;
        }
        PrepareStreamSound_NoLock(h);
        return h;
    }
    return LoadWholeSound(h, image, size, buffers);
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

int LoadSoundFileShared_NoLock(const char* path, int buffers, int share) {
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
