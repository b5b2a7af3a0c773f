// Calls whose arguments reach far beyond what shows, each beside a reference in the same run:
// 1 MB of text through every string-drawing entry and the wrapped text beside the same entry
// given only the text that shows; a wrapped box 2^28 pixels wide beside one as wide as the
// draw area; on the 3D device, the 2D surface road and in software rendering (640 x 480 x 32).
// Then 1 MB of text written into a picture and into the mask layer (which answer its whole
// advance) beside the text that shows, a zeroed block of 2 GiB beside calloc's, reallocs of
// blocks of 1 and 2 GiB beside glibc's, and a BMP save refused for a 1 MB file name beside the
// same call refused for an empty rectangle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "QvLib.h"
#include "headless_engine.h"
#include "platform/d3d/d3d.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kPitch = 19;
constexpr size_t kLongText = 1 << 20;
const char kSentence[] = "Railway 12:34 日本語の駅名と列車の案内を表示する。";

// The roads a program's drawing may take. Once the surface road has simulated a machine
// without GL, the process finds no device: the device's runs come first.
enum Road { kDevice, kSurfaceRoad, kSoftwareRendering };

void EngineOn(Road road) {
    static int running = -1;
    if (running == road) return;
    if (running >= 0) TerminateLibrary();
    plat::d3d::SimulateNoContextForTests(road == kSurfaceRoad);
    if (road == kDevice) AllowSoftwareDevice();
    SetSoftwareRenderFlag(road == kSoftwareRendering ? 1 : 0);
    StartHeadlessEngine(kWidth, kHeight, road == kSoftwareRendering);
    if ((GetCurrentDirect3DDevice() != nullptr) != (road == kDevice)) std::abort();
    SetFlipVBlankWait(0);
    running = road;
}

const std::string& LongText() {
    static const std::string text = [] {
        std::string t;
        while (t.size() + sizeof kSentence <= kLongText) t += kSentence;
        return t;
    }();
    return text;
}

// The first whole sentences of the long text that reach past `extent` pixels of the font's
// advance: all of it that can show along a line (or column) that long.
std::string ShownPart(int font, int extent, int vertical) {
    std::string shown;
    while (GetStringWidthWithFont(shown.c_str(), -1, font, vertical) <= extent) shown += kSentence;
    return shown;
}

// ---------------------------------------------------------------- string entries

enum Entry { kFontHandle, kVertical, kScaled, kScaledVertical, kDefaultFont, kDefaultVertical };
constexpr double kScale = 2.0;

int Draw(Entry entry, const char* text, int font, uint32_t white) {
    switch (entry) {
        case kFontHandle:
            return DrawStringWithFontHandle(0, 10, text, white, font, 0, 0);
        case kVertical:
            return DrawVerticalStringWithFontHandle(10, 0, text, white, font, 0);
        case kScaled:
            return DrawScaledStringWithFontHandle(0, 10, kScale, kScale, text, white, font, 0, 0);
        case kScaledVertical:
            return DrawScaledVerticalStringWithFontHandle(10, 0, kScale, kScale, text, white, font, 0);
        case kDefaultFont:
            return DrawStringWithDefaultFont(0, 10, text, white, 0);
        case kDefaultVertical:
            return DrawVerticalStringWithDefaultFont(10, 0, text, white, 0);
    }
    return -1;
}

// The entry given 1 MB of text (reference false) or the part of it that shows (true).
void StringEntry(benchmark::State& state, bool reference) {
    const Road road = Road(state.range(0));
    const Entry entry = Entry(state.range(1));
    EngineOn(road);
    const int font = QueryDefaultFontHandle();
    const bool vertical = entry == kVertical || entry == kScaledVertical || entry == kDefaultVertical;
    const std::string shown = ShownPart(font, vertical ? kHeight : kWidth, vertical);
    const char* text = reference ? shown.c_str() : LongText().c_str();
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    // A first call caches the glyphs and readies the device's programs.
    Draw(entry, text, font, white);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Draw(entry, text, font, white));
        FlushVertexBatch3D();
    }
}
void BM_LongString(benchmark::State& state) {
    StringEntry(state, false);
}
void BM_ShownString_Reference(benchmark::State& state) {
    StringEntry(state, true);
}
// ---------------------------------------------------------------- wrapped text and boxes

// Wrapped with a pitch of 19 (the reference: the text of the area's lines) or 0 (every line on
// the first row; the reference: the text of the lines drawn there).
void WrappedText(benchmark::State& state, bool reference) {
    const Road road = Road(state.range(0));
    const int pitch = int(state.range(1));
    EngineOn(road);
    const int font = QueryDefaultFontHandle();
    // Pitch 0: the 257 lines that land on the first row before the wrapping ends.
    const std::string shown = ShownPart(font, (pitch ? kHeight / pitch + 1 : 257) * kWidth, 0);
    const char* text = reference ? shown.c_str() : LongText().c_str();
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    DrawWrappedText(0, 0, pitch, text, white, 0, -1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawWrappedText(0, 0, pitch, text, white, 0, -1));
        FlushVertexBatch3D();
    }
}
void BM_LongWrappedText(benchmark::State& state) {
    WrappedText(state, false);
}
void BM_ShownWrappedText_Reference(benchmark::State& state) {
    WrappedText(state, true);
}

