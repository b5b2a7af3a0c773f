// Per-channel references of the software renderer's packed add and subtract, shared by the
// tests of the colour primitives and of the rotated blit.
#pragma once

#include <cstdint>

#include "graphics/mem_img.h"

namespace blendref {

struct Depth {
    int type;
    int width[3];  // blue, green, red
    int shift[3];
    // The bits of each channel that a carry or borrow out of it masks (16-bit green's lowest
    // bit lies outside: an overflow leaves it, a subtraction clears it).
    uint32_t masked[3];
};
inline constexpr Depth kD32{kMemImgXrgb, {8, 8, 8}, {0, 8, 16}, {255, 255, 255}};
inline constexpr Depth kD16{kMemImg565, {5, 6, 5}, {0, 5, 11}, {31, 62, 31}};

inline uint32_t Chan(const Depth& dp, uint32_t v, int c) {
    return v >> dp.shift[c] & ((1u << dp.width[c]) - 1);
}

// Saturating add of whole words, described channel by channel: the lowest channel is exact;
// each higher one adds its operands without their lowest bits plus the carry of the channel
// below, and takes the or of the operands' lowest bits; an overflow saturates it. The red
// carry lands above red (the fourth byte in 32 bits, dropped in 16).
inline uint32_t RefAdd(const Depth& dp, uint32_t d, uint32_t a) {
    uint32_t out = 0, carry = 0;
    for (int c = 0; c < 3; c++) {
        const uint32_t max = (1u << dp.width[c]) - 1, low = c == 0 ? 0 : 1;
        const uint32_t x = Chan(dp, a, c), y = Chan(dp, d, c);
        const uint32_t v = (x & ~low) + (y & ~low) + carry;
        carry = v > max;
        const uint32_t lowest = (v | x | y) & low;
        out |= (carry ? dp.masked[c] | lowest : (v | lowest)) << dp.shift[c];
    }
    if (dp.type == kMemImgXrgb) out |= carry << 24;
    return out;
}
// Saturating subtract: the lowest channel is exact; each higher one subtracts from its value
// with the lowest bit set the other's value without its lowest bit and the borrow below,
// keeping the masked bits.
inline uint32_t RefSub(const Depth& dp, uint32_t d, uint32_t a) {
    uint32_t out = 0, borrow = 0;
    for (int c = 0; c < 3; c++) {
        const uint32_t low = c == 0 ? 0 : 1;
        const int v = int(Chan(dp, d, c) | low) - int(Chan(dp, a, c) & ~low) - int(borrow);
        borrow = v < 0;
        out |= (uint32_t(v < 0 ? 0 : v) & dp.masked[c]) << dp.shift[c];
    }
    return out;
}

}  // namespace blendref
