// Platform layer, audio conversion: the format tags, results and records that the conversion
// calls and their per-format decoders share.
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

struct AcmStreamHeader {
    const uint8_t* source;
    int sourceLength;
    int sourceUsed;  // filled by the conversion
    uint8_t* dest;
    int destLength;
    int destUsed;  // filled by the conversion
    bool prepared;
};

// 16-bit PCM of the given channels and rate: what every source converts to.
AcmPcmFormat Pcm16Format(int channels, int rate);

}  // namespace plat
