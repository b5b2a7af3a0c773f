// The forms of string drawing behind the public entries: each builds its text, picks the font
// (the default font after bringing it up to date) and the direction, then draws.
#include "font/string_forms.h"

#include "font/font_defaults.h"
#include "font/font_text.h"
#include "font/string_draw.h"

namespace {
constexpr int kFormHorizontal = 0;
// The value the draw functions receive for top-to-bottom text; the functions here pass either this
// or the horizontal constant, never a caller's own value.
constexpr int kVertical = 1;
// A 32-bit value in radix 2 takes at most 32 digits, and with a sign and the terminator that makes
// 34 bytes, so 52 leaves room to spare.
constexpr int kIntegerTextBytes = 52;
}  // namespace

int DrawVerticalStringWithFont(int x, int y, const char* text, uint32_t colour, int font, uint32_t edge) {
    return DrawStringWithFont(x, y, text, colour, font, edge, kVertical);
}

int DrawScaledVerticalStringWithFont(int x, int y, double xScale, double yScale, const char* text,
                                     uint32_t colour, int font, uint32_t edge) {
    // Both scales are passed on in x, y order; they are not swapped for the vertical direction.
    return DrawScaledStringWithFont(x, y, xScale, yScale, text, colour, font, edge, kVertical);
}

int DrawIntegerWithFont(int x, int y, int value, int radix, uint32_t colour, int font, uint32_t edge) {
    char text[kIntegerTextBytes];
    // The text lives on this function's stack and is gone on return, so the draw call below has to
    // be done with it by then.
    IntegerText(text, value, radix);
    return DrawStringWithFont(x, y, text, colour, font, edge, kFormHorizontal);
}

int DrawFloatWithFont(int x, int y, double value, int digits, uint32_t colour, int font, uint32_t edge) {
    char text[kNumberTextBytes];
    // Uses the larger-purpose number buffer and not the integer one, since the length depends on
    // the value's size as well as on the digits asked for.
    FloatText(text, value, digits);
    return DrawStringWithFont(x, y, text, colour, font, edge, kFormHorizontal);
}

int DrawLabeledIntegerWithFont(int x, int y, const char* label, int value, int radix, uint32_t colour,
                               int font, uint32_t edge) {
    char text[kNumberTextBytes];
    // Label and number share the one buffer, so a longer label leaves less room for the digits.
    LabeledIntegerText(text, label, value, radix);
    return DrawStringWithFont(x, y, text, colour, font, edge, kFormHorizontal);
}

int DrawLabeledFloatWithFont(int x, int y, const char* label, double value, int digits, uint32_t colour,
                             int font, uint32_t edge) {
    char text[kNumberTextBytes];
    LabeledFloatText(text, label, value, digits);
    return DrawStringWithFont(x, y, text, colour, font, edge, kFormHorizontal);
}

int DrawDefaultFontString(int x, int y, const char* text, uint32_t colour, uint32_t edge) {
    // The handle is an argument, so the refresh is complete before DrawStringWithFont starts
    // looking at the font. It is fetched on each call and not kept, because a stored handle could
    // go stale when the default font is rebuilt.
    return DrawStringWithFont(x, y, text, colour, RefreshedDefaultFontHandle(), edge, kFormHorizontal);
}

int DrawDefaultFontVerticalString(int x, int y, const char* text, uint32_t colour, uint32_t edge) {
    return DrawStringWithFont(x, y, text, colour, RefreshedDefaultFontHandle(), edge, kVertical);
}

int DrawDefaultFontScaledString(int x, int y, double xScale, double yScale, const char* text, uint32_t colour,
                                uint32_t edge) {
    // Direction is the last argument and the only difference from the vertical form below.
    return DrawScaledStringWithFont(x, y, xScale, yScale, text, colour, RefreshedDefaultFontHandle(), edge,
                                    kFormHorizontal);
}

int DrawDefaultFontScaledVerticalString(int x, int y, double xScale, double yScale, const char* text,
                                        uint32_t colour, uint32_t edge) {
    return DrawScaledStringWithFont(x, y, xScale, yScale, text, colour, RefreshedDefaultFontHandle(), edge,
                                    kVertical);
}

int DrawDefaultFontInteger(int x, int y, int value, int radix, uint32_t colour, uint32_t edge) {
    // Reuses the handle form, so default and chosen fonts get the same digits. The refresh comes
    // first, then the text is built, then drawn.
    return DrawIntegerWithFont(x, y, value, radix, colour, RefreshedDefaultFontHandle(), edge);
}

int DrawDefaultFontFloat(int x, int y, double value, int digits, uint32_t colour, uint32_t edge) {
    return DrawFloatWithFont(x, y, value, digits, colour, RefreshedDefaultFontHandle(), edge);
}

int DrawDefaultFontLabeledInteger(int x, int y, const char* label, int value, int radix, uint32_t colour,
                                  uint32_t edge) {
    return DrawLabeledIntegerWithFont(x, y, label, value, radix, colour, RefreshedDefaultFontHandle(), edge);
}

int DrawDefaultFontLabeledFloat(int x, int y, const char* label, double value, int digits, uint32_t colour,
                                uint32_t edge) {
    // Passes through two steps: the labelled form builds the text with the refreshed handle, and
    // DrawStringWithFont draws it. Its 0 or -1 is returned unchanged.
    return DrawLabeledFloatWithFont(x, y, label, value, digits, colour, RefreshedDefaultFontHandle(), edge);
}
