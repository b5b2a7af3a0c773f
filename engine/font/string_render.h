// The string engine: every string measured or drawn with a font goes through RenderFontString,
// and the string-drawing bodies run the drawing frame around it. Callers hold the library lock.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>

#include "QvLib.h"
#include "font/font_record.h"
#include "graphics/mem_img.h"

constexpr int kRenderDraw = 1;  // any other mode only measures

// How far from the origin a string's glyphs are drawn: past it none reaches a surface, and a
// position plus a glyph's extent stays an int.
constexpr int kStringReach = 1 << 28;
inline bool WithinStringReach(double position) {
    return position >= -kStringReach && position <= kStringReach;
}
// The largest scale a scaled string is measured or drawn at (NaN and infinities are refused).
constexpr double kMaxStringScale = 4096.0;
inline bool UsableStringScale(double scale) {
    return scale >= -kMaxStringScale && scale <= kMaxStringScale;
}

// Walks the string (the first length bytes; -1 or a length not below the string's means all;
// any other negative length is refused), glyphs beyond kStringReach left undrawn,
// caches its missing glyphs and adds up the pen advance; in draw mode also draws each glyph:
// copied into dest within clip from a memory cache, or from a texture cache drawn on the draw
// target as a part of the cache graph (dest is not read). size (may be null) receives the pen and the line
// height, swapped for vertical writing. The pen truncated toward zero; -1 when drawing is suspended, the
// display is not started or the handle is bad; 0 for a null or empty text.
// Drawing within a clip skips the glyphs that cannot show in it and ends the walk once the pen
// has passed its far edge (the pen then stands where the walk ended): a long string costs what
// shows of it.
int RenderFontString(int mode, int x, int y, uint8_t scaleFlag, double xScale, double yScale,
                     const char* text, uint32_t colour, MEMIMG* dest, const Rect* clip, int transparent,
                     int font, uint32_t edgeColour, int length, int vertical, int* size);

// The pen and line height of a whole string (unscaled) into size, as RenderFontString's measure
// gives them, except that the walk ends once the pen passes limit: enough for a caller that
// draws nothing further along. false when it cannot be measured.
bool MeasureStringUpTo(int font, const char* text, int vertical, double limit, int size[2]);

// A screen colour tinted by the draw colour, as the pixel value glyphs are written with: the
// bits that black has (an opaque alpha) cleared.
uint32_t TintedColourValue(uint32_t colour);

// A string's characters in order with their glyphs (the first length bytes, or up to the
// terminating zero), decoded and cached a stretch at a time (the stretches growing from
// firstStretch to 256 characters), so that a walk that ends early has done no glyph work far
// past its end, and a long string is never even measured for its length. A glyph that cannot
// be cached stops the program, as in the string engine. Callers hold the library lock; the
// glyph given is good until the next glyph is cached.
class GlyphWalk {
  public:
    static constexpr int kStretchMax = 256;
    GlyphWalk(int font, FontRecord* f, const char* text, int length = INT_MAX,
              int firstStretch = kStretchMax);
    GlyphWalk(const GlyphWalk&) = delete;
    GlyphWalk& operator=(const GlyphWalk&) = delete;
    // The next character's glyph; false at the end.
    bool Next(const FontCacheChar** glyph);
    // The character Next gave last, and the byte offset just past it (a lead byte that takes
    // the terminating zero ends on the zero).
    const GlyphCodeEntry& Entry() const { return *entry_; }
    int Position() const { return position_; }

  private:
    int font_;
    FontRecord* f_;
    const char* text_;
    int length_;
    int stretch_;
    int at_ = 0, index_ = 0, count_ = 0, position_ = 0;
    const GlyphCodeEntry* entry_ = nullptr;
    GlyphCodeEntry characters_[kStretchMax];
};
// The first stretch of a drawing walk: short, since a string may end at the clip's edge soon.
constexpr int kFirstDrawStretch = 16;

// The pen of a string along a line (unscaled, as measuring adds it up), for drawing a long string
// in pieces far apart, as the lines of wrapped text are: each piece starts at the first
// character that can show right of a pen position, and the string's width is known only as far
// as a caller asks about it. Callers hold the library lock.
class StringPenCursor {
  public:
    // A bad handle gives a string of width 0.
    StringPenCursor(int font, const char* text);
    StringPenCursor(const StringPenCursor&) = delete;
    StringPenCursor& operator=(const StringPenCursor&) = delete;
    // Moves the start (never back) over the characters that all lie left of pen `from`, the
    // reach of their glyphs included.
    void SkipBefore(double from);
    int StartByte() const { return startByte_; }
    double StartPen() const { return startPen_; }
    // Whether the string's width (as measuring gives it) passes `at`.
    bool WiderThan(double at);
    // The rows round a line's top that its glyphs may touch: -Reach() to LineHeight() + Reach().
    int LineHeight() const;
    double Reach() const;

  private:
    int font_;
    FontRecord* f_;
    const char* text_;
    std::optional<GlyphWalk> start_, ahead_;
    int startByte_ = 0;
    double startPen_ = 0, startMax_ = 0;  // the start's pen, and the greatest pen of those passed
    double aheadPen_ = 0;
    bool aheadDone_ = false;
    double width_ = -1;  // measured whole, when the pen may move back
};
