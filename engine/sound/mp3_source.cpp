// The MP3 reader, the last one the decoder tries: finds the MPEG audio frames between an
// ID3v2 tag and a "TAG" block, counts their sample frames, describes the first frame to the
// converter and from then on decodes as any converted source.
#include <cstring>

#include "base/memory.h"
#include "image/image_reader_support.h"
#include "platform/sound/acm.h"
#include "sound/sound_core.h"

namespace {

constexpr int kMpegFormatBytes = 30;
constexpr int kTailTagBytes = 128;

// One leading value, then rows of the bitrates of indices 1 to 14: MPEG-1 Layer I, II, III,
// MPEG-2 Layer I, II, III. Index 0 (free format) reads the value before its row.
constexpr int kBitrates[1 + 6 * 14] = {
    5,                                                                  // leading value
    32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448,  // MPEG-1 Layer I
    32, 48, 56, 64,  80,  96,  112, 128, 160, 192, 224, 256, 320, 384,  // MPEG-1 Layer II
    32, 40, 48, 56,  64,  80,  96,  112, 128, 160, 192, 224, 256, 320,  // MPEG-1 Layer III
    32, 48, 56, 64,  80,  96,  112, 128, 144, 160, 176, 192, 224, 256,  // MPEG-2 Layer I
    8,  16, 24, 32,  40,  48,  56,  64,  80,  96,  112, 128, 144, 160,  // MPEG-2 Layer II
    8,  16, 24, 32,  40,  48,  56,  64,  80,  96,  112, 128, 144, 160,  // MPEG-2 Layer III
};
constexpr int kRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

int Tell(SoundDecoder* d) {
    return d->source.ops.tell ? d->source.ops.tell(d->source.user) : -1;
}
int Seek(SoundDecoder* d, int offset, int origin) {
    return d->source.ops.seek ? d->source.ops.seek(d->source.user, offset, origin) : -1;
}
int Read(SoundDecoder* d, void* buffer, int bytes) {
    return d->source.ops.read ? d->source.ops.read(buffer, 1, bytes, d->source.user) : 0;
}

// The bytes an ID3v2 tag at the start takes (0 without one).
int Id3v2Bytes(SoundDecoder* d) {
    uint8_t tag[10];
    if (Read(d, tag, 3) != 3 || std::memcmp(tag, "ID3", 3) != 0) return 0;
    if (Read(d, tag + 3, 7) != 7) return 0;
    int64_t size = ((int64_t(tag[6]) * 128 + tag[7]) * 128 + tag[8]) * 128 + tag[9] + 10;
    if (tag[3] == 4 && (tag[5] & 0x10)) size += 10;  // a footer follows
    return size > INT32_MAX ? INT32_MAX : int(size);
}

// The MPEGLAYER3WAVEFORMAT the converter is given, from the first frame.
void BuildMpegFormat(const Mp3FrameHeader& h, uint8_t* f) {
    std::memset(f, 0, kMpegFormatBytes);
    StoreU16LE(f, plat::kAcmTagMpeg);
    StoreU16LE(f + 2, h.channels);
    StoreU32LE(f + 4, uint32_t(h.rate));
    StoreU32LE(f + 8, uint32_t(h.bitrate) * 1000 / 8);
    StoreU16LE(f + 12, 1);
    StoreU16LE(f + 14, 0);
    StoreU16LE(f + 16, 12);
    StoreU16LE(f + 18, 1);  // MPEG
    StoreU32LE(f + 20, h.padding);
    StoreU16LE(f + 24, uint32_t(h.frameLength));
    StoreU16LE(f + 26, 1);
    StoreU16LE(f + 28, 700);
}

}  // namespace

