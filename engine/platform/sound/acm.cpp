// Platform layer, audio conversion: the MS-ADPCM and IMA-ADPCM block decoders behind the
// stream calls. A block's header seeds each channel; its nibbles follow (MS-ADPCM: high
// nibble first, channels alternating; IMA: low nibble first, 4-byte groups per channel).
#include "platform/sound/acm.h"

#include "platform/sound/acm_mpeg.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// Decodes MS-ADPCM and IMA-ADPCM blocks to interleaved 16-bit samples and passes streams with the
// MPEG tag on to the libmpg123 side. A format block is parsed into a SourceFormat, which a stream
// keeps beside a buffer of one block. Converting gathers source bytes in that buffer, decodes it
// when full into the pending samples, and copies those out before the next block is decoded. Both
// buffers outlive a call, so the data of one stream must be given in order, with a prepared
// header.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 192000;
constexpr int kMaxCoefficients = 256;

// Factors in 256ths, looked up by the raw nibble: 230 shrinks the delta to about nine tenths, 768
// triples it.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                   768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kImaIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaStep[] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// The table sizes below and the index limit of 88 rest on this count.
static_assert(sizeof(kImaStep) / sizeof(kImaStep[0]) == 89);

// IMA's step worked out ahead for every index and nibble: the difference a nibble's low three
// bits make at an index, and the index that follows it. The inner loop then has no tests but
// the sample's clip (also cheaper under the fuzzers' comparison tracing).
struct ImaTables {
    // At index 0 the step is 7, so nibble 7 makes 0 + 7 + 3 + 1 = 11.
    int diff[89][8];
    uint8_t next[89][16];
};
constexpr ImaTables MakeImaTables() {
    ImaTables t{};
    for (int i = 0; i < 89; ++i) {
        const int step = kImaStep[i];
        for (int n = 0; n < 8; ++n)
            t.diff[i][n] =
                (step >> 3) + (n & 4 ? step : 0) + (n & 2 ? step >> 1 : 0) + (n & 1 ? step >> 2 : 0);
        for (int n = 0; n < 16; ++n) {
            const int next = i + kImaIndexStep[n];
            // Holding the index within 0 to 88 here lets the decoder use it for the next lookup
            // untested.
            t.next[i][n] = uint8_t(next < 0 ? 0 : next > 88 ? 88 : next);
        }
    }
    return t;
}
constexpr ImaTables kIma = MakeImaTables();
// MS-ADPCM's nibbles are signed.
constexpr int kMsNibble[16] = {0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1};

// Little-endian and signed: the bytes FF FF give -1.
int Load16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}
int LoadU16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
// A value with its top bit set comes out negative, which the lower rate limit then refuses.
int LoadU32(const uint8_t* p) {
    return int(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24));
}
int16_t Clip16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

struct SourceFormat {
    int tag, channels, rate, blockAlign, bits;
    int coefficientCount;
    // Filled for MS-ADPCM alone, and just the first coefficientCount pairs.
    int coefficients[kMaxCoefficients][2];
};

// The bytes of a block that only seed the channels.
int HeaderBytes(const SourceFormat& f) {
    return (f.tag == kAcmTagMsAdpcm ? 7 : 4) * f.channels;
}

// Sample frames a block (or the part of one) of n bytes decodes to; 0 below its header.
int FramesInBlock(const SourceFormat& f, int n) {
    // An MS-ADPCM header holds two frames per channel, an IMA header one. With 256 bytes in mono,
    // MS-ADPCM gives 2 + 249 * 2 = 500 frames and IMA 1 + 63 * 8 = 505. IMA bytes that do not fill
    // a group for every channel are not counted.
    int header = HeaderBytes(f);
    if (n < header) return 0;
    if (f.tag == kAcmTagMsAdpcm) return 2 + (n - header) * 2 / f.channels;
    return 1 + (n - header) / (4 * f.channels) * 8;
}