// A box 2^28 pixels wide wrapped with a pitch of 0, -16 or 19, beside one as wide as the area.
void WrappedBox(benchmark::State& state, bool reference) {
    const Road road = Road(state.range(0));
    const int pitch = int(state.range(1));
    EngineOn(road);
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    const int right = reference ? kWidth : 1 << 28;
    DrawWrappedBox(0, 10, right, 20, pitch, white, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawWrappedBox(0, 10, right, 20, pitch, white, 1));
        FlushVertexBatch3D();
    }
}
void BM_WideWrappedBox(benchmark::State& state) {
    WrappedBox(state, false);
}
void BM_AreaWideWrappedBox_Reference(benchmark::State& state) {
    WrappedBox(state, true);
}
// ---------------------------------------------------------------- strings into pictures and the mask

// These answer the whole string's advance, so they walk all of it; what they write is what shows.
void StringIntoPicture(benchmark::State& state, bool reference) {
    EngineOn(kSoftwareRendering);
    SetFontCacheTextureUse(0);
    static const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    SetFontCacheTextureUse(1);
    GraphImage image{};
    if (font == -1 || CreateGraphImageXRGB8(kWidth, kHeight, &image) != 0) std::abort();
    const std::string shown = ShownPart(font, kWidth, 0);
    const char* text = reference ? shown.c_str() : LongText().c_str();
    DrawFontStringIntoGraphImage(0, 10, text, -1, 0, &image, nullptr, font, 0, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            DrawFontStringIntoGraphImage(0, 10, text, -1, 0, &image, nullptr, font, 0, nullptr));
    FreeGraphImage(&image);
}
void BM_LongStringIntoPicture(benchmark::State& state) {
    StringIntoPicture(state, false);
}
void BM_ShownStringIntoPicture_Reference(benchmark::State& state) {
    StringIntoPicture(state, true);
}

void StringIntoMask(benchmark::State& state, bool reference) {
    EngineOn(kSoftwareRendering);
    if (CreateMaskLayer() != 0) std::abort();
    const std::string shown = ShownPart(QueryDefaultFontHandle(), kWidth, 0);
    const char* text = reference ? shown.c_str() : LongText().c_str();
    DrawStringIntoMaskWithDefaultFont(0, 10, 1, text);
    for (auto _ : state) benchmark::DoNotOptimize(DrawStringIntoMaskWithDefaultFont(0, 10, 1, text));
    DeleteMaskLayer();
}
void BM_LongStringIntoMask(benchmark::State& state) {
    StringIntoMask(state, false);
}
void BM_ShownStringIntoMask_Reference(benchmark::State& state) {
    StringIntoMask(state, true);
}

// ---------------------------------------------------------------- allocator and file names

void BM_ZeroedBlockOf2GiB(benchmark::State& state) {
    EngineOn(kSoftwareRendering);
    for (auto _ : state) {
        void* p = AllocTrackedZero(INT_MAX, "bench", __LINE__);
        benchmark::DoNotOptimize(p);
        FreeTracked(p);
    }
}

