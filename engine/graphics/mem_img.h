// Memory images: plain records describing a rectangle of pixels in ordinary memory, the only
// images the software renderer draws on and from. Engine-internal; callers hold the lock.
#pragma once

#include <cstdint>

#include "QvLib.h"

constexpr uint32_t kMemImgMagic = 0x12345678;

// Pixel types.
constexpr int kMemImg565 = 0;   // 16-bit R5G6B5 (4 bytes with alpha: alpha in bits 16-23)
constexpr int kMemImgXrgb = 1;  // 32-bit X8R8G8B8 (alpha in bits 24-31)
constexpr int kMemImg8 = 2;     // 8-bit single channel
constexpr int kMemImgZ16 = 3;   // 16-bit depth values

// Run-length transparency codes: (kind x 64) + (length - 1), length 1..64; a row ends in 0xC0.
constexpr uint8_t kRunTransparent = 0x00;
constexpr uint8_t kRunOpaque = 0x40;
constexpr uint8_t kRunTranslucent = 0x80;
constexpr uint8_t kRunRowEnd = 0xC0;
constexpr int kRunMaxLength = 64;

struct MEMIMG {
    uint32_t magic;  // kMemImgMagic while initialised
    int32_t width;
    int32_t height;
    int32_t pitch;              // bytes from one row to the next; rows top first
    int32_t rowShift;           // log2 of the pitch when it is a power of two, else -1
    const ColorFormat* format;  // shared standard format, never owned
    uint32_t colorKey;          // a pixel value in the image's format, or a palette index
    int32_t pixelType;
    int32_t paletteFlag;
    int32_t paletteCount;  // highest index used plus one
    int32_t alphaFlag;
    int32_t premultipliedValid;
    int32_t runCodesValid;
    int32_t pixelsBorrowed;  // the caller's memory, not freed with the image
    uint32_t* palette;       // 16-bit entries (first 512 bytes) for type 0, 0x00RRGGBB for type 1
    uint32_t* paletteCopy;   // the palette as last loaded
    uint32_t paletteStore[256];
    uint32_t paletteCopyStore[256];
    uint8_t* pixels;
    uint8_t* premultiplied;  // pitch x height bytes, or null
    uint8_t* runCodes;       // (width + 5) x height bytes, or null
    // Which derived buffers this image allocated (a caller may have supplied its own).
    int32_t premultipliedOwned;
    int32_t runCodesOwned;
};

int InitMemImg(MEMIMG* img, int width, int height, int pitch, uint32_t colorKey, int pixelType,
               int paletteFlag, int alphaFlag, int extraBuffers);
int InitScreenMemImg(MEMIMG* img, int width, int height, int pixelType);
int InitZBufferMemImg(MEMIMG* img, int width, int height);
void FreeMemImg(MEMIMG* img);
// An initialised image moved whole into an empty record (its palettes with it); from is empty
// afterwards.
void MoveMemImg(MEMIMG* to, MEMIMG* from);
MEMIMG* MakeSubMemImg(MEMIMG* view, const MEMIMG* parent, int x, int y, int width, int height);
int MemImgHasPixels(const MEMIMG* img);
int BltMemImgToMemImg(MEMIMG* dest, const MEMIMG* src, const Rect* srcRect, int x, int y);
int TransferGraphImageToMemImg(const GraphImage* src, const GraphImage* alphaSrc, MEMIMG* img, int x, int y,
                               int width, int height, int destX, int destY, int keyToAlpha);
// A new colour key (a pixel value, or a palette index); valid run codes follow it.
void SetMemImgColorKey(MEMIMG* img, uint32_t key);
void TransferMemImgToGraphImage(GraphImage* dest, const MEMIMG* img, int x, int y, int width, int height,
                                int destX, int destY, uint32_t key, int keyTransparent);
void FillMemImgRect(MEMIMG* img, const Rect* rect, uint32_t value);
// The pixels changed in place: the premultiplied copy and the run codes are made again from
// them (where the image keeps them).
void RemakeMemImgDerived(MEMIMG* img);
// The pixels are about to be written by a draw or a copy that does not make the derived buffers
// again: they stop being used, until a whole transfer or RemakeMemImgDerived makes them.
void ForgetMemImgDerived(MEMIMG* img);
// Frees the premultiplied copy and the run codes the image allocated: pictures replaced whole
// every pass (movie frames) are drawn without them instead of walked again for each.
void DropMemImgDerived(MEMIMG* img);
const ColorFormat* GetStdColorFormat(int pixelType, int alphaFlag, int paletteFlag);
const DDPixelFormat* GetStdDDPixelFormat(int pixelType, int alphaFlag, int paletteFlag);
int LoadMemImgFromFile(const char* fileName, MEMIMG* img, int pixelType, int paletteFlag);

// Bytes of one pixel of the image (1, 2 or 4).
inline int MemImgBytesPerPixel(const MEMIMG* img) {
    return img->format->bytesPerPixel;
}
