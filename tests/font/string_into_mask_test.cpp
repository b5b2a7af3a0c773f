// Strings written into the mask layer: the layer afterwards equals a copy of it through which
// the same string was written into an 8-bit image, for plain and edge fonts, setting (flag 1)
// and clearing (flag 0), within the draw clip; antialiased fonts write nothing, and without a
// layer every form gives -1.
#include <gtest/gtest.h>

#include <vector>

#include "font/font_defaults.h"
#include "font/string_into_image.h"
#include "font_test_support.h"
#include "image/color_format.h"
#include "screen/screen_masks.h"

namespace string_into_mask_test {

namespace {

class StringIntoMaskTest : public fonttest::StartedFontTest {
  protected:
    void TearDown() override {
        DeleteMaskLayer();
        StartedFontTest::TearDown();
    }
    // The layer's bytes, row after row, without the pitch's gap.
    static std::vector<uint8_t> Layer() {
        EnterLibraryLock();
        const screen::MaskLayerView v = screen::GetMaskLayerView();
        std::vector<uint8_t> out;
        for (int y = 0; y < v.height; ++y)
            out.insert(out.end(), v.bytes + y * v.pitch, v.bytes + y * v.pitch + v.width);
        LeaveLibraryLock();
        return out;
    }
    // A layer whose bytes differ from pixel to pixel, none of them 0 or 255.
    static void FillLayer() {
        std::vector<uint8_t> bytes(320 * 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) bytes[size_t(y * 320 + x)] = uint8_t(1 + (x * 7 + y * 3) % 250);
        ASSERT_EQ(WriteMaskLayerBytes(0, 0, 320, 240, bytes.data(), 2), 0);
    }
    // What the layer should become: its bytes as an 8-bit image with the string written in.
    static std::vector<uint8_t> Expected(const std::vector<uint8_t>& before, int x, int y, int flag, int font,
                                         const char* text, const Rect& clip, int* result) {
        std::vector<uint8_t> bytes = before;
        GraphImage image{};
        MakeColorFormatPal8_NoLock(&image.format);
        image.width = 320;
        image.height = 240;
        image.pitch = 320;
        image.pixels = bytes.data();
        const int value = flag ? 255 : 0;
        *result = DrawFontStringIntoGraphImage(x, y, text, value, value, &image, &clip, font, 0, nullptr);
        return bytes;
    }
};

const char kText[] = "Mask 日本語 gj";

TEST_F(StringIntoMaskTest, GlyphAndEdgePixelsAreSetThenClearedAndNothingElse) {
    ASSERT_EQ(CreateMaskLayer(), 0);
    struct Case {
        int type, edge, x, y;
        Rect clip;  // the draw clip while writing
    };
    const Case cases[] = {
        {0, -1, 4, 6, {0, 0, 320, 240}},
        {1, 2, -7, 200, {0, 0, 320, 240}},  // cut at the left and bottom of the layer
        {1, 1, 10, 30, {40, 34, 120, 44}},  // only inside the clip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.x << "," << c.y);
        const int font = CreateFontToHandle(nullptr, 24, 4, c.type, -1, c.edge, 0, -1, -1);
        ASSERT_GE(font, 0);
        FillLayer();
        ASSERT_EQ(SetDrawClipRect(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom), 0);
        for (int flag : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "flag " << flag);
            const std::vector<uint8_t> before = Layer();
            int want = 0;
            const std::vector<uint8_t> expected =
                Expected(before, c.x, c.y, flag, font, kText, c.clip, &want);
            EXPECT_EQ(DrawStringIntoMaskWithFont(c.x, c.y, flag, font, kText), want);
            EXPECT_EQ(want, GetStringWidthWithFont(kText, -1, font, 0));
            const std::vector<uint8_t> after = Layer();
            EXPECT_TRUE(after == expected);
            int changed = 0, outside = 0;
            for (size_t i = 0; i < after.size(); ++i) {
                if (after[i] == before[i]) continue;
                ++changed;
                const int px = int(i % 320), py = int(i / 320);
                outside += after[i] != (flag ? 255 : 0) || px < c.clip.left || py < c.clip.top ||
                           px >= c.clip.right || py >= c.clip.bottom;
            }
            EXPECT_GT(changed, 20);
            EXPECT_EQ(outside, 0);
        }
        DeleteFontHandle(font);
    }
}

TEST_F(StringIntoMaskTest, DefaultFontAndPrintfFormsWriteWhatTheHandleFormWrites) {
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_EQ(SetDefaultFontType(1), 0);
    FillLayer();
    const std::vector<uint8_t> before = Layer();
    // The default font is brought up to date by the call itself.
    const int width = DrawStringIntoMaskWithDefaultFont(5, 5, 1, "HP=7");
    const int font = QueryDefaultFontHandle();
    int want = 0;
    EXPECT_TRUE(Layer() == Expected(before, 5, 5, 1, font, "HP=7", Rect{0, 0, 320, 240}, &want));
    EXPECT_EQ(width, want);

    FillLayer();
    EXPECT_EQ(DrawFormatStringIntoMaskWithDefaultFont(5, 5, 1, "%s=%d", "HP", 7), want);
    EXPECT_TRUE(Layer() == Expected(before, 5, 5, 1, font, "HP=7", Rect{0, 0, 320, 240}, &want));
    FillLayer();
    EXPECT_EQ(DrawFormatStringIntoMaskWithFont(5, 5, 0, font, "HP=%d", 7), want);
    EXPECT_TRUE(Layer() == Expected(before, 5, 5, 0, font, "HP=7", Rect{0, 0, 320, 240}, &want));
}

TEST_F(StringIntoMaskTest, AntialiasedFontsWriteNothingAndNoLayerGivesMinusOne) {
    const int plain = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    EXPECT_EQ(DrawStringIntoMaskWithFont(0, 0, 1, plain, "abc"), -1);
    EXPECT_EQ(DrawFormatStringIntoMaskWithFont(0, 0, 1, plain, "%d", 1), -1);
    EXPECT_EQ(DrawStringIntoMaskWithDefaultFont(0, 0, 1, "abc"), -1);
    EXPECT_EQ(DrawFormatStringIntoMaskWithDefaultFont(0, 0, 0, "%d", 1), -1);

    ASSERT_EQ(CreateMaskLayer(), 0);
    FillLayer();
    const std::vector<uint8_t> before = Layer();
    for (int type : {2, 3}) {
        const int font = CreateFontToHandle(nullptr, 16, 4, type, -1, -1, 0, -1, -1);
        EXPECT_EQ(DrawStringIntoMaskWithFont(3, 3, 1, font, kText),
                  GetStringWidthWithFont(kText, -1, font, 0));
    }
    EXPECT_TRUE(Layer() == before);
    EXPECT_EQ(DrawStringIntoMaskWithFont(3, 3, 1, plain + 0x10000, "abc"), -1);
    EXPECT_EQ(DrawStringIntoMaskWithFont(3, 3, 1, plain, ""), 0);
    EXPECT_TRUE(Layer() == before);
    // Gone again with the layer.
    ASSERT_EQ(DeleteMaskLayer(), 0);
    EXPECT_EQ(DrawStringIntoMaskWithFont(3, 3, 1, plain, "abc"), -1);
}

}  // namespace

}  // namespace string_into_mask_test
