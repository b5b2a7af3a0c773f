// Screen masks: a layer of one byte per screen pixel that decides where drawing may change the
// draw target, the screen-sized canvas masked draws land in, the mask patterns (handle type 8)
// drawn into and read back from the layer, and the steps around each masked draw. Callers hold
// the library lock.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"
#include "platform/display/display.h"

namespace screen {

constexpr int kMaskPatternCapacity = 512;

// ---------------------------------------------------------------- the layer and its canvas
int CreateMaskLayer_NoLock();
int DeleteMaskLayer_NoLock();
plat::dd::Surface* GetMaskSurface_NoLock();
MEMIMG* GetMaskMemImg_NoLock();
int SetMaskEnable_NoLock(int flag);
int GetMaskEnable_NoLock();
int SetWholeMaskLayer_NoLock(int flag);
int SetMaskKeyColor_NoLock(uint32_t value);
int SetMaskInvertFlag_NoLock(int flag);
// Around a rebuild of the display: the layer's bytes and canvas let go (their contents are
// lost), then made again, empty, when the layer was open.
int ReleaseMaskLayerStorage();
int ReopenMaskLayer();
// Graph management's start and end: every pattern and the layer freed, the table emptied.
int ResetScreenMasks();

// ---------------------------------------------------------------- bytes and patterns
int WriteMaskLayerBytes_NoLock(int x, int y, int width, int height, const uint8_t* bytes, int mode);
int TileMaskLayerBytes_NoLock(int x1, int y1, int x2, int y2, int patternWidth, int patternHeight,
                              const uint8_t* bytes);
int CreateMaskPattern_NoLock(int width, int height);
int DeleteMaskPattern_NoLock(int handle);
int DeleteAllMaskPatterns_NoLock();
int GetMaskPatternSize_NoLock(int* width, int* height, int handle);
int SetMaskPatternBytes_NoLock(int width, int height, const uint8_t* bytes, int handle);
int SetMaskPatternFromBitmap_NoLock(const DibSection* bitmap, int x, int y, int handle);
int LoadMaskPattern_NoLock(const char* fileName);
int LoadMaskPatternGrid_NoLock(const char* fileName, int count, int columns, int rows, int width, int height,
                               int* handles);
int CombineMaskPattern_NoLock(int x, int y, int handle, int mode);
int TileMaskPattern_NoLock(int x1, int y1, int x2, int y2, int handle);
int CopyMaskLayerToPattern_NoLock(int x1, int y1, int x2, int y2, int handle);

// What the masked-draw steps and tests read.
struct MaskLayerView {
    const uint8_t* bytes;  // null while there is no layer
    int pitch, width, height;
    uint32_t color;
    int invert;
};
MaskLayerView GetMaskLayerView();
// A pattern's bytes (rows pitch apart), or null for a bad handle.
const uint8_t* GetMaskPatternBytes(int handle, int* pitch);

// ---------------------------------------------------------------- around a masked draw
// The target's pixels of the rectangle copied into the canvas before the draw, and after it the
// canvas copied back where the layer lets it through. The target is a surface or, without one,
// a memory image described as a GraphImage.
int SaveScreenUnderMask(const Rect* rect, plat::dd::Surface* targetSurface, const GraphImage* targetImage);
int ApplyMaskToScreen(const Rect* rect, plat::dd::Surface* targetSurface, GraphImage* targetImage);
// The same for the current 2D draw target. 0.
int PrepareMaskedDraw(int x1, int y1, int x2, int y2);
int FinishMaskedDraw(int x1, int y1, int x2, int y2);
// Whether masked draws land in the canvas: while masking is active, on every target but a graph
// with an alpha channel, whose alpha the canvas (of the screen's pixels) cannot hold. Such a
// target is drawn on itself, and the steps put back the pixels the layer blocks.
bool MaskedDrawsUseCanvas();
// Where software drawing lands while masking is active: the canvas image or surface; null when
// masking is off, the target is drawn on itself or the canvas is missing.
MEMIMG* MaskedDrawMemImg();
plat::dd::Surface* MaskedDrawSurface();

}  // namespace screen
