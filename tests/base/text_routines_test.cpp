// Text, conversion and list routines: Shift-JIS stepping (second bytes that look like "\" or a
// letter), number parsing and printing at their edges, truncating conversions whatever the
// rounding mode, overlap-safe moves, bounded formatting and the list links.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/text_routines.h"

namespace {

const char kSo[] = "\x83\x5C";    // a character whose second byte is "\"
const char kHyo[] = "\x95\x5C";   // another
const char kLowA[] = "\x82\x61";  // a character whose second byte is "a"

// The bytes sit on both sides of each range edge. Shift-JIS leads are 0x81 to 0x9F and 0xE0 to
// 0xFC, so 0xA0 and 0xDF in the gap stand alone. The Korean rule accepts the tested bytes from
// 0x80 up. Rule 0 acts like Shift-JIS.
TEST(TextRoutines, LeadByteRangesUnderBothRules) {
    struct Case {
        unsigned char byte;
        int shiftJis, korean;
    } cases[] = {
        {0x00, 0, 0}, {0x41, 0, 0}, {0x5C, 0, 0}, {0x7F, 0, 0}, {0x80, 0, 1}, {0x81, 1, 1}, {0x9F, 1, 1},
        {0xA0, 0, 1}, {0xDF, 0, 1}, {0xE0, 1, 1}, {0xFC, 1, 1}, {0xFD, 0, 1}, {0xFF, 0, 1},
    };
    for (const Case& c : cases) {
        char b = char(c.byte);
        EXPECT_EQ(CheckMultiByteLeadChar_NoLock(&b, kMultiByteRuleShiftJis), c.shiftJis) << int(c.byte);
        EXPECT_EQ(CheckMultiByteLeadChar_NoLock(&b, 0), c.shiftJis) << int(c.byte);
        EXPECT_EQ(CheckMultiByteLeadChar_NoLock(&b, kMultiByteRuleKorean), c.korean) << int(c.byte);
    }
}

TEST(TextRoutines, CharacterSearchStepsOverSecondBytes) {
    // Offsets: "dir" 0 to 2, first character 3 and 4, real backslash 5, second character 6 and 7,
    // "x" 8, backslash 9. A path split at offset 4 or 7 would cut a character in half.
    std::string text = std::string("dir") + kSo + "\\" + kHyo + "x\\y";
    const char* t = text.c_str();
    // The byte search finds the second byte of the first character; the character search
    // skips it.
    EXPECT_EQ(StrFind(t, "\\"), t + 4);
    EXPECT_EQ(StrFindChar(t, '\\'), t + 5);
    EXPECT_EQ(StrFindLastChar(t, '\\'), t + 9);
    std::string only = std::string(kSo) + kHyo;
    EXPECT_EQ(StrFindChar(only.c_str(), '\\'), nullptr);
    EXPECT_EQ(StrFindLastChar(only.c_str(), '\\'), nullptr);
    EXPECT_EQ(StrFindChar("abc", 'z'), nullptr);
    const char* abc = "abc";
    EXPECT_EQ(StrFindChar(abc, 'a'), abc);
    const char* abca = "abca";
    EXPECT_EQ(StrFindLastChar(abca, 'a'), abca + 3);
    // A lead byte right before the end does not carry the walk past the terminator.
    const char trailing[] = "a\x83";
    EXPECT_EQ(StrFindChar(trailing, 'q'), nullptr);
    EXPECT_EQ(StrFindLastChar(trailing, 'a'), trailing);
}

TEST(TextRoutines, UpperCasingLeavesDoubleByteCharactersAlone) {
    // The second byte of the middle character is 0x61, ASCII "a". Raising it to 0x41 would turn it
    // into another character. The lone lead byte at the end is kept, and the walk still stops at
    // the terminator, which is what the returned pointer marks.
    std::string s = std::string("ab") + kLowA + "z" + "\x83";
    std::vector<char> buffer(s.begin(), s.end());
    buffer.push_back(0);
    char* end = StrToUpperAscii(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), std::string("AB") + kLowA + "Z" + "\x83");
    EXPECT_EQ(end, buffer.data() + s.size());
    EXPECT_EQ(*end, 0);
}

