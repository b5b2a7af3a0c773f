// The channel fields of the software renderer's two pixel types and loads and stores of pixels
// of 2 or 4 bytes at any address, shared by the pixel loops.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/mem_img.h"

namespace softrender {

// Field layout of the two pixel types: blue, green, red.
template <int T>
struct Fmt;
template <>
struct Fmt<kMemImgXrgb> {
    static constexpr int shift[3] = {0, 8, 16};
    static constexpr uint32_t mask[3] = {255, 255, 255};
    static constexpr int width[3] = {8, 8, 8};
    static constexpr int bytes = 4;
    static constexpr uint32_t keep = 0xFF000000u;  // the fourth byte, which colour results keep
};
template <>
struct Fmt<kMemImg565> {
    static constexpr int shift[3] = {0, 5, 11};
    static constexpr uint32_t mask[3] = {31, 63, 31};
    static constexpr int width[3] = {5, 6, 5};
    static constexpr int bytes = 2;
    static constexpr uint32_t keep = 0;
};

template <int N>
inline uint32_t Load(const uint8_t* p) {
    if constexpr (N == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}
template <int N>
inline void Store(uint8_t* p, uint32_t v) {
    if constexpr (N == 2) {
        const uint16_t h = uint16_t(v);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

}  // namespace softrender
