// Platform layer, audio conversion: compressed WAV data (MS-ADPCM and IMA-ADPCM) and MPEG
// audio (Layers I to III) turned into 16-bit PCM through suggest, open, convert and size calls. Conversion runs in whole blocks;
// a stream keeps the part of a block it was given until the rest arrives, and the output of
// a block that does not fit the destination until the next call.
#pragma once

#include <cstdint>

namespace plat {

constexpr int kAcmTagMsAdpcm = 0x0002;
constexpr int kAcmTagImaAdpcm = 0x0011;
constexpr int kAcmTagMpeg = 0x0055;

// Results: 0 success, else a refusal.
constexpr int kAcmOk = 0;
constexpr int kAcmNotPossible = 512;
constexpr int kAcmInvalidParam = 11;

struct AcmPcmFormat {
    int channels;
    int rate;
    int bits;
    int blockAlign;
    int avgBytesPerSec;
};

// 16-bit PCM of the given channels and rate: what every source converts to.
AcmPcmFormat Pcm16Format(int channels, int rate);

// The PCM format a source format (a WAV fmt block, little-endian, with its extra bytes)
// converts to; kAcmNotPossible for a tag or field this layer does not decode.
int AcmFormatSuggest(const uint8_t* sourceFormat, int formatBytes, AcmPcmFormat* out);

struct AcmStream;
int AcmStreamOpen(AcmStream** out, const uint8_t* sourceFormat, int formatBytes);
int AcmStreamClose(AcmStream* stream);

struct AcmStreamHeader {
    const uint8_t* source;
    int sourceLength;
    int sourceUsed;  // filled by the conversion
    uint8_t* dest;
    int destLength;
    int destUsed;  // filled by the conversion
    bool prepared;
};
int AcmStreamPrepareHeader(AcmStream* stream, AcmStreamHeader* header);
int AcmStreamUnprepareHeader(AcmStream* stream, AcmStreamHeader* header);
// Converts whole blocks; final also converts the part of a block left at the data's end.
int AcmStreamConvert(AcmStream* stream, AcmStreamHeader* header, bool final);
// The PCM bytes sourceBytes of compressed data convert to.
int AcmStreamSize(AcmStream* stream, int sourceBytes, int* pcmBytes);

}  // namespace plat
