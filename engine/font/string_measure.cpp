// String widths: the string engine in measuring mode, with a font handle or the default font.
#include "font/string_measure.h"

#include "font/font_defaults.h"
#include "font/font_record.h"
#include "font/string_render.h"

namespace {
// RenderFontString draws only in mode 1, so with 0 the null destination and clip and the zero
// position and colours passed below don't affect the width.
constexpr int kMeasure = 0;
}  // namespace

int MeasureStringWidthWithFont(const char* text, int length, int font, int vertical) {
    return RenderFontString(kMeasure, 0, 0, 0, 1.0, 1.0, text, 0, nullptr, nullptr, 0, font, 0, length,
                            vertical, nullptr);
}

// The flag 1 makes the engine keep xScale: two advances of 10 without spacing at 1.5 give 30. A
// vertical pen advances by yScale, fixed here at 1.0. A factor beyond 4096 either way, or NaN,
// gives -1.
int MeasureScaledStringWidthWithFont(double xScale, const char* text, int length, int font, int vertical) {
    return RenderFontString(kMeasure, 0, 0, 1, xScale, 1.0, text, 0, nullptr, nullptr, 0, font, 0, length,
                            vertical, nullptr);
}

int MeasureDefaultFontStringWidth(const char* text, int length, int vertical) {
    return MeasureStringWidthWithFont(text, length, RefreshedDefaultFontHandle(), vertical);
}

int MeasureDefaultFontScaledStringWidth(double xScale, const char* text, int length, int vertical) {
    return MeasureScaledStringWidthWithFont(xScale, text, length, RefreshedDefaultFontHandle(), vertical);
}

// Reads the record directly, so the engine's test for suspended drawing does not apply here.
int GetDefaultFontCellSize_NoLock() {
    const FontRecord* f = GetFontRecord_NoLock(RefreshedDefaultFontHandle());
    return f ? f->cellSize : -1;
}
