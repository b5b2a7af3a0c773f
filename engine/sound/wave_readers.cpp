// The two WAV readers: PCM data handed out unchanged one second at a time, and compressed
// data held in memory and converted to PCM in 2048-byte steps by two conversion streams, the
// second running ahead towards the loop start so that looping back costs little.
#include <climits>
#include <cstring>

#include "base/memory.h"
#include "image/image_reader_support.h"
#include "platform/sound/acm.h"
#include "sound/sound_core.h"

namespace {

constexpr int kAcmChunkBytes = 2048;
constexpr int kLookAheadSlack = 10240;

int WaveTell(SoundDecoder* d) {
    return d->source.ops.tell ? d->source.ops.tell(d->source.user) : -1;
}
int WaveSeek(SoundDecoder* d, int offset, int origin) {
    return d->source.ops.seek ? d->source.ops.seek(d->source.user, offset, origin) : -1;
}
bool ReadExactly(SoundDecoder* d, void* buffer, int bytes) {
    return d->source.ops.read && StreamReadBytes(&d->source, buffer, bytes);
}

struct WaveLayout {
    uint8_t* fmt;  // the fmt body (owned until the reader keeps or frees it)
    int fmtBytes;  // what was allocated: at least the chunk's size
};

// Walks RIFF, WAVE, a first fmt chunk and the chunks up to data. Sizes are checked against
// the stream, so a damaged header cannot send a read or an allocation past what exists.
bool WalkWaveHeader(SoundDecoder* d, int minimumFmtBytes, WaveLayout* out) {
    int64_t length = d->source.ops.tell && d->source.ops.seek ? StreamLength(&d->source) : -1;
    uint8_t head[12];
    if (length < 20 || !ReadExactly(d, head, 12)) return false;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    uint8_t chunk[8];
    if (!ReadExactly(d, chunk, 8) || std::memcmp(chunk, "fmt ", 4) != 0) return false;
    uint32_t fmtSize = LoadU32LE(chunk + 4);
    if (fmtSize > uint32_t(kWaveMaxFmtBytes) || 20 + int64_t(fmtSize) > length) return false;
    int blockBytes = int(fmtSize) > minimumFmtBytes ? int(fmtSize) : minimumFmtBytes;
    uint8_t* fmt = static_cast<uint8_t*>(QvAllocZero(size_t(blockBytes > 0 ? blockBytes : 1)));
    if (!fmt) return false;
    d->fmtOffset = WaveTell(d);
    d->fmtSize = int(fmtSize);
    if (!ReadExactly(d, fmt, int(fmtSize))) {
        QvFree(fmt);
        return false;
    }
    if (fmtSize & 1) WaveSeek(d, 1, 1);
    for (;;) {
        int64_t at = WaveTell(d);
        if (at < 0 || at + 8 > length || !ReadExactly(d, chunk, 8)) break;
        uint32_t size = LoadU32LE(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            int64_t start = at + 8;
            if (start >= length) break;  // a data header with nothing after it
            d->dataStart = int(start);
            // What the stream really holds, whatever the header claims.
            d->sourceBytes = int(size < uint64_t(length - start) ? size : length - start);
            out->fmt = fmt;
            out->fmtBytes = blockBytes;
            return true;
        }
        int64_t next = at + 8 + int64_t(size) + (size & 1);
        if (next > length || WaveSeek(d, int(next), 0) != 0) break;
    }
    QvFree(fmt);
    return false;
}

// A 16-byte fmt chunk carries no bit count of its own worth trusting: it follows from the
// block align (but a file that gives none is refused).
bool FixShortPcmFormat(int fmtSize, WaveFormat* f) {
    if (f->formatTag != 1 || fmtSize != 16) return true;
    // A count of 0 is no count at all: such a file does not say what its samples are.
    if (f->channels == 0 || f->bitsPerSample == 0) return false;
    f->bitsPerSample = uint16_t(f->blockAlign / f->channels * 8);
    f->extraSize = 0;
    return true;
}

bool ReopenStream(SoundDecoder* d, plat::AcmStream** stream) {
    if (*stream) plat::AcmStreamClose(*stream);
    *stream = nullptr;
    return plat::AcmStreamOpen(stream, d->acmFormat, d->acmFormatBytes) == plat::kAcmOk;
}

// One conversion of at most a chunk of compressed data; the bytes produced, -1 when the
// header cannot be prepared.
int ConvertChunk(SoundDecoder* d, plat::AcmStream* stream, int* offset, uint8_t* dest, int destLength) {
    int length =
        d->compressedBytes - *offset < kAcmChunkBytes ? d->compressedBytes - *offset : kAcmChunkBytes;
    plat::AcmStreamHeader h{d->compressed + *offset, length, 0, dest, destLength, 0, false};
    if (plat::AcmStreamPrepareHeader(stream, &h) != plat::kAcmOk) return -1;
    plat::AcmStreamConvert(stream, &h, *offset + length == d->compressedBytes);
    *offset += h.sourceUsed;
    plat::AcmStreamUnprepareHeader(stream, &h);
    return h.destUsed;
}

}  // namespace