bool ParseSourceFormat(const uint8_t* p, int bytes, SourceFormat* f) {
    if (!p || bytes < 16) return false;
    f->tag = LoadU16(p);
    f->channels = LoadU16(p + 2);
    f->rate = LoadU32(p + 4);
    f->blockAlign = LoadU16(p + 12);
    f->bits = LoadU16(p + 14);
    if (f->tag != kAcmTagMsAdpcm && f->tag != kAcmTagImaAdpcm) return false;
    if (f->channels < 1 || f->channels > 2 || f->bits != 4) return false;
    if (f->rate < kMinRate || f->rate > kMaxRate) return false;
    // Must follow the tag and channel checks, as the frame count divides by the channels. It also
    // refuses a block size of 0, which the size calculation divides by and the convert loop needs
    // to move forward.
    if (FramesInBlock(*f, f->blockAlign) < 2) return false;
    f->coefficientCount = 0;
    if (f->tag == kAcmTagMsAdpcm) {
        // Extra bytes: samples per block, the coefficient count, then the pairs.
        if (bytes < 22) return false;
        int count = LoadU16(p + 20);
        // The pairs must lie inside the bytes given: 7 pairs need 22 + 28 = 50. At least one is
        // required because decoding falls back on pair 0.
        if (count < 1 || count > kMaxCoefficients || bytes < 22 + 4 * count) return false;
        for (int i = 0; i < count; ++i) {
            f->coefficients[i][0] = Load16(p + 22 + 4 * i);
            f->coefficients[i][1] = Load16(p + 24 + 4 * i);
        }
        f->coefficientCount = count;
    }
    return true;
}

// One MS-ADPCM channel's state and its step.
struct MsChannel {
    // s1 is the newest sample and s2 the one before it; the order of the fields is that of the
    // initializer in DecodeMsBlock.
    int c1, c2, delta, s1, s2;

    int16_t Step(int nibble) {
        // Coefficients are in 256ths. The sum is 64-bit because two products of 16-bit extremes
        // can reach 2^31. Division rounds toward zero, where a shift would round negative values
        // down.
        int64_t predictor = (int64_t(s1) * c1 + int64_t(s2) * c2) / 256;
        predictor += int64_t(kMsNibble[nibble]) * delta;
        int16_t sample = Clip16(predictor);
        s2 = s1;
        s1 = sample;
        int64_t next = int64_t(kMsAdaptation[nibble]) * delta >> 8;
        // The floor keeps the delta from shrinking to nothing: 16 with nibble 0 gives 230 * 16 >>
        // 8 = 14, raised to 16. The ceiling keeps 768 times the delta within an int.
        delta = int(std::clamp<int64_t>(next, 16, INT32_MAX / 768));
        return sample;
    }
};

void DecodeMsBlock(const SourceFormat& f, const uint8_t* p, int n, std::vector<int16_t>& out) {
    const int ch = f.channels;
    int frames = FramesInBlock(f, n);
    if (frames == 0) return;
    MsChannel state[2];
    for (int c = 0; c < ch; ++c) {
        int index = p[c];
        // An index past the table would read coefficients that were not filled in.
        if (index >= f.coefficientCount) index = 0;
        // The header groups its fields by kind, not by channel. In stereo the indexes are at 0 and
        // 1, deltas at 2 and 4, s1 at 6 and 8, s2 at 10 and 12.
        state[c] = MsChannel{f.coefficients[index][0], f.coefficients[index][1], Load16(p + ch + 2 * c),
                             Load16(p + 3 * ch + 2 * c), Load16(p + 5 * ch + 2 * c)};
    }
    size_t base = out.size();
    out.resize(base + size_t(frames) * ch);
    int16_t* o = out.data() + base;
    // The older sample goes out first, though the header stores it last.
    for (int c = 0; c < ch; ++c) o[c] = int16_t(state[c].s2);
    for (int c = 0; c < ch; ++c) o[ch + c] = int16_t(state[c].s1);
    o += 2 * ch;
    // Each byte holds two samples: high nibble first, of the first channel in stereo.
    const uint8_t* data = p + HeaderBytes(f);
    const int bytes = (frames - 2) * ch / 2;
    // In mono this is the first channel again, so one loop serves both layouts.
    MsChannel& second = state[ch - 1];
    for (int i = 0; i < bytes; ++i) {
        *o++ = state[0].Step(data[i] >> 4);
        *o++ = second.Step(data[i] & 0x0F);
    }
}

