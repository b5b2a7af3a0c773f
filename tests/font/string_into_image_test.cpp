// Strings written into GraphImages: every font type at 32 bits and in 5-6-5 changes exactly
// the glyph and edge pixels of a picture the test makes from FreeType's glyphs (antialiased
// ones blended over a patterned background), clips are kept within the image, and what an
// image of 8 bits cannot take is left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "font/string_into_image.h"
#include "font_test_support.h"
#include "image/color_format.h"

namespace string_into_image_test {

namespace {

// Draws strings into images whose pixels are known beforehand and compares every pixel with a
// picture worked out separately. Make builds the patterned image, Pixels copies it out, Expect
// paints the wanted glyphs into such a copy, and a second Pixels after the draw call is held
// against it. Blended supplies the antialiased pixels for Expect. The snapshot has to be taken
// before drawing, since Expect blends over the old values in it. The images belong to the fixture
// and are freed when each test ends.
class StringIntoImageTest : public fonttest::StartedFontTest {
  protected:
    void TearDown() override {
        for (GraphImage& image : images_) FreeGraphImage(&image);
        StartedFontTest::TearDown();
    }
    // An image of the format with a background that differs from pixel to pixel.
    GraphImage& Make(int bits, int width, int height) {
        images_.emplace_back();
        GraphImage& image = images_.back();
        // The pixels of a 32-bit image, read in another format with a gap after each row.
        EXPECT_EQ(CreateGraphImageXRGB8(width, height, &image), 0);
        // Only the format and pitch are rewritten; the memory stays the one made for 32 bits. The
        // shorter rows fit in it: 160 pixels at 16 bits need 160 * 16 / 8 + 4 = 324 bytes a row,
        // where 32 bits take 640. The 4 extra bytes make code that confuses pitch with width go
        // wrong.
        if (bits != 32) {
            EXPECT_EQ(MakeColorFormatFromMasks_NoLock(&image.format, bits, bits == 16 ? 0xF800 : 0,
                                                      bits == 16 ? 0x7E0 : 0, bits == 16 ? 0x1F : 0, 0),
                      0);
            if (bits == 8) MakeColorFormatPal8_NoLock(&image.format);
            image.pitch = uint32_t(width * bits / 8 + 4);
        }
        // The products wrap at 256, so each channel stays in range: the pixel at (40, 3) gets red
        // 280 & 255 = 24, green 15 and blue 43.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Put(image, x, y,
                    ComposeColorValue_NoLock(&image.format, x * 7 & 255, y * 5 & 255, (x + y) & 255, 0));
        return image;
    }
    // Puts the value together byte by byte, lowest first, so one routine serves 1, 2 and 4 bytes a
    // pixel and needs no alignment.
    static uint32_t Get(const GraphImage& image, int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch +
                           x * image.format.bytesPerPixel;
        uint32_t v = 0;
        for (int i = 0; i < image.format.bytesPerPixel; ++i) v |= uint32_t(p[i]) << (8 * i);
        return v;
    }
    // The inverse of Get. It writes bytesPerPixel bytes and drops the higher bytes of v, so
    // neighbouring pixels stay as they are.
    static void Put(GraphImage& image, int x, int y, uint32_t v) {
        uint8_t* p =
            static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * image.format.bytesPerPixel;
        for (int i = 0; i < image.format.bytesPerPixel; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    // Rows follow each other without the pitch's gap, so pixel (x, y) is at y * width + x, the
    // index Expect uses.
    static std::vector<uint32_t> Pixels(const GraphImage& image) {
        std::vector<uint32_t> out;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) out.push_back(Get(image, x, y));
        return out;
    }

  private:
    std::deque<GraphImage> images_;  // references stay valid as images are added
};

// The blend of a glyph pixel with coverages m and e (0-255) over the old pixel.
uint32_t Blended(const ColorFormat& f, uint32_t old, int m, int e, bool edged, uint32_t colour,
                 uint32_t edgeColour) {
    int main[3], edge[3], was[3], glyph[3], now[3];
    SplitColorValue_NoLock(&f, colour, &main[0], &main[1], &main[2], nullptr);
    SplitColorValue_NoLock(&f, edgeColour, &edge[0], &edge[1], &edge[2], nullptr);
    SplitColorValue_NoLock(&f, old, &was[0], &was[1], &was[2], nullptr);
    // The mask clears the top byte at 32 bits and takes nothing from a 16-bit value.
    const auto value = [&](const int* c) {
        return ComposeColorValue_NoLock(&f, c[0], c[1], c[2], 0) & 0xFFFFFF;
    };
    // Full coverage must give the exact colour. The general formula divides by 256 and would fall
    // short: a channel of 250 over 0 at 255 gives 250 * 255 / 256 = 249. The next line does the
    // same for a pure edge pixel.
    if (m == 255) return value(main);
    if (edged && m == 0 && e == 255) return value(edge);
    int a = m;
    for (int k = 0; k < 3; ++k) glyph[k] = main[k];
    if (edged) {
        // The edge counts only where the glyph leaves room. With m = 68 and e = 136, a = 68 + 136
        // * 188 / 256 = 167, and t = 256 * 68 / 167 = 104 is the glyph's share of the mixed
        // colour. The division needs a above 0, which holds because Expect skips cache values of
        // 0.
        a = m + e * (256 - m) / 256;
        const int t = 256 * m / a;
        // floor rounds down for negative differences too, where an integer division would round
        // toward zero: from 200 to 20 at t = 136 the step is -95.6, so -96 and not -95.
        for (int k = 0; k < 3; ++k) glyph[k] = edge[k] + int(std::floor((main[k] - edge[k]) * t / 256.0));
    }
    for (int k = 0; k < 3; ++k) now[k] = was[k] + int(std::floor((glyph[k] - was[k]) * a / 256.0));
    return value(now);
}

// The test's picture: the background with each glyph's cache values turned into pixels.
void Expect(std::vector<uint32_t>& picture, const GraphImage& image, const FontRecord* f, const char* text,
            int x, int y, const Rect& clip, uint32_t colour, uint32_t edgeColour) {
    // The reference renders from the same font source as the tested font and takes its ascent from
    // the platform's metrics, so both place glyphs from the same line.
    plat::font::TextMetrics tm;
    plat::font::GetTextMetrics(f->platformFont, &tm);
    fonttest::FreeTypeReference ref(plat::font::GetFontSource(f->platformFont));
    const int e = (f->type & 1) ? f->edgeSize : 0;
    const bool anti = f->type & 2;
    // The picture is left as the untouched background, which is then the wanted result.
    if (anti && image.format.bitDepth == 8) return;
    for (uint32_t u : fonttest::CodePoints(text)) {
        const fonttest::RefGlyph g = ref.Render(u, anti, tm.ascent);
        // The two spaces put down no pixels but still move the pen at the end of the loop.
        if (u != 0x20 && u != 0x3000) {
            const std::vector<int> values = fonttest::CacheValues(g, f->type, e);
            // The edge widens the glyph's box on all four sides: a 10 by 12 glyph with an edge of
            // 2 gives 14 by 16 values.
            const int bw = g.w + 2 * e, bh = g.h + 2 * e;
            for (int r = 0; r < bh; ++r)
                for (int c = 0; c < bw; ++c) {
                    const int v = values[size_t(r * bw + c)];
                    const int px = x + g.left + c, py = y + g.top + r;
                    // The right and bottom of the clip are exclusive. The test comes before the
                    // index is formed, so a clip inside the image also keeps the access inside the
                    // picture.
                    if (!v || px < clip.left || py < clip.top || px >= clip.right || py >= clip.bottom)
                        continue;
                    uint32_t& p = picture[size_t(py * image.width + px)];
                    switch (f->type) {
                        case 0:
                            p = colour;
                            break;
                        case 1:
                            // The edge colour's top byte is cleared at 32 bits.
                            p = v == 1                        ? colour
                                : image.format.bitDepth == 32 ? edgeColour & 0xFFFFFF
                                                              : edgeColour;
                            break;
                        case 2:
                            // Coverage is stored in 16 steps; times 17 it spans 0 to 255 exactly,
                            // as 15 * 17 = 255. p is both the old pixel and the result, so
                            // overlapping glyphs blend over one another.
                            p = Blended(image.format, p, v * 17, 0, false, colour, edgeColour);
                            break;
                        default:
                            // The low four bits hold the glyph's coverage and the high four the
                            // edge's: 0xF8 gives m = 8 * 17 = 136 and e = 255.
                            p = Blended(image.format, p, (v & 15) * 17, (v >> 4) * 17, true, colour,
                                        edgeColour);
                    }
                }
        }
        // The edge widens each step on both sides: an advance of 10 with an edge of 2 and a
        // spacing of 1 moves the pen by 15.
        x += g.advance + 2 * e + f->spacing;
    }
}

const char kText[] = "Aj 日本語g";

TEST_F(StringIntoImageTest, EveryTypeChangesExactlyTheGlyphAndEdgePixels) {
    for (int bits : {32, 16, 8})
        for (int type : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, type " << type);
            const int font = CreateFontToHandle(nullptr, 20, 4, type, -1, type & 1 ? 2 : -1, 0, -1, -1);
            // A spacing other than 0 makes a missing or doubled spacing show up as shifted glyphs.
            ASSERT_EQ(SetFontHandleSpacing(1, font), 0);
            GraphImage& image = Make(bits, 160, 40);
            // Palette indexes at 8 bits.
            const uint32_t colour =
                bits == 8 ? 200 : ComposeColorValue_NoLock(&image.format, 250, 230, 20, 0);
            const uint32_t edge = bits == 8 ? 30 : ComposeColorValue_NoLock(&image.format, 10, 40, 200, 0);
            const std::vector<uint32_t> before = Pixels(image);
            std::vector<uint32_t> want = before;
            Expect(want, image, Record(font), kText, 3, 4, Rect{0, 0, 160, 40}, colour, edge);
            int size[2] = {};
            const int width = DrawFontStringIntoGraphImage(3, 4, kText, int(colour), int(edge), &image,
                                                           nullptr, font, 0, size);
            EXPECT_EQ(width, size[0]);
            EXPECT_GT(width, 60);
            EXPECT_GT(size[1], 10);
            const std::vector<uint32_t> got = Pixels(image);
            // Counting changes against the old pixels as well keeps the test from passing when
            // neither the library nor Expect draws anything.
            int changed = 0, wrong = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                changed += got[i] != before[i];
                wrong += got[i] != want[i];
            }
            EXPECT_EQ(wrong, 0);
            if (bits == 8 && type >= 2)
                EXPECT_EQ(changed, 0);  // an 8-bit image takes no antialiased glyph
            else
                EXPECT_GT(changed, 80);
            DeleteFontHandle(font);
        }
}

TEST_F(StringIntoImageTest, ClipsStayWithinTheImageAndVerticalTextStacksUprightCharacters) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 1, -1, 1, 0, -1, -1);
    const char text[] = "WW日本";
    GraphImage& whole = Make(32, 64, 48);
    GraphImage& wide = Make(32, 64, 48);
    GraphImage& cut = Make(32, 64, 48);
    const Rect huge{-100, -100, 10000, 10000}, part{10, 8, 40, 20};
    // The text starts left of the image, so both calls must cut it there. A clip far larger than
    // the image has to act like no clip at all.
    EXPECT_EQ(
        DrawFontStringIntoGraphImage(-5, 30, text, 0xFFFFFF, 0x0000FF, &whole, nullptr, font, 0, nullptr),
        DrawFontStringIntoGraphImage(-5, 30, text, 0xFFFFFF, 0x0000FF, &wide, &huge, font, 0, nullptr));
    EXPECT_TRUE(Pixels(whole) == Pixels(wide));
    // Expect gets the same clip, so the comparison also proves that pixels outside columns 10 to
    // 39 and rows 8 to 19 keep their background.
    std::vector<uint32_t> want = Pixels(cut);
    Expect(want, cut, Record(font), text, 2, 2, part, 0xFFFFFF, 0x0000FF);
    DrawFontStringIntoGraphImage(2, 2, text, 0xFFFFFF, 0x0000FF, &cut, &part, font, 0, nullptr);
    EXPECT_TRUE(Pixels(cut) == want);

    // Vertical: each character upright at y advanced by the advances before it.
    GraphImage& column = Make(32, 40, 120);
    GraphImage& single = Make(32, 40, 120);
    int size[2] = {};
    const int height =
        DrawFontStringIntoGraphImage(4, 0, "日本", 0xFFFFFF, 0, &column, nullptr, font, 1, size);
    EXPECT_EQ(height, size[1]);
    EXPECT_EQ(height, 2 * GetStringWidthWithFont("日", -1, font, 0));
    // The value returned for a vertical string is the distance the pen moved down, so it serves as
    // the y of the second character.
    const int step =
        DrawFontStringIntoGraphImage(4, 0, "日", 0xFFFFFF, 0, &single, nullptr, font, 1, nullptr);
    DrawFontStringIntoGraphImage(4, step, "本", 0xFFFFFF, 0, &single, nullptr, font, 1, nullptr);
    EXPECT_TRUE(Pixels(column) == Pixels(single));
}