void BM_Calloc2GiB_Reference(benchmark::State& state) {
    for (auto _ : state) {
        void* p = calloc(1, size_t(INT_MAX) + 64);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}

// A block with pages of its own reallocated (2 GiB to the same size, to 16 bytes, 1 GiB grown to
// 2 GiB), beside glibc's realloc of a block of the same size; untouched as a zeroed block comes,
// or with every page written first (the realloc then also gives written pages back).
constexpr int64_t kGiB = int64_t(1) << 30;

void TouchPages(void* p, int64_t bytes) {
    for (int64_t at = 0; at < bytes; at += 4096) static_cast<volatile char*>(p)[at] = 1;
}

template <class Alloc, class Realloc, class Free>
void ReallocOnce(benchmark::State& state, Alloc alloc, Realloc realloc, Free release) {
    const int64_t from = state.range(0), to = state.range(1);
    for (auto _ : state) {
        state.PauseTiming();
        void* p = alloc(from);
        if (!p) std::abort();
        if (state.range(2)) TouchPages(p, from);
        state.ResumeTiming();
        void* q = realloc(p, to);
        state.PauseTiming();
        if (!q) std::abort();
        benchmark::DoNotOptimize(q);
        release(q);
        state.ResumeTiming();
    }
}

// Tracked sizes stop at the largest int; 2 GiB there stands for INT_MAX bytes.
int TrackedSize(int64_t bytes) {
    return int(std::min<int64_t>(bytes, INT_MAX));
}

void BM_ReallocTracked(benchmark::State& state) {
    EngineOn(kSoftwareRendering);
    ReallocOnce(
        state, [](int64_t n) { return AllocTrackedZero(TrackedSize(n), "bench", __LINE__); },
        [](void* p, int64_t n) { return ReallocTracked(p, TrackedSize(n), "bench", __LINE__); }, FreeTracked);
}

void BM_GlibcRealloc_Reference(benchmark::State& state) {
    ReallocOnce(
        state, [](int64_t n) { return calloc(1, size_t(TrackedSize(n))); },
        [](void* p, int64_t n) { return realloc(p, size_t(TrackedSize(n))); }, free);
}

void BM_BmpSaveWithMegabyteName(benchmark::State& state) {
    EngineOn(kSoftwareRendering);
    const std::string name(kLongText, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(SaveScreenRectAsBmpFile(0, 0, 64, 64, name.c_str()));
}

void BM_BmpSaveOfEmptyRect_Reference(benchmark::State& state) {
    EngineOn(kSoftwareRendering);
    for (auto _ : state) benchmark::DoNotOptimize(SaveScreenRectAsBmpFile(10, 10, 10, 20, "never.bmp"));
}

// Road by road (each road's engine starts once), each call beside its reference.
const bool g_registered = [] {
    const char* roads[] = {"device", "surface_road", "software"};
    const char* entries[] = {"DrawStringWithFontHandle",       "DrawVerticalStringWithFontHandle",
                             "DrawScaledStringWithFontHandle", "DrawScaledVerticalStringWithFontHandle",
                             "DrawStringWithDefaultFont",      "DrawVerticalStringWithDefaultFont"};
    for (int road : {kDevice, kSurfaceRoad, kSoftwareRendering}) {
        const std::string on = std::string("/") + roads[road];
        for (int entry = kFontHandle; entry <= kDefaultVertical; ++entry) {
            const std::string name = std::string("/") + entries[entry] + on;
            benchmark::RegisterBenchmark(("BM_LongString" + name).c_str(), BM_LongString)
                ->Args({road, entry})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_ShownString_Reference" + name).c_str(),
                                         BM_ShownString_Reference)
                ->Args({road, entry})
                ->Unit(benchmark::kMillisecond);
        }
        for (int pitch : {kPitch, 0}) {
            const std::string name = on + "/pitch:" + std::to_string(pitch);
            benchmark::RegisterBenchmark(("BM_LongWrappedText" + name).c_str(), BM_LongWrappedText)
                ->Args({road, pitch})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_ShownWrappedText_Reference" + name).c_str(),
                                         BM_ShownWrappedText_Reference)
                ->Args({road, pitch})
                ->Unit(benchmark::kMillisecond);
        }
        for (int pitch : {0, -16, kPitch}) {
            const std::string name = on + "/pitch:" + std::to_string(pitch);
            benchmark::RegisterBenchmark(("BM_WideWrappedBox" + name).c_str(), BM_WideWrappedBox)
                ->Args({road, pitch})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_AreaWideWrappedBox_Reference" + name).c_str(),
                                         BM_AreaWideWrappedBox_Reference)
                ->Args({road, pitch})
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("BM_LongStringIntoPicture", BM_LongStringIntoPicture)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ShownStringIntoPicture_Reference", BM_ShownStringIntoPicture_Reference)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LongStringIntoMask", BM_LongStringIntoMask)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ShownStringIntoMask_Reference", BM_ShownStringIntoMask_Reference)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ZeroedBlockOf2GiB", BM_ZeroedBlockOf2GiB)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Calloc2GiB_Reference", BM_Calloc2GiB_Reference)
        ->Unit(benchmark::kMillisecond);
    // Sizes in bytes; written: 1 when every page was written before the realloc.
    for (int touched : {0, 1})
        for (auto sizes : {std::pair<int64_t, int64_t>{2 * kGiB, 2 * kGiB}, {2 * kGiB, 16}, {kGiB, 2 * kGiB}})
            for (auto bench :
                 {std::pair<const char*, void (*)(benchmark::State&)>{"BM_ReallocTracked", BM_ReallocTracked},
                  {"BM_GlibcRealloc_Reference", BM_GlibcRealloc_Reference}})
                benchmark::RegisterBenchmark(bench.first, bench.second)
                    ->Args({sizes.first, sizes.second, touched})
                    ->ArgNames({"from", "to", "written"})
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BmpSaveWithMegabyteName", BM_BmpSaveWithMegabyteName)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_BmpSaveOfEmptyRect_Reference", BM_BmpSaveOfEmptyRect_Reference)
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
