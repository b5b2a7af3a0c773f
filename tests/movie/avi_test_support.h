// Reading capture files back in the tests: little-endian loads, a walk over RIFF chunks, and
// the BMP and WAV inputs the AVI writers join, made with known contents.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace avitest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t U16(const Bytes& b, size_t at) {
    return at + 2 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8) : 0xFFFFFFFFu;
}
inline uint32_t U32(const Bytes& b, size_t at) {
    return at + 4 <= b.size() ? U16(b, at) | U16(b, at + 2) << 16 : 0xFFFFFFFFu;
}
inline uint64_t U64(const Bytes& b, size_t at) {
    return uint64_t(U32(b, at)) | uint64_t(U32(b, at + 4)) << 32;
}
inline std::string Cc(const Bytes& b, size_t at) {
    return at + 4 <= b.size() ? std::string(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at) + 4) : "";
}
inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}

inline uint32_t RowBytes(int width) {
    return (uint32_t(width) * 3 + 3) / 4 * 4;
}

// The pixel bytes of picture n: every byte depends on the picture and its place.
inline Bytes PicturePixels(int width, int height, int n) {
    Bytes p(size_t(RowBytes(width)) * size_t(height));
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + size_t(n) * 31 + 1);
    return p;
}

// A 24-bit BMP of the given pixel bytes (bottom-up rows padded to 4 bytes).
inline void WriteBmp(const std::string& path, int width, int height, const Bytes& pixels) {
    Bytes b{'B', 'M'};
    Put32(b, 54 + uint32_t(pixels.size()));
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(height));
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    b.insert(b.end(), pixels.begin(), pixels.end());
    WriteAll(path, b);
}

// The sound samples of the track: byte i is a function of i.
inline Bytes SoundBytes(size_t bytes) {
    Bytes s(bytes);
    for (size_t i = 0; i < bytes; ++i) s[i] = uint8_t(i * 13 + 5);
    return s;
}
inline void WriteWav(const std::string& path, const Bytes& samples) {
    Bytes b(46, 0);
    b.insert(b.end(), samples.begin(), samples.end());
    WriteAll(path, b);
}

inline Bytes Slice(const Bytes& b, size_t at, size_t n) {
    if (at + n > b.size()) return {};
    return Bytes(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + n));
}

}  // namespace avitest
