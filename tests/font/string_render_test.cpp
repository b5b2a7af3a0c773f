// The string engine: measuring (advances, spacing, sizes, refusals), and strings drawn end to
// end into a 32-bit memory image, plain and vertical, for every type and edge size, compared
// with a picture laid out in the test from FreeType's own glyphs by the cache and copy rules.
#include <gtest/gtest.h>

#include "font/glyph_cache.h"
#include "font/string_render.h"
#include "font_test_support.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"

#include <set>

namespace string_render_test {

namespace {

using StringRenderTest = fonttest::StartedFontTest;

// Calls RenderFontString both to measure strings and to draw them, and checks the returned
// advances and the resulting pixels. With 0 as the first argument and no image the call only
// measures, which Measure wraps; with 1 it draws into a memory image that is read back. The calls
// are made with the library lock held, which Locked keeps for a scope: Measure takes it for
// itself, and the tests that draw take it around their own calls.
struct Locked {
    Locked() { EnterLibraryLock(); }
    ~Locked() { LeaveLibraryLock(); }
};

// Returns the string's whole advance, or -1 when refused. A length of -1 takes the text up to its
// end, and size, where given, receives width and height.
int Measure(int font, const char* text, int length = -1, int vertical = 0, int* size = nullptr,
            uint8_t scaleFlag = 0, double scale = 1.0) {
    Locked lock;
    return RenderFontString(0, 0, 0, scaleFlag, scale, scale, text, 0, nullptr, nullptr, 1, font, 0, length,
                            vertical, size);
}

TEST_F(StringRenderTest, MeasuringAddsAdvancesAndSpacing) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 1, 1, 2, 0, -1, -1);
    FontRecord* f = Record(font);
    const int a = Measure(font, "a"), b = Measure(font, "b"), c = Measure(font, "c");
    EXPECT_GT(a, 4);
    EXPECT_EQ(Measure(font, "abc"), a + b + c);
    // Set directly in the record. The spacing follows every character, the last one too, so three
    // characters add 3 * 3 = 9.
    f->spacing = 3;
    int size[2] = {};
    EXPECT_EQ(Measure(font, "abc", -1, 0, size), a + b + c + 9);
    EXPECT_EQ(size[0], a + b + c + 9);
    EXPECT_EQ(size[1], f->lineHeight);
    // Vertical text has the same advance, but the two sizes change places: the line height becomes
    // the width.
    EXPECT_EQ(Measure(font, "abc", -1, 1, size), a + b + c + 9);
    EXPECT_EQ(size[0], f->lineHeight);
    EXPECT_EQ(size[1], a + b + c + 9);
    f->spacing = 0;
    // A memory-cached font is never scaled, not even when measured.
    EXPECT_EQ(Measure(font, "abc", -1, 0, nullptr, 1, 2.0), a + b + c);
    // Lengths, and a length that ends inside a double-byte character.
    EXPECT_EQ(Measure(font, "abc", 2), a + b);
    // The letter takes one byte, so a length of 2 ends after the first byte of the next character.
    // That character is still counted whole, as in the full 3-byte string.
    EXPECT_EQ(Measure(font, "a\x88\x9F", 2), Measure(font, "a\x88\x9F"));
    // Spaces advance.
    EXPECT_GT(Measure(font, "  \x81\x40"), 0);
}

TEST_F(StringRenderTest, RefusalsAndEmptyStrings) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, 1, 1, 0, -1, -1);
    EXPECT_EQ(Measure(font, ""), 0);
    EXPECT_EQ(Measure(font, nullptr), 0);
    // The text is empty here as well, so only the bad handle can turn the 0 into -1.
    EXPECT_EQ(Measure(font + 1, ""), -1);  // the handle is tested before the text
    DeleteFontHandle(font);
    EXPECT_EQ(Measure(font, "a"), -1);
    const int other = CreateFontToHandle(nullptr, 16, 4, 0, 1, 1, 0, -1, -1);
    Locked lock;
    // With the screen locked even a call that only measures is refused. The flag is put back
    // afterwards because it is shared state that would make later calls fail.
    MutableDrawSettings().screenLocked = 1;
    EXPECT_EQ(RenderFontString(0, 0, 0, 0, 1, 1, "a", 0, nullptr, nullptr, 1, other, 0, -1, 0, nullptr), -1);
    MutableDrawSettings().screenLocked = 0;
}

// Measuring walks the whole string; drawing ends once the pen has passed the clip's far edge,
// where nothing more can show.
TEST_F(StringRenderTest, LongStringsAreMeasuredWholeAndDrawnAsFarAsTheClip) {
    const int font = CreateFontToHandle(nullptr, 8, 4, 0, 1, 1, 0, -1, -1);
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "\x82\xA0";  // 1000 characters of 2 bytes
    const int one = Measure(font, "\x82\xA0");
    EXPECT_EQ(Measure(font, text.c_str()), 1000 * one);
    MEMIMG img{};
    ASSERT_EQ(InitMemImg(&img, 64, 16, -1, 0, kMemImgXrgb, 0, 0, 0), 0);
    Rect clip{0, 0, 64, 16};
    Locked lock;
    const int pen =
        RenderFontString(1, 0, 0, 0, 1, 1, text.c_str(), 0xFFFFFF, &img, &clip, 1, font, 0, -1, 0, nullptr);
    // The returned pen shows where drawing stopped: past the clip's edge at 64, but well before
    // the whole length, which at an advance of 8 would be 8000.
    EXPECT_GT(pen, clip.right);
    EXPECT_LT(pen, 1000 * one);
    FreeMemImg(&img);
}

