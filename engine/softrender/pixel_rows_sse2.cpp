// The vector rows over SSE2, four 32-bit pixels to a register, and the choice of level.
#include <atomic>

#include "softrender/pixel_rows_vector.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "softrender/pixel_rows_vector_impl.h"

namespace softrender {
namespace {

// Gives the shared row templates their 128-bit integer operations and picks the table of rows that
// draws use. kRowsOf instantiated over this struct yields the SSE2 table, and a level of 0, 1 or 2
// selects no table, that one or the AVX2 one. The level is worked out on first use and kept in an
// atomic that tests may overwrite.
struct OpsSse2 {
    using V = __m128i;
    static constexpr int kBytes = 16;
    static constexpr uint32_t kFullMask = 0xFFFF;
    static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V Zero() { return _mm_setzero_si128(); }
    static V Set32(uint32_t v) { return _mm_set1_epi32(int32_t(v)); }
    static V Set16(uint16_t v) { return _mm_set1_epi16(int16_t(v)); }
    static V Eq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    static V Eq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    static uint32_t Mask(V v) { return uint32_t(_mm_movemask_epi8(v)); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    // Inverts the first operand, so Select must pass its mask there.
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    template <int N>
    static V Srl32(V v) {
        return _mm_srli_epi32(v, N);
    }
    template <int N>
    static V Srl16(V v) {
        return _mm_srli_epi16(v, N);
    }
    template <int N>
    static V Sll16(V v) {
        return _mm_slli_epi16(v, N);
    }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    // The low 16 bits suffice: for s 0, d 255, a 128 the wrapped sum is 65280 - 32640 = 32640, and
    // >> 8 gives 127.
    static V Mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V Pack16(V a, V b) { return _mm_packus_epi16(a, b); }
    // Selector 0xFF repeats word 3 across each half, giving both unpacked pixels their own alpha
    // in every lane.
    static V BroadcastLane3(V v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); }
    static V ColourLanes() { return _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1); }
};

}  // namespace

const VectorRows* VectorRowsSse2() {
    return &kRowsOf<OpsSse2>;
}

}  // namespace softrender
#else
namespace softrender {
const VectorRows* VectorRowsSse2() {
    return nullptr;
}
}  // namespace softrender
#endif

namespace softrender {
namespace {

int MachineLevel() {
#if defined(__x86_64__) || defined(__i386__)
    // The null test keeps a build without AVX2 rows from choosing level 2, which would return null
    // instead of the SSE2 rows.
    if (VectorRowsAvx2() && __builtin_cpu_supports("avx2")) return 2;
#endif
    return VectorRowsSse2() ? 1 : 0;
}

// Draws run on any thread that holds the library lock; tests change the level between draws.
std::atomic<int> g_level{-1};

}  // namespace

const VectorRows* CurrentVectorRows() {
    int level = g_level.load(std::memory_order_relaxed);
    // Threads racing here compute the same level, so relaxed order is enough.
    if (level < 0) {
        level = MachineLevel();
        g_level.store(level, std::memory_order_relaxed);
    }
    return level == 2 ? VectorRowsAvx2() : level == 1 ? VectorRowsSse2() : nullptr;
}

int SetVectorLevelForTests(int level) {
    const int best = MachineLevel();
    // Asking for 2 where the best is 1 stores 1; 0 is kept and selects the general rows.
    g_level.store(level < 0 || level > best ? best : level, std::memory_order_relaxed);
    return g_level.load(std::memory_order_relaxed);
}

}  // namespace softrender
