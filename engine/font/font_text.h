// The texts that string entries build before drawing or measuring: printf-formatted text, an
// integer in a radix, a number with a count of decimals and the label=value forms, each bounded
// by its buffer and never cut inside a double-byte character.
#pragma once

#include <cstdarg>

constexpr int kFormatTextBytes = 1024;
constexpr int kNumberTextBytes = 256;

// printf-style into size bytes; the length written.
int FormatFontTextV(char* buffer, int size, const char* format, va_list args);
// The integer in the radix: letters above 9 in lower case, "-" before negatives.
void IntegerText(char* buffer, int value, int radix);
// The number with digits decimals (a negative count gives none).
void FloatText(char* buffer, double value, int digits);
// label=integer and label=number.
void LabeledIntegerText(char* buffer, const char* label, int value, int radix);
void LabeledFloatText(char* buffer, const char* label, double value, int digits);

// Formats the arguments after format into the array buffer (the variadic function's own).
#define QV_FORMAT_FONT_TEXT(buffer, format)                          \
    va_list formatArgs;                                              \
    va_start(formatArgs, format);                                    \
    FormatFontTextV(buffer, int(sizeof buffer), format, formatArgs); \
    va_end(formatArgs)
