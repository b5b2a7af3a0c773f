// The text-input entries: the drawing entries take the library lock around their bodies; the
// modal inputs take none of their own (each public call they make takes it).
#include "QvLib.h"
#include "base/entry.h"
#include "textinput/text_input.h"

// The modal loop skips this entry and wraps DrawKeyInputLine_NoLock in its own LockedCall, so a
// change made only here doesn't reach modal input.
int DrawKeyInputLine(int x, int y, int handle) {
    return LockedCall([&] { return DrawKeyInputLine_NoLock(x, y, handle); });
}
int SetKeyInputColors(uint32_t text, uint32_t cursor, uint32_t compositionBack, uint32_t compositionCursor,
                      uint32_t clauseUnderline, uint32_t clauseAtCursor, uint32_t modeName, uint32_t textEdge,
                      uint32_t selectedEdge, uint32_t modeNameEdge) {
    // Position is the only link between a colour and its slot, from text at 0 to modeNameEdge at
    // 9. A missing initialiser would compile and leave 0 in the last slot.
    const uint32_t colours[kKeyInputColorSlots] = {
        text,           cursor,   compositionBack, compositionCursor, clauseUnderline,
        clauseAtCursor, modeName, textEdge,        selectedEdge,      modeNameEdge};
    return LockedCall([&] { return SetKeyInputColors_NoLock(colours); });
}
int SetKeyInputFontHandle(int font) {
    return LockedCall([&] { return SetKeyInputFontHandle_NoLock(font); });
}
int SetKeyInputBlinkPeriod(int ms) {
    return LockedCall([&] { return SetKeyInputBlinkPeriod_NoLock(ms); });
}
int SetKeyInputBlinkEnabled(int flag) {
    return LockedCall([&] { return SetKeyInputBlinkEnabled_NoLock(flag); });
}
int DrawWrappedText(int x, int y, int pitch, const char* text, uint32_t colour, uint32_t edgeColour,
                    int font) {
    return LockedCall([&] { return DrawWrappedText_NoLock(x, y, pitch, text, colour, edgeColour, font); });
}
int DrawWrappedBox(int x1, int y1, int x2, int y2, int pitch, uint32_t colour, int fill) {
    return LockedCall([&] { return DrawWrappedBox_NoLock(x1, y1, x2, y2, pitch, colour, fill); });
}
int DrawImeComposition(int x, int y, int perPage) {
    return LockedCall([&] { return DrawImeComposition_NoLock(x, y, perPage); });
}
int DrawImeModeName(int x, int y) {
    return LockedCall([&] { return DrawImeModeName_NoLock(x, y); });
}

// Blocks until the input ends, so the caller must not hold the lock across it. The destination is
// written only when the result is 1; otherwise it keeps its old contents.
int InputTextModal(int x, int y, int maxLength, char* destination, int cancelAllowed, int singleByteOnly,
                   int numbersOnly) {
    return RunModalTextInput(x, y, maxLength, destination, cancelAllowed, singleByteOnly, numbersOnly);
}
int InputStringModal(int x, int y, int maxLength, char* destination, int cancelAllowed) {
    return RunModalTextInput(x, y, maxLength, destination, cancelAllowed, 0, 0);
}
int InputSingleByteStringModal(int x, int y, int maxLength, char* destination, int cancelAllowed) {
    return RunModalTextInput(x, y, maxLength, destination, cancelAllowed, 1, 0);
}
// Failure and cancelling come back as numbers just outside the range: for 0 to 100, -1 and 101.
// The longer bound sets the line's length, here three characters. A number out of range, such as
// 250, opens a fresh empty line, unless the application is ending, when it is returned as typed.
int InputNumberModal(int x, int y, int maximum, int minimum, int cancelAllowed) {
    return InputNumberModal_NoLock(x, y, maximum, minimum, cancelAllowed);
}
