// A PNG file written in memory from raw rows, for the benchmarks that load pictures.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace benchpng {

inline void PutU32BE(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutU32BE(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32BE(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Rows each led by their filter byte, of 8-bit RGB (colourType 2) or RGBA (6) pixels, packed at
// the zlib level given.
inline std::vector<uint8_t> Png(int width, int height, uint8_t colourType, const std::vector<uint8_t>& raw,
                                int level) {
    std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), level);
    packed.resize(packedSize);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32BE(header, uint32_t(width));
    PutU32BE(header, uint32_t(height));
    header.insert(header.end(), {8, colourType, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

}  // namespace benchpng
