// Platform layer, text encoding: the engine's strings are Shift-JIS (code page 932), the
// system's (file names on disk, window titles) UTF-8. Conversions happen here, at the edge.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// A Shift-JIS lead byte: it takes the byte after it into the same character.
inline bool IsShiftJisLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
// Paths may separate their components with "\" or "/".
inline bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// True when every byte is below 0x80: such text is the same in both encodings.
bool IsAsciiText(std::string_view text);

// Engine text to UTF-8. False (out unchanged) when some byte sequence is no Shift-JIS
// character, such as a lead byte with no valid second byte.
bool ShiftJisToUtf8(std::string_view text, std::string& out);

// UTF-8 to engine text. False (out unchanged) when some character has no Shift-JIS form, or
// only one that reads back as another character ("¥" would come back as "\"): a name that
// cannot be given back to the system exactly is refused rather than turned into another one.
bool Utf8ToShiftJis(std::string_view text, std::string& out);

// For text that is only shown (window titles, typed characters, the debugger output): the
// same conversions, dropping each character that has no form on the other side instead of
// refusing the whole text.
std::string ShiftJisToUtf8ForDisplay(std::string_view text);
std::string Utf8ToShiftJisForDisplay(std::string_view text);

}  // namespace plat
