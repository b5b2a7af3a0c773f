// A 24-bit BMP written by the tests themselves, bottom-up as the format has it: the pixel
// (x, y) has the blue byte blue(x, y) (the byte mask patterns take), green 0x55, red 0xAA.
#pragma once

#include <cstdint>

#include "test_support.h"

namespace testbmp {

template <class Blue>
void WriteBmp24(const char* name, int w, int h, Blue blue) {
    qvtest::WriteBmp24(name, w, h, [&](int x, int y) { return 0xAA5500u | uint32_t(uint8_t(blue(x, y))); });
}

}  // namespace testbmp
