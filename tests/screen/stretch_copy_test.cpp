// Stretched copies between memory images, checked pixel by pixel against a reference written
// here from the scaling rules (held-pixel doubled rows, sampled doubled rows, bilinear, the
// 256-into-600 walk on 16-bit images): the rows and columns a scaler leaves alone stay as they
// were, rectangles past either image give exactly the visible part, and unsuitable images or
// sizes are refused. The copy between display surfaces leaves the caller's rectangles as given.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>

#include "graphics/graph_table.h"
#include "screen/screen_reads.h"
#include "softrender/soft_test_support.h"

namespace {

using softtest::Img;

// On 16-bit images only the low half, 0xCDEF, takes part in the comparison.
constexpr uint32_t kUntouched = 0x00ABCDEF;

// ---------------------------------------------------------------- the reference

uint32_t Lerp8(uint32_t p, uint32_t q, uint32_t f) {
    // Adding before dividing makes a falling channel round down as a rising one does: 10 to 5 at f
    // = 128 gives 1920 / 256 = 7, where 10 + (-640 / 256) would give 8. The numerator stays at or
    // above 0 as long as f is at most 256.
    return uint32_t((int(p) * 256 + (int(q) - int(p)) * int(f)) / 256);  // never negative here
}
uint32_t Lerp32(uint32_t p, uint32_t q, uint32_t f) {
    uint32_t out = 0;
    for (int s : {0, 8, 16}) out |= Lerp8(p >> s & 0xFF, q >> s & 0xFF, f) << s;
    return out;
}
// Rounds towards minus infinity, where plain division rounds towards zero: -5 over 4 gives -(8 /
// 4) = -2. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
// Blends each channel in place, and the last mask drops the fraction bits that fall below the
// channel. The floor matters when a channel falls: blue 31 to 0 at 1 / 256 gives 31 - 1 = 30,
// where truncation would leave 31. f may equal den, which gives q exactly.
uint32_t Lerp565(uint32_t p, uint32_t q, int64_t f, int64_t den) {
    uint32_t out = 0;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) {
        const int64_t a = p & m, b = q & m;
        out |= uint32_t(a + FloorDiv((b - a) * f, den)) & m;
    }
    return out;
}

// The destination pixels the copy writes, by position; nullopt where a pixel it needs lies
// outside the source (those are not compared).
using Written = std::map<std::pair<int64_t, int64_t>, std::optional<uint32_t>>;

struct Source {
    const Img& img;
    // Bounds are checked at each read, so the walks in Reference run over the full rectangles and
    // keep their phase.
    std::optional<uint32_t> at(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= img.m.width || y >= img.m.height) return std::nullopt;
        return img.at(int(x), int(y));
    }
};

