// An 8-bit RGBA PNG made in memory from a pixel function, for suites that load pictures with
// alpha from files of their own.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qvtest {

inline void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline void PutPngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    PutBigEndian32(png, uint32_t(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBigEndian32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// w x h pixels; pixel(x, y) gives 0xAARRGGBB, asked row by row.
inline std::vector<uint8_t> RgbaPng(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            raw.insert(raw.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6);
    packed.resize(packedSize);
    std::vector<uint8_t> header;
    PutBigEndian32(header, uint32_t(w));
    PutBigEndian32(header, uint32_t(h));
    header.insert(header.end(), {8, 6, 0, 0, 0});
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutPngChunk(png, "IHDR", header);
    PutPngChunk(png, "IDAT", packed);
    PutPngChunk(png, "IEND", {});
    return png;
}

}  // namespace qvtest
