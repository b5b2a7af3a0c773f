// The engine's own small string, memory, number and list routines. Text is Shift-JIS: the
// routines that search or change characters step over double-byte characters whole, so a
// second byte that equals "\" or a letter is never taken for one.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "QvLib.h"

// ---------------------------------------------------------------- double-byte rule

// The rule value that selects the Korean reading (any byte of 0x80 or more leads).
constexpr int kMultiByteRuleKorean = 2;
// Any other rule value selects Shift-JIS (0x81-0x9F and 0xE0-0xFC lead).
constexpr int kMultiByteRuleShiftJis = 1;

// 1 when the byte at p starts a two-byte character under the given rule, else 0.
int CheckMultiByteLeadChar_NoLock(const char* p, int rule);

// ---------------------------------------------------------------- strings

void StrCopy(char* destination, const char* source);
void StrAppend(char* destination, const char* source);
// First place of the pattern, byte by byte; null when absent or when the text is empty.
char* StrFind(const char* text, const char* pattern);
// First / last occurrence of the byte outside double-byte characters; null when none.
char* StrFindChar(const char* text, int byte);
char* StrFindLastChar(const char* text, int byte);
// 0 when equal, 1 otherwise.
int StrCompare(const char* a, const char* b);
int StrCompareNoCase(const char* a, const char* b);
// Upper-cases a-z in place outside double-byte characters; returns the terminating NUL.
char* StrToUpperAscii(char* text);

// ---------------------------------------------------------------- memory

void MemFill(void* destination, int byte, int count);
// 0 when the count bytes are equal (also for a count of 0 or less), else 1.
int MemCompare(const void* a, const void* b, int count);
int MemCompareN(const void* a, const void* b, int count);
void* MemMove(void* destination, const void* source, int count);
// Overlap-safe copy.
void MemMoveBytes(void* destination, const void* source, int count);

// ---------------------------------------------------------------- numbers and maths

// The decimal number at the first digit or minus sign; -1 when there is none.
int StrToInt(const char* text);
// Writes the value in the radix (2 to 36, lower-case letters above 9); returns output.
// The output needs room for 34 bytes.
char* IntToStr(int value, char* output, int radix);
int AbsInt(int value);
float AbsFloat(float value);
// Truncating conversions toward zero; NaN and out-of-range values give the most negative
// integer, as the processor's own conversion does.
int FloatToInt(float value);
int DoubleToInt(double value);
int64_t DoubleToInt64(double value);
// Each value truncated toward zero into any rectangle of left, top, right and bottom ints.
template <class Rect>
void DoubleRectToInt(double left, double top, double right, double bottom, Rect* out) {
    out->left = DoubleToInt(left);
    out->top = DoubleToInt(top);
    out->right = DoubleToInt(right);
    out->bottom = DoubleToInt(bottom);
}
template <class Rect>
void FloatRectToInt(float left, float top, float right, float bottom, Rect* out) {
    out->left = FloatToInt(left);
    out->top = FloatToInt(top);
    out->right = FloatToInt(right);
    out->bottom = FloatToInt(bottom);
}
float SqrtFloat(float value);
void SinCos(float angle, float* sine, float* cosine);
// A 64-bit value held as two halves, low first, shifted in place.
void ShiftRight64(uint32_t* halves, int count);
void ShiftLeft64(uint32_t* halves, int count);

// ---------------------------------------------------------------- formatting

// printf-style formatting into a buffer of size bytes, always terminated; an overlong text is
// cut at the buffer's end. FormatStringV returns the length written, FormatString 0.
int FormatStringV(char* buffer, int size, const char* format, va_list args);
int FormatString(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------- lists

// A node of an intrusive doubly linked list; the owner keeps a head and a tail sentinel
// (key -1) and allocates the nodes between them.
struct ListNode {
    int key;
    void* data;
    ListNode* prev;
    ListNode* next;
};

int ListInit(ListNode* head, ListNode* tail);
int ListInsertAfter(ListNode* after, ListNode* node, int key, void* data);
// Unlinks the node from its neighbours; its own links are left as they were.
int ListRemove(ListNode* node);

// The engine core's copy of the draw area as last given to the clip setter, before any
// cutting to the target; the window puts it back after a move.
int StoreDrawAreaCopy(const Rect* rect);
Rect GetDrawAreaCopy();