TEST_F(StringIntoImageTest, BadFontsAndEmptyTextsWriteNothing) {
    GraphImage& image = Make(32, 16, 16);
    const auto before = Pixels(image);
    const int font = CreateFontToHandle(nullptr, 12, -1, 0, -1, -1, 0, -1, -1);
    int size[2] = {7, 7};
    EXPECT_EQ(DrawFontStringIntoGraphImage(0, 0, "", 1, 1, &image, nullptr, font, 0, size), 0);
    EXPECT_EQ(DrawFontStringIntoGraphImage(0, 0, nullptr, 1, 1, &image, nullptr, font, 0, nullptr), 0);
    // Spaces write no pixel, yet the call still returns their full width.
    EXPECT_EQ(DrawFontStringIntoGraphImage(0, 0, "   ", 1, 1, &image, nullptr, font, 0, size),
              GetStringWidthWithFont("   ", -1, font, 0));
    EXPECT_EQ(DrawFontStringIntoGraphImage(0, 0, "a", 1, 1, &image, nullptr, font + 0x10000, 0, nullptr), -1);
    EXPECT_EQ(DrawFontStringIntoGraphImage(0, 0, "a", 1, 1, nullptr, nullptr, font, 0, nullptr), -1);
    // One comparison at the end covers all the calls above, refused ones included.
    EXPECT_TRUE(Pixels(image) == before);
    // Longer than any list of characters: every glyph is still written.
    std::string longText(600, 'i');
    GraphImage& strip = Make(32, 2000, 20);
    EXPECT_EQ(
        DrawFontStringIntoGraphImage(0, 0, longText.c_str(), 0xFFFFFF, 0, &strip, nullptr, font, 0, nullptr),
        GetStringWidthWithFont(longText.c_str(), -1, font, 0));
}

}  // namespace

}  // namespace string_into_image_test
