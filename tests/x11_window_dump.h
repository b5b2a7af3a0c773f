// Window dumps of the desktop tests: a window of the headless X server read with xwd, as width,
// height and 0x00RRGGBB pixels from the XWD file format (a big-endian header of 25 words, the
// window's name, the colour map, then the rows).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QvLib.h"
#include "platform/system/system.h"

namespace x11dump {

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

inline uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Dumps the window titled windowName into the file at path and reads it back.
inline bool TakeWindowDump(const std::string& windowName, const std::string& path, Screenshot& out) {
    std::string command = "xwd -silent -name " + windowName + " -out " + path;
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

// Presents the back buffer a few frames, lets the server draw them, then dumps the window:
// false when a present or the dump fails.
inline bool PresentAndTakeWindowDump(const std::string& windowName, const std::string& path,
                                     Screenshot& out) {
    for (int i = 0; i < 5; ++i) {
        if (FlipOutputScreen() != 0) return false;
        ProcessMessage();
    }
    plat::SleepMs(200);
    return TakeWindowDump(windowName, path, out);
}

}  // namespace x11dump
