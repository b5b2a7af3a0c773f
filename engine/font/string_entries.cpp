// The string entries: drawing strings, printf-formatted strings, integers, numbers and
// label=value texts with a font handle or the default font, measuring them, and writing them
// into images and the mask layer. Each takes the library lock around its body; the printf
// forms format on their own stack first.
#include "QvLib.h"
#include "base/entry.h"
#include "font/font_text.h"
#include "font/string_draw.h"
#include "font/string_forms.h"
#include "font/string_into_image.h"
#include "font/string_measure.h"

namespace {
// Passed as the vertical argument by the printf forms that have no direction parameter of their
// own. The vertical printf forms go through the separate vertical functions instead of passing a 1
// here.
constexpr int kHorizontal = 0;
// Passed as the edge colour by the printf draws, whose signatures have no edge parameter. It is
// the plain colour value 0 and not a separate switch, so the drawing code receives it like any
// other edge colour.
constexpr uint32_t kNoEdge = 0;
}  // namespace

// ---------------------------------------------------------------- strings

int DrawStringWithDefaultFont(int x, int y, const char* text, uint32_t colour, uint32_t edge) {
    // The default font's handle is looked up inside the lambda, so bringing that font up to date
    // and drawing with it happen under one hold of the lock. Fetching the handle out here would
    // let another thread change the default font in between.
    return LockedCall([&] { return DrawDefaultFontString(x, y, text, colour, edge); });
}
int DrawVerticalStringWithDefaultFont(int x, int y, const char* text, uint32_t colour, uint32_t edge) {
    // Ends in the same DrawStringWithFont as the horizontal entry, with the direction set to 1 on
    // the way.
    return LockedCall([&] { return DrawDefaultFontVerticalString(x, y, text, colour, edge); });
}
int DrawStringWithFontHandle(int x, int y, const char* text, uint32_t colour, int font, uint32_t edge,
                             int vertical) {
    // Calls the drawing function directly because the caller supplies both font and direction. A
    // bad handle comes back as -1, while an empty text gives 0, the same result as a drawn one.
    return LockedCall([&] { return DrawStringWithFont(x, y, text, colour, font, edge, vertical); });
}
int DrawVerticalStringWithFontHandle(int x, int y, const char* text, uint32_t colour, int font,
                                     uint32_t edge) {
    // Gives the same result as DrawStringWithFontHandle with vertical set to 1; it only saves the
    // caller that argument.
    return LockedCall([&] { return DrawVerticalStringWithFont(x, y, text, colour, font, edge); });
}
int DrawScaledStringWithDefaultFont(int x, int y, double xScale, double yScale, const char* text,
                                    uint32_t colour, uint32_t edge) {
    // The scales are doubles placed before the text, and the integer position converts to double
    // silently, so keep the order x, y, xScale, yScale when editing the call.
    return LockedCall([&] { return DrawDefaultFontScaledString(x, y, xScale, yScale, text, colour, edge); });
}
int DrawScaledVerticalStringWithDefaultFont(int x, int y, double xScale, double yScale, const char* text,
                                            uint32_t colour, uint32_t edge) {
    // The lambda captures by reference, here and throughout. That holds because the call finishes
    // before the parameters go out of scope; a lambda kept for later would refer to dead ones.
    return LockedCall(
        [&] { return DrawDefaultFontScaledVerticalString(x, y, xScale, yScale, text, colour, edge); });
}
int DrawScaledStringWithFontHandle(int x, int y, double xScale, double yScale, const char* text,
                                   uint32_t colour, int font, uint32_t edge, int vertical) {
    // Font, edge and vertical are all integer types that convert into each other without an error,
    // so two swapped arguments would still compile. Check the order against string_draw.h when
    // changing either signature.
    return LockedCall(
        [&] { return DrawScaledStringWithFont(x, y, xScale, yScale, text, colour, font, edge, vertical); });
}
int DrawScaledVerticalStringWithFontHandle(int x, int y, double xScale, double yScale, const char* text,
                                           uint32_t colour, int font, uint32_t edge) {
    return LockedCall(
        [&] { return DrawScaledVerticalStringWithFont(x, y, xScale, yScale, text, colour, font, edge); });
}

// ---------------------------------------------------------------- printf-formatted strings

