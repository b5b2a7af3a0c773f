// The on-screen console: formatted debugging text kept in 80 lines and drawn over the top
// left of every presented frame, white with a black edge, until it is cleared. It draws and
// measures only through a font handle of the font system. Callers hold the library lock.
#pragma once

constexpr int kConsoleLines = 80;
constexpr int kConsoleLineBytes = 255;

// 0 when prepared (or already); -1 without a display or a main window.
int InitScreenConsole();
// Its font deleted; not prepared.
int EndScreenConsole();
int DrawScreenConsole();
int PrintToScreenConsole_NoLock(const char* text);
int ClearScreenConsole_NoLock();
// The text of a line (0 .. 79), the current line and its width, for tests.
const char* ScreenConsoleLine(int line);
int ScreenConsoleCurrentLine();
int ScreenConsoleLineWidth();
// Fills the console's slots of the start-up and screen tables.
void RegisterScreenConsole();