TEST(TextRoutines, FindCopyAppendCompare) {
    // An empty text yields null even for an empty pattern, while an empty pattern in a nonempty
    // text matches at its start.
    EXPECT_EQ(StrFind("", ""), nullptr);
    EXPECT_EQ(StrFind("", "a"), nullptr);
    const char* t = "abcabc";
    EXPECT_EQ(StrFind(t, ""), t);
    EXPECT_EQ(StrFind(t, "ca"), t + 2);
    EXPECT_EQ(StrFind(t, "cb"), nullptr);
    char buffer[16];
    StrCopy(buffer, "ab");
    StrAppend(buffer, "cd");
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(StrCompare("abc", "abc"), 0);
    // The result says equal or different, not which is greater: "abc" against "abd" and "b"
    // against "a" both give 1. It cannot serve as a sort order.
    EXPECT_EQ(StrCompare("abc", "abd"), 1);
    EXPECT_EQ(StrCompare("abc", "ab"), 1);
    EXPECT_EQ(StrCompare("b", "a"), 1);
    EXPECT_EQ(StrCompareNoCase("Hello", "hELLO"), 0);
    EXPECT_EQ(StrCompareNoCase("Hello", "hELL"), 1);
    // These two differ by 0x20, just as upper and lower case letters do, so folding by that bit
    // without a letter check would call them equal.
    EXPECT_EQ(StrCompareNoCase("[", "{"), 1);  // only letters fold
}

// Text before the first sign or digit is skipped, and the number ends at the next non-digit. A
// sign with no digit behind it gives 0 ("x-y5", "--3"), whereas text with neither gives -1, which
// cannot be told from a real -1. Values wrap: 4294967297 is 2^32 + 1 and gives 1.
TEST(TextRoutines, StrToIntTable) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"abc-12x", -12},
        {"x-y5", 0},
        {"+7", 7},
        {"", -1},
        {"abc", -1},
        {"0012", 12},
        {"--3", 0},
        {"ab 45 67", 45},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MIN},  // wraps in 32 bits
        {"-2147483648", INT_MIN},
        {"4294967297", 1},
        {"123456789012345678901234567890123456789", -1},  // only 32 digits are taken
    };
    // The last row: the first 32 digits wrapped to 32 bits.
    uint32_t v = 0;
    for (int i = 0; i < 32; i++) v = v * 10u + uint32_t("12345678901234567890123456789012"[i] - '0');
    // The -1 in the table is replaced here by the computed value. Index 12 is the last row, so a
    // row inserted before it means changing this index.
    cases[12].value = int(v);
    for (const Case& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

// Negative values print as a minus and the magnitude in every radix, so -255 is "-ff" and not a
// two's complement pattern. The longest result is INT_MIN in radix 2: sign, 32 digits and
// terminator, 34 bytes, which a caller's buffer has to hold.
TEST(TextRoutines, IntToStrTable) {
    struct Case {
        int value, radix;
        const char* text;
    } cases[] = {
        {-255, 16, "-ff"},
        {0, 10, "0"},
        {0, 2, "0"},
        {0, 36, "0"},
        {10, 10, "10"},
        {35, 36, "z"},
        {INT_MAX, 36, "zik0zj"},
        {INT_MIN, 10, "-2147483648"},
        {INT_MIN, 16, "-80000000"},
        {INT_MIN, 2, "-10000000000000000000000000000000"},
        {-1, 2, "-1"},
    };
    for (const Case& c : cases) {
        char out[40];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(IntToStr(c.value, out, c.radix), out);
        EXPECT_STREQ(out, c.text) << c.value << " radix " << c.radix;
    }
    char out[4] = "###";
    // Radixes outside 2 to 36 have no digits to print with. The text becomes empty, so old buffer
    // contents are not mistaken for a number.
    IntToStr(5, out, 1);
    EXPECT_STREQ(out, "");
    IntToStr(5, out, 37);
    EXPECT_STREQ(out, "");
}

TEST(TextRoutines, ConversionsTruncateTowardZeroInEveryRoundingMode) {
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        SCOPED_TRACE(mode);
        // Volatile makes the values load at run time; otherwise the compiler could work out the
        // conversions itself and the rounding mode would not matter.
        volatile float fm = -2.7f, fp = 2.7f;
        volatile double dm = -2.7, dp = 2.7, big = 5e12;
        EXPECT_EQ(FloatToInt(fm), -2);
        EXPECT_EQ(FloatToInt(fp), 2);
        EXPECT_EQ(DoubleToInt(dm), -2);
        EXPECT_EQ(DoubleToInt(dp), 2);
        // Rounding upward would give 5000000000001 here, and the negative twin would slip the same
        // way when rounding downward.
        EXPECT_EQ(DoubleToInt64(big + 0.5), int64_t(5000000000000));
        EXPECT_EQ(DoubleToInt64(-big - 0.5), -int64_t(5000000000000));
    }
    std::fesetround(saved);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN and values outside the type give its minimum, including large positive ones. The
    // truncated value decides: 2147483647.9 still fits and becomes INT_MAX, while 3e9 does not.
    EXPECT_EQ(DoubleToInt(nan), INT_MIN);
    EXPECT_EQ(DoubleToInt(3e9), INT_MIN);
    EXPECT_EQ(DoubleToInt(-3e9), INT_MIN);
    EXPECT_EQ(DoubleToInt(2147483647.9), INT_MAX);
    EXPECT_EQ(DoubleToInt(-2147483648.9), INT_MIN);
    EXPECT_EQ(FloatToInt(std::numeric_limits<float>::infinity()), INT_MIN);
    EXPECT_EQ(DoubleToInt64(1e19), INT64_MIN);
    EXPECT_EQ(DoubleToInt64(nan), INT64_MIN);

    struct Rect {
        int left, top, right, bottom;
    } r;
    DoubleRectToInt(-1.5, 2.9, 3.99, -0.5, &r);
    EXPECT_EQ(r.left, -1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 0);
    FloatRectToInt(7.9f, -7.9f, 0.1f, 1e10f, &r);
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.top, -7);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, INT_MIN);
}