void DecodeImaBlock(const SourceFormat& f, const uint8_t* p, int n, std::vector<int16_t>& out) {
    const int ch = f.channels;
    int frames = FramesInBlock(f, n);
    if (frames == 0) return;
    int predictor[2], index[2];
    for (int c = 0; c < ch; ++c) {
        predictor[c] = Load16(p + 4 * c);
        // The index comes from the data and may exceed the 89 table rows, so it is capped before
        // its first lookup.
        index[c] = std::min<int>(p[4 * c + 2], 88);
    }
    size_t base = out.size();
    out.resize(base + size_t(frames) * ch);
    int16_t* o = out.data() + base;
    for (int c = 0; c < ch; ++c) o[c] = int16_t(predictor[c]);
    const uint8_t* data = p + HeaderBytes(f);
    int groups = (frames - 1) / 8;
    for (int g = 0; g < groups; ++g) {
        for (int c = 0; c < ch; ++c) {
            // Channels take turns in 4-byte groups: in stereo, group 1 of channel 1 starts at data
            // byte (1 * 2 + 1) * 4 = 12.
            const uint8_t* bytes = data + (g * ch + c) * 4;
            int pred = predictor[c], idx = index[c];
            // Writes every ch-th sample, starting after the header's frame: stereo group 1 of
            // channel 1 starts at sample (1 + 8) * 2 + 1 = 19. The name hides the vector parameter
            // inside this loop.
            int16_t* out = o + (1 + g * 8) * ch + c;
            for (int k = 0; k < 8; ++k) {
                const int nibble = (bytes[k >> 1] >> ((k & 1) * 4)) & 0x0F;
                const int diff = kIma.diff[idx][nibble & 7];
                const int sign = -(nibble >> 3);  // 0 or -1: the difference negated by its top bit
                // With the sign at -1, a difference of 11 becomes (11 ^ -1) + 1 = -11; with 0 it
                // is unchanged.
                pred = std::clamp(pred + ((diff ^ sign) - sign), -32768, 32767);
                idx = kIma.next[idx][nibble];
                out[k * ch] = int16_t(pred);
            }
            predictor[c] = pred;
            index[c] = idx;
        }
    }
}

}  // namespace

// Between calls blockFill stays below the block size, and pendingRead marks how far the pending
// samples were handed out.
struct AcmStream {
    MpegStream* mpeg = nullptr;  // MPEG audio; the fields below serve ADPCM
    SourceFormat format;
    std::vector<uint8_t> block;  // the part of a block given so far
    int blockFill = 0;
    std::vector<int16_t> pending;  // decoded samples not yet handed out
    size_t pendingRead = 0;
};

namespace {

// Discards whatever is still pending, so it may run only after Drain has returned true. A part
// shorter than the header yields no samples, and its bytes are dropped.
void DecodeBlock(AcmStream* s, int bytes) {
    s->pending.clear();
    s->pendingRead = 0;
    if (s->format.tag == kAcmTagMsAdpcm) {
        DecodeMsBlock(s->format, s->block.data(), bytes, s->pending);
    } else {
        DecodeImaBlock(s->format, s->block.data(), bytes, s->pending);
    }
    s->blockFill = 0;
}

// Copies pending samples to the destination; false once the destination is full.
bool Drain(AcmStream* s, AcmStreamHeader* h) {
    const int frameBytes = 2 * s->format.channels;
    // Rounded down to whole frames so channels are not split between calls: 7 bytes of room take 4
    // in stereo.
    int room = (h->destLength - h->destUsed) / frameBytes * frameBytes;
    int available = int(s->pending.size() - s->pendingRead) * 2;
    int n = std::min(room, available);
    if (n > 0) {
        std::memcpy(h->dest + h->destUsed, s->pending.data() + s->pendingRead, size_t(n));
        h->destUsed += n;
        s->pendingRead += size_t(n / 2);
    }
    // True means nothing is pending, even if the destination is exactly full; the next block is
    // then decoded and waits in pending.
    return int(s->pending.size() - s->pendingRead) == 0;
}

}  // namespace

AcmPcmFormat Pcm16Format(int channels, int rate) {
    return AcmPcmFormat{channels, rate, 16, 2 * channels, rate * 2 * channels};
}

int AcmFormatSuggest(const uint8_t* sourceFormat, int formatBytes, AcmPcmFormat* out) {
    if (!out) return kAcmNotPossible;
    if (formatBytes >= 2 && (sourceFormat[0] | sourceFormat[1] << 8) == kAcmTagMpeg) {
        return SuggestMpegFormat(sourceFormat, formatBytes, out) ? kAcmOk : kAcmNotPossible;
    }
    // Uses the same parser as opening a stream, so both accept the same ADPCM formats.
    SourceFormat f;
    if (!ParseSourceFormat(sourceFormat, formatBytes, &f)) return kAcmNotPossible;
    *out = Pcm16Format(f.channels, f.rate);
    return kAcmOk;
}

