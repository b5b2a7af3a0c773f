// The QVA key, the scrambling by file offset and the LZ decoder. Pure routines over caller
// buffers; the archive reader and the packer tool both build on them.
#include "base/qva_codec.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------- key transform

enum class KeyOp : uint8_t { Not, Swap, Xor, SwapNot, SwapXor, RorNot, Rol };
struct KeyStep {
    KeyOp op;
    uint8_t xorIndex;  // into kArchiveKeyXor, for the XOR steps
};
// One fixed operation per key position.
constexpr KeyStep kKeySteps[kArchiveKeyBytes] = {
    {KeyOp::Not, 0}, {KeyOp::Swap, 0}, {KeyOp::Xor, 0},     {KeyOp::SwapNot, 0},
    {KeyOp::Not, 0}, {KeyOp::Xor, 1},  {KeyOp::Not, 0},     {KeyOp::RorNot, 0},
    {KeyOp::Rol, 0}, {KeyOp::Xor, 2},  {KeyOp::SwapXor, 3}, {KeyOp::Xor, 4},
};

uint8_t SwapNibbles(uint8_t b) {
    return uint8_t((b << 4) | (b >> 4));
}
uint8_t RotateRight3(uint8_t b) {
    return uint8_t((b >> 3) | (b << 5));
}
uint8_t RotateLeft3(uint8_t b) {
    return uint8_t((b << 3) | (b >> 5));
}

uint8_t TransformKeyByte(uint8_t b, const KeyStep& step) {
    switch (step.op) {
        case KeyOp::Not:
            return uint8_t(~b);
        case KeyOp::Swap:
            return SwapNibbles(b);
        case KeyOp::Xor:
            return uint8_t(b ^ kArchiveKeyXor[step.xorIndex]);
        case KeyOp::SwapNot:
            return uint8_t(~SwapNibbles(b));
        case KeyOp::SwapXor:
            return uint8_t(SwapNibbles(b) ^ kArchiveKeyXor[step.xorIndex]);
        case KeyOp::RorNot:
            return uint8_t(~RotateRight3(b));
        case KeyOp::Rol:
            return RotateLeft3(b);
    }
    return b;
}

// ---------------------------------------------------------------- LZ helpers

// Copies length bytes from distance bytes back. When the two overlap, the bytes behind the
// cursor repeat with period distance; each pass doubles the period, so the copy takes
// log2(length / distance) block moves and equals a byte-by-byte copy.
void CopyBackReference(uint8_t* dst, size_t distance, size_t length) {
    const uint8_t* src = dst - distance;
    size_t period = distance;
    while (length > period) {
        memcpy(dst, src, period);
        dst += period;
        length -= period;
        period *= 2;
    }
    memcpy(dst, src, length);
}

}  // namespace

// ---------------------------------------------------------------- key and scrambling

void DeriveArchiveKey(uint8_t key[kArchiveKeyBytes], const char* keyString) {
    size_t n = keyString ? strlen(keyString) : 0;
    for (int i = 0; i < kArchiveKeyBytes; ++i) {
        uint8_t b = n ? uint8_t(keyString[size_t(i) % n]) : kArchiveKeyFiller;
        key[i] = TransformKeyByte(b, kKeySteps[i]);
    }
}

void MakeArchiveFallbackKey(uint8_t key[kArchiveKeyBytes]) {
    memset(key, kArchiveFallbackKeyByte, kArchiveKeyBytes);
}

void XorArchiveBytes(size_t count, void* bytes, uint64_t fileOffset, const uint8_t key[kArchiveKeyBytes]) {
    uint8_t* p = static_cast<uint8_t*>(bytes);
    size_t k = size_t(fileOffset % kArchiveKeyBytes);
    // Up to the end of the key period, byte by byte.
    while (k != 0 && count != 0) {
        *p++ ^= key[k];
        k = (k + 1) % kArchiveKeyBytes;
        --count;
    }
    // Whole periods, four at a time as six 64-bit words (48 bytes = 4 periods).
    constexpr size_t kBlock = 4 * kArchiveKeyBytes;
    if (count >= kBlock) {
        uint64_t words[kBlock / 8];
        uint8_t block[kBlock];
        for (size_t i = 0; i < kBlock; ++i) block[i] = key[i % kArchiveKeyBytes];
        memcpy(words, block, kBlock);
        for (; count >= kBlock; count -= kBlock, p += kBlock) {
            for (size_t w = 0; w < kBlock / 8; ++w) {
                uint64_t v;
                memcpy(&v, p + w * 8, 8);
                v ^= words[w];
                memcpy(p + w * 8, &v, 8);
            }
        }
    }
    for (size_t i = 0; i < count; ++i) p[i] ^= key[i % kArchiveKeyBytes];
}

// ---------------------------------------------------------------- LZ decoding

int64_t DecodeArchiveLz(const void* stream, size_t streamSize, void* output, size_t outputSize) {
    const uint8_t* s = static_cast<const uint8_t*>(stream);
    if (!s || streamSize < size_t(kArchiveLzHeaderBytes)) return -1;
    const uint32_t unpacked = LoadArchiveU32(s);
    const uint32_t packed = LoadArchiveU32(s + 4);
    const uint8_t escape = s[8];
    if (!output) return unpacked;
    if (packed < uint32_t(kArchiveLzHeaderBytes) || packed > streamSize || unpacked > outputSize) return -1;

    uint8_t* out = static_cast<uint8_t*>(output);
    const uint8_t* in = s + kArchiveLzHeaderBytes;
    const uint8_t* end = s + packed;
    size_t o = 0;
    while (in < end) {
        uint8_t b = *in++;
        if (b != escape) {
            if (o >= unpacked) return -1;
            out[o++] = b;
            continue;
        }
        if (in >= end) return -1;
        uint8_t c = *in++;
        if (c == escape) {
            if (o >= unpacked) return -1;
            out[o++] = escape;
            continue;
        }
        if (c > escape) --c;  // the escape value itself is no code
        size_t length = c >> 3;
        if (c & 4) {
            if (in >= end) return -1;
            length |= size_t(*in++) << 5;
        }
        int width = (c & 3) + 1;
        if (width > 3 || end - in < width) return -1;
        size_t distance = 0;
        for (int i = 0; i < width; ++i) distance |= size_t(*in++) << (8 * i);
        length += kArchiveLzMinLength;
        distance += 1;
        if (distance > o || length > unpacked - o) return -1;
        CopyBackReference(out + o, distance, length);
        o += length;
    }
    if (o != unpacked) return -1;
    return unpacked;
}
