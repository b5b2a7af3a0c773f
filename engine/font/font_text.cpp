// Bounded text building for the string entries: every text is cut at its buffer, before a
// double-byte character that would not fit whole.
#include "font/font_text.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "base/text_routines.h"
#include "font/font_record.h"

namespace {

constexpr int kIntegerBytes = 52;
constexpr int kNumberFormatBytes = 52;
// The decimals of a double's smallest step (2^-1074): every digit past them is 0, and asking the
// formatter for more only makes it write zeros a long time.
constexpr int kMaxFloatDigits = DBL_MANT_DIG - DBL_MIN_EXP;

int TextRule() {
    return GetOemCodePage() == 949 ? kMultiByteRuleKorean : kMultiByteRuleShiftJis;
}

// Cuts the first length bytes of text before a character that crosses the end; the new length.
int CutAtCharacter(char* text, int length) {
    const int rule = TextRule();
    int i = 0;
    while (i < length) {
        const int step = CheckMultiByteLeadChar_NoLock(text + i, rule) ? 2 : 1;
        if (i + step > length) break;
        i += step;
    }
    text[i] = '\0';
    return i;
}

// Appends source to the text in buffer of size bytes, as much as fits whole.
void AppendBounded(char* buffer, int size, const char* source) {
    const int used = int(std::strlen(buffer));
    const int room = size - 1 - used;
    if (room <= 0) return;
    const int n = std::min(int(std::strlen(source)), room);
    std::memcpy(buffer + used, source, size_t(n));
    CutAtCharacter(buffer, used + n);
}

}  // namespace

int FormatFontTextV(char* buffer, int size, const char* format, va_list args) {
    const int n = FormatStringV(buffer, size, format ? format : "", args);
    return n == size - 1 ? CutAtCharacter(buffer, n) : n;
}

void IntegerText(char* buffer, int value, int radix) {
    char digits[kIntegerBytes];
    IntToStr(value, digits, radix);
    std::strcpy(buffer, digits);
}

void FloatText(char* buffer, double value, int digits) {
    char format[kNumberFormatBytes] = "%.";
    char count[kIntegerBytes];
    IntToStr(std::clamp(digits, 0, kMaxFloatDigits), count, 10);
    std::strcat(format, count);
    std::strcat(format, "f");
    FormatString(buffer, kNumberTextBytes, format, value);
}

namespace {
void Labeled(char* buffer, const char* label, const char* number) {
    buffer[0] = '\0';
    AppendBounded(buffer, kNumberTextBytes, label ? label : "");
    AppendBounded(buffer, kNumberTextBytes, "=");
    AppendBounded(buffer, kNumberTextBytes, number);
}
}  // namespace

void LabeledIntegerText(char* buffer, const char* label, int value, int radix) {
    char number[kIntegerBytes];
    IntegerText(number, value, radix);
    Labeled(buffer, label, number);
}

void LabeledFloatText(char* buffer, const char* label, double value, int digits) {
    char number[kNumberTextBytes];
    FloatText(number, value, digits);
    Labeled(buffer, label, number);
}
