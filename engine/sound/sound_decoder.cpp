// The sound decoder: one sound file, recognised by its content, handed out as PCM in chunks
// through read and seek; whole-sound decoding; and the loaders' services (a file or stream
// read into memory, a WAV file image built from a format and PCM).
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/memory.h"
#include "base/stream.h"
#include "image/image_reader_support.h"
#include "sound/sound_core.h"

namespace {

using SourceReader = int (*)(SoundDecoder*);
// The readers in the order they are offered a source; the first that accepts it decodes it.
constexpr SourceReader kReaders[] = {OpenPcmWaveSource, OpenAcmWaveSource, OpenOggVorbisSource,
                                     OpenMp3Source};

// Releases what the accepting reader holds.
void ReleaseSource(SoundDecoder* d) {
    if (d->kind == kDecoderAcm) CloseAcmSource(d);
    if (d->kind == kDecoderOgg) CloseOggVorbisSource(d);
}

// Zero means the step went through and refilled d->output; any other result makes ReadSoundDecoder
// mark the end, so a kind with no case here simply reads as finished.
int DecodeStep(SoundDecoder* d) {
    switch (d->kind) {
        case kDecoderPcm:
            return ReadPcmChunk(d);
        case kDecoderAcm:
            return DecodeAcmChunk(d);
        case kDecoderOgg:
            return DecodeOggVorbisChunk(d);
    }
    return -1;
}

int SeekStream(const StreamData& s, int offset, int origin) {
    return s.ops.seek ? s.ops.seek(s.user, offset, origin) : -1;
}
// The item size is 1, so the result is a byte count. A missing read callback or a length of zero
// or less gives 0, just like an exhausted stream.
int ReadStream(const StreamData& s, void* buffer, int bytes) {
    return s.ops.read && bytes > 0 ? s.ops.read(buffer, 1, bytes, s.user) : 0;
}

}  // namespace

// ---------------------------------------------------------------- formats

void LoadWaveFormat(const uint8_t* bytes, int size, WaveFormat* out) {
    // The block starts zeroed so that a short format can be loaded: with 16 bytes given, bytes 16
    // and 17 stay zero and extraSize becomes 0.
    uint8_t block[kWaveFormatBytes] = {};
    std::memcpy(block, bytes, size_t(size < kWaveFormatBytes ? size : kWaveFormatBytes));
    out->formatTag = LoadU16LE(block);
    out->channels = LoadU16LE(block + 2);
    out->samplesPerSec = LoadU32LE(block + 4);
    out->avgBytesPerSec = LoadU32LE(block + 8);
    out->blockAlign = LoadU16LE(block + 12);
    out->bitsPerSample = LoadU16LE(block + 14);
    out->extraSize = LoadU16LE(block + 16);
}

// Mirror of LoadWaveFormat: out needs room for 18 bytes. Writing field by field keeps struct
// padding and the host's byte order out of the image.
void StoreWaveFormat(const WaveFormat& f, uint8_t* out) {
    StoreU16LE(out, f.formatTag);
    StoreU16LE(out + 2, f.channels);
    StoreU32LE(out + 4, f.samplesPerSec);
    StoreU32LE(out + 8, f.avgBytesPerSec);
    StoreU16LE(out + 12, f.blockAlign);
    StoreU16LE(out + 14, f.bitsPerSample);
    StoreU16LE(out + 16, f.extraSize);
}

bool SameWaveFormat(const WaveFormat& a, const WaveFormat& b) {
    return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
           a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign &&
           a.bitsPerSample == b.bitsPerSample && a.extraSize == b.extraSize;
}

