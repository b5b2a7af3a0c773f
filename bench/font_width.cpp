// String measuring beside FreeType: the width of a cached 64-character string with
// GetStringWidthWithFont against summing FreeType's advances of the same characters on the
// face and size the font uses.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cstdlib>
#include <string>
#include <vector>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "base/library_lock.h"
#include "font/font_record.h"
#include "platform/system/text_encoding.h"
#include "headless_engine.h"

namespace {

// 64 characters: 32 kanji and kana, 32 ASCII.
const char kString[] =
    "日本語の文字列の幅を測る速さを比べますＡＢＣかなカナ漢字だ Measure the 64 characters, okay!!!";

void StartEngine() {
    [[maybe_unused]] static const bool started = (StartHeadlessEngine(640, 480, false), true);
}

// The handle is made once and shared by both benchmarks, so they measure the same font. The engine
// must be running before the font is created, hence the call first.
int MakeFont() {
    StartEngine();
    static const int font = CreateFontToHandle(nullptr, 16, 4, 0, 1, -1, 0, -1, -1);
    return font;
}

// Goes through UTF-8 and decodes it by lead byte. Continuation bytes are not checked, so the
// converter's output must be well-formed.
std::vector<uint32_t> CodePoints(const char* sjis) {
    std::string utf8;
    plat::ShiftJisToUtf8(sjis, utf8);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the lead byte's payload bits, then each further byte adds six. For E6 97 A5, n is
        // 3 and the mask 0x0F: 6, then 0x197, then 0x65E5.
        uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k) cp = cp << 6 | (uint8_t(utf8[i + size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

void BM_StringWidth(benchmark::State& state) {
    const int font = MakeFont();
    // The item counts of both benchmarks are written as 64, so a string of another length would
    // make their rates wrong.
    if (CodePoints(kString).size() != 64) std::abort();
    GetStringWidthWithFont(kString, -1, font, 0);  // every glyph cached
    for (auto _ : state) benchmark::DoNotOptimize(GetStringWidthWithFont(kString, -1, font, 0));
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_StringWidth);

void BM_StringWidth_FreeTypeReference(benchmark::State& state) {
    const int font = MakeFont();
    EnterLibraryLock();
    const plat::font::FontSource source = plat::font::GetFontSource(GetFontRecord_NoLock(font)->platformFont);
    LeaveLibraryLock();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    FT_New_Face(library, source.file.c_str(), source.faceIndex, &face);
    FT_Set_Char_Size(face, 0, source.charSize26_6, 72, 72);
    // Decoded before the loop, so only the glyph lookups and advances are timed.
    const std::vector<uint32_t> unicode = CodePoints(kString);
    for (auto _ : state) {
        FT_Fixed width = 0;
        for (uint32_t u : unicode) {
            FT_Fixed advance = 0;
            // Without FT_LOAD_NO_SCALE the advance comes in 16.16 fixed point, so width is a sum
            // of 65536ths of a pixel.
            FT_Get_Advance(face, FT_Get_Char_Index(face, u), FT_LOAD_TARGET_MONO, &advance);
            width += advance;
        }
        benchmark::DoNotOptimize(width);
    }
    // The face belongs to the library, so it is released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_StringWidth_FreeTypeReference);

}  // namespace
