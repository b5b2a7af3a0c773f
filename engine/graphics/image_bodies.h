// Image bodies: the pixel storage shared by the tiles of graphs, a display surface or a memory
// image, with its Z buffer, colour key, lock nesting and reference count.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"
#include "platform/display/display.h"

constexpr int kImageBodyCapacity = 65536;
constexpr int kImageBodyHandleType = 7;
// Format index of a body: the screen's format, or the memory-image formats by (16/32-bit, alpha).
constexpr int kBodyFormatScreen = 9;
constexpr int kBodyFormatMemImg = 10;

struct ImageBody {
    uint32_t check;
    int* deleteFlag;
    uint8_t options[8];
    int32_t memImgForm;
    int32_t formatIndex;
    int32_t zWanted;
    plat::dd::Surface* surface;
    MEMIMG image;
    plat::dd::Surface* zSurface;
    MEMIMG zImage;
    uint32_t colorKey;  // 0x00RRGGBB
    uint16_t width, height;
    int32_t refCount;
    int32_t lockedPitch;
    uint8_t* lockedPixels;
    int32_t lockCount;
    int32_t remakeDerived;  // the memory image's run codes were valid when a lock handed it out
};

// A new body's options as it keeps them (the kind of storage it takes from them); whether it is
// a memory image.
int SettleImageBodyOptions(uint8_t* options);
// The memory image a body of these settled options gets (not the single-channel one of a blend
// graph): its pixel type, alpha, and key in its format (the transparent colour now).
void MemImgBodyShape(const uint8_t* options, int* pixelType, int* alpha, uint32_t* key);
int AddImageBody(int refCount, int width, int height, uint32_t colorKey, const uint8_t* options);
class PreparedGraphPixels;
// Pixels made ahead that the next body made takes in place of storage of its own, when they were
// made for its shape (the maker of a new graph offers them; null withdraws the offer).
void OfferPreparedPixels(PreparedGraphPixels* prepared);
int CreateImageBodyStorage(int body);
ImageBody* GetImageBodyRecord(int body);
int IncImageBodyRefCount(int body);
int DecImageBodyRefCount(int body);
int SetImageBodyZBuffer(int body, int flag);
int ApplyImageBodyColorKey(int body);
int RekeyImageBodyAlpha(int body);
int LockImageBody(int body, int* pitch, uint8_t** pixels, int writeOnly, const Rect* rect,
                  const ColorFormat** format);
int UnlockImageBody(int body, const Rect* rect);
// The body's pixels, or only those of area (null: all of them), take the colour.
int FillImageBody(int body, int r, int g, int b, int a, const Rect* area = nullptr);
// What a fill or clear of a graph's piece (its rectangle in the body) may touch: the whole body
// (null), padding too, when the body is the piece's alone; else the piece's rectangle, so that a
// graph sharing its pixels with others (a piece of another, a cell of a divided picture) leaves
// theirs as they are.
const Rect* PieceAreaInBody(int body, const Rect& piece);
int RestoreImageBodyIfLost(int body);
int ReleaseImageBodyStorage(int body);
int DeleteImageBody(int body);
int SetImageBodyDeleteFlagPointer(int body, int* flag);
// The pixel format of a body's pixels.
const ColorFormat* ImageBodyColorFormat(const ImageBody* body);
int GetImageBodyCount();
// Empties the table without touching the records (graph-management start).
void ForgetAllImageBodies();