// ---------------------------------------------------------------- PCM

int OpenPcmWaveSource(SoundDecoder* d) {
    WaveLayout layout;
    if (!WalkWaveHeader(d, 0, &layout)) return -1;
    WaveFormat f;
    LoadWaveFormat(layout.fmt, d->fmtSize, &f);
    QvFree(layout.fmt);
    if (f.formatTag != 1) return -1;
    if (d->fmtSize < kWaveFormatBytes) f.extraSize = 0;
    if (!FixShortPcmFormat(d->fmtSize, &f) || !IsUsablePcmFormat(f)) return -1;
    d->format = f;
    d->outputSize = int(f.avgBytesPerSec);
    d->kind = kDecoderPcm;
    return 0;
}

int ReadPcmChunk(SoundDecoder* d) {
    int p = WaveTell(d) - d->dataStart;
    if (p < 0 || p >= d->sourceBytes) return -1;
    int n = d->sourceBytes - p < d->outputSize ? d->sourceBytes - p : d->outputSize;
    int got = d->source.ops.read(d->output, 1, n, d->source.user);
    d->valid = got > 0 ? got : 0;
    return d->valid > 0 ? 0 : -1;
}

int SeekPcmSource(SoundDecoder* d, int frame) {
    int64_t t = int64_t(frame < 0 ? 0 : frame) * d->format.blockAlign;
    if (t > d->sourceBytes) t = d->sourceBytes;
    WaveSeek(d, d->dataStart + int(t), 0);
    d->position = int(t);
    d->valid = 0;
    d->readOffset = 0;
    return 0;
}

// ---------------------------------------------------------------- converted

int OpenAcmWaveSource(SoundDecoder* d) {
    d->totalFrames = -1;
    WaveLayout layout;
    if (!WalkWaveHeader(d, kWaveFormatBytes, &layout)) return -1;
    d->acmFormat = layout.fmt;
    d->acmFormatBytes = layout.fmtBytes;
    WaveFormat source;
    LoadWaveFormat(d->acmFormat, kWaveFormatBytes, &source);
    if (!FixShortPcmFormat(d->fmtSize, &source)) {
        CloseAcmSource(d);
        return -1;
    }
    return FinishAcmSource(d);
}

int FinishAcmSource(SoundDecoder* d) {
    plat::AcmPcmFormat pcm;
    bool ok = plat::AcmFormatSuggest(d->acmFormat, d->acmFormatBytes, &pcm) == plat::kAcmOk;
    if (ok) {
        d->format = WaveFormat{1,
                               uint16_t(pcm.channels),
                               uint32_t(pcm.rate),
                               uint32_t(pcm.avgBytesPerSec),
                               uint16_t(pcm.blockAlign),
                               uint16_t(pcm.bits),
                               0};
        ok = IsUsablePcmFormat(d->format);
    }
    if (ok) {
        d->compressedBytes = d->sourceBytes;
        d->mainOffset = 0;
        d->compressed =
            static_cast<uint8_t*>(QvAlloc(size_t(d->compressedBytes > 0 ? d->compressedBytes : 1)));
        ok = d->compressed && ReadExactly(d, d->compressed, d->compressedBytes);
        WaveSeek(d, d->dataStart, 0);
    }
    ok = ok && ReopenStream(d, &d->mainStream) && ReopenStream(d, &d->lookStream);
    if (ok) {
        d->outputSize = int(d->format.avgBytesPerSec);
        d->lookBuffer = static_cast<uint8_t*>(QvAlloc(size_t(d->outputSize)));
        ok = d->lookBuffer != nullptr;
    }
    if (!ok) {
        CloseAcmSource(d);
        return -1;
    }
    d->kind = kDecoderAcm;
    return 0;
}

