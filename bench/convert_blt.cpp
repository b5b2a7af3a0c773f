// The converting blitter against plain memcpy over a 1024 x 1024 image: each common pair
// (24 to 32 bits, 32 to 32 bits as a copy, adding alpha and dropping it, 32 bits to 565 and
// 555) next to a memcpy of the same number of source bytes. The pairs run at the processor's
// best vector level and again at SSE2 and with the portable loops.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "QvLib.h"
#include "image/convert_blt.h"

namespace {

constexpr int kSide = 1024;

enum Format { kRgb24, kXrgb32, kArgb32, k565, k555 };

ColorFormat MakeFormat(Format f) {
    ColorFormat c{};
    switch (f) {
        case kRgb24:
            MakeColorFormatRGB24(&c);
            break;
        case kXrgb32:
            MakeColorFormatXRGB8(&c);
            break;
        case kArgb32:
            MakeColorFormatARGB8(&c);
            break;
        case k565:
            MakeColorFormatFromMasks(&c, 16, 0xF800, 0x07E0, 0x001F, 0);
            break;
        case k555:
            MakeColorFormatFromMasks(&c, 16, 0x7C00, 0x03E0, 0x001F, 0);
            break;
    }
    return c;
}

// Converts the whole image once per iteration; level -1 leaves the processor's best.
void RunConvert(benchmark::State& state, Format from, Format to, int level) {
    ColorFormat src = MakeFormat(from), dst = MakeFormat(to);
    const int srcPitch = kSide * src.bytesPerPixel, dstPitch = kSide * dst.bytesPerPixel;
    std::vector<uint8_t> srcBytes(size_t(srcPitch) * kSide), dstBytes(size_t(dstPitch) * kSide);
    for (size_t i = 0; i < srcBytes.size(); i++) srcBytes[i] = uint8_t(i * 2654435761u >> 13);
    const int best = SetConvertBltVectorLevel(99);
    if (level >= 0 && SetConvertBltVectorLevel(level) != level) {
        state.SkipWithError("vector level not offered by this processor");
        return;
    }
    Rect r{0, 0, kSide, kSide};
    for (auto _ : state) {
        ConvertBltImage(dstBytes.data(), dstPitch, &dst, srcBytes.data(), srcPitch, &src, nullptr, 0, nullptr,
                        0, 0, &r, 0, 0, 0, 0, 0, 0, 0);
        benchmark::DoNotOptimize(dstBytes.data());
        benchmark::ClobberMemory();
    }
    SetConvertBltVectorLevel(best);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(srcBytes.size()));
}

void RunMemcpy(benchmark::State& state, int srcBytesPerPixel) {
    std::vector<uint8_t> from(size_t(kSide) * kSide * srcBytesPerPixel, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

#define QV_PAIR(name, from, to, srcBytes)                                                          \
    BENCHMARK_CAPTURE(RunMemcpy, name##_MemcpyReference, srcBytes)->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(RunConvert, name, from, to, -1)->Unit(benchmark::kMicrosecond);              \
    BENCHMARK_CAPTURE(RunConvert, name##_Sse2, from, to, 1)->Unit(benchmark::kMicrosecond);        \
    BENCHMARK_CAPTURE(RunConvert, name##_Portable, from, to, 0)->Unit(benchmark::kMicrosecond)

QV_PAIR(Rgb24ToXrgb32, kRgb24, kXrgb32, 3);
QV_PAIR(Rgb24ToArgb32, kRgb24, kArgb32, 3);
QV_PAIR(Xrgb32ToXrgb32, kXrgb32, kXrgb32, 4);
QV_PAIR(Xrgb32ToArgb32, kXrgb32, kArgb32, 4);
QV_PAIR(Argb32ToXrgb32, kArgb32, kXrgb32, 4);
QV_PAIR(Xrgb32To565, kXrgb32, k565, 4);
QV_PAIR(Xrgb32To555, kXrgb32, k555, 4);
QV_PAIR(Argb32To565, kArgb32, k565, 4);

}  // namespace