// Ratios and steps come from the whole rectangles, not from their visible parts, so clipping must
// not shift the sampling. Positions outside the destination enter the map too;
// CompareWithReference never looks them up. The order of the branches matters: the 256-into-600
// walk also meets the held-pixel condition and has to be tested first.
Written Reference(const Img& srcImg, Rect s, Rect d, bool sixteen) {
    Source src{srcImg};
    Written out;
    const int64_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    // Steps are in 1/1024 of a source pixel, less one so that the walk stays short of the
    // rectangle's end: 320 into 640 gives 512 - 1 = 511, and column 638 lands at 326018 / 1024 =
    // 318, leaving 319 as its right neighbour.
    const uint32_t hs = uint32_t(sw * 1024 / dw) - 1, vs = uint32_t(sh * 1024 / dh) - 1;
    // Turns the 10-bit fraction into 8 bits and drops the whole pixels: 1740 / 4 = 435, and 435 %
    // 256 = 179.
    auto frac = [](int64_t p) { return uint32_t(p / 4 % 256); };
    // Exactly double in both directions is not meant here; in 32 bits that ratio goes to the
    // bilinear branch, in 16 bits it draws nothing.
    const bool doubled = dh == 2 * sh && dw != 2 * sw;
    if (doubled && dw > sw && sixteen && dw == 600 && sw == 256 && srcImg.m.pitch == 512) {
        for (int64_t i = 0; i < sh; i++) {
            int64_t sx = s.left;
            auto k = src.at(sx, s.top + i);
            int64_t n = 0;
            for (int64_t j = 0; j < 600; j++) {
                std::optional<uint32_t> o = k;
                // n is the position in 1/65536 of a pixel. Columns 0 and 1 repeat pixel 0 (n = 0,
                // 27962); at column 2 n = 55924 passes the threshold, so pixels 0 and 1 are
                // blended by 55924 / 65536 and n falls to -9612 before the next step. At column
                // 599 n is 37558, just under the threshold, so the walk ends on the 256th pixel
                // without stepping past it.
                if (n > 37574) {
                    sx++;
                    auto next = src.at(std::min<int64_t>(sx, srcImg.m.width - 1), s.top + i);
                    o = k && next ? std::optional<uint32_t>(Lerp565(*k, *next, n, 65536)) : std::nullopt;
                    n -= 65536;
                    k = next;
                }
                n += 27962;
                out[{d.left + j, d.top + 2 * i}] = o;
                out[{d.left + j, d.top + 2 * i + 1}] = o;
            }
        }
    } else if (doubled && dw > sw) {  // the held pixel, in sequence
        for (int64_t i = 0; i < sh; i++) {
            int64_t x = 0;
            auto p = src.at(s.left, s.top + i);
            for (int64_t j = 0; j < dw; j++) {
                const int64_t next = x + hs;
                std::optional<uint32_t> o = p;
                // A blend happens only in the last column before x enters a new source pixel, and
                // it reads the pixel being left, so the held one lags behind. With hs = 435,
                // column 2 (870 to 1305) loads pixel 0 again, column 3 still shows pixel 0
                // although x is in pixel 1, and column 4 (1740 to 2175) blends 0 into 1 by 179 /
                // 256.
                if (x / 1024 != next / 1024) {
                    auto n = src.at(s.left + x / 1024, s.top + i);
                    o = p && n ? std::optional<uint32_t>(sixteen ? Lerp565(*p, *n, frac(x), 256)
                                                                 : Lerp32(*p, *n, frac(x)))
                               : std::nullopt;
                    p = n;
                }
                x = next;
                out[{d.left + j, d.top + 2 * i}] = o;
                out[{d.left + j, d.top + 2 * i + 1}] = o;
            }
        }
    } else if (sixteen) {
        // Nothing for other 16-bit ratios.
    } else if (doubled) {
        int64_t y = s.top * 1024;
        // One sampled row fills two, and the last pair of rows is left alone. The step loses 2 /
        // 1024 of a row each time: for 10 rows into 20 from row 2, y runs 2048, 3070, 4092, which
        // reads rows 2, 2 and 3. The fraction of y is not used.
        for (int64_t i = 0; i < dh - 2; i += 2, y += 2 * int64_t(vs)) {
            int64_t x = s.left * 1024;
            for (int64_t j = 0; j < dw - 1; j++, x += hs) {
                auto a = src.at(x / 1024, y / 1024);
                auto b = src.at(std::min<int64_t>(x / 1024 + 1, srcImg.m.width - 1), y / 1024);
                std::optional<uint32_t> o =
                    a && b ? std::optional<uint32_t>(Lerp32(*a, *b, frac(x))) : std::nullopt;
                out[{d.left + j, d.top + i}] = o;
                out[{d.left + j, d.top + i + 1}] = o;
            }
        }
    } else {
        int64_t y = s.top * 1024;
        // Both loops stop one short, so the last row and column of the destination rectangle stay
        // untouched.
        for (int64_t i = 0; i < dh - 1; i++, y += vs) {
            int64_t x = s.left * 1024;
            for (int64_t j = 0; j < dw - 1; j++, x += hs) {
                const int64_t x0 = x / 1024, y0 = y / 1024;
                // The neighbour is limited by the image, not by the rectangle. In BilinearOddSizes
                // column 55 has x = 7168 + 55 * 412 = 29828, so it blends pixel 29 with pixel 30,
                // which lies just outside a rectangle ending at 30.
                const int64_t x1 = std::min<int64_t>(x0 + 1, srcImg.m.width - 1);
                const int64_t y1 = std::min<int64_t>(y0 + 1, srcImg.m.height - 1);
                auto p00 = src.at(x0, y0), p10 = src.at(x1, y0), p01 = src.at(x0, y1), p11 = src.at(x1, y1);
                std::optional<uint32_t> o;
                if (p00 && p10 && p01 && p11)
                    o = Lerp32(Lerp32(*p00, *p10, frac(x)), Lerp32(*p01, *p11, frac(x)), frac(y));
                out[{d.left + j, d.top + i}] = o;
            }
        }
    }
    return out;
}

