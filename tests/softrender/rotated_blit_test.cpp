// The rotated blit: its pixel stage for every blend mode, parameter edge, tint, blend graph,
// source kind and transparency on both depths against a per-channel reference of the formulas,
// and its mapping at several angles and scales, mirrored or not, against the inverse turn.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "blend_reference.h"
#include "soft_test_support.h"
#include "softrender/rotated_blit.h"

namespace rotated_blit_test {

namespace {

using namespace blendref;
using softrender::DrawMemImgRotated;
using softtest::Img;
using softtest::SetState;

enum Kind { kPalette, kDirect, kAlpha };

// ---------------------------------------------------------------- pixel reference

struct Source {
    int type, kind;
    uint32_t raw;  // index, pixel, or pixel with alpha (16-bit: alpha in bits 16-23)
    uint32_t key;
    const uint32_t* palette;
};

int64_t FloorDiv(int64_t a, int64_t b) {
    return int64_t(std::floor(double(a) / double(b)));
}

// The destination pixel after one source pixel under the draw state; g the blend-graph value
// (the ramp is the identity) or -1 without one.
uint32_t RefRotatedPixel(const Source& src, int mode, int P, uint32_t bright, bool trans, int g, uint32_t d) {
    const Depth& dp = src.type == kMemImgXrgb ? kD32 : kD16;
    uint32_t s = src.raw;
    int64_t A = 0;
    bool useA = false;
    if (src.kind == kPalette) {
        if (trans && src.raw == src.key) return d;
        s = src.palette[src.raw];
    } else if (src.kind == kDirect) {
        if (trans && s == src.key) return d;
    } else {
        A = src.type == kMemImgXrgb ? s >> 24 : (s >> 16 & 0xFF);
        if (src.type == kMemImg565) s &= 0xFFFF;
        // An alpha source draws as with the flag: clear texels skipped, opaque ones unweighted.
        if (A == 0) return d;
        useA = A != 255;
    }
    if (mode == 1 && P == 255) mode = 0;
    if (mode >= 1 && mode <= 3 && P == 0) return d;
    const int n = (g >= 0) + useA;
    const int64_t PF = (g >= 0 ? g : 1) * (useA ? A : 1);
    const int64_t one = int64_t(1) << (8 * n);
    const uint32_t br[3] = {bright & 0xFF, bright >> 8 & 0xFF, bright >> 16 & 0xFF};
    auto tint = [&](int c, int64_t x) { return bright == 0xFFFFFF ? x : int64_t(br[c]) * x / 255; };
    const uint32_t fourth = src.type == kMemImgXrgb ? (d & 0xFF000000u) : 0;
    uint32_t out = 0, scaled = 0;
    for (int c = 0; c < 3; c++) {
        const int64_t s0 = Chan(dp, s, c), ts = tint(c, s0), dc = Chan(dp, d, c);
        int64_t v = 0;
        switch (mode) {
            case 0:
                v = n == 0 ? ts : dc + FloorDiv((ts - dc) * PF, one);
                break;
            case 1:
                v = src.type == kMemImg565 && n == 0 ? dc + P * (ts - dc) / 255
                                                     : dc + FloorDiv((ts - dc) * PF * P, one * 256);
                break;
            case 2:
            case 3: {
                int64_t x;
                if (src.type == kMemImgXrgb)
                    x = n == 0 ? P * ts / 255 : FloorDiv(ts * PF * P, one * 256);
                else
                    x = P * (n == 0 ? ts : g < 0 ? tint(c, s0 * A / 256) : FloorDiv(ts * PF, one)) / 255;
                scaled |= uint32_t(x) << dp.shift[c];
                break;
            }
            default:
                // The product, faded back toward the destination by the factors.
                v = dc - FloorDiv((dc - (dc * ts >> dp.width[c])) * PF, one);
        }
        out |= uint32_t(v) << dp.shift[c];
    }
    if (mode == 2) return RefAdd(dp, d, scaled);
    if (mode == 3) return RefSub(dp, d, scaled);
    if (mode == 0 && n == 0 && bright == 0xFFFFFF) return s;  // the whole value, fourth byte included
    return out | fourth;
}

class RotatedBlitTest : public softtest::SoftRenderTest {};

// An 8 x 4 source drawn unturned at scale 1 lands at (2, 2) of a 12 x 8 destination, each
// destination pixel over one source pixel, so every pixel checks the formulas.
TEST_F(RotatedBlitTest, ThePixelStageMatchesTheReferenceForEveryCombination) {
    constexpr int kW = 8, kH = 4, kDW = 12, kDH = 8;
    const uint32_t palette32[16] = {0x00000000, 0xFF102030, 0x00FFFFFF, 0x80F08040, 0x00010101, 0x12345678,
                                    0xFF808080, 0x00FE01FE, 0x7F7F7F7F, 0x00203040, 0xFFFFFFFF, 0x00A0B0C0,
                                    0x00405060, 0x55AA55AA, 0x00C0C0C0, 0x000F0F0F};
    const uint32_t palette16[16] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x1234, 0x0841,
                                    0x7BEF, 0xF81F, 0x2965, 0xABCD, 0x4321, 0xFFE0, 0x07FF, 0x1111};
    const uint8_t alphas[] = {0, 255, 128, 1, 200, 255, 0, 64};
    for (int type : {kMemImg565, kMemImgXrgb})
        for (int kind : {kPalette, kDirect, kAlpha}) {
            Img src(kW, kH, type, kind == kPalette, kind == kAlpha, 0);
            Img bg(kW, kH, kMemImg8);
            Img dst(kDW, kDH, type);
            const uint32_t* palette = type == kMemImgXrgb ? palette32 : palette16;
            if (kind == kPalette) {
                src.m.paletteCount = 16;
                for (int i = 0; i < 16; i++) {
                    if (type == kMemImgXrgb)
                        src.m.palette[i] = palette32[i];
                    else
                        src.set16Palette(i, uint16_t(palette16[i]));
                }
            }
            std::vector<uint32_t> raw;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++) {
                    const int i = y * kW + x;
                    uint32_t v;
                    if (kind == kPalette)
                        v = uint32_t(i % 16);
                    else if (type == kMemImgXrgb)
                        v = (uint32_t(i) * 0x9E3779B9u) ^ 0x00F0F0F0u;
                    else
                        v = (uint32_t(i) * 0x9E37u) & 0xFFFF;
                    if (kind == kAlpha) {
                        const uint32_t a = alphas[i % 8];
                        v = type == kMemImgXrgb ? ((v & 0xFFFFFF) | a << 24) : ((v & 0xFFFF) | a << 16);
                    }
                    raw.push_back(v);
                    src.set(x, y, v);
                    bg.set(x, y, uint32_t(i * 37 % 256));
                }
            // The key: a pixel present in the source (for a 32-bit direct source, a black pixel
            // with another fourth byte stays drawn).
            src.m.colorKey = kind == kPalette ? 5 : raw[3];
            if (kind == kDirect && type == kMemImgXrgb) {
                raw[4] = raw[3] ^ 0xFF000000u;
                src.set(4, 0, raw[4]);
            }
            for (int mode = 0; mode <= 4; mode++)
                for (int P : {0, 1, 128, 255})
                    for (uint32_t bright : {0xFFFFFFu, 0x80C040u})
                        for (bool withBg : {false, true})
                            for (bool trans : {false, true}) {
                                SCOPED_TRACE(testing::Message()
                                             << "type " << type << " kind " << kind << " mode " << mode
                                             << " P " << P << " bright " << std::hex << bright << " bg "
                                             << withBg << " trans " << trans);
                                std::vector<uint32_t> before;
                                for (int y = 0; y < kDH; y++)
                                    for (int x = 0; x < kDW; x++) {
                                        const uint32_t v = (uint32_t(y * kDW + x) * 0x2545F491u) >> 3;
                                        dst.set(x, y, type == kMemImgXrgb ? v : v & 0xFFFF);
                                        before.push_back(dst.at(x, y));
                                    }
                                SetState(mode, P, bright, Rect{0, 0, kDW, kDH});
                                DrawMemImgRotated(&dst.m, &src.m, 6, 4, 0.0f, 1.0f, trans, 0,
                                                  withBg ? &bg.m : nullptr);
                                for (int y = 0; y < kDH; y++)
                                    for (int x = 0; x < kDW; x++) {
                                        const uint32_t d = before[size_t(y * kDW + x)];
                                        const int sx = x - 2, sy = y - 2;
                                        uint32_t expected = d;
                                        if (sx >= 0 && sx < kW && sy >= 0 && sy < kH) {
                                            const Source s{type, kind, raw[size_t(sy * kW + sx)],
                                                           src.m.colorKey, palette};
                                            expected = RefRotatedPixel(s, mode, P, bright, trans,
                                                                       withBg ? int(bg.at(sx, sy)) : -1, d);
                                        }
                                        ASSERT_EQ(dst.at(x, y), expected) << x << "," << y;
                                    }
                            }
        }
}

