// Platform layer, fonts: fonts made from a face name, a cell height, a weight, italic and a
// character set, their text metrics, and single glyphs as bitmaps in the two layouts the
// engine reads (1 bit per pixel, or grey levels 0-16; rows padded to 4 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::font {

// Character sets a font is asked for; codes handed to the glyph call are read in this set.
constexpr int kCharsetDefault = 1;  // read as Shift-JIS
constexpr int kCharsetShiftJis = 128;
constexpr int kCharsetHangeul = 129;  // read as the Korean double-byte code (code page 949)

struct Font;

struct FontRequest {
    const char* face;  // Shift-JIS name; null asks for the system's default face
    int height;        // cell height in pixels (ascent + descent); negative: the character height
    int weight;        // 100 .. 900; 600 and above is drawn bold when the face has no bold
    bool italic;       // slanted when the face has no italic
    int charset;
};

// A font, or null when no face at all can be opened. A face that is not installed is
// substituted by the closest one (the layer maps the usual Japanese face names to
// installed Japanese faces first).
Font* CreateFont(const FontRequest& request);
void DeleteFont(Font* font);

struct TextMetrics {
    int height;        // the cell height: the one asked for, or that of the character height
    int ascent;        // from the cell top to the baseline
    int descent;       // height - ascent
    int maxCharWidth;  // the widest advance of the face at this size
};
void GetTextMetrics(const Font* font, TextMetrics* metrics);

enum class GlyphFormat { kBitmap1, kGray16 };

struct GlyphMetrics {
    int blackBoxX, blackBoxY;  // bitmap size; 0 x 0 for a glyph without ink
    int originX, originY;      // from the pen to the bitmap's left column, and from the
                               // baseline up to its top row
    int cellIncX;              // pen advance
};

// The glyph of a character code (the first byte << 8 | the second for a two-byte
// character, else the byte) in the font's character set. With a null buffer: the bitmap's
// size in bytes (0 for a glyph without ink). With a buffer of at least that size: the
// bitmap is written and its size returned. -1 when the buffer is too small. A code that is
// no character, or one the face lacks, gives the missing-glyph box.
int GetGlyph(Font* font, uint32_t code, GlyphFormat format, GlyphMetrics* metrics, uint8_t* buffer,
             int bufferSize);

// Bytes of one bitmap row: 1-bit rows hold width bits, grey rows width bytes; both padded
// to a multiple of 4.
inline int GlyphRowBytes(GlyphFormat format, int width) {
    return format == GlyphFormat::kBitmap1 ? (width + 31) / 32 * 4 : (width + 3) / 4 * 4;
}

// Where a font's glyphs come from, for tests that render the same glyph themselves.
struct FontSource {
    std::string file;
    int faceIndex;
    long charSize26_6;  // the size set on the face, in 1/64 pixel
    bool emboldened;
    bool slanted;
    std::string family;  // Shift-JIS
    bool substituted;    // the face asked for is not installed: family stands in for it
};
FontSource GetFontSource(const Font* font);

// An installed font family as a font list shows it: its name in Shift-JIS (the Japanese
// name where the family has one), whether it is an outline font (TrueType or CFF) and
// whether its languages include Japanese.
struct FontFamily {
    std::string name;
    bool outline;
    bool japanese;
};
// Every installed family once, in the system's order; a family whose name has no Shift-JIS
// form is left out.
std::vector<FontFamily> ListFontFamilies();

// Tests: the next count font creations fail.
void FailNextFontCreations(int count);

}  // namespace plat::font
