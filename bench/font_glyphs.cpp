// The glyph cache and the string engine beside FreeType: caching 2,000 distinct kanji (plain
// bitmaps and antialiased with edge) against FreeType rendering the same glyphs alone, and a
// cached 40-character string drawn on an 800 x 600 32-bit memory image against FreeType
// rendering its 40 glyphs each time.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <string>
#include <vector>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "base/library_lock.h"
#include "font/font_record.h"
#include "font/glyph_cache.h"
#include "font/string_render.h"
#include "graphics/mem_img.h"
#include "platform/system/text_encoding.h"
#include "headless_engine.h"

namespace {

// Times filling the engine's glyph cache and drawing an already cached string, each beside
// FreeType rendering the same characters. MakeFont starts the engine on first use and creates the
// font; FreeTypeFace then opens the file, face and size that font uses, so both sides work from
// the same outlines. The benchmark argument is the font type: for 0 the reference renders one-bit
// glyphs, for 3 grey ones without an edge.
constexpr int kKanji = 2000;
const char kString[] = "日本語のテキストを描画する速さを測ります。ＡＢＣａｂｃ１２３漢字かなカナ文字列だ";

// The engine started once, headless, for all benchmarks of the run; in software rendering, so
// that fonts keep their glyphs in memory, the cache these benchmarks measure.
void StartEngine() {
    // A static initializer runs once, so later calls leave the running engine alone.
    [[maybe_unused]] static const bool started = (StartHeadlessEngine(800, 600, true), true);
}

// 2,000 level-one kanji codes of Shift-JIS, from 0x889F on.
std::vector<GlyphCodeEntry> KanjiCodes() {
    std::vector<GlyphCodeEntry> codes;
    // Lead 0x88 gives 94 codes from 0x9F on and each full lead after it 188, so 0x89 to 0x92 bring
    // the count to 1,974 and 0x93 supplies the last 26. Trail 0x7F is skipped because Shift-JIS
    // does not use it.
    for (int lead = 0x88; codes.size() < kKanji; ++lead)
        for (int trail = lead == 0x88 ? 0x9F : 0x40; trail <= 0xFC && codes.size() < kKanji; ++trail)
            if (trail != 0x7F) codes.push_back(GlyphCodeEntry{{uint8_t(lead), uint8_t(trail), 0}});
    return codes;
}

uint32_t Unicode(const GlyphCodeEntry& e) {
    const char sjis[3] = {char(e.bytes[0]), char(e.bytes[1]), 0};
    std::string u;
    plat::ShiftJisToUtf8(sjis, u);
    // Holds only for characters of three UTF-8 bytes, as kanji are: E4 BA 9C gives 0x4000 | 0xE80
    // | 0x1C = 0x4E9C.
    return uint32_t(u[0] & 0x0F) << 12 | uint32_t(u[1] & 0x3F) << 6 | uint32_t(u[2] & 0x3F);
}

int MakeFont(int type, int cacheCount) {
    StartEngine();
    EnterLibraryLock();
    // The count is a shared setting rather than an argument, so it is set just before the font is
    // created and put to 0 again before the lock is left.
    FontSettings().cacheCharCount = cacheCount;
    const int font = CreateFontToHandle_NoLock(nullptr, 16, 4, type, 1, 1, 0, -1, -1);
    FontSettings().cacheCharCount = 0;
    LeaveLibraryLock();
    return font;
}

// FreeType on the face and size the font uses.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeFace(int font) {
        EnterLibraryLock();
        const plat::font::FontSource source =
            plat::font::GetFontSource(GetFontRecord_NoLock(font)->platformFont);
        LeaveLibraryLock();
        FT_Init_FreeType(&library);
        FT_New_Face(library, source.file.c_str(), source.faceIndex, &face);
        // Width 0 means the same as the height, and at 72 dpi a point is one pixel, so the 26.6
        // size is in 64ths of a pixel.
        FT_Set_Char_Size(face, 0, source.charSize26_6, 72, 72);
    }
    ~FreeTypeFace() {
        // The face belongs to the library, so it goes first.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    void Render(uint32_t unicode, bool mono) {
        // Embedded bitmaps are refused so that the outline is really rendered; the mono target
        // also selects hinting meant for one-bit output.
        FT_Load_Glyph(face, FT_Get_Char_Index(face, unicode),
                      FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : 0));
        FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
};

void BM_CacheKanji(benchmark::State& state) {
    const int font = MakeFont(int(state.range(0)), kKanji);
    const std::vector<GlyphCodeEntry> codes = KanjiCodes();
    EnterLibraryLock();
    for (auto _ : state) {
        // Emptied each time so that the glyphs are made anew; otherwise later iterations would
        // meet a filled cache.
        ClearFontCache(font);
        benchmark::DoNotOptimize(CacheFontGlyphs(font, kKanji, codes.data()));
    }
    DeleteFontHandle_NoLock(font);
    LeaveLibraryLock();
    state.SetItemsProcessed(state.iterations() * kKanji);
}
BENCHMARK(BM_CacheKanji)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CacheKanji_FreeTypeReference(benchmark::State& state) {
    // This font is not drawn with; it only tells FreeTypeFace which face and size to open.
    const int font = MakeFont(int(state.range(0)), kKanji);
    FreeTypeFace ft(font);
    std::vector<uint32_t> unicode;
    // Converted before the loop, so only FreeType's work is timed.
    for (const GlyphCodeEntry& e : KanjiCodes()) unicode.push_back(Unicode(e));
    for (auto _ : state)
        for (uint32_t u : unicode) ft.Render(u, state.range(0) == 0);
    DeleteFontHandle(font);
    state.SetItemsProcessed(state.iterations() * kKanji);
}
BENCHMARK(BM_CacheKanji_FreeTypeReference)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_DrawCachedString(benchmark::State& state) {
    const int font = MakeFont(int(state.range(0)), 0);
    MEMIMG screen{};
    InitMemImg(&screen, 800, 600, -1, 0, kMemImgXrgb, 0, 1, 0);
    const Rect clip{0, 0, 800, 600};
    EnterLibraryLock();
    // One untimed draw first, so the glyphs are already cached when the timing starts.
    RenderFontString(kRenderDraw, 0, 0, 0, 1, 1, kString, 0xFFFFFF, &screen, &clip, 1, font, 0, -1, 0,
                     nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderFontString(kRenderDraw, 20, 300, 0, 1, 1, kString, 0xFFFFFF, &screen,
                                                  &clip, 1, font, 0, -1, 0, nullptr));
    DeleteFontHandle_NoLock(font);
    LeaveLibraryLock();
    FreeMemImg(&screen);
}
BENCHMARK(BM_DrawCachedString)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_DrawCachedString_FreeTypeReference(benchmark::State& state) {
    const int font = MakeFont(int(state.range(0)), 0);
    FreeTypeFace ft(font);
    std::vector<uint32_t> unicode;
    std::string utf8;
    plat::ShiftJisToUtf8(kString, utf8);
    // Steps by three because the kanji, kana, full-width letters and punctuation in kString take
    // three UTF-8 bytes each; a plain ASCII character added there would throw the decoding out of
    // step.
    for (size_t i = 0; i < utf8.size(); i += 3)
        unicode.push_back(uint32_t(utf8[i] & 0x0F) << 12 | uint32_t(utf8[i + 1] & 0x3F) << 6 |
                          (utf8[i + 2] & 0x3F));
    for (auto _ : state)
        for (uint32_t u : unicode) ft.Render(u, state.range(0) == 0);
    DeleteFontHandle(font);
}
BENCHMARK(BM_DrawCachedString_FreeTypeReference)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