// Every destination pixel: the reference's where it writes a known value, untouched where it
// writes nothing; the count of compared pixels.
int CompareWithReference(const Img& dst, const Written& ref) {
    // A position held as nullopt passes through both branches, neither checked nor counted.
    int compared = 0;
    for (int y = 0; y < dst.m.height; y++)
        for (int x = 0; x < dst.m.width; x++) {
            auto it = ref.find({x, y});
            const uint32_t got = dst.at(x, y) & (dst.bpp() == 4 ? 0xFFFFFFu : 0xFFFFu);
            if (it == ref.end()) {
                EXPECT_EQ(got, kUntouched & (dst.bpp() == 4 ? 0xFFFFFFu : 0xFFFFu)) << x << "," << y;
            } else if (it->second) {
                EXPECT_EQ(got, *it->second & (dst.bpp() == 4 ? 0xFFFFFFu : 0xFFFFu)) << x << "," << y;
                compared++;
            }
            // Stops at the first failure instead of reporting thousands of pixels. A failure
            // earlier in the same test also ends the comparison after its first pixel.
            if (::testing::Test::HasFailure()) return compared;
        }
    return compared;
}

void FillPattern(Img& img, bool sixteen) {
    for (int y = 0; y < img.m.height; y++)
        for (int x = 0; x < img.m.width; x++) {
            // Neighbouring pixels get unrelated values, so a read from the wrong row or column
            // shows up. The unsigned product wraps by design, and 16-bit images take its upper
            // half.
            const uint32_t v = uint32_t(x * 37 + y * 91) * 2654435761u;
            img.set(x, y, sixteen ? v >> 16 : v & 0xFFFFFF);
        }
}

// s and d may reach past their images. The name becomes the test's suffix, so it must be unique
// and made of letters and digits.
struct StretchCase {
    const char* name;
    int sw, sh;  // source image
    Rect s;
    int dw, dh;  // destination image
    Rect d;
    bool sixteen;
};

class StretchCopyMemImgTest : public softtest::SoftRenderTest,
                              public ::testing::WithParamInterface<StretchCase> {};

TEST_P(StretchCopyMemImgTest, MatchesTheReferenceAndLeavesTheRestAlone) {
    const StretchCase& c = GetParam();
    const int type = c.sixteen ? kMemImg565 : kMemImgXrgb;
    Img src(c.sw, c.sh, type), dst(c.dw, c.dh, type);
    FillPattern(src, c.sixteen);
    dst.fill(kUntouched);
    // Ratios that draw nothing also return 0; the comparison then expects every pixel untouched.
    EXPECT_EQ(screen::StretchCopyMemImg(&dst.m, &c.d, &src.m, &c.s), 0);
    const Written reference = Reference(src, c.s, c.d, c.sixteen);
    const int compared = CompareWithReference(dst, reference);
    // Guards against a case that passes because all its pixels were nullopt. An empty reference is
    // allowed for the 16-bit ratios left undrawn.
    if (!reference.empty()) {
        EXPECT_GT(compared, 0);
    }
}

