// Fuzzes the UTF-8 to Shift-JIS conversions that desktop text goes through (dropped file
// names, input-method text, device names): the exact one refuses what it cannot give back,
// so whatever it accepts must read back as the same UTF-8; the one for display drops what has
// no form and must give Shift-JIS that reads back without a refusal.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/system/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view utf8(reinterpret_cast<const char*>(data), size);
    std::string sjis;
    if (plat::Utf8ToShiftJis(utf8, sjis)) {
        std::string back;
        if (!plat::ShiftJisToUtf8(sjis, back) || back != utf8) abort();
    }
    std::string shown = plat::Utf8ToShiftJisForDisplay(utf8);
    std::string back;
    if (!plat::ShiftJisToUtf8(shown, back)) abort();
    // And the other way, the input read as engine text.
    plat::ShiftJisToUtf8ForDisplay(utf8);
    return 0;
}
