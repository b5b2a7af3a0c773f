// The vector rows over AVX2, eight 32-bit pixels to a register. This file alone is compiled
// for AVX2; its rows run only on machines that have it.
#include "softrender/pixel_rows_vector.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include "softrender/pixel_rows_vector_impl.h"

namespace softrender {
namespace {

// The byte and word unpacks and the pack work within each 128-bit half alike, so pixels keep
// their places through a blend.
struct OpsAvx2 {
    using V = __m256i;
    static constexpr int kBytes = 32;
    static constexpr uint32_t kFullMask = 0xFFFFFFFF;
    static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V Zero() { return _mm256_setzero_si256(); }
    static V Set32(uint32_t v) { return _mm256_set1_epi32(int32_t(v)); }
    static V Set16(uint16_t v) { return _mm256_set1_epi16(int16_t(v)); }
    static V Eq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    static V Eq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    static uint32_t Mask(V v) { return uint32_t(_mm256_movemask_epi8(v)); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    template <int N>
    static V Srl32(V v) {
        return _mm256_srli_epi32(v, N);
    }
    template <int N>
    static V Srl16(V v) {
        return _mm256_srli_epi16(v, N);
    }
    template <int N>
    static V Sll16(V v) {
        return _mm256_slli_epi16(v, N);
    }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V Pack16(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V BroadcastLane3(V v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF); }
    static V ColourLanes() {
        return _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    }
};

}  // namespace

const VectorRows* VectorRowsAvx2() {
    return &kRowsOf<OpsAvx2>;
}

}  // namespace softrender
#else
namespace softrender {
const VectorRows* VectorRowsAvx2() {
    return nullptr;
}
}  // namespace softrender
#endif