// The rectangles' sizes choose the rule: 30 x 25 into 70 x 38 is bilinear because 38 is not 50. In
// HeldPixelPastTheDestination the top of -3 puts rows -1 and 0 in one doubled pair, so the image's
// edge splits it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StretchCopyMemImgTest,
    ::testing::Values(
        // 32-bit: exactly double is bilinear, last row and column left.
        StretchCase{
            "Bilinear320x240To640x480", 320, 240, {0, 0, 320, 240}, 640, 480, {0, 0, 640, 480}, false},
        StretchCase{
            "HeldPixel256x240To600x480", 256, 240, {0, 0, 256, 240}, 600, 480, {0, 0, 600, 480}, false},
        StretchCase{"SampledShrinkDoubleHeight", 64, 20, {3, 2, 53, 12}, 40, 30, {5, 4, 35, 24}, false},
        StretchCase{"BilinearOddSizes", 50, 40, {7, 5, 30, 27}, 60, 50, {1, 3, 58, 44}, false},
        StretchCase{"BilinearShrink", 64, 64, {0, 0, 64, 64}, 30, 20, {0, 0, 29, 17}, false},
        // Rectangles reaching past either image: the visible part only.
        StretchCase{"BilinearPastBothImages", 40, 30, {25, 20, 55, 45}, 50, 40, {-7, 12, 63, 50}, false},
        StretchCase{"HeldPixelPastTheDestination", 30, 10, {2, 1, 22, 6}, 40, 20, {-10, -3, 40, 7}, false},
        StretchCase{"SampledPastTheSource", 20, 20, {10, 12, 40, 22}, 40, 40, {0, 0, 25, 20}, false},
        // 16-bit 565: the walk, the held-pixel rule, and ratios left undrawn.
        StretchCase{"Walk256To600", 256, 240, {0, 0, 256, 240}, 640, 480, {20, 0, 620, 480}, true},
        StretchCase{"HeldPixel565", 100, 30, {5, 5, 95, 25}, 200, 50, {3, 2, 173, 42}, true},
        StretchCase{
            "HeldPixel565PastTheDestination", 40, 20, {0, 0, 40, 20}, 50, 30, {-20, -6, 65, 34}, true},
        StretchCase{"Doubled565NotDrawn", 320, 240, {0, 0, 320, 240}, 640, 480, {0, 0, 640, 480}, true},
        StretchCase{"Shrunk565NotDrawn", 64, 64, {0, 0, 64, 64}, 32, 32, {0, 0, 32, 32}, true}),
    [](const ::testing::TestParamInfo<StretchCase>& info) { return std::string(info.param.name); });

class StretchCopyRefusalTest : public softtest::SoftRenderTest {};

// Each call breaks one condition and keeps the rest valid, so a refusal points to that condition.
TEST_F(StretchCopyRefusalTest, UnsuitableImagesAndSizesAreRefused) {
    Img src32(16, 16, kMemImgXrgb), dst32(64, 64, kMemImgXrgb), src16(16, 16, kMemImg565);
    Img palette(16, 16, kMemImgXrgb, 1), alpha(16, 16, kMemImgXrgb, 0, 1);
    const Rect s{0, 0, 16, 16}, d{0, 0, 32, 32};
    EXPECT_EQ(screen::StretchCopyMemImg(&dst32.m, &d, &src16.m, &s), -1);    // types differ
    EXPECT_EQ(screen::StretchCopyMemImg(&dst32.m, &d, &palette.m, &s), -1);  // palette
    EXPECT_EQ(screen::StretchCopyMemImg(&dst32.m, &d, &alpha.m, &s), -1);    // alpha channel
    const Rect empty{4, 4, 4, 10}, reversed{10, 0, 2, 8}, tiny{0, 0, 1, 1};
    EXPECT_EQ(screen::StretchCopyMemImg(&dst32.m, &d, &src32.m, &empty), -1);
    EXPECT_EQ(screen::StretchCopyMemImg(&dst32.m, &empty, &src32.m, &s), -1);
    EXPECT_EQ(screen::StretchCopyMemImg(&dst32.m, &d, &src32.m, &reversed), -1);
    // One pixel into more than 1024 would step backwards.
    const Rect huge{0, 0, 1025, 2};
    EXPECT_EQ(screen::StretchCopyMemImg(&dst32.m, &huge, &src32.m, &tiny), -1);
    // The widest stretch of one pixel: 1 * 1024 / 1024 - 1 = 0 stays on it, while 1025 makes the
    // quotient 0 and the step -1. The rectangle also reaches past the 64-pixel image, which is no
    // reason to refuse.
    const Rect limit{0, 0, 1024, 2};
    EXPECT_EQ(screen::StretchCopyMemImg(&dst32.m, &limit, &src32.m, &tiny), 0);
}

// ---------------------------------------------------------------- through the entry

class StretchCopyScreenTest : public softtest::StartedScreenTest {};

