// Small helpers shared by the test suites: a fresh log in the working directory, reading
// whole files back and writing small pictures.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/system/system.h"

namespace qvtest {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string CurrentDir() {
    std::string dir;
    return plat::GetCurrentDir(dir) ? dir : ".";
}

// Starts a new, empty Log.txt in the working directory with default settings.
inline void StartFreshLog() {
    ResetLogState();
    SetLogStartupDirectory(CurrentDir().c_str());
    StartLogFile();
}

inline std::string ReadLog() {
    return ReadFileBytes(CurrentDir() + "/" + GetLogFileName());
}

// A 24-bit bottom-up BMP of width x height pixels, pixel(x, y) giving each 0xRRGGBB.
template <class PixelOf>
void WriteBmp24(const std::string& path, int width, int height, PixelOf pixel) {
    const int pitch = (width * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + size_t(pitch) * size_t(height), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            uint8_t* p = &file[54 + size_t(height - 1 - y) * size_t(pitch) + size_t(x) * 3];
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

}  // namespace qvtest
