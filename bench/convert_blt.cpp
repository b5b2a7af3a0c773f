// The converting blitter against plain memcpy: R8G8B8 to X8R8G8B8 and X8R8G8B8 to R5G6B5 over
// a 1024 x 1024 image, each next to a memcpy of the same number of source bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "QvLib.h"

namespace {

constexpr int kSide = 1024;

struct Pair {
    ColorFormat src{}, dst{};
    std::vector<uint8_t> srcBytes, dstBytes;
    int srcPitch, dstPitch;
};

Pair MakePair(int srcBits, int dstBits) {
    Pair p;
    if (srcBits == 24)
        MakeColorFormatRGB24(&p.src);
    else
        MakeColorFormatXRGB8(&p.src);
    if (dstBits == 32)
        MakeColorFormatXRGB8(&p.dst);
    else
        MakeColorFormatFromMasks(&p.dst, 16, 0xF800, 0x07E0, 0x001F, 0);
    p.srcPitch = kSide * srcBits / 8;
    p.dstPitch = kSide * dstBits / 8;
    p.srcBytes.resize(size_t(p.srcPitch) * kSide);
    p.dstBytes.resize(size_t(p.dstPitch) * kSide);
    for (size_t i = 0; i < p.srcBytes.size(); i++) p.srcBytes[i] = uint8_t(i * 2654435761u >> 13);
    return p;
}

void RunConvert(benchmark::State& state, int srcBits, int dstBits) {
    Pair p = MakePair(srcBits, dstBits);
    Rect r{0, 0, kSide, kSide};
    for (auto _ : state) {
        ConvertBltImage(p.dstBytes.data(), p.dstPitch, &p.dst, p.srcBytes.data(), p.srcPitch, &p.src, nullptr,
                        0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0);
        benchmark::DoNotOptimize(p.dstBytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.srcBytes.size()));
}

void RunMemcpy(benchmark::State& state, int srcBits) {
    std::vector<uint8_t> from(size_t(kSide) * kSide * srcBits / 8, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

void BM_Rgb24ToXrgb32_ConvertBltImage(benchmark::State& s) {
    RunConvert(s, 24, 32);
}
void BM_Rgb24ToXrgb32_MemcpyReference(benchmark::State& s) {
    RunMemcpy(s, 24);
}
void BM_Xrgb32To565_ConvertBltImage(benchmark::State& s) {
    RunConvert(s, 32, 16);
}
void BM_Xrgb32To565_MemcpyReference(benchmark::State& s) {
    RunMemcpy(s, 32);
}

BENCHMARK(BM_Rgb24ToXrgb32_ConvertBltImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rgb24ToXrgb32_MemcpyReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Xrgb32To565_ConvertBltImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Xrgb32To565_MemcpyReference)->Unit(benchmark::kMicrosecond);

}  // namespace
