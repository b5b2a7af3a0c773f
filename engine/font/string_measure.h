// String widths: the pen advance of a string with a font, measured by the string engine
// without drawing (its glyphs are cached as drawing would). Callers hold the library lock.
#pragma once

// The width (the column's length when vertical); 0 for a null or empty text; -1 for a bad
// handle, before the display is started or while drawing is suspended. A memory-cached font
// measures unscaled whatever the factor.
int MeasureStringWidthWithFont(const char* text, int length, int font, int vertical);
int MeasureScaledStringWidthWithFont(double xScale, const char* text, int length, int font, int vertical);
// The same with the default font, brought up to date first.
int MeasureDefaultFontStringWidth(const char* text, int length, int vertical);
int MeasureDefaultFontScaledStringWidth(double xScale, const char* text, int length, int vertical);
// The default font's cell size; -1 when it fails the handle check.
int GetDefaultFontCellSize_NoLock();