int AcmStreamOpen(AcmStream** out, const uint8_t* sourceFormat, int formatBytes) {
    if (!out) return kAcmNotPossible;
    if (sourceFormat && formatBytes >= 2 && (sourceFormat[0] | sourceFormat[1] << 8) == kAcmTagMpeg) {
        MpegStream* mpeg = OpenMpegStream(sourceFormat, formatBytes);
        if (!mpeg) return kAcmNotPossible;
        *out = new AcmStream;
        (*out)->mpeg = mpeg;
        return kAcmOk;
    }
    SourceFormat f;
    if (!ParseSourceFormat(sourceFormat, formatBytes, &f)) return kAcmNotPossible;
    AcmStream* s = new AcmStream;
    s->format = f;
    // Convert copies at most up to this size and does not grow the buffer.
    s->block.resize(size_t(f.blockAlign));
    *out = s;
    return kAcmOk;
}

int AcmStreamClose(AcmStream* stream) {
    if (!stream) return kAcmInvalidParam;
    // Null for an ADPCM stream, which the call accepts. Samples still pending are lost with the
    // stream.
    CloseMpegStream(stream->mpeg);
    delete stream;
    return kAcmOk;
}

int AcmStreamPrepareHeader(AcmStream* stream, AcmStreamHeader* h) {
    // Convert relies on these checks for its pointers and lengths, and looks at the prepared mark
    // alone.
    if (!stream || !h || !h->source || !h->dest || h->sourceLength < 0 || h->destLength < 0) {
        return kAcmInvalidParam;
    }
    h->prepared = true;
    return kAcmOk;
}

int AcmStreamUnprepareHeader(AcmStream* stream, AcmStreamHeader* h) {
    if (!stream || !h || !h->prepared) return kAcmInvalidParam;
    h->prepared = false;
    return kAcmOk;
}

int AcmStreamConvert(AcmStream* s, AcmStreamHeader* h, bool final) {
    if (!s || !h || !h->prepared) return kAcmInvalidParam;
    if (s->mpeg) {
        ConvertMpeg(s->mpeg, h);
        return kAcmOk;
    }
    h->sourceUsed = 0;
    h->destUsed = 0;
    const int blockAlign = s->format.blockAlign;
    // Draining first sends out what the last call left over before new source is read. When the
    // destination fills, the loop ends and sourceUsed tells the caller where to resume.
    while (Drain(s, h)) {
        if (h->sourceUsed == h->sourceLength) {
            if (!final || s->blockFill == 0) break;
            // Decoding resets blockFill, so once this output is drained the next pass ends the
            // loop.
            DecodeBlock(s, s->blockFill);
            continue;
        }
        // With 256-byte blocks, 300 source bytes are taken as 256, decoded, then 44, which wait
        // for more data or a final call.
        int take = std::min(blockAlign - s->blockFill, h->sourceLength - h->sourceUsed);
        std::memcpy(s->block.data() + s->blockFill, h->source + h->sourceUsed, size_t(take));
        s->blockFill += take;
        h->sourceUsed += take;
        if (s->blockFill == blockAlign) DecodeBlock(s, blockAlign);
    }
    return kAcmOk;
}

int AcmStreamSize(AcmStream* s, int sourceBytes, int* pcmBytes) {
    if (!s || !pcmBytes || sourceBytes < 0) return kAcmInvalidParam;
    if (s->mpeg) {
        *pcmBytes = MpegPcmSize(s->mpeg, sourceBytes);
        return kAcmOk;
    }
    const SourceFormat& f = s->format;
    // The remainder is counted as a final call would decode it: 300 bytes of mono MS-ADPCM in
    // 256-byte blocks make 500 + 76 frames, 1152 bytes. Data already held in the stream is not
    // included.
    int64_t frames = int64_t(sourceBytes / f.blockAlign) * FramesInBlock(f, f.blockAlign) +
                     FramesInBlock(f, sourceBytes % f.blockAlign);
    int64_t bytes = frames * 2 * f.channels;
    if (bytes > INT32_MAX) return kAcmNotPossible;
    *pcmBytes = int(bytes);
    return kAcmOk;
}

}  // namespace plat
