// The font entries: each takes the library lock around its body.
#include "base/entry.h"
#include "font/font_record.h"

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
int SetFontDeleteFlagPointer(int font, int* flag) {
    return LockedCall([&] { return SetFontDeleteFlagPointer_NoLock(font, flag); });
}
int IsFontHandleValid(int font) {
    return LockedCall([&] { return IsFontHandleValid_NoLock(font); });
}
