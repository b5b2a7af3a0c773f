// The display palette of 8-bit screens and its mirror of 256 entries (red, green, blue, flags).
#pragma once

#include <cstdint>

namespace screen {

const uint8_t (*ScreenPaletteEntries())[4];
int CreateScreenPalette();
int RestoreScreenPalette();
int SetPaletteEntry_NoLock(int index, int r, int g, int b);
int GetPaletteEntry_NoLock(int index, int* r, int* g, int* b);
int ApplyPalette_NoLock();
// The 256 RGBQUAD entries of an 8-bit BMP file into a 1024-byte table; -1 for anything else.
int ReadBmpFilePalette(const char* fileName, uint8_t* table);
int SetPaletteRangeFromBmpFile_NoLock(const char* fileName, int source, int count, int dest);

}  // namespace screen