TEST_F(StringRenderTest, StringsDrawnIntoMemoryImagesMatchFreeTypesGlyphs) {
    const char* text = "日本語のテキスト ABC";
    const GraphScreenOps& ops = ScreenOps();
    const uint32_t black = ops.makeScreenColorValue(0, 0, 0);
    const uint32_t mainColour = ops.makeScreenColorValue(200, 100, 50);
    const uint32_t edgeColour = ops.makeScreenColorValue(10, 20, 30);
    struct Case {
        int type, edge;
    };
    for (Case c :
         {Case{0, 1}, Case{1, 1}, Case{1, 2}, Case{1, 3}, Case{2, 1}, Case{3, 1}, Case{3, 2}, Case{3, 3}}) {
        for (int vertical : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << "type " << c.type << " edge " << c.edge << " vertical " << vertical);
            const int font = CreateFontToHandle(nullptr, 20, 4, c.type, 1, c.edge, 0, -1, -1);
            FontRecord* f = Record(font);
            ASSERT_TRUE(f);
            // The long side follows the writing direction, so the string has room both ways.
            const int w = vertical ? 48 : 300, h = vertical ? 300 : 48;
            MEMIMG img{};
            ASSERT_EQ(InitMemImg(&img, w, h, -1, 0, kMemImgXrgb, 0, 1, 0), 0);
            // Starting from zeros, any pixel that is not 0 afterwards was written by the string.
            std::fill(img.pixels, img.pixels + img.pitch * h, 0);
            Rect clip{0, 0, w, h};
            {
                // Drawing at (5, 7) and measuring at (0, 0) must return the same number: the
                // result is the distance advanced, not a position in the image. The scope ends the
                // lock before the image and font are freed.
                Locked lock;
                EXPECT_EQ(RenderFontString(1, 5, 7, 0, 1, 1, text, mainColour, &img, &clip, 1, font,
                                           edgeColour, -1, vertical, nullptr),
                          RenderFontString(0, 0, 0, 0, 1, 1, text, 0, nullptr, nullptr, 1, font, 0, -1,
                                           vertical, nullptr));
            }
            // Masking with ~black removes the bits that even black carries in a screen colour,
            // leaving just the colour's own bits for the reference.
            const auto want = fonttest::ReferencePicture(f, text, 5, 7, w, h, vertical, mainColour & ~black,
                                                         edgeColour & ~black);
            // The image has an alpha channel: a plain glyph's pixels are opaque in it.
            const uint32_t opaque = (c.type & 2) ? 0 : 0xFF000000u;
            int inked = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint32_t got;
                    std::memcpy(&got, img.pixels + y * img.pitch + x * 4, 4);
                    inked += got != 0;
                    const uint32_t expected = want[size_t(y * w + x)];
                    // A pixel the reference leaves at 0 must be 0 in its top byte too, so the
                    // opaque bits are added only where something is expected.
                    ASSERT_EQ(got, expected ? expected | opaque : 0) << x << "," << y;
                }
            // Guards against two blank pictures counting as a match.
            EXPECT_GT(inked, 200);
            FreeMemImg(&img);
            DeleteFontHandle(font);
        }
    }
}

TEST_F(StringRenderTest, TheDrawColourTintsBothColours) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 1, 1, 1, 0, -1, -1);
    MEMIMG img{};
    ASSERT_EQ(InitMemImg(&img, 64, 32, -1, 0, kMemImgXrgb, 0, 0, 0), 0);
    std::fill(img.pixels, img.pixels + img.pitch * 32, 0);
    Rect clip{0, 0, 64, 32};
    const GraphScreenOps& ops = ScreenOps();
    Locked lock;
    // The draw colour is shared state, so it is set under the lock and returned to white right
    // after drawing, before the pixels are examined.
    SetDrawColorRGB_NoLock(255, 128, 0);
    RenderFontString(1, 0, 0, 0, 1, 1, "I", ops.makeScreenColorValue(200, 200, 200), &img, &clip, 1, font,
                     ops.makeScreenColorValue(255, 255, 255), -1, 0, nullptr);
    SetDrawColorRGB_NoLock(255, 255, 255);
    // A type 1 font has no blended pixels, so exactly two colours may appear, the glyph's and the
    // edge's.
    std::set<uint32_t> colours;
    for (int i = 0; i < 64 * 32; ++i) {
        uint32_t v;
        std::memcpy(&v, img.pixels + i * 4, 4);
        if (v) colours.insert(v & 0xFFFFFF);
    }
    const uint32_t black = ops.makeScreenColorValue(0, 0, 0);
    // Each channel is multiplied by the draw colour and divided by 255: the glyph's 200 becomes
    // 200, 200 * 128 / 255 = 100 and 0, and the white edge becomes the draw colour itself.
    EXPECT_EQ(colours,
              (std::set<uint32_t>{ops.makeScreenColorValue(200, 200 * 128 / 255, 0) & ~black & 0xFFFFFF,
                                  ops.makeScreenColorValue(255, 128, 0) & ~black & 0xFFFFFF}));
    FreeMemImg(&img);
}

}  // namespace

}  // namespace string_render_test