TEST(TextRoutines, SmallMaths) {
    EXPECT_EQ(AbsInt(-5), 5);
    EXPECT_EQ(AbsInt(5), 5);
    // The positive counterpart does not fit in an int, so the value comes back unchanged and still
    // negative.
    EXPECT_EQ(AbsInt(INT_MIN), INT_MIN);
    EXPECT_EQ(AbsFloat(-1.5f), 1.5f);
    EXPECT_EQ(SqrtFloat(16.0f), 4.0f);
    float s, c;
    SinCos(float(M_PI / 6), &s, &c);
    EXPECT_NEAR(s, 0.5f, 1e-6f);
    EXPECT_NEAR(c, std::sqrt(3.0f) / 2, 1e-6f);
    // The low word comes first: this is 0x180000001. Shifted left by 4 it is 0x1800000010, high
    // word 0x18; right by 5 from there gives 0xC0000000 with an empty high word. A shift by 0
    // needs care, since moving the carried bits would mean shifting a 32-bit word by 32, which C++
    // leaves undefined.
    uint32_t v[2] = {0x80000001u, 0x00000001u};
    ShiftLeft64(v, 4);
    EXPECT_EQ(v[0], 0x00000010u);
    EXPECT_EQ(v[1], 0x00000018u);
    ShiftRight64(v, 5);
    EXPECT_EQ(v[0], 0xC0000000u);
    EXPECT_EQ(v[1], 0x00000000u);
    ShiftRight64(v, 0);
    EXPECT_EQ(v[0], 0xC0000000u);
}

