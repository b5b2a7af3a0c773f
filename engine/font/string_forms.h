// The forms of string drawing that the public entries reach: vertical and scaled shorthands,
// integers, numbers and label=value texts, and the default font's forms, which bring the
// default font up to date first. All end in DrawStringWithFont or DrawScaledStringWithFont.
// Callers hold the library lock.
#pragma once

#include <cstdint>

int DrawVerticalStringWithFont(int x, int y, const char* text, uint32_t colour, int font, uint32_t edge);
int DrawScaledVerticalStringWithFont(int x, int y, double xScale, double yScale, const char* text,
                                     uint32_t colour, int font, uint32_t edge);
int DrawIntegerWithFont(int x, int y, int value, int radix, uint32_t colour, int font, uint32_t edge);
int DrawFloatWithFont(int x, int y, double value, int digits, uint32_t colour, int font, uint32_t edge);
int DrawLabeledIntegerWithFont(int x, int y, const char* label, int value, int radix, uint32_t colour,
                               int font, uint32_t edge);
int DrawLabeledFloatWithFont(int x, int y, const char* label, double value, int digits, uint32_t colour,
                             int font, uint32_t edge);

int DrawDefaultFontString(int x, int y, const char* text, uint32_t colour, uint32_t edge);
int DrawDefaultFontVerticalString(int x, int y, const char* text, uint32_t colour, uint32_t edge);
int DrawDefaultFontScaledString(int x, int y, double xScale, double yScale, const char* text, uint32_t colour,
                                uint32_t edge);
int DrawDefaultFontScaledVerticalString(int x, int y, double xScale, double yScale, const char* text,
                                        uint32_t colour, uint32_t edge);
int DrawDefaultFontInteger(int x, int y, int value, int radix, uint32_t colour, uint32_t edge);
int DrawDefaultFontFloat(int x, int y, double value, int digits, uint32_t colour, uint32_t edge);
int DrawDefaultFontLabeledInteger(int x, int y, const char* label, int value, int radix, uint32_t colour,
                                  uint32_t edge);
int DrawDefaultFontLabeledFloat(int x, int y, const char* label, double value, int digits, uint32_t colour,
                                uint32_t edge);