// ---------------------------------------------------------------- mapping

constexpr int kSW = 13, kSH = 7, kSide = 64, kCX = 30, kCY = 33;

// Every source pixel distinct, none zero.
uint32_t SourceValue(int x, int y) {
    return 0x00010000u + uint32_t(y * 64 + x + 1);
}

// The values a destination pixel may take: the source pixel under the inverse turn of its
// top-left corner, or either neighbour where the position lies within tolerance of a pixel edge
// (and the pixel left alone where one of those lies outside).
std::set<uint32_t> Acceptable(int X, int Y, double angle, double scale, bool mirrored, double tol) {
    const double rx = X - kCX, ry = Y - kCY, c = std::cos(angle), s = std::sin(angle);
    double u = (rx * c + ry * s) / scale + kSW / 2, v = (-rx * s + ry * c) / scale + kSH / 2;
    if (mirrored) {
        // The mirrored form's corners lie about the exact centre and are whole pixels.
        u = kSW / 2.0 - (rx * c + ry * s) / scale;
        v = (-rx * s + ry * c) / scale + kSH / 2.0;
    }
    std::set<uint32_t> out;
    for (int sx = int(std::floor(u - tol)); sx <= int(std::floor(u + tol)); sx++)
        for (int sy = int(std::floor(v - tol)); sy <= int(std::floor(v + tol)); sy++)
            out.insert(sx >= 0 && sx < kSW && sy >= 0 && sy < kSH ? SourceValue(sx, sy) : 0u);
    return out;
}