int DecodeAcmChunk(SoundDecoder* d) {
    if (!d->mainStream || !d->lookStream) return -1;
    const int target = d->lookTarget;
    if (target != d->lookDecoded) {
        if (d->lookDecoded > target) {
            if (!ReopenStream(d, &d->lookStream)) return -1;
            d->lookDecoded = 0;
            d->lookOffset = 0;
        }
        if (target - kLookAheadSlack > d->lookDecoded && d->lookOffset < d->compressedBytes) {
            int room = target - d->lookDecoded < d->outputSize ? target - d->lookDecoded : d->outputSize;
            int made = ConvertChunk(d, d->lookStream, &d->lookOffset, d->lookBuffer, room);
            if (made < 0) return -1;
            d->lookDecoded += made;
        }
    }
    // A block can be larger than one chunk: feed chunks until PCM comes out or the data ends.
    for (;;) {
        bool last = d->mainOffset >= d->compressedBytes;
        int made = ConvertChunk(d, d->mainStream, &d->mainOffset, d->output, d->outputSize);
        if (made < 0) return -1;
        if (made > 0) {
            d->valid = made;
            return 0;
        }
        if (last) {
            d->valid = 0;
            d->mainOffset = d->compressedBytes;
            return -1;
        }
    }
}

int SeekAcmSource(SoundDecoder* d, int frame) {
    int64_t t64 = int64_t(frame < 0 ? 0 : frame) * d->format.blockAlign;
    const int t = t64 > INT_MAX ? INT_MAX : int(t64);
    if (d->position <= t && t <= d->position + d->valid) {
        int step = t - d->position;
        d->readOffset += step;
        d->valid -= step;
        d->position = t;
        return 0;
    }
    if (t < d->position) {
        if (t >= d->lookDecoded) {
            // The stream that ran ahead takes over; a fresh one runs ahead again.
            plat::AcmStreamClose(d->mainStream);
            d->mainStream = d->lookStream;
            d->lookStream = nullptr;
            d->mainOffset = d->lookOffset;
            d->position = d->lookDecoded;
            ReopenStream(d, &d->lookStream);
            d->lookOffset = 0;
            d->lookDecoded = 0;
        } else {
            ReopenStream(d, &d->mainStream);
            WaveSeek(d, d->dataStart, 0);
            d->mainOffset = 0;
            d->position = 0;
        }
        d->valid = 0;
        d->readOffset = 0;
    }
    while (d->position + d->valid < t) {
        d->position += d->valid;
        d->valid = 0;
        d->readOffset = 0;
        if (DecodeAcmChunk(d) != 0) {
            d->valid = 0;
            d->atEnd = 1;
            return 0;
        }
    }
    int step = t - d->position;
    d->readOffset += step;
    d->valid -= step;
    d->position = t;
    return 0;
}

int CloseAcmSource(SoundDecoder* d) {
    if (d->acmFormat) QvFree(d->acmFormat);
    if (d->lookBuffer) QvFree(d->lookBuffer);
    if (d->mainStream) plat::AcmStreamClose(d->mainStream);
    if (d->lookStream) plat::AcmStreamClose(d->lookStream);
    if (d->compressed) QvFree(d->compressed);
    d->acmFormat = nullptr;
    d->acmFormatBytes = 0;
    d->lookBuffer = nullptr;
    d->mainStream = d->lookStream = nullptr;
    d->compressed = nullptr;
    d->compressedBytes = 0;
    return 0;
}

int GetAcmDecodedLength(SoundDecoder* d) {
    if (d->totalFrames >= 0) return d->totalFrames * d->format.blockAlign;
    int bytes = 0;
    if (!d->mainStream || plat::AcmStreamSize(d->mainStream, d->compressedBytes, &bytes) != plat::kAcmOk)
        return 0;
    return bytes;
}

int MeasureAcmDecodedLength(SoundDecoder* d) {
    plat::AcmStream* stream = nullptr;
    uint8_t* scratch = static_cast<uint8_t*>(QvAlloc(size_t(d->outputSize > 0 ? d->outputSize : 1)));
    int64_t total = 0;
    if (scratch && d->compressed && ReopenStream(d, &stream)) {
        // The same chunks, in the same order, as the decode that plays the source.
        int offset = 0;
        for (;;) {
            const bool last = offset >= d->compressedBytes;
            const int before = offset;
            int made = ConvertChunk(d, stream, &offset, scratch, d->outputSize);
            if (made < 0) break;
            total += made;
            if (made == 0 && (last || offset == before)) break;
        }
    } else {
        total = GetAcmDecodedLength(d);
    }
    if (stream) plat::AcmStreamClose(stream);
    QvFree(scratch);
    const int ba = d->format.blockAlign > 0 ? d->format.blockAlign : 1;
    if (total > INT_MAX) total = INT_MAX;
    return int(total / ba * ba);
}
