// A 24-bit BMP written by the tests themselves, bottom-up as the format has it: the pixel
// (x, y) has the blue byte blue(x, y) (the byte mask patterns take), green 0x55, red 0xAA.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace testbmp {

template <class Blue>
void WriteBmp24(const char* name, int w, int h, Blue blue) {
    const int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> file(size_t(54 + row * h), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &file[size_t(54 + (h - 1 - y) * row + x * 3)];
            p[0] = blue(x, y);
            p[1] = 0x55;
            p[2] = 0xAA;
        }
    FILE* f = std::fopen(name, "wb");
    if (!f) return;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

}  // namespace testbmp