int DrawFormatStringWithDefaultFont(int x, int y, uint32_t colour, const char* format, ...) {
    // The buffer belongs to this call, so threads formatting at the same time do not share it, and
    // the formatting needs no lock. Only the drawing below waits for it.
    char text[kFormatTextBytes];
    // Formatting is a macro because the variable arguments can only be opened in the variadic
    // function's own body. It must stay here and not move into the lambda, which is a function of
    // its own without them.
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall([&] { return DrawDefaultFontString(x, y, text, colour, kNoEdge); });
}
int DrawFormatVerticalStringWithDefaultFont(int x, int y, uint32_t colour, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall([&] { return DrawDefaultFontVerticalString(x, y, text, colour, kNoEdge); });
}
// The format has to remain the last named parameter, with the font before it. For example, format
// "%d/%d" with 4 and 9 makes the text "4/9", which is then drawn with edge 0 and direction 0.
int DrawFormatStringWithFontHandle(int x, int y, uint32_t colour, int font, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall([&] { return DrawStringWithFont(x, y, text, colour, font, kNoEdge, kHorizontal); });
}
// The arguments after the format must match its conversions, as with printf; nothing here checks
// their types.
int DrawFormatVerticalStringWithFontHandle(int x, int y, uint32_t colour, int font, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall([&] { return DrawVerticalStringWithFont(x, y, text, colour, font, kNoEdge); });
}
int DrawScaledFormatStringWithDefaultFont(int x, int y, double xScale, double yScale, uint32_t colour,
                                          const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    // The scales affect only the drawing, not the formatting: the text is already complete when
    // they are first used.
    return LockedCall(
        [&] { return DrawDefaultFontScaledString(x, y, xScale, yScale, text, colour, kNoEdge); });
}
int DrawScaledFormatVerticalStringWithDefaultFont(int x, int y, double xScale, double yScale, uint32_t colour,
                                                  const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall(
        [&] { return DrawDefaultFontScaledVerticalString(x, y, xScale, yScale, text, colour, kNoEdge); });
}
int DrawScaledFormatStringWithFontHandle(int x, int y, double xScale, double yScale, uint32_t colour,
                                         int font, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    // The direction must be given explicitly here, as this form goes straight to the general
    // scaled function; its vertical sibling leaves that to DrawScaledVerticalStringWithFont.
    return LockedCall([&] {
        return DrawScaledStringWithFont(x, y, xScale, yScale, text, colour, font, kNoEdge, kHorizontal);
    });
}
int DrawScaledFormatVerticalStringWithFontHandle(int x, int y, double xScale, double yScale, uint32_t colour,
                                                 int font, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall(
        [&] { return DrawScaledVerticalStringWithFont(x, y, xScale, yScale, text, colour, font, kNoEdge); });
}

// ---------------------------------------------------------------- numbers

int DrawIntegerWithDefaultFont(int x, int y, int value, int radix, uint32_t colour, uint32_t edge) {
    // Unlike the printf forms, the digits are made inside the form function, so this conversion
    // runs with the lock held. The fourth argument is a radix here but a digit count in the
    // floating-point entry.
    return LockedCall([&] { return DrawDefaultFontInteger(x, y, value, radix, colour, edge); });
}
int DrawFloatWithDefaultFont(int x, int y, double value, int digits, uint32_t colour, uint32_t edge) {
    return LockedCall([&] { return DrawDefaultFontFloat(x, y, value, digits, colour, edge); });
}
int DrawLabeledIntegerWithDefaultFont(int x, int y, const char* label, int value, int radix, uint32_t colour,
                                      uint32_t edge) {
    // The label comes before the value, and both end up in one text drawn by a single call, so
    // label and number share colour, edge and font.
    return LockedCall([&] { return DrawDefaultFontLabeledInteger(x, y, label, value, radix, colour, edge); });
}
int DrawLabeledFloatWithDefaultFont(int x, int y, const char* label, double value, int digits,
                                    uint32_t colour, uint32_t edge) {
    return LockedCall([&] { return DrawDefaultFontLabeledFloat(x, y, label, value, digits, colour, edge); });
}
int DrawIntegerWithFontHandle(int x, int y, int value, int radix, uint32_t colour, int font, uint32_t edge) {
    // The number forms take no direction parameter and draw horizontally. A vertical number has to
    // go through a vertical string or printf entry.
    return LockedCall([&] { return DrawIntegerWithFont(x, y, value, radix, colour, font, edge); });
}
int DrawFloatWithFontHandle(int x, int y, double value, int digits, uint32_t colour, int font,
                            uint32_t edge) {
    return LockedCall([&] { return DrawFloatWithFont(x, y, value, digits, colour, font, edge); });
}
int DrawLabeledIntegerWithFontHandle(int x, int y, const char* label, int value, int radix, uint32_t colour,
                                     int font, uint32_t edge) {
    return LockedCall(
        [&] { return DrawLabeledIntegerWithFont(x, y, label, value, radix, colour, font, edge); });
}
int DrawLabeledFloatWithFontHandle(int x, int y, const char* label, double value, int digits, uint32_t colour,
                                   int font, uint32_t edge) {
    // The label pointer is read inside the lambda, while the lock is held, so the caller's string
    // has to stay valid until this returns.
    return LockedCall(
        [&] { return DrawLabeledFloatWithFont(x, y, label, value, digits, colour, font, edge); });
}

