// A frame of text on the texture road: a filled box and 20 lines of 40 characters drawn with a
// font whose glyphs are cached in a texture graph (the device draws every glyph in the frame's
// batch), beside the same frame with a memory-cached font (each line flushes the device and
// writes its glyphs into the locked back buffer), in one run. Each frame ends with the back
// buffer read as the present reads it; the frame without text is measured too, so the strings'
// own share shows.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "QvLib.h"
#include "d3d/direct3d.h"
#include "screen/screen_neighbours.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kLines = 20;
const char kLine[] = "Railway 12:34 日本語の駅名と列車の案内を表示する";

void StartTextureRoad() {
    static bool started = false;
    if (started) return;
    started = true;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QV_ALLOW_SOFTWARE_GL", "1", 0);
    ChangeWindowMode(1);
    ChangeScreenMode(kWidth / 2, kHeight / 2, 32, 60);
    if (InitializeLibrary() != 0) std::abort();
    screen::ScreenNeighbourOps n = screen::Neighbours();
    n.initDirect3D = &G_D3D_Initialize;
    screen::SetScreenNeighbourOps(&n);
    if (ChangeScreenMode(kWidth, kHeight, 32, 60) != 0 || !GetCurrentDirect3DDevice() ||
        SetDrawTarget(-2) != 0)
        std::abort();
}

int MakeFont(bool texture, int type) {
    StartTextureRoad();
    SetFontCacheTextureUse(texture ? 1 : 0);
    const int font = CreateFontToHandle(nullptr, 16, 4, type, 1, 1, 0, -1, -1);
    SetFontCacheTextureUse(1);
    if (font == -1 || CheckFontCacheInTexture(font) != (texture ? 1 : 0)) std::abort();
    return font;
}

void Frame(benchmark::State& state, bool texture, bool text = true) {
    const int font = MakeFont(texture, text ? int(state.range(0)) : 0);
    const uint32_t white = MakeScreenColorValue(255, 255, 255), edge = MakeScreenColorValue(0, 0, 80),
                   back = MakeScreenColorValue(20, 60, 40);
    for (auto _ : state) {
        DrawFilledColorBox(0, 0, kWidth, kHeight, back);
        for (int i = 0; i < kLines && text; ++i)
            DrawStringWithFontHandle(8, 8 + i * 22, kLine, white, font, edge, 0);
        FlushVertexBatch3D();
        int pitch = 0;
        void* pixels = nullptr;
        LockGraphPixels(-2, &pitch, &pixels, nullptr);
        benchmark::DoNotOptimize(pixels);
        UnlockGraphPixels(-2);
    }
    DeleteFontHandle(font);
}

// The frame without its text: what both frames cost besides their strings.
void BM_FrameWithoutText(benchmark::State& state) {
    Frame(state, true, false);
}
// Reference: the memory-cached font on the same road.
void BM_TextFrameMemoryCache(benchmark::State& state) {
    Frame(state, false);
}
void BM_TextFrameTextureCache(benchmark::State& state) {
    Frame(state, true);
}

BENCHMARK(BM_FrameWithoutText)->Unit(benchmark::kMillisecond);
// Font types: 0 plain, 1 edged, 3 antialiased with edge.
BENCHMARK(BM_TextFrameMemoryCache)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFrameTextureCache)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
