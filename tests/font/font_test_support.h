// Helpers of the font tests: a started 32-bit windowed screen whose fonts are deleted after
// each test, and glyphs rendered by FreeType itself from the face and size a font uses, laid
// into glyph boxes with the cache's level and edge rules, for pictures to compare against.
#pragma once

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/library_lock.h"
#include "font/font_record.h"
#include "library_life_test_support.h"
#include "screen/small_screen_fixture.h"
#include "platform/system/text_encoding.h"
#include "screen/screen.h"

namespace fonttest {

class StartedFontTest : public SmallWindowedScreenTest {
  protected:
    void SetUp() override {
        SmallWindowedScreenTest::SetUp();
        ASSERT_EQ(InitializeLibrary(), 0);
    }
    void TearDown() override {
        EnterLibraryLock();
        DeleteAllFontHandles_NoLock();
        FontSettings() = FontSystemSettings{};
        LeaveLibraryLock();
        SmallWindowedScreenTest::TearDown();
    }
    static FontRecord* Record(int handle) {
        EnterLibraryLock();
        FontRecord* f = GetFontRecord_NoLock(handle);
        LeaveLibraryLock();
        return f;
    }
};

// The Unicode characters of a Shift-JIS text.
inline std::vector<uint32_t> CodePoints(const char* sjis) {
    std::string utf8;
    EXPECT_TRUE(plat::ShiftJisToUtf8(sjis, utf8));
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k) cp = cp << 6 | (uint8_t(utf8[i + size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

// One glyph as FreeType renders it at the font's size: levels 0-16 (or 0/1 for a plain
// bitmap), its box offsets from the pen and the line top, and its advance.
struct RefGlyph {
    int w = 0, h = 0, left = 0, top = 0, advance = 0;
    std::vector<int> level;  // w x h
    int at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : level[size_t(y * w + x)]; }
};

class FreeTypeReference {
  public:
    explicit FreeTypeReference(const plat::font::FontSource& source) {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, source.file.c_str(), source.faceIndex, &face_), 0);
        EXPECT_EQ(FT_Set_Char_Size(face_, 0, source.charSize26_6, 72, 72), 0);
    }
    ~FreeTypeReference() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    RefGlyph Render(uint32_t unicode, bool antialiased, int ascent) const {
        RefGlyph g;
        FT_UInt index = FT_Get_Char_Index(face_, unicode);
        EXPECT_NE(index, 0u);
        EXPECT_EQ(FT_Load_Glyph(face_, index, FT_LOAD_NO_BITMAP | (antialiased ? 0 : FT_LOAD_TARGET_MONO)),
                  0);
        EXPECT_EQ(FT_Render_Glyph(face_->glyph, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO),
                  0);
        const FT_Bitmap& b = face_->glyph->bitmap;
        g.w = int(b.width);
        g.h = int(b.rows);
        g.left = face_->glyph->bitmap_left;
        g.top = ascent - face_->glyph->bitmap_top;
        g.advance = int((face_->glyph->advance.x + 32) >> 6);
        g.level.resize(size_t(g.w * g.h));
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                const uint8_t* row = b.buffer + ptrdiff_t(y) * b.pitch;
                g.level[size_t(y * g.w + x)] =
                    antialiased ? (row[x] * 16 + 127) / 255 : (row[x / 8] >> (7 - x % 8)) & 1;
            }
        return g;
    }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// Whether offset (i, j) belongs to the edge shape of size e.
inline bool InEdgeShape(int e, int i, int j) {
    if (e <= 0) return false;
    if (e == 1) return std::abs(i) + std::abs(j) == 1;
    static const char* masks[] = {nullptr, nullptr,
                                  "01110"
                                  "11111"
                                  "11111"
                                  "11111"
                                  "01110",
                                  "0001000"
                                  "0111110"
                                  "0111110"
                                  "1111111"
                                  "0111110"
                                  "0111110"
                                  "0001000",
                                  "001111100"
                                  "011111110"
                                  "111111111"
                                  "111111111"
                                  "111111111"
                                  "111111111"
                                  "111111111"
                                  "011111110"
                                  "001111100"};
    if (e > 4) return true;
    return masks[e][(j + e) * (2 * e + 1) + (i + e)] == '1';
}

// A glyph's cache values as the cache rules make them, over the glyph box (black box plus e
// on every side): type 0 ink bits, type 1 1 glyph / 2 edge, type 2 level - 1, type 3 glyph
// level - 1 low and the largest covering level - 1 high.
inline std::vector<int> CacheValues(const RefGlyph& g, int type, int e) {
    const int bw = g.w + 2 * e, bh = g.h + 2 * e;
    std::vector<int> v(size_t(bw * bh), 0);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const int own = g.at(x - e, y - e);
            int edge = 0;
            for (int j = -e; j <= e; ++j)
                for (int i = -e; i <= e; ++i)
                    if (InEdgeShape(e, i, j)) edge = std::max(edge, g.at(x - e - i, y - e - j));
            int& out = v[size_t(y * bw + x)];
            switch (type) {
                case 0:
                    out = own;
                    break;
                case 1:
                    out = own ? 1 : edge ? 2 : 0;
                    break;
                case 2:
                    out = own ? own - 1 : 0;
                    break;
                default:
                    out = (own ? own - 1 : 0) | (edge ? edge - 1 : 0) << 4;
                    break;
            }
        }
    return v;
}

