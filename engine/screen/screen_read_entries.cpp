// Public entries of the screen masks, the screen reads and the stretched copy: each takes the
// library lock around its body.
#include "QvLib.h"
#include "base/entry.h"
#include "screen/screen_masks.h"
#include "screen/screen_reads.h"

using namespace screen;

// The entries here add only the lock: arguments go on unchecked and the body's result comes back
// as it is. Code that already holds the lock calls the _NoLock forms directly.
int CreateMaskLayer() {
    return LockedCall([] { return CreateMaskLayer_NoLock(); });
}
int DeleteMaskLayer() {
    return LockedCall([] { return DeleteMaskLayer_NoLock(); });
}
// The cast keeps the platform's surface type out of the public signature. The lock covers only the
// fetching of the pointer, not the caller's later use of it.
void* GetMaskSurface() {
    return LockedCall([] { return static_cast<void*>(GetMaskSurface_NoLock()); });
}
MEMIMG* GetMaskMemImg() {
    return LockedCall([] { return GetMaskMemImg_NoLock(); });
}
int WriteMaskLayerBytes(int x, int y, int width, int height, const uint8_t* bytes, int mode) {
    return LockedCall([&] { return WriteMaskLayerBytes_NoLock(x, y, width, height, bytes, mode); });
}
int TileMaskLayerBytes(int x1, int y1, int x2, int y2, int patternWidth, int patternHeight,
                       const uint8_t* bytes) {
    return LockedCall(
        [&] { return TileMaskLayerBytes_NoLock(x1, y1, x2, y2, patternWidth, patternHeight, bytes); });
}
int SetMaskEnable(int flag) {
    return LockedCall([&] { return SetMaskEnable_NoLock(flag); });
}
int GetMaskEnable() {
    return LockedCall([] { return GetMaskEnable_NoLock(); });
}
// Runs the same body as GetMaskEnable, so a change to that body reaches both names.
int GetMaskEnableAlt() {
    return LockedCall([] { return GetMaskEnable_NoLock(); });
}
int SetWholeMaskLayer(int flag) {
    return LockedCall([&] { return SetWholeMaskLayer_NoLock(flag); });
}
int DeleteAllMaskPatterns() {
    return LockedCall([] { return DeleteAllMaskPatterns_NoLock(); });
}
int CreateMaskPattern(int width, int height) {
    return LockedCall([&] { return CreateMaskPattern_NoLock(width, height); });
}
int GetMaskPatternSize(int* width, int* height, int handle) {
    return LockedCall([&] { return GetMaskPatternSize_NoLock(width, height, handle); });
}
int SetMaskPatternBytes(int width, int height, const uint8_t* bytes, int handle) {
    return LockedCall([&] { return SetMaskPatternBytes_NoLock(width, height, bytes, handle); });
}
int DeleteMaskPattern(int handle) {
    return LockedCall([&] { return DeleteMaskPattern_NoLock(handle); });
}
int SetMaskPatternFromBitmap(const DibSection* bitmap, int x, int y, int handle) {
    return LockedCall([&] { return SetMaskPatternFromBitmap_NoLock(bitmap, x, y, handle); });
}
int LoadMaskPattern(const char* fileName) {
    return LockedCall([&] { return LoadMaskPattern_NoLock(fileName); });
}
int LoadMaskPatternGrid(const char* fileName, int count, int columns, int rows, int width, int height,
                        int* handles) {
    return LockedCall(
        [&] { return LoadMaskPatternGrid_NoLock(fileName, count, columns, rows, width, height, handles); });
}
int CombineMaskPattern(int x, int y, int handle, int mode) {
    return LockedCall([&] { return CombineMaskPattern_NoLock(x, y, handle, mode); });
}
int TileMaskPattern(int x1, int y1, int x2, int y2, int handle) {
    return LockedCall([&] { return TileMaskPattern_NoLock(x1, y1, x2, y2, handle); });
}
int SetMaskKeyColor(uint32_t value) {
    return LockedCall([&] { return SetMaskKeyColor_NoLock(value); });
}
int SetMaskInvertFlag(int flag) {
    return LockedCall([&] { return SetMaskInvertFlag_NoLock(flag); });
}
int CopyMaskLayerToPattern(int x1, int y1, int x2, int y2, int handle) {
    return LockedCall([&] { return CopyMaskLayerToPattern_NoLock(x1, y1, x2, y2, handle); });
}
// A result of 0 need not mean a black pixel: it also comes back while the screen is locked, for
// 8-bit targets and when the target's pixels cannot be locked. Coordinates off the target give -1.
int GetScreenPixel(int x, int y) {
    return LockedCall([&] { return GetScreenPixel_NoLock(x, y); });
}
// The right and bottom edges are exclusive. For a graph that is not a texture the rectangle must
// lie on the target and match the graph's size exactly: a 64 by 48 graph takes (10, 20) to (74,
// 68). The flag matters only to texture graphs.
int GrabScreenRectToGraph(int x1, int y1, int x2, int y2, int graph, int flag) {
    return LockedCall([&] { return GrabScreenRectToGraph_NoLock(x1, y1, x2, y2, graph, flag); });
}
// Unlike the grab into a graph, the rectangle is clipped to the drawing area, so the picture may
// be smaller than asked: with a right edge of 640, a request from 600 to 700 saves 40 columns.
// Nothing left after clipping gives -1.
int SaveScreenRectAsBmpFile(int x1, int y1, int x2, int y2, const char* fileName) {
    return LockedCall([&] { return SaveScreenRectAsBmpFile_NoLock(x1, y1, x2, y2, fileName); });
}
// The rectangles go on as pointers, not copies, so the caller must leave them unchanged until the
// call returns.
int StretchCopyScreenRect(const Rect* source, const Rect* dest, int sourceId, int destId) {
    return LockedCall([&] { return StretchCopyScreenRect_NoLock(source, dest, sourceId, destId); });
}