TEST(TextRoutines, MemoryRoutines) {
    char buffer[] = "ABCDEF";
    // The ranges overlap in both directions. Copying upward byte by byte from the front would
    // reread bytes already overwritten and give "ABABAB"; the second move would break if it ran
    // from the back.
    MemMoveBytes(buffer + 2, buffer, 4);
    EXPECT_STREQ(buffer, "ABABCD");
    char back[] = "ABCDEF";
    MemMoveBytes(back, back + 2, 4);
    EXPECT_STREQ(back, "CDEFEF");
    MemMoveBytes(back, back, 6);
    EXPECT_STREQ(back, "CDEFEF");
    char to[4] = {};
    EXPECT_EQ(MemMove(to, "xyz", 3), to);
    EXPECT_STREQ(to, "xyz");
    MemFill(to, 'q', 2);
    EXPECT_STREQ(to, "qqz");
    MemFill(to, 'r', 0);
    EXPECT_STREQ(to, "qqz");
    // A zero or negative length compares nothing and counts as equal. It must not be taken as a
    // huge unsigned size.
    for (int n : {0, -3}) {
        EXPECT_EQ(MemCompare("a", "b", n), 0);
        EXPECT_EQ(MemCompareN("a", "b", n), 0);
    }
    EXPECT_EQ(MemCompare("abc", "abd", 2), 0);
    EXPECT_EQ(MemCompare("abc", "abd", 3), 1);
    EXPECT_EQ(MemCompareN("abc", "abd", 2), 0);
    EXPECT_EQ(MemCompareN("abc", "abd", 3), 1);
}

TEST(TextRoutines, FormattingIsBoundedByTheBuffer) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // Seven characters and the terminator fill the 8 bytes. The result is 0 although the text was
    // cut, so a caller cannot learn of the cut from it.
    EXPECT_EQ(FormatString(buffer, 8, "%s-%d", "abcdef", 12345), 0);
    EXPECT_STREQ(buffer, "abcdef-");
    char big[64];
    EXPECT_EQ(FormatString(big, sizeof big, "%d:%s:%.2f", -3, "x", 1.5), 0);
    EXPECT_STREQ(big, "-3:x:1.50");

    auto formatV = [](char* out, int size, const char* format, ...) {
        va_list args;
        va_start(args, format);
        int n = FormatStringV(out, size, format, args);
        va_end(args);
        return n;
    };
    char guard[12];
    std::memset(guard, '#', sizeof guard);
    // FormatStringV returns the characters stored, 5, not the 10 the full text would need as
    // vsnprintf does. The terminator takes index 5, so index 6 shows whether the limit held.
    EXPECT_EQ(formatV(guard, 6, "%s", "0123456789"), 5);
    EXPECT_STREQ(guard, "01234");
    EXPECT_EQ(guard[6], '#');
    EXPECT_EQ(formatV(guard, 12, "%05x", 255), 5);
    EXPECT_STREQ(guard, "000ff");
}

// Nodes are linked in place and the caller supplies their storage, here the stack. The sentinels
// stay at both ends, so inserting and removing find a neighbour on either side without a special
// case for an empty list.
TEST(TextRoutines, ListLinksBetweenSentinels) {
    ListNode head, tail, a, b, c;
    EXPECT_EQ(ListInit(&head, &tail), 0);
    EXPECT_EQ(head.key, -1);
    EXPECT_EQ(tail.key, -1);
    EXPECT_EQ(head.prev, nullptr);
    EXPECT_EQ(head.next, &tail);
    EXPECT_EQ(tail.prev, &head);
    EXPECT_EQ(tail.next, nullptr);
    int payload = 9;
    ListInsertAfter(&head, &a, 1, &payload);
    ListInsertAfter(&a, &c, 3, nullptr);
    ListInsertAfter(&a, &b, 2, nullptr);  // between a and c
    std::string keys;
    // The walk stops at the address of the tail, not at a null link or at key -1.
    for (ListNode* n = head.next; n != &tail; n = n->next) keys += std::to_string(n->key);
    EXPECT_EQ(keys, "123");
    EXPECT_EQ(a.data, &payload);
    EXPECT_EQ(tail.prev, &c);
    EXPECT_EQ(ListRemove(&b), 0);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.prev, &a);
    EXPECT_EQ(b.prev, &a);  // the removed node keeps its own links
    // Uses a's updated links, which lead to c since b was taken out. After both removals the
    // sentinels point at each other again, as after ListInit.
    ListRemove(&a);
    ListRemove(&c);
    EXPECT_EQ(head.next, &tail);
    EXPECT_EQ(tail.prev, &head);
}

}  // namespace
