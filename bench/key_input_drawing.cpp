// A key-input line drawn each frame beside its reference, the plain string and box drawing it
// is made of: a 40-character line with its cursor bar on an 800 x 600 software screen, and the
// same line wrapped onto three lines of a narrow draw area against three plain draws.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "headless_engine.h"

namespace {

const char kText[] = "日本語のテキストを描画する速さを測ります。ＡＢＣａｂｃ１２３";

// The engine started once, headless, for all benchmarks of the run, with one active line.
int Line() {
    static int line = [] {
        StartHeadlessEngine(800, 600, true);
        int handle = CreateKeyInputHandle(200, 1, 0, 0);
        ActivateKeyInputHandle(handle);
        StoreKeyInputText(kText, handle);
        return handle;
    }();
    return line;
}

void BM_DrawKeyInputLine(benchmark::State& state) {
    const int line = Line();
    SetDrawClipRect(0, 0, 800, 600);
    for (auto _ : state) benchmark::DoNotOptimize(DrawKeyInputLine(10, 10, line));
}
BENCHMARK(BM_DrawKeyInputLine);

// Reference: what the line is drawn with, called directly.
void BM_PlainStringAndCursor_Reference(benchmark::State& state) {
    Line();
    SetDrawClipRect(0, 0, 800, 600);
    const int font = QueryDefaultFontHandle();
    const int cx = 10 + GetStringWidthWithFont(kText, -1, font, 0);
    for (auto _ : state) {
        DrawColorBox(cx, 10, cx + 2, 26, 0xFFFFFF, 1);
        benchmark::DoNotOptimize(DrawStringWithFontHandle(10, 10, kText, 0xFFFFFF, font, 0, 0));
    }
}
BENCHMARK(BM_PlainStringAndCursor_Reference);

void BM_DrawWrappedText(benchmark::State& state) {
    Line();
    const int w = GetStringWidthWithFont(kText, -1, QueryDefaultFontHandle(), 0);
    SetDrawClipRect(0, 0, w / 3 + 1, 600);
    for (auto _ : state) benchmark::DoNotOptimize(DrawWrappedText(0, 10, 19, kText, 0xFFFFFF, 0, -1));
    SetDrawClipRect(0, 0, 800, 600);
}
BENCHMARK(BM_DrawWrappedText);

// Reference: the three lines drawn by hand.
void BM_ThreePlainStrings_Reference(benchmark::State& state) {
    Line();
    const int font = QueryDefaultFontHandle();
    const int w = GetStringWidthWithFont(kText, -1, font, 0), part = w / 3 + 1;
    SetDrawClipRect(0, 0, part, 600);
    for (auto _ : state)
        for (int k = 0; k < 3; ++k)
            benchmark::DoNotOptimize(
                DrawStringWithFontHandle(-k * part, 10 + 19 * k, kText, 0xFFFFFF, font, 0, 0));
    SetDrawClipRect(0, 0, 800, 600);
}
BENCHMARK(BM_ThreePlainStrings_Reference);

}  // namespace
