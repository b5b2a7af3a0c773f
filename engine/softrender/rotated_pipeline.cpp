// The rotated blit's pixel loops: one template instance per depth (16, 32 bits), source kind
// (palette, direct, direct with alpha), blend mode (0 to 4), blend graph, tint and transparent
// flag, 240 in all, picked from one table. The tint goes through the product table; the blend
// graph's ramp and the alpha multiply into each formula; add and subtract saturate whole pixels.
#include "softrender/rotated_pipeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "graphics/draw_settings.h"
#include "graphics/surfaces_2d.h"
#include "screen/blend_tables.h"
#include "softrender/pixel_access.h"
#include "softrender/pixel_rows_vector.h"

namespace softrender {
namespace {

enum SourceKind { kPaletteSource = 0, kDirectSource = 1, kAlphaSource = 2 };

// One destination pixel from one source pixel (or palette index) at sp, with blend-graph value g.
template <int T, int K, int M, bool BG, bool TINT, bool TR>
inline void DrawOne(const RotatedWalk& w, const uint8_t* sp, uint32_t g, uint8_t* dp) {
    using L = PixelLayout<T>;
    uint32_t s, A = 0;
    bool hasA = false;
    if constexpr (K == kPaletteSource) {
        const uint32_t index = *sp;
        if (TR && index == w.key) return;
        s = LoadPixel<L::bytes>(w.palette + index * L::bytes);
    } else if constexpr (K == kDirectSource) {
        s = LoadPixel<L::bytes>(sp);
        if (TR && s == w.key) return;
    } else {
        const uint32_t v = LoadPixel<4>(sp);
        A = T == kMemImgXrgb ? v >> 24 : (v >> 16 & 0xFF);
        s = T == kMemImgXrgb ? v : (v & 0xFFFF);
        if constexpr (TR) {
            // Clear texels are skipped in every mode; opaque ones draw unweighted.
            if (A == 0) return;
            hasA = A != 255;
        } else {
            hasA = true;
        }
    }
    const uint32_t d = LoadPixel<L::bytes>(dp);
    // The factors: the blend graph's ramp, the alpha; n of them, their product PF.
    const int n = int(BG) + int(hasA);
    const int64_t PF = int64_t(BG ? w.ramp[g] : 1) * int64_t(hasA ? A : 1);
    const int P = w.param;

    uint32_t s0[3], ts[3], dc[3];
    for (int c = 0; c < 3; c++) {
        s0[c] = s >> L::shift[c] & L::mask[c];
        ts[c] = TINT ? uint32_t(w.tint[c][s0[c]]) : s0[c];
        dc[c] = d >> L::shift[c] & L::mask[c];
    }
    auto pack = [](const uint32_t* v) {
        return v[0] << L::shift[0] | v[1] << L::shift[1] | v[2] << L::shift[2];
    };
    constexpr uint32_t keep = L::keep;
    uint32_t out[3];

    if constexpr (M == 0) {
        if (n == 0) {
            StorePixel<L::bytes>(dp, TINT ? (pack(ts) | (d & keep)) : s);
            return;
        }
        for (int c = 0; c < 3; c++)
            out[c] = uint32_t(int64_t(dc[c]) + ((int64_t(ts[c]) - int64_t(dc[c])) * PF >> (8 * n)));
        StorePixel<L::bytes>(dp, pack(out) | (d & keep));
    } else if constexpr (M == 1) {
        for (int c = 0; c < 3; c++) {
            const int64_t diff = int64_t(ts[c]) - int64_t(dc[c]);
            if (T == kMemImg565 && n == 0)
                out[c] = uint32_t(int64_t(dc[c]) + w.sdiffP[diff + 255]);
            else
                out[c] = uint32_t(int64_t(dc[c]) + (diff * PF * P >> (8 * n + 8)));
        }
        StorePixel<L::bytes>(dp, pack(out) | (d & keep));
    } else if constexpr (M == 2 || M == 3) {
        uint32_t sc[3];
        for (int c = 0; c < 3; c++) {
            if (n == 0) {
                sc[c] = uint32_t(w.mulP[ts[c]]);
            } else if constexpr (T == kMemImgXrgb) {
                sc[c] = uint32_t(int64_t(ts[c]) * PF * P >> (8 * n + 8));
            } else if (!BG) {
                // 16-bit alpha alone weighs before the tint; with a blend graph the tint is first.
                const uint32_t x = s0[c] * A >> 8;
                sc[c] = uint32_t(w.mulP[TINT ? uint32_t(w.tint[c][x]) : x]);
            } else {
                sc[c] = uint32_t(w.mulP[int64_t(ts[c]) * PF >> (8 * n)]);
            }
        }
        const uint32_t a = pack(sc);
        uint32_t r;
        if constexpr (T == kMemImgXrgb)
            r = M == 2 ? PackedAdd32(d, a) : PackedSub32(d, a);
        else
            r = M == 2 ? PackedAdd16(d, a) : PackedSub16(d, a);
        StorePixel<L::bytes>(dp, r);
    } else {
        for (int c = 0; c < 3; c++)
            out[c] = MultiplyFade(dc[c], dc[c] * ts[c] >> L::width[c], uint64_t(PF), 8 * n);
        StorePixel<L::bytes>(dp, pack(out) | (d & keep));
    }
}

template <int T, int K, int M, bool BG, bool TINT, bool TR>
void Loop(const RotatedWalk& w) {
    constexpr int db = PixelLayout<T>::bytes;
    constexpr int sb = K == kPaletteSource ? 1 : K == kAlphaSource ? 4 : db;
    for (int j = 0; j < w.rows; j++) {
        uint32_t u = w.ua + uint32_t(j) * w.ru, v = w.va + uint32_t(j) * w.rv;
        uint8_t* dp = w.dst + ptrdiff_t(j) * w.dstPitch;
        for (int i = 0; i < w.columns; i++, dp += db, u += w.su, v += w.sv) {
            if (u >= w.uEnd || v >= w.vEnd) continue;
            const uint32_t column = u >> 18, row = v >> 18;
            DrawOne<T, K, M, BG, TINT, TR>(w, w.srcRows[row] + column * sb, BG ? w.blendRows[row][column] : 0,
                                           dp);
        }
    }
}

// The plain alpha draw (32 bits, mode 0, no tint or blend graph) a stretch at a time: the source
// pixels of a stretch of the row are gathered, those outside the source as clear pixels, and
// the vector row blends them. A clear pixel leaves the destination as it is, just as a pixel
// outside the source is left alone.
void GatheredAlphaLoop(const RotatedWalk& w) {
    constexpr int kChunk = 256;
    const RowFn row = CurrentVectorRows()->alphaTest32;
    const PipeCtx ctx{};
    alignas(32) uint32_t gathered[kChunk];
    for (int j = 0; j < w.rows; j++) {
        uint32_t u = w.ua + uint32_t(j) * w.ru, v = w.va + uint32_t(j) * w.rv;
        uint8_t* const rowStart = w.dst + ptrdiff_t(j) * w.dstPitch;
        for (int i0 = 0; i0 < w.columns; i0 += kChunk) {
            // The stretch's pixels lie at its own columns: [i0, i0 + n) of the row.
            uint8_t* const dp = rowStart + ptrdiff_t(i0) * 4;
            const int n = std::min(kChunk, w.columns - i0);
            // Stretches wholly outside the source (the box's corners) are passed over.
            int first = 0;
            while (first < n && (u >= w.uEnd || v >= w.vEnd)) first++, u += w.su, v += w.sv;
            int last = first;
            for (int i = first; i < n; i++, u += w.su, v += w.sv) {
                if (u >= w.uEnd || v >= w.vEnd) {
                    gathered[i] = 0;
                    continue;
                }
                gathered[i] = LoadPixel<4>(w.srcRows[v >> 18] + (u >> 18) * 4);
                last = i + 1;
            }
            if (last > first)
                row(ctx, dp + ptrdiff_t(first) * 4, reinterpret_cast<const uint8_t*>(gathered + first),
                    nullptr, last - first);
        }
    }
}

// Table index: (((type * 3 + kind) * 5 + mode) << 3) | blend graph << 2 | tint << 1 | transparent.
template <size_t I>
constexpr RotatedLoop LoopAt() {
    constexpr int combo = int(I >> 3);
    return &Loop<combo / 15, combo / 5 % 3, combo % 5, (I >> 2 & 1) != 0, (I >> 1 & 1) != 0, (I & 1) != 0>;
}
template <size_t... I>
constexpr std::array<RotatedLoop, sizeof...(I)> MakeLoops(std::index_sequence<I...>) {
    return {LoopAt<I>()...};
}
constexpr auto kLoops = MakeLoops(std::make_index_sequence<2 * 3 * 5 * 8>());

}  // namespace

RotatedLoop ChooseRotatedLoop(const MEMIMG* dst, const MEMIMG* src, int transparent, bool blendGraph,
                              RotatedWalk* walk) {
    if (dst->pixelType != src->pixelType || dst->paletteFlag || dst->alphaFlag) return nullptr;
    const int type = src->pixelType;
    if (type != kMemImg565 && type != kMemImgXrgb) return nullptr;
    const int kind = src->paletteFlag ? kPaletteSource : src->alphaFlag ? kAlphaSource : kDirectSource;
    const DrawSettings& ds = GetDrawSettings();
    uint32_t mode = uint32_t(ds.blendMode);
    if (mode > 4) return nullptr;
    const int P = std::clamp(int(ds.blendParam), 0, 255);
    if (mode == 1 && P == 255) mode = 0;
    if (mode >= 1 && mode <= 3 && P == 0) return nullptr;
    const uint32_t bright = ds.drawColor & 0xFFFFFF;
    const bool tint = bright != 0xFFFFFF;

    walk->key = src->colorKey;
    walk->param = P;
    walk->mulP = screen::Mul255Table[P];
    walk->sdiffP = screen::SDiffTable[P];
    walk->tint[0] = screen::Mul255Table[bright & 0xFF];
    walk->tint[1] = screen::Mul255Table[bright >> 8 & 0xFF];
    walk->tint[2] = screen::Mul255Table[bright >> 16 & 0xFF];
    walk->ramp = ::BlendGraphRamp();
    // An alpha source draws as with the flag: its opaque texels keep their colour.
    if (kind == kAlphaSource) transparent = 1;
    if (type == kMemImgXrgb && kind == kAlphaSource && mode == 0 && !blendGraph && !tint &&
        CurrentVectorRows())
        return &GatheredAlphaLoop;
    const size_t index = size_t(((type * 3 + kind) * 5 + int(mode)) << 3) | size_t(blendGraph) << 2 |
                         size_t(tint) << 1 | size_t(transparent != 0);
    return kLoops[index];
}

}  // namespace softrender
