// Strings drawn on the screen through the drawing frame and the 2D string path: plain and
// edged glyphs straight into the back buffer match the picture made from FreeType's glyphs,
// antialiased ones blend through the font's drawing surface, scaled strings are stretched,
// and the frame's refusals and early outs; the drawn frame reaches the front after the flip.
#include <gtest/gtest.h>

#include <cstring>

#include "draw/draw.h"
#include "font/string_draw.h"
#include "font_test_support.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"
#include "platform/display/display.h"
#include "screen/screen_state.h"

namespace {

namespace dd = plat::dd;

// Every test starts from a back buffer filled with one flat colour, so a pixel that differs from
// kBackground is ink left by the string under test. Drawing goes through the library under Locked,
// while checking reads the surface directly, pixel by pixel, through Back.
class StringDrawTest : public fonttest::StartedFontTest {
  protected:
    // The base class has to run first because the draw target and the back surface belong to the
    // started library. The lock is held to the end of the function, since the _NoLock call does
    // not take it itself.
    void SetUp() override {
        StartedFontTest::SetUp();
        Locked lock;
        SetDrawTarget_NoLock(-2);
        dd::BltColorFill(screen::Screen().back, nullptr, kBackground);
    }
    // Holds the library lock for a scope, so an ASSERT that returns early from a test still
    // releases it.
    struct Locked {
        Locked() { EnterLibraryLock(); }
        ~Locked() { LeaveLibraryLock(); }
    };
    // Locks a rectangle of one pixel, so info.pixels points straight at the pixel wanted. A failed
    // lock returns a value with its top byte set, which can never equal a colour masked to 24
    // bits.
    static uint32_t Pixel(dd::Surface* surface, int x, int y) {
        dd::LockInfo info;
        plat::Rect r{x, y, x + 1, y + 1};
        if (dd::Lock(surface, &r, info) != dd::kOk) return 0xDEADBEEF;
        uint32_t v;
        std::memcpy(&v, info.pixels, 4);
        dd::Unlock(surface);
        return v & 0xFFFFFF;
    }
    static uint32_t Back(int x, int y) { return Pixel(screen::Screen().back, x, y); }
    static uint32_t Value(int r, int g, int b) { return ScreenOps().makeScreenColorValue(r, g, b); }
    static constexpr uint32_t kBackground = 0x204060;
};

// FreeType's picture of the string on the 320 x 240 screen.
std::vector<uint32_t> Reference(int font, const char* text, int x, int y, int vertical, uint32_t mainValue,
                                uint32_t edgeValue) {
    // Only the lookup is done under the lock; the record is read afterwards, so the font must not
    // be deleted before the picture is finished.
    EnterLibraryLock();
    const FontRecord* f = GetFontRecord_NoLock(font);
    LeaveLibraryLock();
    return fonttest::ReferencePicture(f, text, x, y, 320, 240, vertical, mainValue, edgeValue);
}

const char kText[] = "日本語のテキスト ABC";

TEST_F(StringDrawTest, PlainAndEdgedStringsLandOnTheBackBufferAsFreeTypeDrawsThem) {
    struct Case {
        int type, edge, vertical;
    };
    for (Case c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{1, 2, 1}, Case{1, 3, 0}, Case{0, 1, 1}}) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " edge " << c.edge << " vertical " << c.vertical);
        // All cases draw at the same position, so ink from the previous case would otherwise show
        // up as a mismatch.
        dd::BltColorFill(screen::Screen().back, nullptr, kBackground);
        const int font = CreateFontToHandle(nullptr, 18, 4, c.type, 1, c.edge, 0, -1, -1);
        const uint32_t mainValue = Value(250, 240, 10), edgeValue = Value(5, 0, 90);
        {
            Locked lock;
            ASSERT_EQ(DrawStringWithFont(6, 9, kText, mainValue, font, edgeValue, c.vertical), 0);
        }
        const auto want = Reference(font, kText, 6, 9, c.vertical, mainValue, edgeValue);
        int inked = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                // Zero in the reference means no ink, and there the background must be untouched.
                // Elsewhere the match is exact, because these types do no blending.
                const uint32_t w = want[size_t(y * 320 + x)];
                inked += w != 0;
                ASSERT_EQ(Back(x, y), w ? w & 0xFFFFFF : kBackground) << x << "," << y;
            }
        // Guards against an empty reference, with which a string that drew nothing would pass the
        // loop above.
        EXPECT_GT(inked, 200);
        DeleteFontHandle(font);
    }
    // The frame reaches the window's front with the flip.
    ASSERT_EQ(FlipOutputScreen(), 0);
    Rect front{};
    {
        Locked lock;
        ASSERT_EQ(screen::GetFrontRectOnPrimary(&front), 0);
    }
    // Checks every third pixel both ways, 80 rows of 107 points, as each point costs two surface
    // locks. The picture compared is the one left by the last case.
    for (int y = 0; y < 240; y += 3)
        for (int x = 0; x < 320; x += 3)
            ASSERT_EQ(Pixel(screen::FrontSurface(), front.left + x, front.top + y), Back(x, y))
                << x << "," << y;
}