// ---------------------------------------------------------------- measuring

int GetStringWidthWithDefaultFont(const char* text, int length, int vertical) {
    // The caller passes the length and direction here, while the printf form below fixes them at
    // -1 and horizontal.
    return LockedCall([&] { return MeasureDefaultFontStringWidth(text, length, vertical); });
}
int GetFormatStringWidthWithDefaultFont(const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    // The length goes in as -1 instead of a count, because the caller cannot know how long the
    // formatted text will be. Nothing is drawn; the text exists only to be measured.
    return LockedCall([&] { return MeasureDefaultFontStringWidth(text, -1, kHorizontal); });
}
int GetStringWidthWithFont(const char* text, int length, int font, int vertical) {
    return LockedCall([&] { return MeasureStringWidthWithFont(text, length, font, vertical); });
}
int GetFormatStringWidthWithFont(int font, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall([&] { return MeasureStringWidthWithFont(text, -1, font, kHorizontal); });
}
int GetScaledStringWidthWithDefaultFont(double xScale, const char* text, int length, int vertical) {
    // Measuring takes the horizontal scale alone, although the scaled draws take two, so pass the
    // same xScale to both when placing text by its measured width.
    return LockedCall([&] { return MeasureDefaultFontScaledStringWidth(xScale, text, length, vertical); });
}
int GetScaledFormatStringWidthWithDefaultFont(double xScale, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall([&] { return MeasureDefaultFontScaledStringWidth(xScale, text, -1, kHorizontal); });
}
int GetScaledStringWidthWithFont(double xScale, const char* text, int length, int font, int vertical) {
    return LockedCall([&] { return MeasureScaledStringWidthWithFont(xScale, text, length, font, vertical); });
}
int GetScaledFormatStringWidthWithFont(double xScale, int font, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall([&] { return MeasureScaledStringWidthWithFont(xScale, text, -1, font, kHorizontal); });
}
int GetDefaultFontCellSize() {
    // The inner function leaves locking to its caller, as its suffix says, so it is called only
    // from within the lambda here.
    return LockedCall([&] { return GetDefaultFontCellSize_NoLock(); });
}

// ---------------------------------------------------------------- into images

int DrawFontStringIntoGraphImage(int x, int y, const char* text, int colour, int edgeColour,
                                 GraphImage* image, const Rect* clip, int font, int vertical, int* size) {
    // The colours are signed here, but the function below converts them to unsigned pixel values.
    // The size pointer is filled before the lock is released, and it stays untouched on -1 or for
    // an empty text.
    return LockedCall([&] {
        return DrawFontStringIntoGraphImage_NoLock(x, y, text, colour, edgeColour, image, clip, font,
                                                   vertical, size);
    });
}

int DrawStringIntoMaskWithFont(int x, int y, int flag, int font, const char* text) {
    // Any nonzero flag counts as set: 1 and 5 both write 255, and 0 clears to 0. Main and edge
    // pixels get the same value, so an edged glyph becomes one solid shape including its outline.
    return LockedCall([&] { return DrawFontStringIntoMask(x, y, flag, font, text); });
}
int DrawFormatStringIntoMaskWithFont(int x, int y, int flag, int font, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    // The mask forms have no direction or size output; the text is written horizontally and the
    // advance sum is returned, so a success is usually not 0 as it is for the draws.
    return LockedCall([&] { return DrawFontStringIntoMask(x, y, flag, font, text); });
}
int DrawStringIntoMaskWithDefaultFont(int x, int y, int flag, const char* text) {
    // The default font is resolved under the lock, and the result follows the same rules as with a
    // given handle, including -1 while there is no mask layer.
    return LockedCall([&] { return DrawDefaultFontStringIntoMask(x, y, flag, text); });
}
int DrawFormatStringIntoMaskWithDefaultFont(int x, int y, int flag, const char* format, ...) {
    char text[kFormatTextBytes];
    QV_FORMAT_FONT_TEXT(text, format);
    return LockedCall([&] { return DrawDefaultFontStringIntoMask(x, y, flag, text); });
}
