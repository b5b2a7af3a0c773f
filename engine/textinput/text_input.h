// Text input on the screen: the drawing of key-input lines and of the input method's work (the
// composition with its clauses and cursor, the candidate window, the mode name), with their
// colours, font and blink, and the modal text and number inputs built on them. The drawing
// bodies run under the library lock; the modal inputs take no lock of their own.
#pragma once

#include <cstdint>

constexpr int kKeyInputColorSlots = 10;

// ---------------------------------------------------------------- drawing (key_input_drawing.cpp)

// The colours back to their start-up values, the default font, no blinking at 500 ms; 0.
int ResetKeyInputDrawing_NoLock();
int SetKeyInputColors_NoLock(const uint32_t colours[kKeyInputColorSlots]);
int SetKeyInputFontHandle_NoLock(int font);
int SetKeyInputBlinkPeriod_NoLock(int ms);
int SetKeyInputBlinkEnabled_NoLock(int flag);
int DrawWrappedText_NoLock(int x, int y, int pitch, const char* text, uint32_t colour, uint32_t edgeColour,
                           int font);
int DrawWrappedBox_NoLock(int x1, int y1, int x2, int y2, int pitch, uint32_t colour, int fill);
int DrawKeyInputLine_NoLock(int x, int y, int handle);
int DrawImeComposition_NoLock(int x, int y, int perPage);
int DrawImeModeName_NoLock(int x, int y);

// Fills the drawing's slot of the input table (the reset of the character buffer).
void RegisterTextInputSubsystem();

// ---------------------------------------------------------------- modal input (modal_input.cpp)

int RunModalTextInput(int x, int y, int maxLength, char* destination, int cancelAllowed, int singleByteOnly,
                      int numbersOnly);
int InputNumberModal_NoLock(int x, int y, int maximum, int minimum, int cancelAllowed);
