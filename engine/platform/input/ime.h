// Platform layer, input-method module: the composition the desktop's input method is making for
// a window, told to the window as the input-method messages, the committed results, candidates,
// open status and conversion mode; and a fake input method that tests drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace plat {

// What a composition message says changed (its lParam), and the parts read back.
constexpr uint32_t kImeCompositionText = 0x0008;
constexpr uint32_t kImeClauses = 0x0020;
constexpr uint32_t kImeCursor = 0x0080;
constexpr uint32_t kImeResultText = 0x0800;

// Input-method notices (wParam of kMsgImeNotify).
constexpr uint32_t kImeNoticeChangeCandidate = 3;
constexpr uint32_t kImeNoticeCloseCandidate = 4;
constexpr uint32_t kImeNoticeOpenCandidate = 5;
constexpr uint32_t kImeNoticeSetOpenStatus = 8;
constexpr uint32_t kImeNoticeSetCandidatePos = 9;

// Conversion-mode bits.
constexpr uint32_t kImeModeNative = 1;
constexpr uint32_t kImeModeKatakana = 2;
constexpr uint32_t kImeModeFullShape = 8;

// The composition's Shift-JIS text: copies at most size bytes (no terminator) and gives the
// count; -1 for a window that is not one.
int GetImeCompositionText(Window* window, char* out, int size);
// The committed text that the composition message numbered number (its wParam) announced,
// taken once: copies at most size bytes (no terminator) and gives the count, 0 when it is gone
// or the message carries no number; -1 for a window that is not one.
int TakeImeResult(Window* window, uint32_t number, char* out, int size);
// The composition's cursor as a byte position; -1 for no window.
int GetImeCursor(Window* window);
// The clause table: 0, then the byte end of each clause; at most maxCount entries. The count.
int GetImeClauses(Window* window, int* out, int maxCount);

// The candidate list as one block of little-endian 32-bit words: its byte size, the count of
// candidates, the selected one, then count offsets from the block's start, each to a
// zero-terminated Shift-JIS candidate. Gives the block's size, copying it only when size is at
// least that; 0 when there is no list or it cannot be read.
int GetImeCandidateList(Window* window, uint8_t* out, int size);
constexpr int kImeCandidateHeaderWords = 3;

// The desktop input method reports no open status of its own: open while enabled; its first
// composition tells the window so with an open-status notice.
bool GetImeOpenStatus(Window* window);
// Opens or closes the input method; a change is told to the window as an open-status notice.
bool SetImeOpenStatus(Window* window, bool open);
// The desktop input method reports no mode: 0 (half-width alphanumerics).
uint32_t GetImeConversionMode(Window* window);
// Drops the composition in progress (the window is told it ended).
bool CancelImeComposition(Window* window);
// Puts a composition back; the desktop input method cannot (false), the fake one can.
bool SetImeComposition(Window* window, const char* sjis, int length);
// The page of candidates the engine shows (its size and first candidate), so that the input
// method pages through the list as the engine draws it; the desktop's input method has no way
// to be told (false), the fake one keeps it.
bool SetImeCandidatePage(Window* window, int pageSize, int pageStart);
// Where the text being typed is, in client coordinates, so that the desktop shows its own
// windows beside it.
bool SetImeTextRect(Window* window, const Rect& rect);

// ---------------------------------------------------------------- the fake input method
// While on, the desktop's compositions are ignored and these drive the window instead; off
// again forgets everything it held.
void UseFakeIme(bool on);
// A composition with its cursor (byte position) and clause table (0, then the clause ends;
// empty: one clause). Empty text ends the composition.
bool FakeImeCompose(Window* window, const std::string& sjis, int cursorBytes,
                    const std::vector<int>& clauses);
// Text committed: the composition ends with it as the result.
bool FakeImeCommit(Window* window, const std::string& sjis);
// Shows (or changes) the candidate list; an empty list closes it.
bool FakeImeShowCandidates(Window* window, const std::vector<std::string>& sjis, int selection);
// Tells the window the candidates changed without a list to read (or one that cannot be read).
bool FakeImeFailCandidates(Window* window, bool sizeZero);
void FakeImeSetConversionMode(uint32_t mode);
// The candidate page last set for the window: false when none was.
bool FakeImeCandidatePage(Window* window, int* pageSize, int* pageStart);

}  // namespace plat