TEST_F(StretchCopyScreenTest, SurfaceCopiesStretchAndKeepTheCallersRectangles) {
    Start(false);
    const int graph = softtest::MakeGraphFrom(8, 8, false, [](int x, int y) { return uint32_t(x * 16 + y); });
    ASSERT_GE(graph, 0);
    Rect source{0, 0, 8, 8}, dest{10, 20, 26, 36};
    const Rect sourceGiven = source, destGiven = dest;
    ASSERT_EQ(StretchCopyScreenRect(&source, &dest, graph, -2), 0);
    EXPECT_EQ(std::memcmp(&source, &sourceGiven, sizeof source), 0);
    EXPECT_EQ(std::memcmp(&dest, &destGiven, sizeof dest), 0);
    int pitch = 0;
    void* pixels = nullptr;
    // The library lock is held from before the pixels are locked until after they are unlocked,
    // and the pointer is used only in between.
    EnterLibraryLock();
    ASSERT_EQ(LockGraphPixels_NoLock(-2, &pitch, &pixels, nullptr), 0);
    // The pitch is in bytes, hence the division by 4 for 32-bit pixels.
    auto at = [&](int x, int y) { return static_cast<uint32_t*>(pixels)[y * (pitch / 4) + x] & 0xFFFFFF; };
    EXPECT_EQ(at(10, 20), 0u);
    // The last row and column are written here, unlike in the bilinear copy between memory images.
    // Pixels also arrive unblended: offset (3, 1) at double size is source (1, 0), value 16.
    EXPECT_EQ(at(25, 35), 7u * 16 + 7);
    EXPECT_EQ(at(13, 21), 1u * 16 + 0);
    UnlockGraphPixels_NoLock(-2);
    LeaveLibraryLock();
    // Past the source: only the part that has pixels is copied; bad ids are refused.
    Rect past{4, 4, 12, 12}, to{0, 0, 16, 16};
    EXPECT_EQ(StretchCopyScreenRect(&past, &to, graph, -2), 0);
    EXPECT_EQ(StretchCopyScreenRect(&source, &dest, 12345, -2), -1);
    Rect empty{0, 0, 0, 8};
    EXPECT_EQ(StretchCopyScreenRect(&empty, &dest, graph, -2), -1);
}

// In a window the front buffer lies where the window shows it on the desktop: a copy out of
// it reads the pixels a copy into it wrote.
TEST_F(StretchCopyScreenTest, TheWindowedFrontBufferIsReadWhereTheWindowShowsIt) {
    Start(false);
    const int graph = softtest::MakeGraphFrom(8, 8, false, [](int x, int y) { return uint32_t(x * 16 + y); });
    ASSERT_GE(graph, 0);
    Rect source{0, 0, 8, 8}, onFront{40, 30, 48, 38};
    ASSERT_EQ(StretchCopyScreenRect(&source, &onFront, graph, -4), 0);
    Rect fromFront{40, 30, 48, 38}, toBack{100, 100, 116, 116};
    // The first copy keeps the size and this one doubles it, so back buffer offset (15, 15) must
    // show source pixel (7, 7).
    ASSERT_EQ(StretchCopyScreenRect(&fromFront, &toBack, -4, -2), 0);
    int pitch = 0;
    void* pixels = nullptr;
    EnterLibraryLock();
    ASSERT_EQ(LockGraphPixels_NoLock(-2, &pitch, &pixels, nullptr), 0);
    auto at = [&](int x, int y) { return static_cast<uint32_t*>(pixels)[y * (pitch / 4) + x] & 0xFFFFFF; };
    EXPECT_EQ(at(115, 115), 7u * 16 + 7);
    EXPECT_EQ(at(103, 101), 1u * 16 + 0);
    UnlockGraphPixels_NoLock(-2);
    LeaveLibraryLock();
}

TEST_F(StretchCopyScreenTest, SoftwareCopiesGoBetweenTheScreenImagesAndGraphs) {
    Start(true);
    const int graph =
        softtest::MakeGraphFrom(4, 2, false, [](int x, int y) { return uint32_t(0x10 * x + y); });
    ASSERT_GE(graph, 0);
    const Rect source{0, 0, 4, 2}, dest{0, 0, 16, 4};  // doubled height, four times the width
    ASSERT_EQ(StretchCopyScreenRect(&source, &dest, graph, -2), 0);
    const MEMIMG& back = screen::Screen().backImg;
    auto at = [&](int x, int y) {
        uint32_t v;
        // The software back image is read directly from memory, with no surface to lock.
        std::memcpy(&v, back.pixels + ptrdiff_t(y) * back.pitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(at(0, 0), 0u);
    // Source row 1 starts with the value 1, so a 0 here can only come from row 0.
    EXPECT_EQ(at(0, 1), 0u);  // each source row twice
    EXPECT_EQ(at(15, 3), at(15, 2));
    EXPECT_EQ(StretchCopyScreenRect(&source, &dest, 12345, -2), -1);
}

}  // namespace