int ParseMp3FrameHeader(const uint8_t* b, Mp3FrameHeader* h) {
    if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0) return -2;
    const int mpeg2 = (b[1] & 0x08) ? 0 : 1;
    const int layerBits = (b[1] >> 1) & 3;
    if (layerBits == 0) return -1;
    const int layer = 3 - layerBits;
    const int bitrateIndex = b[2] >> 4;
    if (bitrateIndex == 15) return -1;
    const int rateIndex = (b[2] >> 2) & 3;
    if (rateIndex == 3) return -1;
    h->mpeg2 = uint8_t(mpeg2);
    h->layer = uint8_t(layer);
    h->bitrateIndex = uint8_t(bitrateIndex);
    h->rateIndex = uint8_t(rateIndex);
    h->bitrate = kBitrates[(mpeg2 * 3 + layer) * 14 + bitrateIndex];
    h->rate = kRates[mpeg2][rateIndex];
    h->padding = uint8_t((b[2] >> 1) & 1);
    h->channels = uint8_t((b[3] >> 6) == 3 ? 1 : 2);
    const unsigned bitrate = unsigned(h->bitrate), rate = unsigned(h->rate), padding = h->padding;
    if (layer == 0) {
        h->frameLength = int((12000 * bitrate / rate + padding) * 4);
        h->samplesPerFrame = 384;
    } else if (layer == 2 && mpeg2) {
        h->frameLength = int(72000 * bitrate / rate + padding);
        h->samplesPerFrame = 576;
    } else {
        h->frameLength = int(144000 * bitrate / rate + padding);
        h->samplesPerFrame = 1152;
    }
    return 0;
}

int OpenMp3Source(SoundDecoder* d) {
    d->totalFrames = 0;
    Seek(d, 0, 2);
    const int length = Tell(d);
    Seek(d, 0, 0);
    if (length <= 0) return -1;
    const int skip = Id3v2Bytes(d);
    // A short stream has no room for a tail tag: its audio runs to the last byte.
    int audioEnd = length;
    if (length > kTailTagBytes) {
        uint8_t tail[3];
        Seek(d, -kTailTagBytes, 2);
        if (Read(d, tail, 3) == 3 && std::memcmp(tail, "TAG", 3) == 0) audioEnd = length - kTailTagBytes;
    }
    Seek(d, skip, 0);
    int first = -1, dataEnd = 0;
    int64_t frames = 0;
    uint8_t head[4];
    // Frames start before the audio end, so the data range is never negative.
    while (Tell(d) < audioEnd) {
        if (Read(d, head, 1) != 1) break;
        if (head[0] != 0xFF) continue;
        if (Read(d, head + 1, 1) != 1) break;
        if ((head[1] & 0xF0) != 0xF0) continue;
        if (Read(d, head + 2, 2) != 2) break;
        Mp3FrameHeader h;
        if (ParseMp3FrameHeader(head, &h) != 0) {
            // Past good frames, a header that does not parse is junk after the audio (an APE
            // tag, say): the data ends at the last good frame rather than the file failing.
            if (first < 0) return -1;
            break;
        }
        const int position = Tell(d);
        if (first < 0) first = position - 4;
        frames += h.samplesPerFrame;
        const int64_t frameEnd = int64_t(position) + h.frameLength - 4;
        if (frameEnd < audioEnd) {
            dataEnd = int(frameEnd);
            Seek(d, h.frameLength - 4, 1);
            continue;
        }
        dataEnd = audioEnd;
        break;
    }
    if (first < 0 || frames > INT32_MAX / 4) return -1;
    Mp3FrameHeader h;
    Seek(d, first, 0);
    if (Read(d, head, 4) != 4 || ParseMp3FrameHeader(head, &h) != 0) return -1;
    d->totalFrames = int(frames);
    d->acmFormat = static_cast<uint8_t*>(QvAlloc(kMpegFormatBytes));
    if (!d->acmFormat) return -1;
    d->acmFormatBytes = kMpegFormatBytes;
    BuildMpegFormat(h, d->acmFormat);
    Seek(d, first, 0);
    d->dataStart = first;
    d->sourceBytes = dataEnd - first;
    return FinishAcmSource(d);
}
