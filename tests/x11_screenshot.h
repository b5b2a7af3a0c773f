// Window dumps on a real X server for the desktop suites: xwd writes the named window to a file,
// read back as 0x00RRGGBB pixels.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A window dump: width, height and 0x00RRGGBB pixels, read from the XWD file format (a
// big-endian header of 25 words, the window's name, the colour map, then the rows).
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

inline uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline bool TakeScreenshot(const char* title, const std::string& path, Screenshot& out) {
    std::string command = std::string("xwd -silent -name ") + title + " -out " + path;
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 100) return false;
    auto word = [&](int i) { return BigEndian32(file.data() + 4 * i); };
    uint32_t headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7),
             bitsPerPixel = word(11), bytesPerLine = word(12), colours = word(19);
    size_t start = headerSize + size_t(colours) * 12;
    if (bitsPerPixel != 32 || file.size() < start + size_t(bytesPerLine) * height) return false;
    out.width = int(width);
    out.height = int(height);
    out.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = file.data() + start + size_t(y) * bytesPerLine + size_t(x) * 4;
            uint32_t v = byteOrder
                             ? BigEndian32(p)
                             : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            out.pixels[size_t(y) * width + x] = v & 0xFFFFFF;
        }
    return true;
}
