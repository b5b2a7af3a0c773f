// The platform's fonts: faces found for the usual Japanese names and for none, cell-height
// metrics, glyphs identical to FreeType's own rendering in both layouts, the missing-glyph box
// for codes that are no character, and the test hook that makes creation fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "font_test_support.h"
#include "platform/font/font.h"

namespace {

namespace pf = plat::font;

// Checks font creation, metrics and glyph bitmaps, using FreeType's rendering of the same font
// source as the reference. Make creates each font and hands it to a unique_ptr with this deleter,
// so a test that stops early at a failed ASSERT still releases it. Glyphs are asked for by
// character code in the font's charset, with a two-byte character's lead byte in the high half. A
// call with a null buffer gives the size and metrics, and a second call with a buffer of that size
// fetches the pixels.
struct FontDeleter {
    void operator()(pf::Font* f) const { pf::DeleteFont(f); }
};
using FontPtr = std::unique_ptr<pf::Font, FontDeleter>;

// The result is empty when creation fails, and the deleter is not run on an empty pointer. The
// defaults give an upright face of weight 400 read as Shift_JIS.
FontPtr Make(const char* face, int height, int weight = 400, bool italic = false,
             int charset = pf::kCharsetShiftJis) {
    return FontPtr(pf::CreateFont(pf::FontRequest{face, height, weight, italic, charset}));
}

TEST(PlatformFontTest, JapaneseFaceNamesAndNoNameFindAJapaneseFaceSizedToTheCell) {
    // The cast is needed because a braced list must have one element type, and a bare nullptr
    // would not match the strings.
    for (const char* face : {"ＭＳ ゴシック", static_cast<const char*>(nullptr), "ＭＳ 明朝", "NoSuchFace"}) {
        SCOPED_TRACE(face ? face : "(none)");
        for (int height : {1, 2, 16, 23, 48}) {
            FontPtr font = Make(face, height);
            ASSERT_TRUE(font);
            pf::TextMetrics m;
            pf::GetTextMetrics(font.get(), &m);
            EXPECT_EQ(m.height, height);
            // Ascent and descent fill the requested height exactly, so it is the height of the
            // whole cell.
            EXPECT_EQ(m.ascent + m.descent, height);
            EXPECT_GT(m.maxCharWidth, 0);
        }
    }
    // The default face and "ＭＳ ゴシック" stand on the Japanese Gothic face of Debian's package.
    auto file = [](const char* face) {
        // Resolving links lets two paths to one file compare equal. The temporary font lives until
        // the end of the full expression, so its source is read before it is deleted.
        return std::filesystem::canonical(pf::GetFontSource(Make(face, 16).get()).file).string();
    };
    EXPECT_NE(file("ＭＳ ゴシック").find("ipag"), std::string::npos);
    EXPECT_EQ(file(nullptr), file("ＭＳ ゴシック"));
}

TEST(PlatformFontTest, GlyphsAreFreeTypesOwnBitmapsInTheEngineLayouts) {
    FontPtr font = Make(nullptr, 24);
    pf::TextMetrics m;
    pf::GetTextMetrics(font.get(), &m);
    fonttest::FreeTypeReference ref(pf::GetFontSource(font.get()));
    // The loop walks this text by bytes while k counts characters, which keeps each code in step
    // with its entry in unicode.
    const char* text = "漢字かなカナAg";
    const std::vector<uint32_t> unicode = fonttest::CodePoints(text);
    size_t k = 0;
    for (const char* p = text; *p; ++k) {
        const bool two = plat::IsShiftJisLeadByte(uint8_t(*p));
        // For the first character, bytes 0x8A and 0xBF give 0x8ABF; a single-byte letter such as A
        // stays 0x41.
        const uint32_t code = two ? uint32_t(uint8_t(p[0])) << 8 | uint8_t(p[1]) : uint8_t(p[0]);
        p += two ? 2 : 1;
        for (auto format : {pf::GlyphFormat::kBitmap1, pf::GlyphFormat::kGray16}) {
            const bool gray = format == pf::GlyphFormat::kGray16;
            const fonttest::RefGlyph want = ref.Render(unicode[k], gray, m.ascent);
            pf::GlyphMetrics gm;
            const int size = pf::GetGlyph(font.get(), code, format, &gm, nullptr, 0);
            const int pitch = pf::GlyphRowBytes(format, gm.blackBoxX);
            ASSERT_EQ(size, pitch * gm.blackBoxY);
            EXPECT_EQ(pitch % 4, 0);
            std::vector<uint8_t> bits(static_cast<size_t>(size));
            // A buffer one byte too small must be refused with -1.
            EXPECT_EQ(pf::GetGlyph(font.get(), code, format, &gm, bits.data(), size - 1), -1);
            ASSERT_EQ(pf::GetGlyph(font.get(), code, format, &gm, bits.data(), size), size);
            ASSERT_EQ(gm.blackBoxX, want.w);
            ASSERT_EQ(gm.blackBoxY, want.h);
            EXPECT_EQ(gm.originX, want.left);
            // originY is measured up from the baseline and the reference's top down from the
            // cell's top: with ascent 20 and originY 18, the glyph starts 2 rows down.
            EXPECT_EQ(m.ascent - gm.originY, want.top);
            EXPECT_EQ(gm.cellIncX, want.advance);
            for (int y = 0; y < want.h; ++y)
                for (int x = 0; x < want.w; ++x) {
                    const uint8_t* row = bits.data() + y * pitch;
                    // Gray rows hold one byte a pixel. One-bit rows put the leftmost pixel in the
                    // highest bit: x = 10 is byte 1, shifted right by 7 - 2 = 5.
                    const int got = gray ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
                    ASSERT_EQ(got, want.at(x, y)) << "code " << code << " at " << x << "," << y;
                }
        }
    }
}

TEST(PlatformFontTest, CodesThatAreNoCharacterGiveTheMissingGlyphBox) {
    FontPtr font = Make(nullptr, 16);
    // A lone lead byte, a byte no character starts with, a lead with a bad second byte.
    for (uint32_t code : {0x81u, 0xFFu, 0x8120u, 0xEFFFu}) {
        pf::GlyphMetrics gm{};
        const int size = pf::GetGlyph(font.get(), code, pf::GlyphFormat::kGray16, &gm, nullptr, 0);
        EXPECT_GT(size, 0) << code;
        EXPECT_GE(gm.blackBoxX, 3);
        EXPECT_GE(gm.blackBoxY, 3);
        // The advance exceeds the box's width, so boxes in a row don't touch.
        EXPECT_GT(gm.cellIncX, gm.blackBoxX);
        std::vector<uint8_t> bits(static_cast<size_t>(size));
        pf::GetGlyph(font.get(), code, pf::GlyphFormat::kGray16, &gm, bits.data(), size);
        EXPECT_EQ(bits[0], 16);  // the box's corner is inked
    }
}

TEST(PlatformFontTest, BoldAndItalicAreSynthesisedWhereTheFaceHasNone) {
    FontPtr plain = Make(nullptr, 20), bold = Make(nullptr, 20, 700), italic = Make(nullptr, 20, 400, true);
    EXPECT_FALSE(pf::GetFontSource(plain.get()).emboldened);
    EXPECT_TRUE(pf::GetFontSource(bold.get()).emboldened);
    EXPECT_TRUE(pf::GetFontSource(italic.get()).slanted);
    pf::GlyphMetrics a{}, b{};
    // Only the metrics are wanted, so no buffer is passed.
    pf::GetGlyph(plain.get(), 0x8ABF, pf::GlyphFormat::kGray16, &a, nullptr, 0);
    pf::GetGlyph(bold.get(), 0x8ABF, pf::GlyphFormat::kGray16, &b, nullptr, 0);
    EXPECT_GT(b.blackBoxX, a.blackBoxX);
    // Emboldening widens the advance by exactly one pixel, so bold text runs longer than plain
    // text.
    EXPECT_EQ(b.cellIncX, a.cellIncX + 1);
}

TEST(PlatformFontTest, KoreanTextIsReadInItsOwnCode) {
    FontPtr font = Make(nullptr, 16, 400, false, pf::kCharsetHangeul);
    pf::GlyphMetrics gm{};
    // 0xB0A1 is the first Hangul syllable of code page 949.
    EXPECT_GT(pf::GetGlyph(font.get(), 0xB0A1, pf::GlyphFormat::kBitmap1, &gm, nullptr, 0), 0);
    // More than half of the 16-pixel height, so the syllable is not given a half-width cell.
    EXPECT_GT(gm.cellIncX, 8);
}

TEST(PlatformFontTest, TheTestHookFailsTheNextCreations) {
    // The count is used up by the two failing calls, so the third creation succeeds and no failure
    // is left over for later tests.
    pf::FailNextFontCreations(2);
    EXPECT_FALSE(Make(nullptr, 16));
    EXPECT_FALSE(Make(nullptr, 16));
    EXPECT_TRUE(Make(nullptr, 16));
}

}  // namespace
