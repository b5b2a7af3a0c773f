// Platform layer, text encoding through glibc's iconv (CP932, Microsoft's Shift-JIS).
#include "platform/system/text_encoding.h"

#include <iconv.h>

#include <algorithm>

namespace plat {

namespace {

// iconv descriptors are costly to open and may not be shared between threads: each thread
// keeps its own pair.
struct Converters {
    iconv_t toUtf8 = iconv_t(-1);
    iconv_t toSjis = iconv_t(-1);
    ~Converters() {
        if (toUtf8 != iconv_t(-1)) iconv_close(toUtf8);
        if (toSjis != iconv_t(-1)) iconv_close(toSjis);
    }
};

thread_local Converters t_converters;

bool Convert(iconv_t& cd, const char* to, const char* from, std::string_view text, std::string& out) {
    if (cd == iconv_t(-1)) cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failed call may have left state behind
    // Neither direction more than triples the bytes (a half-width katakana: 1 -> 3).
    std::string result(text.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = result.data();
    size_t outLeft = result.size();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1) || inLeft != 0) return false;
    // A character cut off at the end is only reported when the state is flushed.
    if (iconv(cd, nullptr, nullptr, &o, &outLeft) == size_t(-1)) return false;
    result.resize(result.size() - outLeft);
    out = std::move(result);
    return true;
}

// Length of the character at the start of text: Shift-JIS lead bytes take two bytes, UTF-8
// lead bytes as many as they announce; a byte that starts nothing is one.
size_t ShiftJisCharLength(std::string_view text) {
    unsigned char c = (unsigned char)text[0];
    bool lead = IsShiftJisLeadByte(c);
    return lead && text.size() >= 2 ? 2 : 1;
}
size_t Utf8CharLength(std::string_view text) {
    unsigned char c = (unsigned char)text[0];
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(n, text.size());
}

// Converts what converts, character by character after the first refusal.
template <class Whole, class Length>
std::string ConvertForDisplay(std::string_view text, Whole whole, Length length) {
    std::string out;
    if (whole(text, out)) return out;
    out.clear();
    std::string piece;
    for (size_t at = 0; at < text.size();) {
        size_t n = length(text.substr(at));
        if (whole(text.substr(at, n), piece)) out += piece;
        at += n;
    }
    return out;
}

}  // namespace

bool IsAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

bool ShiftJisToUtf8(std::string_view text, std::string& out) {
    if (IsAsciiText(text)) {
        out.assign(text);
        return true;
    }
    return Convert(t_converters.toUtf8, "UTF-8", "CP932", text, out);
}

bool Utf8ToShiftJis(std::string_view text, std::string& out) {
    if (IsAsciiText(text)) {
        out.assign(text);
        return true;
    }
    std::string sjis, back;
    if (!Convert(t_converters.toSjis, "CP932", "UTF-8", text, sjis)) return false;
    // Several characters share one Shift-JIS form ("¥" and "\", "〜" and "～"); only the one
    // that reads back the same is that character's own.
    if (!Convert(t_converters.toUtf8, "UTF-8", "CP932", sjis, back) || back != text) return false;
    out = std::move(sjis);
    return true;
}

std::string ShiftJisToUtf8ForDisplay(std::string_view text) {
    return ConvertForDisplay(text, ShiftJisToUtf8, ShiftJisCharLength);
}

std::string Utf8ToShiftJisForDisplay(std::string_view text) {
    // A character that reads back as another one is still shown as that one.
    auto loose = [](std::string_view t, std::string& out) {
        return IsAsciiText(t) ? (out.assign(t), true)
                              : Convert(t_converters.toSjis, "CP932", "UTF-8", t, out);
    };
    return ConvertForDisplay(text, loose, Utf8CharLength);
}

}  // namespace plat
