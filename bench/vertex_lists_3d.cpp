// A sphere of 64 divisions drawn as a 3D triangle list in software rendering at 800 x 600: the
// front end's time per vertex (transform, clipping and expansion, with the sphere placed beyond
// the far plane so that every triangle is dropped and the rasteriser gets none) beside a memcpy
// of the same vertex array, and the whole draw's time per triangle.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "headless_engine.h"

namespace {

// The engine started once, headless, with a look-at camera on the sphere.
void StartEngine() {
    static bool started = [] {
        StartHeadlessEngine(800, 600, true);
        Matrix4 view{};
        const Vector3 eye{0, 0, -100}, target{0, 0, 0}, up{0, 1, 0};
        MakeLookAtViewMatrix(&view, &eye, &target, &up);
        return LoadViewMatrix(&view) == 0;
    }();
    if (!started) std::abort();
}

// The sphere's triangles as a plain list, centred at (0, 0, z).
std::vector<Vertex3D> SphereList(float z) {
    MeshVertex* mesh = nullptr;
    uint16_t* indices = nullptr;
    int nv = 0, ni = 0;
    if (BuildSphereMesh(&mesh, &nv, &indices, &ni, 0, 0, z, 25, 64, 0) != 0) std::abort();
    std::vector<Vertex3D> list;
    for (int i = 0; i < ni; i++) {
        const MeshVertex& m = mesh[indices[i]];
        list.push_back(Vertex3D{m.x, m.y, m.z, uint8_t(i), 0x80, 0xC0, 255, m.u, m.v});
    }
    FreeTracked(mesh);
    FreeTracked(indices);
    return list;
}

void BM_FrontEndPerVertex_Engine(benchmark::State& state) {
    StartEngine();
    const std::vector<Vertex3D> list = SphereList(5000);
    for (auto _ : state) benchmark::DoNotOptimize(DrawVertexList3D(list.data(), int(list.size()), 4, -5, 0));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}
BENCHMARK(BM_FrontEndPerVertex_Engine)->Unit(benchmark::kMicrosecond);

void BM_FrontEndPerVertex_Reference_Memcpy(benchmark::State& state) {
    const std::vector<Vertex3D> list = SphereList(5000);
    std::vector<Vertex3D> copy(list.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), list.data(), list.size() * sizeof(Vertex3D));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}
BENCHMARK(BM_FrontEndPerVertex_Reference_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_WholeDrawPerTriangle_Engine(benchmark::State& state) {
    StartEngine();
    const std::vector<Vertex3D> list = SphereList(0);
    for (auto _ : state) benchmark::DoNotOptimize(DrawVertexList3D(list.data(), int(list.size()), 4, -5, 0));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size() / 3));
}
BENCHMARK(BM_WholeDrawPerTriangle_Engine)->Unit(benchmark::kMicrosecond);

}  // namespace