TEST_F(RotatedBlitTest, TurnsAndScalesFollowTheInverseMapping) {
    Img src(kSW, kSH, kMemImgXrgb);
    for (int y = 0; y < kSH; y++)
        for (int x = 0; x < kSW; x++) src.set(x, y, SourceValue(x, y));
    Img dst(kSide, kSide, kMemImgXrgb);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, kSide, kSide});
    for (double degrees : {0.0, 30.0, 90.0, 180.0})
        for (double scale : {0.5, 1.0, 2.0})
            for (bool mirrored : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << degrees << " degrees, scale " << scale << ", mirrored " << mirrored);
                const double angle = float(degrees * M_PI / 180.0);
                dst.fill(0);
                DrawMemImgRotated(&dst.m, &src.m, kCX, kCY, float(angle), float(scale), 0, mirrored ? 1 : 0,
                                  nullptr);
                // The quadrilateral rasteriser takes whole-pixel corners and samples by its own
                // rules: up to a destination pixel and half a source pixel of slack.
                const double tol = mirrored ? 0.5 + 1.0 / scale : 0.01;
                int drawn = 0;
                for (int Y = 0; Y < kSide; Y++)
                    for (int X = 0; X < kSide; X++) {
                        const auto ok = Acceptable(X, Y, angle, scale, mirrored, tol);
                        ASSERT_EQ(ok.count(dst.at(X, Y)), 1u)
                            << X << "," << Y << " has " << std::hex << dst.at(X, Y);
                        drawn += dst.at(X, Y) != 0;
                    }
                EXPECT_NEAR(drawn, kSW * kSH * scale * scale, kSW * kSH * scale * scale * 0.25 + 8);
            }
}