TEST_F(StringDrawTest, AntialiasedStringsBlendThroughTheDrawingSurface) {
    for (int type : {2, 3}) {
        for (int vertical : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " vertical " << vertical);
            dd::BltColorFill(screen::Screen().back, nullptr, kBackground);
            const int font = CreateFontToHandle(nullptr, 18, 4, type, 1, 2, 0, -1, -1);
            const uint32_t mainValue = Value(250, 240, 10), edgeValue = Value(5, 0, 90);
            {
                Locked lock;
                ASSERT_EQ(DrawStringWithFont(6, 9, kText, mainValue, font, edgeValue, vertical), 0);
            }
            const uint32_t black = Value(0, 0, 0);
            // Bits that even black carries are taken out of both colours, because the top byte of
            // a reference pixel is read below as its alpha.
            const auto want = Reference(font, kText, 6, 9, vertical, mainValue & ~black, edgeValue & ~black);
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    const uint32_t w = want[size_t(y * 320 + x)], got = Back(x, y);
                    const int a = int(w >> 24);
                    for (int shift : {0, 8, 16}) {
                        const int bg = int(kBackground >> shift) & 255, fg = int(w >> shift) & 255;
                        // A background byte of 96 under an ink byte of 10 at alpha 128 gives 96 +
                        // (-86 * 128) / 255 = 53. At alpha 0 the background stays as it is.
                        const int expected = bg + (fg - bg) * a / 255;
                        // The margin of 2 per channel allows for different rounding in the blend.
                        ASSERT_NEAR(int(got >> shift) & 255, expected, 2) << x << "," << y << " alpha " << a;
                    }
                }
            DeleteFontHandle(font);
        }
    }
}

TEST_F(StringDrawTest, ScaledStringsAreStretchedFromTheDrawingSurface) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 1, 1, 1, 0, -1, -1);
    const uint32_t mainValue = Value(255, 255, 255), edgeValue = Value(0, 0, 0);
    auto inkBox = [&](int* count) -> Rect {
        // Starts inside out, so the first ink pixel sets all four sides. Right and bottom are
        // exclusive: a single pixel at x = 12 gives left 12 and right 13.
        Rect box{320, 240, 0, 0};
        *count = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint32_t v = Back(x, y);
                if (v == kBackground) continue;
                // A stretch that mixed neighbouring pixels would produce a third colour and fail
                // here.
                EXPECT_TRUE(v == (mainValue & 0xFFFFFF) || v == (edgeValue & 0xFFFFFF)) << x << "," << y;
                ++*count;
                box = Rect{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
            }
        return box;
    };
    int plainCount = 0, scaledCount = 0;
    {
        Locked lock;
        ASSERT_EQ(DrawStringWithFont(10, 10, "ABC", mainValue, font, edgeValue, 0), 0);
    }
    const Rect plain = inkBox(&plainCount);
    dd::BltColorFill(screen::Screen().back, nullptr, kBackground);
    {
        Locked lock;
        ASSERT_EQ(DrawScaledStringWithFont(10, 10, 2.0, 2.0, "ABC", mainValue, font, edgeValue, 0), 0);
    }
    const Rect scaled = inkBox(&scaledCount);
    // The gap between the drawing position and the first ink is scaled too: ink starting 1 pixel
    // after x = 10 should start about 2 after it.
    EXPECT_NEAR(scaled.left - 10, 2 * (plain.left - 10), 2);
    EXPECT_NEAR(scaled.right - scaled.left, 2 * (plain.right - plain.left), 3);
    EXPECT_NEAR(scaled.bottom - scaled.top, 2 * (plain.bottom - plain.top), 3);
    // Doubling both width and height turns each ink pixel into about four.
    EXPECT_NEAR(double(scaledCount) / plainCount, 4.0, 0.4);
}

TEST_F(StringDrawTest, TheFrameRefusesBadHandlesAndDrawsNothingWhereNothingCanBeDrawn) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, 1, 1, 0, -1, -1);
    Locked lock;
    EXPECT_EQ(DrawStringWithFont(0, 0, "", 0xFFFFFF, font + 1, 0, 0), 0);  // the text is tested first
    // Unlike the empty string above, this one gets as far as the handle check, which also writes
    // the log line looked for at the end.
    EXPECT_EQ(DrawStringWithFont(0, 0, "A", 0xFFFFFF, font + 1, 0, 0), -1);
    EXPECT_EQ(DrawStringWithFont(320, 0, "A", 0xFFFFFF, font, 0, 0), 0);  // right of the draw area
    // With this flag set the call still reports success but must leave no pixels; the flag is
    // cleared again straight after.
    MutableDrawSettings().screenLocked = 1;
    EXPECT_EQ(DrawStringWithFont(0, 0, "A", 0xFFFFFF, font, 0, 0), 0);
    MutableDrawSettings().screenLocked = 0;
    LeaveLibraryLock();
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 7) ASSERT_EQ(Back(x, y), kBackground);
    // Taken again so that the destructor of lock has a hold to release.
    EnterLibraryLock();
    EXPECT_NE(lifetest::FindLine(lifetest::ReadLog(), "フォントハンドル値が異常です"), -1);
}

}  // namespace
