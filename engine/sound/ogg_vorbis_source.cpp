// The Ogg Vorbis reader: libvorbisfile reads through the decoder's stream by four callbacks
// and hands out 16-bit little-endian PCM in steps of at most 4096 bytes.
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "base/memory.h"
#include "sound/sound_core.h"

namespace {

constexpr int kOggStepBytes = 4096;
constexpr int kMarginFrames = 44100;
// A hole in the data is skipped; this many in a row end the source instead.
constexpr int kMaxHoleRetries = 8;

size_t OggReadCallback(void* buffer, size_t itemSize, size_t count, void* source) {
    StreamData* s = static_cast<StreamData*>(source);
    if (!s || !s->ops.read || itemSize == 0 || itemSize > INT_MAX || count > INT_MAX) {
        errno = EIO;
        return 0;  // the library reads a short count as the end, never as a size
    }
    int got = s->ops.read(buffer, int(itemSize), int(count), s->user);
    return got > 0 ? size_t(got) : 0;
}

int OggSeekCallback(void* source, ogg_int64_t offset, int origin) {
    StreamData* s = static_cast<StreamData*>(source);
    if (!s || !s->ops.seek || offset < INT_MIN || offset > INT_MAX) return -1;
    return s->ops.seek(s->user, int(offset), origin);
}

int OggCloseCallback(void*) {
    return 0;  // the stream belongs to the decoder's caller
}

long OggTellCallback(void* source) {
    StreamData* s = static_cast<StreamData*>(source);
    if (!s || !s->ops.tell) return -1;
    return s->ops.tell(s->user);
}

constexpr ov_callbacks kCallbacks = {OggReadCallback, OggSeekCallback, OggCloseCallback, OggTellCallback};

int64_t PcmFrames(SoundDecoder* d) {
    ogg_int64_t total = ov_pcm_total(d->oggFile, -1);
    return total < 0 ? 0 : int64_t(uint32_t(total));
}

int ClampBytes(int64_t bytes) {
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

}  // namespace

int OpenOggVorbisSource(SoundDecoder* d) {
    d->oggOpened = 0;
    d->oggFile = static_cast<OggVorbis_File*>(QvAllocZero(sizeof(OggVorbis_File)));
    if (!d->oggFile) return -1;
    if (ov_open_callbacks(&d->source, d->oggFile, nullptr, 0, kCallbacks) != 0) {
        QvFree(d->oggFile);
        d->oggFile = nullptr;
        return -1;
    }
    d->oggOpened = 1;
    vorbis_info* info = ov_info(d->oggFile, -1);
    const int w = d->oggSampleBytes;
    WaveFormat f{};
    if (info) {
        f.formatTag = 1;
        f.channels = uint16_t(info->channels);
        f.samplesPerSec = uint32_t(info->rate);
        f.blockAlign = uint16_t(info->channels * w);
        f.avgBytesPerSec = uint32_t(f.blockAlign) * f.samplesPerSec;
        f.bitsPerSample = uint16_t(8 * w);
    }
    // Streams the sound core cannot play (more than two channels, say) are refused here.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || !IsUsablePcmFormat(f)) {
        CloseOggVorbisSource(d);
        return -1;
    }
    d->format = f;
    d->outputSize = kOggStepBytes;
    d->sourceBytes = GetOggVorbisPcmBytes(d);
    d->kind = kDecoderOgg;
    return 0;
}

int DecodeOggVorbisChunk(SoundDecoder* d) {
    if (!d->oggOpened) return -1;
    const int w = d->oggSampleBytes;
    for (int holes = 0; holes <= kMaxHoleRetries; ++holes) {
        int bitstream = 0;
        long n = ov_read(d->oggFile, reinterpret_cast<char*>(d->output), d->outputSize, 0, w, w != 1 ? 1 : 0,
                         &bitstream);
        if (n > 0) {
            d->valid = int(n);
            return 0;
        }
        // A hole is skipped; the end, a bad link or any other error ends the source.
        if (n != OV_HOLE) break;
    }
    d->valid = 0;
    return -1;
}

int SeekOggVorbisSource(SoundDecoder* d, int frame) {
    if (d->oggOpened) ov_pcm_seek(d->oggFile, ogg_int64_t(frame < 0 ? 0 : frame));
    d->valid = 0;
    d->readOffset = 0;
    d->position = ClampBytes(int64_t(frame < 0 ? 0 : frame) * d->format.blockAlign);
    return 0;
}

int CloseOggVorbisSource(SoundDecoder* d) {
    if (d->oggOpened) {
        ov_clear(d->oggFile);
        d->oggOpened = 0;
    }
    QvFree(d->oggFile);
    d->oggFile = nullptr;
    return 0;
}

int GetOggVorbisPcmBytes(SoundDecoder* d) {
    return ClampBytes(PcmFrames(d) * d->format.channels * d->oggSampleBytes);
}

int GetOggVorbisPcmBytesWithMargin(SoundDecoder* d) {
    return ClampBytes((PcmFrames(d) + kMarginFrames) * d->format.channels * d->oggSampleBytes);
}