bool IsUsablePcmFormat(const WaveFormat& f) {
    if (f.formatTag != 1 || f.channels < 1 || f.channels > 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.samplesPerSec < uint32_t(kWaveMinRate) || f.samplesPerSec > uint32_t(kWaveMaxRate)) return false;
    // The derived fields must agree with the basic ones: 16-bit stereo at 44100 needs blockAlign 4
    // and avgBytesPerSec 176400. Frame and byte conversions elsewhere count on this.
    return f.blockAlign == f.channels * f.bitsPerSample / 8 &&
           f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

// ---------------------------------------------------------------- the decoder

int OpenSoundDecoder(const StreamData* source, SoundDecoder* d) {
    // Reads the sound system's state, so a caller that has given up the library lock uses
    // OpenSoundDecoderWith and passes a value fetched beforehand.
    return OpenSoundDecoderWith(source, d, SoundSystem().oggSampleBytes);
}

int OpenSoundDecoderWith(const StreamData* source, SoundDecoder* d, int oggSampleBytes) {
    // Wipes the record without releasing anything, so a decoder that is still open must be closed
    // before it is opened again. Zeroing also clears pcmLengthKnown, so no length survives from an
    // earlier source.
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->oggSampleBytes = oggSampleBytes > 0 ? oggSampleBytes : 2;
    d->source = *source;
    d->lookTarget = 0;
    bool accepted = false;
    for (SourceReader reader : kReaders) {
        // A reader that declined has already consumed some of the stream; the next one must again
        // see it from its first byte.
        SeekStream(d->source, 0, 0);
        if (reader(d) == 0) {
            accepted = true;
            break;
        }
    }
    if (!accepted) return -1;
    d->open = 0;
    d->atEnd = 0;
    d->output = static_cast<uint8_t*>(QvAlloc(size_t(d->outputSize)));
    // The decoder is not marked open yet and CloseSoundDecoder would refuse it, so the reader's
    // state is released directly.
    if (!d->output) {
        ReleaseSource(d);
        return -1;
    }
    d->valid = d->readOffset = d->position = 0;
    // Has to be set before the trial read below, because ReadSoundDecoder returns -1 on a decoder
    // that is not open.
    d->open = 1;
    // The one check that whole sounds and stream sounds share: a format the sound core
    // plays, and a first frame that really comes. A source that only claims data is refused
    // here, whichever way it is loaded.
    uint8_t frame[16];
    // A format that passes IsUsablePcmFormat has a blockAlign of 1 to 4, so the frame fits the
    // buffer and a read of 0 bytes can never count as a match.
    const int ba = d->format.blockAlign;
    bool usable =
        IsUsablePcmFormat(d->format) && ba <= int(sizeof frame) && ReadSoundDecoder(d, frame, ba) == ba;
    if (!usable) {
        CloseSoundDecoder(d);
        return -1;
    }
    // The trial read consumed the first frame. SeekSoundDecoder would not bring it back, since it
    // ignores moves under 16 bytes; this rewind is unconditional.
    RewindSoundDecoder(d);
    return 0;
}

void RewindSoundDecoder(SoundDecoder* d) {
    if (d->kind == kDecoderPcm)
        SeekPcmSource(d, 0);
    else if (d->kind == kDecoderOgg)
        SeekOggVorbisSource(d, 0);
    else
        SeekAcmSource(d, 0);
    d->atEnd = 0;
}

// A second close returns -1 and frees nothing twice. The stream's own close callback is not called
// here; ReleaseStreamSources does that for stream sounds.
int CloseSoundDecoder(SoundDecoder* d) {
    if (!d->open) return -1;
    QvFree(d->output);
    d->output = nullptr;
    ReleaseSource(d);
    d->open = 0;
    return 0;
}

// Serves requests of any size from d->output, decoding again whenever it runs empty: with 60 bytes
// left, a request for 100 copies 60, decodes a step and copies 40 more. Returns the bytes copied,
// 0 once the end is reached, or -1 if the decoder is not open.
int ReadSoundDecoder(SoundDecoder* d, void* dest, int bytes) {
    if (!d->open) return -1;
    if (d->atEnd || bytes <= 0) return 0;
    int copied = 0;
    uint8_t* out = static_cast<uint8_t*>(dest);
    while (copied < bytes) {
        // A new step runs only when every buffered byte has been handed out, because reading then
        // restarts at the front of the output buffer.
        if (d->valid == 0) {
            d->readOffset = 0;
            int step = DecodeStep(d);
            // A step that hands out nothing ends the source as surely as one that says so.
            if (step != 0 || d->valid == 0) {
                d->atEnd = 1;
                return copied;
            }
        }
        int k = bytes - copied < d->valid ? bytes - copied : d->valid;
        std::memcpy(out + copied, d->output + d->readOffset, size_t(k));
        d->position += k;
        d->valid -= k;
        d->readOffset += k;
        copied += k;
    }
    return copied;
}

int SeekSoundDecoder(SoundDecoder* d, int frame) {
    if (!d->open) return -1;
    // Multiplied in 64 bits: frame 600,000,000 at 4 bytes is 2,400,000,000, beyond an int, and is
    // capped to INT_MAX. The capped value serves only the distance test; the source seeks receive
    // the frame number itself.
    int64_t t = int64_t(frame < 0 ? 0 : frame) * d->format.blockAlign;
    if (t > INT_MAX) t = INT_MAX;
    // Small moves count as already done: at byte 1000, a seek to frame 252 of 4 bytes (byte 1008)
    // returns 0 and stays at 1000. Callers cannot rely on exact placement, and atEnd stays as it
    // was.
    if (std::llabs(t - d->position) < 16) return 0;
    if (d->kind == kDecoderPcm) {
        SeekPcmSource(d, frame);
    } else if (d->kind == kDecoderOgg) {
        SeekOggVorbisSource(d, frame);
    } else {
        SeekAcmSource(d, frame);
    }
    d->atEnd = 0;
    return 0;
}

// DecodeWholeSound sizes its block with this, so it serves as a capacity; the bytes that really
// come out may be fewer.
int GetSoundDecoderLength(SoundDecoder* d) {
    if (d->kind == kDecoderPcm) return d->sourceBytes;
    if (d->kind == kDecoderAcm) return GetAcmDecodedLength(d);
    if (d->kind == kDecoderOgg) return GetOggVorbisPcmBytesWithMargin(d);
    return 0;
}

int GetSoundDecoderPcmLength(SoundDecoder* d) {
    // Measured once per opened decoder and then kept, so repeated calls cost nothing.
    if (!d->pcmLengthKnown) {
        if (d->kind == kDecoderAcm)
            d->pcmLength = MeasureAcmDecodedLength(d);
        else if (d->kind == kDecoderOgg)
            d->pcmLength = GetOggVorbisPcmBytes(d);
        else
            d->pcmLength = d->kind == kDecoderPcm ? d->sourceBytes : 0;
        d->pcmLengthKnown = 1;
    }
    return d->pcmLength;
}

// On success the caller owns *pcm and frees it with QvFree. *bytes is what was really read, and a
// short read is still a success.
int DecodeWholeSound(SoundDecoder* d, WaveFormat* format, uint8_t** pcm, int* bytes) {
    int length = GetSoundDecoderLength(d);
    if (length < 0) return -1;
    uint8_t* block = static_cast<uint8_t*>(QvAlloc(size_t(length > 0 ? length : 1)));
    if (!block) return -1;
    int got;
    // PCM needs no decoding, so it goes straight from the stream into the block. This bypasses
    // d->output and d->position, so seek before using ReadSoundDecoder on the same decoder.
    if (d->kind == kDecoderPcm) {
        SeekPcmSource(d, 0);
        got = ReadStream(d->source, block, length);
        if (got < 0) got = 0;
    } else {
        SeekSoundDecoder(d, 0);
        got = ReadSoundDecoder(d, block, length);
    }
    *format = d->format;
    *pcm = block;
    *bytes = got;
    return 0;
}

int GetSoundDecoderFormat(SoundDecoder* d, WaveFormat* format) {
    *format = d->format;
    return 0;
}

// Becomes true only when a read finds nothing more to decode: a read that takes exactly the last
// byte leaves it 0, and the next one returns 0 and sets it.
int IsSoundDecoderAtEnd(SoundDecoder* d) {
    return d->atEnd;
}

int GetSoundDecoderSourceBytes(SoundDecoder* d) {
    return d->sourceBytes;
}

int SetSoundDecoderLookAhead(SoundDecoder* d, int frame) {
    // Kept in bytes, like d->position: frame 1000 at 4 bytes per frame gives 4000.
    d->lookTarget = frame * d->format.blockAlign;
    return 0;
}

// ---------------------------------------------------------------- the loaders' services

int LoadFileToMemory(const char* path, void** data, int* size) {
    int file = FileAccessOpen(path, 0, 1);
    if (file == 0) {
        WriteLogLineFmt("右記のファイルのオープンに失敗しました：%s", path);
        return -1;
    }
    FileAccessSeek(file, 0, 2);
    int length = FileAccessTell(file);
    FileAccessSeek(file, 0, 0);
    // An unknown length takes the same exit as a failed allocation. An empty file gets a one-byte
    // block, so success always yields a pointer to free with QvFree, with size 0.
    void* block = length >= 0 ? QvAlloc(size_t(length > 0 ? length : 1)) : nullptr;
    if (!block) {
        WriteLogLineFmt("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", path);
        FileAccessClose(file);
        return -1;
    }
    int got = length > 0 ? FileAccessRead(block, 1, length, file) : 0;
    FileAccessClose(file);
    *data = block;
    *size = got > 0 ? got : 0;
    return 0;
}

int LoadStreamToMemory(StreamData* stream, void** data, int* size) {
    SeekStream(*stream, 0, 2);
    // Without a tell callback the length is -1 and the load fails. The stream is left open for the
    // caller in either case.
    int length = stream->ops.tell ? stream->ops.tell(stream->user) : -1;
    SeekStream(*stream, 0, 0);
    void* block = length >= 0 ? QvAlloc(size_t(length > 0 ? length : 1)) : nullptr;
    if (!block) {
        WriteLogLineFmt("ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    int got = ReadStream(*stream, block, length);
    *data = block;
    *size = got > 0 ? got : 0;
    return 0;
}

int BuildWaveImage(void** image, int* size, const void* format, int formatBytes, const void* pcm,
                   int pcmBytes) {
    // The 28 bytes are the 12-byte RIFF header and two 8-byte chunk headers. An 18-byte format
    // with 1000 bytes of PCM totals 1046: the RIFF size is 1038, "data" stands at 38, its size at
    // 42 and the samples at 46.
    int64_t total = 28 + int64_t(formatBytes) + pcmBytes;
    if (formatBytes < 0 || pcmBytes < 0 || total > INT_MAX) return -1;
    uint8_t* p = static_cast<uint8_t*>(QvAlloc(size_t(total)));
    if (!p) return -1;
    std::memcpy(p, "RIFF", 4);
    StoreU32LE(p + 4, uint32_t(total - 8));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    StoreU32LE(p + 16, uint32_t(formatBytes));
    if (formatBytes > 0) std::memcpy(p + 20, format, size_t(formatBytes));
    std::memcpy(p + 20 + formatBytes, "data", 4);
    StoreU32LE(p + 24 + formatBytes, uint32_t(pcmBytes));
    if (pcmBytes > 0) std::memcpy(p + 28 + formatBytes, pcm, size_t(pcmBytes));
    *image = p;
    *size = int(total);
    return 0;
}

// Accepts only files whose "fmt " chunk directly follows "WAVE"; the tag at byte 20 must be 1,
// which is PCM. The stream is left wherever the reads stopped, so the caller must seek back before
// decoding.
int IsPcmWaveStream(StreamData* stream) {
    uint8_t head[34];
    if (ReadStream(*stream, head, 8) != 8 || std::memcmp(head, "RIFF", 4) != 0) return 0;
    if (ReadStream(*stream, head + 8, 4) != 4 || std::memcmp(head + 8, "WAVE", 4) != 0) return 0;
    if (ReadStream(*stream, head + 12, 8) != 8 || std::memcmp(head + 12, "fmt ", 4) != 0) return 0;
    if (ReadStream(*stream, head + 20, 14) != 14) return 0;
    return LoadU16LE(head + 20) == 1 ? 1 : 0;
}
