// The engine's own string, memory, number and list routines, used everywhere instead of the
// runtime's. Searches and case changes walk Shift-JIS text a character at a time; formatting
// is the runtime's printf, bounded by the caller's buffer size.
#include "base/text_routines.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "platform/system/text_encoding.h"

namespace {

// The most digits StrToInt collects; any further digits of a longer run are ignored.
constexpr int kMaxNumberDigits = 32;

// Bytes the character at p takes: 2 for a lead byte with its second byte, else 1. A lead byte
// right before the terminator takes only itself, so no walk steps over the end.
inline int CharLength(const char* p) {
    return (plat::IsShiftJisLeadByte(static_cast<unsigned char>(p[0])) && p[1] != 0) ? 2 : 1;
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// ---------------------------------------------------------------- double-byte rule

int CheckMultiByteLeadChar_NoLock(const char* p, int rule) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (rule == kMultiByteRuleKorean) return c >= 0x80 ? 1 : 0;
    return plat::IsShiftJisLeadByte(c) ? 1 : 0;
}

// ---------------------------------------------------------------- strings

void StrCopy(char* destination, const char* source) {
    std::strcpy(destination, source);
}

void StrAppend(char* destination, const char* source) {
    std::strcat(destination, source);
}

char* StrFind(const char* text, const char* pattern) {
    if (text[0] == 0) return nullptr;
    return const_cast<char*>(std::strstr(text, pattern));
}

char* StrFindChar(const char* text, int byte) {
    char b = char(byte);
    for (const char* p = text; *p; p += CharLength(p)) {
        if (CharLength(p) == 1 && *p == b) return const_cast<char*>(p);
    }
    return nullptr;
}

char* StrFindLastChar(const char* text, int byte) {
    char b = char(byte);
    const char* last = nullptr;
    for (const char* p = text; *p; p += CharLength(p)) {
        if (CharLength(p) == 1 && *p == b) last = p;
    }
    return const_cast<char*>(last);
}

int StrCompare(const char* a, const char* b) {
    return std::strcmp(a, b) == 0 ? 0 : 1;
}

int StrCompareNoCase(const char* a, const char* b) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    for (;; a++, b++) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return 1;
        if (*a == 0) return 0;
    }
}

char* StrToUpperAscii(char* text) {
    char* p = text;
    while (*p) {
        int n = CharLength(p);
        if (n == 1 && *p >= 'a' && *p <= 'z') *p = char(*p - ('a' - 'A'));
        p += n;
    }
    return p;
}

// ---------------------------------------------------------------- memory

void MemFill(void* destination, int byte, int count) {
    if (count > 0) std::memset(destination, byte, size_t(count));
}

int MemCompare(const void* a, const void* b, int count) {
    if (count <= 0) return 0;
    return std::memcmp(a, b, size_t(count)) == 0 ? 0 : 1;
}

int MemCompareN(const void* a, const void* b, int count) {
    const unsigned char* pa = static_cast<const unsigned char*>(a);
    const unsigned char* pb = static_cast<const unsigned char*>(b);
    for (int i = 0; i < count; i++) {
        if (pa[i] != pb[i]) return 1;
    }
    return 0;
}

void* MemMove(void* destination, const void* source, int count) {
    // Callers hand over ranges that do not overlap; memmove keeps it sound if one ever does.
    if (count > 0) std::memmove(destination, source, size_t(count));
    return destination;
}

void MemMoveBytes(void* destination, const void* source, int count) {
    if (count > 0 && destination != source) std::memmove(destination, source, size_t(count));
}

// ---------------------------------------------------------------- numbers and maths

int StrToInt(const char* text) {
    const char* p = text;
    while (*p && !IsDigit(*p) && *p != '-') p++;
    if (*p == 0) return -1;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    uint32_t value = 0;  // 32-bit arithmetic that wraps, as the engine's callers expect
    for (int digits = 0; IsDigit(*p); p++, digits++) {
        if (digits < kMaxNumberDigits) value = value * 10u + uint32_t(*p - '0');
    }
    return int(negative ? 0u - value : value);
}

char* IntToStr(int value, char* output, int radix) {
    if (radix < 2 || radix > 36) {
        output[0] = 0;
        return output;
    }
    char* p = output;
    // The magnitude in unsigned arithmetic, so the most negative int prints correctly.
    uint32_t magnitude = uint32_t(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[33];
    int n = 0;
    do {
        uint32_t d = magnitude % uint32_t(radix);
        digits[n++] = char(d < 10 ? '0' + d : 'a' + (d - 10));
        magnitude /= uint32_t(radix);
    } while (magnitude != 0);
    while (n > 0) *p++ = digits[--n];
    *p = 0;
    return output;
}

int AbsInt(int value) {
    return value < 0 ? int(0u - uint32_t(value)) : value;
}

float AbsFloat(float value) {
    return std::fabs(value);
}

// The C++ conversion truncates toward zero whatever the rounding mode; only values it cannot
// represent need handling, and they give the most negative integer as the processor does.
int FloatToInt(float value) {
    return DoubleToInt(double(value));
}

int DoubleToInt(double value) {
    if (!(value > double(INT_MIN) - 1.0 && value < double(INT_MAX) + 1.0)) return INT_MIN;
    return int(value);
}

int64_t DoubleToInt64(double value) {
    // 2^63 is exact in a double; every double below it and above -2^63 - 1 converts.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(value);
}

float SqrtFloat(float value) {
    return std::sqrt(value);
}

void SinCos(float angle, float* sine, float* cosine) {
    double a = double(angle);
    *sine = float(std::sin(a));
    *cosine = float(std::cos(a));
}

void ShiftRight64(uint32_t* halves, int count) {
    uint64_t v = (uint64_t(halves[1]) << 32) | halves[0];
    v >>= (count & 63);
    halves[0] = uint32_t(v);
    halves[1] = uint32_t(v >> 32);
}

void ShiftLeft64(uint32_t* halves, int count) {
    uint64_t v = (uint64_t(halves[1]) << 32) | halves[0];
    v <<= (count & 63);
    halves[0] = uint32_t(v);
    halves[1] = uint32_t(v >> 32);
}

// ---------------------------------------------------------------- formatting

int FormatStringV(char* buffer, int size, const char* format, va_list args) {
    return FormatBounded(buffer, size, format, args);
}

int FormatString(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatBounded(buffer, size, format, args);
    va_end(args);
    return 0;
}

// ---------------------------------------------------------------- lists

int ListInit(ListNode* head, ListNode* tail) {
    head->key = -1;
    head->data = nullptr;
    head->prev = nullptr;
    head->next = tail;
    tail->key = -1;
    tail->data = nullptr;
    tail->prev = head;
    tail->next = nullptr;
    return 0;
}

int ListInsertAfter(ListNode* after, ListNode* node, int key, void* data) {
    node->key = key;
    node->data = data;
    node->prev = after;
    node->next = after->next;
    if (after->next) after->next->prev = node;
    after->next = node;
    return 0;
}

int ListRemove(ListNode* node) {
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    return 0;
}

// ---------------------------------------------------------------- the draw area's copy

namespace {
Rect g_drawAreaCopy{0, 0, 640, 480};
}  // namespace

int StoreDrawAreaCopy(const Rect* rect) {
    if (rect) g_drawAreaCopy = *rect;
    return 0;
}
Rect GetDrawAreaCopy() {
    return g_drawAreaCopy;
}