// A 32-bit pixel of a cache value by the copy rules; 0 for an empty value.
inline uint32_t Pixel32(int type, int v, uint32_t mainValue, uint32_t edgeValue) {
    if (!v) return 0;
    switch (type) {
        case 0:
            return mainValue;
        case 1:
            return v == 1 ? mainValue : edgeValue;
        case 2:
            // Levels 0-15 spread over alpha 0-255: a whole pixel is wholly the colour.
            return uint32_t(v * 17) << 24 | mainValue;
        default: {
            const int l = v & 15, e = v >> 4;
            if (l == 0) return uint32_t(e * 17) << 24 | edgeValue;
            if (l == 15) return 0xFF000000u | mainValue;
            // The glyph over its edge covers l + (1 - l) e; the colours mix by the glyph's share.
            const int a = int(std::lround(255.0 * (15 * l + (15 - l) * e) / 225.0)), t = 17 * l * 256 / a;
            uint32_t out = uint32_t(a) << 24;
            for (int s = 0; s < 24; s += 8) {
                const int m = int(mainValue >> s) & 255, g = int(edgeValue >> s) & 255;
                out |= uint32_t(g + int(std::floor((m - g) * t / 256.0))) << s;
            }
            return out;
        }
    }
}

// The test's own picture of a string: FreeType's glyphs, laid out with their advances, turned
// into cache values and then into pixels.
inline std::vector<uint32_t> ReferencePicture(const FontRecord* f, const char* text, int x, int y, int w,
                                              int h, int vertical, uint32_t mainValue, uint32_t edgeValue) {
    plat::font::TextMetrics tm;
    plat::font::GetTextMetrics(f->platformFont, &tm);
    FreeTypeReference ref(plat::font::GetFontSource(f->platformFont));
    const int e = (f->type & 1) ? f->edgeSize : 0;
    std::vector<uint32_t> picture(size_t(w * h), 0);
    int pen = 0;
    for (uint32_t unicode : CodePoints(text)) {
        const RefGlyph g = ref.Render(unicode, f->type & 2, tm.ascent);
        const bool space = unicode == 0x20 || unicode == 0x3000;
        if (!space) {
            const std::vector<int> values = CacheValues(g, f->type, e);
            const int bw = g.w + 2 * e, bh = g.h + 2 * e;
            for (int r = 0; r < bh; ++r)
                for (int c = 0; c < bw; ++c) {
                    const uint32_t p = Pixel32(f->type, values[size_t(r * bw + c)], mainValue, edgeValue);
                    if (!p) continue;
                    const int px = vertical ? x + f->lineHeight - g.top - 1 - r : x + pen + g.left + c;
                    const int py = vertical ? y + pen + g.left + c : y + g.top + r;
                    if (px >= 0 && py >= 0 && px < w && py < h) picture[size_t(py * w + px)] = p;
                }
        }
        pen += g.advance + 2 * e;
    }
    return picture;
}

}  // namespace fonttest
