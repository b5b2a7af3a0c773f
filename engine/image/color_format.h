// Pixel formats: the ColorFormat record built from display formats, masks or presets, and
// the single-pixel compose, split and convert routines every image accessor uses.
#pragma once

#include <cstdint>

#include "QvLib.h"

int MakeColorFormatFromDDPF_NoLock(const DDPixelFormat* pf, ColorFormat* format);
int MakeColorFormatFromMasks_NoLock(ColorFormat* format, int bitDepth, uint32_t redMask, uint32_t greenMask,
                                    uint32_t blueMask, uint32_t alphaMask);
ColorFormat* RecomputeNoneMask_NoLock(ColorFormat* format);
int MakeDDPFFromMasks_NoLock(DDPixelFormat* pf, int bitCount, uint32_t redMask, uint32_t greenMask,
                             uint32_t blueMask, uint32_t alphaMask);
int CompareDDPFWithColorFormat_NoLock(const ColorFormat* a, const ColorFormat* b);
int MakeColorFormatPal8_NoLock(ColorFormat* format);
int MakeColorFormatXRGB8_NoLock(ColorFormat* format);
int MakeColorFormatARGB8_NoLock(ColorFormat* format);
int MakeColorFormatRGB24_NoLock(ColorFormat* format);
int MakeColorFormatGrey8_NoLock(ColorFormat* format);
uint32_t ComposeColorValue_NoLock(const ColorFormat* format, int r, int g, int b, int a);
uint32_t ConvertColorValue_NoLock(const ColorFormat* dest, const ColorFormat* src, uint32_t value);
int SplitColorValue_NoLock(const ColorFormat* format, uint32_t value, int* r, int* g, int* b, int* a);

// Width and shift of a mask's lowest run of set bits (0, 0 for an empty mask).
void MaskGeometry(uint32_t mask, uint8_t* width, uint8_t* shift);
// All bits of a pixel of this depth (all ones for 32 bits and above).
uint32_t DepthMask(int bitDepth);
// A palette entry as the value 0x00RRGGBB.
inline uint32_t PaletteValue(const PaletteEntry& e) {
    return uint32_t(e.blue) | uint32_t(e.green) << 8 | uint32_t(e.red) << 16;
}

// The screen's colour values are worked out from a snapshot of the screen state that the
// screen module hands in: the display and requested depths, the software-render flag, the
// screen format, the standard 16- and 32-bit memory-image formats and the display palette
// (256 entries of red, green, blue, flags).
struct ScreenColorSource {
    int displayBits;
    int requestedBits;
    int softwareRender;
    const ColorFormat* screenFormat;
    const ColorFormat* stdFormat16;
    const ColorFormat* stdFormat32;
    const uint8_t (*paletteEntries)[4];
};
uint32_t MakeScreenColorValueFrom(const ScreenColorSource& screen, int r, int g, int b);
int SplitScreenColorValueFrom(const ScreenColorSource& screen, uint32_t value, int* r, int* g, int* b);
