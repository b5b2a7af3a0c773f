// The font entries: handles, the default font and settings, queries and face lists; each
// takes the library lock around its body.
#include "base/entry.h"
#include "font/font_defaults.h"
#include "font/font_record.h"

// A slot of -1 takes the lowest free slot and a check of -1 draws a fresh number. The handle packs
// tag, check and slot together, so passing both old values to an emptied slot brings back the same
// handle value.
int CreateFontToHandle(const char* face, int size, int thickness, int type, int charsetIndex, int edgeSize,
                       int italic, int slot, int check) {
    return LockedCall([&] {
        return CreateFontToHandle_NoLock(face, size, thickness, type, charsetIndex, edgeSize, italic, slot,
                                         check);
    });
}
int DeleteFontHandle(int font) {
    return LockedCall([&] { return DeleteFontHandle_NoLock(font); });
}
// The record keeps the pointer: registering writes 0 and deletion writes 1, so the flag must
// outlive the font or be unregistered with null.
int SetFontDeleteFlagPointer(int font, int* flag) {
    return LockedCall([&] { return SetFontDeleteFlagPointer_NoLock(font, flag); });
}
// A handle whose slot now holds a font with another check number gives 0.
int IsFontHandleValid(int font) {
    return LockedCall([&] { return IsFontHandleValid_NoLock(font); });
}

// ---------------------------------------------------------------- the default font and settings

int SetDefaultFontSizeThick(const char* face, int size, int thickness) {
    return LockedCall([&] { return SetDefaultFontSizeThick_NoLock(face, size, thickness); });
}
int SetDefaultFontSize(int size) {
    return LockedCall([&] { return SetDefaultFontSize_NoLock(size); });
}
// -1 is stored as 6, the value the record holds; a stored -1 would never match it, and every
// refresh would remake the font.
int SetDefaultFontThickness(int thickness) {
    return LockedCall([&] { return SetDefaultFontThickness_NoLock(thickness); });
}
// The refresh runs first, so the spacing reaches the handle that stays current. Spacing alone
// never remakes the font.
int SetDefaultFontSpacing(int spacing) {
    return LockedCall([&] { return SetDefaultFontSpacing_NoLock(spacing); });
}
int SetDefaultFontFace(const char* face, int charsetIndex) {
    return LockedCall([&] { return SetDefaultFontFace_NoLock(face, charsetIndex); });
}
int SetDefaultFontType(int type) {
    return LockedCall([&] { return SetDefaultFontType_NoLock(type); });
}
int GetDefaultFontSize() {
    return LockedCall([&] { return GetDefaultFontSize_NoLock(); });
}
// No refresh here, unlike the size getter: the stored handle is returned even if its font has been
// deleted.
int QueryDefaultFontHandle() {
    return LockedCall([&] { return QueryDefaultFontHandle_NoLock(); });
}
// Fonts choose their cache at creation, so existing ones keep theirs.
int SetFontCacheTextureUse(int flag) {
    return LockedCall([&] { return SetFontCacheTextureUse_NoLock(flag); });
}
int SetFontCacheInTexture(int flag) {
    return LockedCall([&] { return SetFontCacheTextureUse_NoLock(flag); });
}
int GetFontCacheTextureUse() {
    return LockedCall([&] { return GetFontCacheTextureUse_NoLock(); });
}
// 0 sizes the cache from the cell. For a texture, 100 characters of cell 32 need a side of 11 * 32
// = 352, rounded up to 512.
int SetFontCacheCharCount(int count) {
    return LockedCall([&] { return SetFontCacheCharCount_NoLock(count); });
}
int GetFontCacheCharCount() {
    return LockedCall([&] { return GetFontCacheCharCount_NoLock(); });
}
int ResetFontSystem() {
    return LockedCall([&] { return ResetFontSystem_NoLock(); });
}

// ---------------------------------------------------------------- handle queries and face lists

int ListFontFaceNames(char* buffer, int maximum, int filter) {
    return LockedCall([&] { return ListFontFaceNames_NoLock(buffer, maximum, filter); });
}
int GetFontHandleSize(int font) {
    return LockedCall([&] { return GetFontHandleSize_NoLock(font); });
}
int GetFontHandleCellSize(int font) {
    return LockedCall([&] { return GetFontHandleCellSize_NoLock(font); });
}
int GetFontRecord(int font, FontRecordInfo* out) {
    return LockedCall([&] { return GetFontRecordCopy_NoLock(font, out); });
}
int GetFontHandleInfo(char* face, int* size, int* thickness, int font) {
    return LockedCall([&] { return GetFontHandleInfo_NoLock(face, size, thickness, font); });
}
int CheckFontCacheInTexture(int font) {
    return LockedCall([&] { return CheckFontCacheInTexture_NoLock(font); });
}
// On the default font this lasts until its next remake, which applies the spacing stored in the
// default settings.
int SetFontHandleSpacing(int spacing, int font) {
    return LockedCall([&] { return SetFontHandleSpacing_NoLock(spacing, font); });
}