TEST_F(RotatedBlitTest, ExactTurnsAndTheSourcesCentre) {
    Img src(kSW, kSH, kMemImgXrgb);
    for (int y = 0; y < kSH; y++)
        for (int x = 0; x < kSW; x++) src.set(x, y, SourceValue(x, y));
    Img dst(kSide, kSide, kMemImgXrgb);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, kSide, kSide});
    // Scale 1: the top-left source pixel at (cx - w div 2, cy - h div 2); the odd width's extra
    // column right of the centre.
    DrawMemImgRotated(&dst.m, &src.m, kCX, kCY, 0.0f, 1.0f, 0, 0, nullptr);
    EXPECT_EQ(dst.at(kCX - 6, kCY - 3), SourceValue(0, 0));
    EXPECT_EQ(dst.at(kCX + 6, kCY + 3), SourceValue(12, 6));
    EXPECT_EQ(dst.at(kCX - 7, kCY), 0u);
    EXPECT_EQ(dst.at(kCX + 7, kCY), 0u);
    // A quarter turn, exact about the pivot: (X, Y) takes (w div 2 + (Y - cy), h div 2 - 1 - (X - cx)),
    // the reversed axis's first texel kept.
    dst.fill(0);
    DrawMemImgRotated(&dst.m, &src.m, kCX, kCY, float(M_PI / 2), 1.0f, 0, 0, nullptr);
    for (int Y = 0; Y < kSide; Y++)
        for (int X = 0; X < kSide; X++) {
            const int sx = 6 + (Y - kCY), sy = 2 - (X - kCX);
            ASSERT_EQ(dst.at(X, Y), sx >= 0 && sx < kSW && sy >= 0 && sy < kSH ? SourceValue(sx, sy) : 0u);
        }
    // Scale 2: 2 x 2 blocks from (cx - 2 (w div 2), cy - 2 (h div 2)).
    dst.fill(0);
    DrawMemImgRotated(&dst.m, &src.m, kCX, kCY, 0.0f, 2.0f, 0, 0, nullptr);
    for (int Y = 0; Y < kSide; Y++)
        for (int X = 0; X < kSide; X++) {
            const int sx = (X - kCX + 12) >> 1, sy = (Y - kCY + 6) >> 1;
            ASSERT_EQ(dst.at(X, Y), X - kCX + 12 >= 0 && sx < kSW && Y - kCY + 6 >= 0 && sy < kSH
                                        ? SourceValue(sx, sy)
                                        : 0u);
        }
    // Nothing for scale 0, a non-finite scale or angle, a blend graph smaller than the source,
    // or a draw area the box misses.
    dst.fill(0);
    Img small(4, 4, kMemImg8);
    DrawMemImgRotated(&dst.m, &src.m, kCX, kCY, 0.0f, 0.0f, 0, 0, nullptr);
    DrawMemImgRotated(&dst.m, &src.m, kCX, kCY, 0.0f, NAN, 0, 0, nullptr);
    DrawMemImgRotated(&dst.m, &src.m, kCX, kCY, INFINITY, 1.0f, 0, 0, nullptr);
    DrawMemImgRotated(&dst.m, &src.m, kCX, kCY, 0.0f, 1.0f, 0, 0, &small.m);
    SetState(0, 255, 0xFFFFFF, Rect{50, 50, 64, 64});
    DrawMemImgRotated(&dst.m, &src.m, kCX, kCY, 0.0f, 1.0f, 0, 0, nullptr);
    for (uint32_t v : dst.all()) ASSERT_EQ(v, 0u);
}

TEST_F(RotatedBlitTest, SourcesTallerThanTheFirstRowTablesDraw) {
    Img src(2, 5000, kMemImgXrgb);
    for (int y = 0; y < 5000; y++) src.set(0, y, uint32_t(y + 1)), src.set(1, y, uint32_t(y + 1));
    Img dst(8, 8, kMemImgXrgb);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 8, 8});
    // Scaled by 1/1000 the source's rows 0, 1000, ... land one per destination row.
    DrawMemImgRotated(&dst.m, &src.m, 4, 4, 0.0f, 0.001f, 0, 0, nullptr);
    std::set<uint32_t> rows;
    for (uint32_t v : dst.all())
        if (v) rows.insert(v);
    EXPECT_GE(rows.size(), 4u);
    EXPECT_GT(*rows.rbegin(), 4096u);
}

}  // namespace

}  // namespace rotated_blit_test
