// A whole-image transfer of a 1024 x 1024 picture with alpha into a memory image (the copy,
// the premultiplied copy and the run-length codes), next to a memcpy of the picture's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "QvLib.h"
#include "base/memory.h"
#include "graphics/mem_img.h"
#include "image/graph_image.h"

namespace {

constexpr int kSide = 1024;

// Opaque, transparent and translucent stretches of varied length, as a sprite sheet has.
void FillPicture(GraphImage* image) {
    uint8_t* base = static_cast<uint8_t*>(image->pixels);
    for (int y = 0; y < kSide; y++) {
        uint32_t* row = reinterpret_cast<uint32_t*>(base + size_t(y) * image->pitch);
        for (int x = 0; x < kSide; x++) {
            uint32_t h = uint32_t(x / 37 + y / 11) * 2654435761u >> 24;
            uint32_t alpha = h < 96 ? 0 : h < 224 ? 255 : (h * 7) & 0xFF;
            row[x] = alpha << 24 | (uint32_t(x * 5 + y) & 0xFFFFFF);
        }
    }
}

void RunTransfer(benchmark::State& state, int pixelType) {
    GraphImage picture{};
    CreateGraphImageARGB8_NoLock(kSide, kSide, &picture);
    FillPicture(&picture);
    MEMIMG img{};
    InitMemImg(&img, kSide, kSide, -1, 0, pixelType, 0, 1, 1);
    for (auto _ : state) {
        TransferGraphImageToMemImg(&picture, nullptr, &img, 0, 0, kSide, kSide, 0, 0, 1);
        benchmark::DoNotOptimize(img.runCodes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.pitch) * kSide);
    FreeMemImg(&img);
    FreeGraphImage_NoLock(&picture);
}

void BM_TransferGraphImageToMemImg_Xrgb32Alpha(benchmark::State& s) {
    RunTransfer(s, kMemImgXrgb);
}
void BM_TransferGraphImageToMemImg_R565Alpha(benchmark::State& s) {
    RunTransfer(s, kMemImg565);
}
void BM_Memcpy_SameBytes(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(kSide) * kSide * 4, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

BENCHMARK(BM_TransferGraphImageToMemImg_Xrgb32Alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferGraphImageToMemImg_R565Alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_SameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
