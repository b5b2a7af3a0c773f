// Device-independent bitmaps in memory: the bitmap info block read and written with explicit
// little-endian loads, the conversions between it and GraphImage, and our own drawing of any
// DIB into rows of a chosen format (what GDI's DIB drawing did).
#pragma once

#include <cstddef>
#include <cstdint>

#include "QvLib.h"

constexpr uint32_t kDibRgb = 0;
constexpr uint32_t kDibRle8 = 1;
constexpr uint32_t kDibRle4 = 2;
constexpr uint32_t kDibBitFields = 3;

// The 40-byte header of a bitmap info block.
struct DibHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // negative: rows stored top-down
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
DibHeader ReadDibHeader(const void* bitmapInfo);
void WriteDibHeader(void* bitmapInfo, const DibHeader& header);

// A DIB as given to the drawing routine. The masks or colour table follow the first 40 bytes
// of the info block (the header's size field is not examined); infoSize and bitsSize bound
// what may be read (SIZE_MAX for trusted caller memory).
struct DibSource {
    const uint8_t* info;
    size_t infoSize;
    const uint8_t* bits;
    size_t bitsSize;
};

// Draws a DIB (1, 4, 8 bits with its colour table, RLE8 and RLE4, 16 bits as X1R5G5B5 or bit
// fields, 24 bits, 32 bits as X8R8G8B8 or bit fields; bottom-up or top-down) into top-down
// rows of a 16-, 24- or 32-bit format, each row reversed when mirror is set. Rows not covered
// by run-length data stay as they were. -1 for a DIB it cannot draw or data too short.
int DrawDibIntoRows(const DibSource& dib, void* destRows, int destPitch, const ColorFormat* destFormat,
                    int mirror);

// Draws a DIB into a new R8G8B8 GraphImage (tracked pixels, pitch rounded to 4): the route
// every DIB kind without a direct form takes. 0, or -1 with a log line.
int RenderDibToGraphImage24(const DibSource& dib, GraphImage* image);

// Stands where a GDI DIB section stood: a top-down image with its info block and owned rows.
struct DibSection {
    uint8_t info[kBitmapInfoMaxSize];
    int32_t width;
    int32_t height;
    int32_t bitCount;
    int32_t pitch;  // bytes per row, rounded up to 4
    void* bits;
};

int MakeBitmapInfo24FromRows_NoLock(void* bitmapInfo, int width, int height, int srcPitch,
                                    const void* srcRows, void** outPixels);
int ConvertDibToGraphImage_NoLock(const void* bitmapInfo, const void* bits, GraphImage* image, int copyFlag);
int ConvertGraphImageToDib_NoLock(const GraphImage* image, void* bitmapInfo, void** outPixels, int copyFlag,
                                  int force24);
DibSection* CreateDibSectionFromData_NoLock(const void* bitmapInfo, const void* bits, int mirror,
                                            ColorFormat* format);
int DeleteDibSection_NoLock(DibSection* section);
