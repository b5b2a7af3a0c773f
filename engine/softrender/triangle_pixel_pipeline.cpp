// The software triangles' pixel stage: every blend mode, source kind, tint, blend graph, source
// alpha and transparent flag in 16-bit (R5G6B5) and 32-bit (X8R8G8B8) pixels, each its own span
// routine, for the affine spans, the perspective spans and the vertex-colour perspective spans.
// Results are exact integer formulas, the same on every processor.
#include "softrender/triangle_pixel_pipeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "graphics/draw_settings.h"
#include "graphics/surfaces_2d.h"
#include "screen/blend_tables.h"
#include "softrender/pixel_access.h"
#include "softrender/pixel_pipeline.h"

namespace softrender {
namespace {

// ---------------------------------------------------------------- kinds and layouts

enum Kind { kPalette = 0, kDirect = 1, kAlpha = 2 };
enum Mode { kCopy = 0, kBlend = 1, kAdd = 2, kSub = 3, kMul = 4, kModeCount = 5 };

template <int T>
using Fmt = PixelLayout<T>;

// Bytes of one destination pixel: a target with an alpha channel holds 4 whatever its type.
template <int T, bool AD>
constexpr int TargetBytes() {
    return AD ? 4 : Fmt<T>::bytes;
}

template <int T, int K>
constexpr int TexelBytes() {
    return K == kPalette ? 1 : K == kAlpha ? 4 : Fmt<T>::bytes;
}

template <int T>
inline uint32_t Field(uint32_t v, int i) {
    return v >> Fmt<T>::shift[i] & Fmt<T>::mask[i];
}
template <int T>
inline uint32_t Assemble(const uint32_t* v) {
    return v[0] << Fmt<T>::shift[0] | v[1] << Fmt<T>::shift[1] | v[2] << Fmt<T>::shift[2];
}
template <int T, int C>
inline uint32_t PackedCombine(uint32_t d, uint32_t a) {
    if constexpr (T == kMemImgXrgb)
        return C == kAdd ? PackedAdd32(d, a) : PackedSub32(d, a);
    else
        return C == kAdd ? PackedAdd16(d, a) : PackedSub16(d, a);
}

// ---------------------------------------------------------------- one texel

// Reads the texel: its colour s and its alpha. Returns false when the transparent flag skips it;
// hasA says whether the alpha weighs (an alpha of 0 weighs in multiply, which never skips).
template <int T, int K, bool TR, int C>
inline bool FetchTexel(const TrianglePixelCtx& c, const uint8_t* texel, uint32_t* s, uint32_t* a,
                       bool* hasA) {
    *hasA = false;
    if constexpr (K == kPalette) {
        const uint32_t index = texel[0];
        if (TR && index == c.key) return false;
        *s = LoadPixel<Fmt<T>::bytes>(c.palette + index * Fmt<T>::bytes);
    } else if constexpr (K == kDirect) {
        *s = LoadPixel<Fmt<T>::bytes>(texel);
        if (TR && *s == c.key) return false;
    } else {
        const uint32_t v = LoadPixel<4>(texel);
        *s = T == kMemImg565 ? (v & 0xFFFF) : v;
        *a = T == kMemImg565 ? (v >> 16 & 0xFF) : v >> 24;
        if constexpr (TR) {
            if (*a == 0) return false;
            *hasA = *a != 255;
        } else {
            *hasA = true;
        }
    }
    return true;
}

// ---------------------------------------------------------------- bright-colour combination

// The destination pixel after combining texel s (alpha a when hasA, blend-graph factor R when BG)
// with d: the tint by the draw colour and the parameter P from the table rows.
template <int T, bool BG, bool TINT, int C>
inline uint32_t Combine(const TrianglePixelCtx& c, uint32_t s, uint32_t a, bool hasA, uint32_t R,
                        uint32_t d) {
    using F = Fmt<T>;
    uint32_t sc[3], dc[3], tc[3], out[3];
    for (int i = 0; i < 3; i++) {
        sc[i] = Field<T>(s, i);
        dc[i] = Field<T>(d, i);
        tc[i] = TINT ? uint32_t(c.mulK[i][sc[i]]) : sc[i];
    }
    uint32_t pi = 1;  // the product of the factors
    int bits = 0;     // 8 per factor
    if (BG) pi *= R, bits += 8;
    if (hasA) pi *= a, bits += 8;
    const uint32_t P = c.param;
    auto weigh = [&](uint32_t f, int n) {
        for (int i = 0; i < 3; i++) out[i] = ((dc[i] << n) + (tc[i] - dc[i]) * f) >> n;
        return Assemble<T>(out) | (d & F::keep);
    };

    if constexpr (C == kCopy) {
        if (bits == 0) return TINT ? (Assemble<T>(tc) | (d & F::keep)) : s;
        return weigh(pi, bits);
    } else if constexpr (C == kBlend) {
        if (T == kMemImg565 && bits == 0) {
            for (int i = 0; i < 3; i++) out[i] = dc[i] + uint32_t(c.sdiffP[int(tc[i]) - int(dc[i]) + 255]);
            return Assemble<T>(out);
        }
        return weigh(P * pi, bits + 8);
    } else if constexpr (C == kMul) {
        for (int i = 0; i < 3; i++) out[i] = MultiplyFade(dc[i], (dc[i] * tc[i]) >> F::width[i], pi, bits);
        return Assemble<T>(out) | (d & F::keep);
    } else {
        uint32_t t[3];
        for (int i = 0; i < 3; i++) {
            if (bits == 0)
                t[i] = uint32_t(c.mulP[tc[i]]);
            else if (T == kMemImgXrgb)
                t[i] = (tc[i] * pi * P) >> (bits + 8);
            else if (TINT && hasA && !BG)
                t[i] = uint32_t(c.mulP[c.mulK[i][(sc[i] * a) >> 8]]);  // alpha before the tint
            else
                t[i] = uint32_t(c.mulP[(tc[i] * pi) >> bits]);
        }
        return PackedCombine<T, C>(d, Assemble<T>(t));
    }
}

// The combined pixel stored: on a target with an alpha channel (AD) its alpha byte is composed
// too, from the weight w the source pixel carries (weighed: whether anything weighs it).
template <int T, int C, bool AD, class Combine>
inline void StoreCombined(uint8_t* dst, uint32_t w, bool weighed, Combine combine) {
    if constexpr (AD)
        StorePixel<4>(dst, ComposeOnAlphaTarget<T, C>(LoadPixel<4>(dst), w, weighed, combine));
    else
        StorePixel<Fmt<T>::bytes>(dst, combine(LoadPixel<Fmt<T>::bytes>(dst)));
}

template <int T, int K, bool TR, bool BG, bool TINT, int C, bool AD>
inline void PlotTexel(const TrianglePixelCtx& c, uint8_t* dst, const uint8_t* texel, uint32_t bgByte) {
    uint32_t s, a = 0;
    bool hasA;
    if (!FetchTexel<T, K, TR, C>(c, texel, &s, &a, &hasA)) return;
    const uint32_t R = BG ? c.ramp[bgByte] : 0;
    const uint32_t w = AD ? SourceWeight<C>(c.param, hasA ? a : 255, BG ? R : 255) : 0;
    StoreCombined<T, C, AD>(dst, w, hasA || BG,
                            [&](uint32_t d) { return Combine<T, BG, TINT, C>(c, s, a, hasA, R, d); });
}

// ---------------------------------------------------------------- vertex-colour combination

// The destination pixel after combining texel s (alpha t when hasT, blend-graph factor g when BG)
// with d, tinted by the vertex colour col (blue, green, red) and weighed by the vertex alpha va.
template <int T, bool BG, int C>
inline uint32_t CombineVertexColour(uint32_t s, uint32_t t, bool hasT, uint32_t g, const uint32_t* col,
                                    uint32_t va, uint32_t d) {
    using F = Fmt<T>;
    uint32_t sc[3], dc[3], out[3];
    for (int i = 0; i < 3; i++) sc[i] = Field<T>(s, i), dc[i] = Field<T>(d, i);
    uint32_t pi = 1;
    int bits = 0;
    if (BG) pi *= g, bits += 8;
    if (hasT) pi *= t, bits += 8;

    if constexpr (C == kCopy || C == kBlend) {
        const uint32_t f = C == kBlend ? pi * va : pi;
        const int n = C == kBlend ? bits + 8 : bits;
        for (int i = 0; i < 3; i++) {
            const uint32_t tinted = (sc[i] * col[i]) >> 8;
            out[i] = n == 0 ? tinted : ((dc[i] << n) + (tinted - dc[i]) * f) >> n;
        }
        return Assemble<T>(out) | (d & F::keep);
    } else if constexpr (C == kMul) {
        for (int i = 0; i < 3; i++) {
            const uint32_t product = bits == 16 ? (((sc[i] * col[i]) >> 8) * dc[i]) >> F::width[i]
                                                : (sc[i] * col[i] * dc[i]) >> (8 + F::width[i]);
            out[i] = MultiplyFade(dc[i], product, pi, bits);
        }
        return Assemble<T>(out) | (d & F::keep);
    } else {
        uint32_t add[3];
        for (int i = 0; i < 3; i++) {
            if (bits == 16)
                add[i] = (((sc[i] * col[i]) >> 8) * pi * va) >> 24;
            else
                add[i] = (sc[i] * col[i] * va * pi) >> (16 + bits);
        }
        return PackedCombine<T, C>(d, Assemble<T>(add));
    }
}

// ---------------------------------------------------------------- span routines

template <int T, int K, bool TR, bool BG, bool TINT, int C, bool AD>
void AffineTexturedRow(const TrianglePixelCtx& c, uint8_t* dst, int count, uint32_t u, uint32_t v,
                       uint32_t du, uint32_t dv) {
    constexpr int db = TargetBytes<T, AD>(), sb = TexelBytes<T, K>();
    // Every pixel the fill rule gives the triangle has a texel: one whose centre lies on the
    // picture's far edge, or past an edge by the gradients' rounding, takes the edge's texel.
    const uint32_t lastX = c.srcWidth - 1, lastY = c.srcHeight - 1;
    for (int i = 0; i < count; i++, dst += db, u += du, v += dv) {
        const uint32_t tx = int32_t(u) < 0 ? 0 : std::min(u >> 18, lastX);
        const uint32_t ty = int32_t(v) < 0 ? 0 : std::min(v >> 18, lastY);
        const uint8_t* texel = c.src + ptrdiff_t(ty) * c.srcPitch + ptrdiff_t(tx) * sb;
        PlotTexel<T, K, TR, BG, TINT, C, AD>(c, dst, texel, BG ? c.bg[ptrdiff_t(ty) * c.bgPitch + tx] : 0);
    }
}

template <int T, bool TINT, int C, bool AD>
void AffineSolidRow(const TrianglePixelCtx& c, uint8_t* dst, int count, uint32_t, uint32_t, uint32_t,
                    uint32_t) {
    constexpr int db = TargetBytes<T, AD>();
    if constexpr (C == kCopy && !TINT && !AD) {
        for (int i = 0; i < count; i++) StorePixel<db>(dst + i * db, c.solid);
    } else {
        const uint32_t w = SourceWeight<C>(c.param, 255, 255);
        for (int i = 0; i < count; i++, dst += db)
            StoreCombined<T, C, AD>(dst, w, false, [&](uint32_t d) {
                return Combine<T, false, TINT, C>(c, c.solid, 0, false, 0, d);
            });
    }
}

// Depth test and write of one pixel: false when the stored depth is nearer. Depths clamp to
// 0..0xFFFF, so the far plane stays the farthest value.
inline bool DepthPasses(uint16_t* z, uint32_t depth, int zWrite) {
    int32_t v = int32_t(depth) >> 8;
    const uint16_t z16 = uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
    if (*z < z16) return false;
    if (zWrite) *z = z16;
    return true;
}

// The perspective walk of one span; Plot draws the texel found at each pixel.
template <int T, int K, bool BG, bool AD, class Plot>
inline void PerspectiveWalk(const TrianglePixelCtx& c, const PerspectiveSpan& s, int zWrite, Plot plot) {
    constexpr int db = TargetBytes<T, AD>(), sb = TexelBytes<T, K>();
    uint8_t* dst = s.dst;
    uint16_t* z = s.z;
    uint32_t q = s.q, u = s.u, v = s.v, depth = s.depth, r = s.r, g = s.g, b = s.b, a = s.a;
    for (int i = 0; i < s.count; i++, dst += db, q += s.dq, u += s.du, v += s.dv, depth += s.ddepth,
             r += s.dr, g += s.dg, b += s.db, a += s.da) {
        if (int32_t(q) <= 0) continue;  // no division by a Q that reached 0 inside the span
        if (z && !DepthPasses(z + i, depth, zWrite)) continue;
        const int32_t W = (int32_t(1) << 29) / int32_t(q);
        const uint32_t tx = (uint32_t(int32_t(u) >> 10) * uint32_t(W) * c.srcWidth) >> 19;
        const uint32_t ty = (uint32_t(int32_t(v) >> 10) * uint32_t(W) * c.srcHeight) >> 19;
        if (tx >= c.srcWidth || ty >= c.srcHeight) continue;
        const uint8_t* texel = c.src + ptrdiff_t(ty) * c.srcPitch + ptrdiff_t(tx) * sb;
        plot(dst, texel, BG ? c.bg[ptrdiff_t(ty) * c.bgPitch + tx] : 0u, r, g, b, a);
    }
}

template <int T, int K, bool TR, bool BG, bool TINT, int C, bool AD>
void PerspectiveRow(const TrianglePixelCtx& c, const PerspectiveSpan& s, int zWrite) {
    PerspectiveWalk<T, K, BG, AD>(
        c, s, zWrite,
        [&c](uint8_t* dst, const uint8_t* texel, uint32_t bgByte, uint32_t, uint32_t, uint32_t, uint32_t) {
            PlotTexel<T, K, TR, BG, TINT, C, AD>(c, dst, texel, bgByte);
        });
}

// A vertex colour channel: its interpolant in whole units, kept within a byte.
inline uint32_t ColourByte(uint32_t v) {
    const int32_t x = int32_t(v) / 16384;
    return uint32_t(x < 0 ? 0 : x > 255 ? 255 : x);
}

template <int T, int K, bool TR, bool BG, int C, bool AD>
void VertexColourRow(const TrianglePixelCtx& c, const PerspectiveSpan& s, int zWrite) {
    PerspectiveWalk<T, K, BG, AD>(c, s, zWrite,
                                  [&c](uint8_t* dst, const uint8_t* texel, uint32_t bgByte, uint32_t r,
                                       uint32_t g, uint32_t b, uint32_t a) {
                                      uint32_t sv, t = 0;
                                      bool hasT;
                                      if (!FetchTexel<T, K, TR, C>(c, texel, &sv, &t, &hasT)) return;
                                      const uint32_t col[3] = {ColourByte(b), ColourByte(g), ColourByte(r)};
                                      const uint32_t G = BG ? c.ramp[bgByte] : 0, va = ColourByte(a);
                                      // The vertex alpha stands where the blend parameter stands in the other
                                      // spans.
                                      const uint32_t w =
                                          AD ? SourceWeight<C>(va, hasT ? t : 255, BG ? G : 255) : 0;
                                      StoreCombined<T, C, AD>(dst, w, hasT || BG, [&](uint32_t d) {
                                          return CombineVertexColour<T, BG, C>(sv, t, hasT, G, col, va, d);
                                      });
                                  });
}

// ---------------------------------------------------------------- the tables of routines

// Textured routines by (alpha target, pixel type, kind, transparent, blend graph, tint, mode).
constexpr int TexturedIndex(int ad, int t, int k, int tr, int bg, int tint, int c) {
    return (((((ad * 2 + t) * 3 + k) * 2 + tr) * 2 + bg) * 2 + tint) * kModeCount + c;
}
template <size_t I>
struct TexturedKey {
    static constexpr int c = int(I % kModeCount), tint = int(I / 5 % 2), bg = int(I / 10 % 2),
                         tr = int(I / 20 % 2), k = int(I / 40 % 3), t = int(I / 120 % 2), ad = int(I / 240);
};
constexpr size_t kTexturedCount = 480;

template <size_t... I>
constexpr std::array<AffineSpanFn, sizeof...(I)> AffineTable(std::index_sequence<I...>) {
    return {&AffineTexturedRow<TexturedKey<I>::t, TexturedKey<I>::k, TexturedKey<I>::tr != 0,
                               TexturedKey<I>::bg != 0, TexturedKey<I>::tint != 0, TexturedKey<I>::c,
                               TexturedKey<I>::ad != 0>...};
}
template <size_t... I>
constexpr std::array<PerspectiveSpanFn, sizeof...(I)> PerspectiveTable(std::index_sequence<I...>) {
    return {&PerspectiveRow<TexturedKey<I>::t, TexturedKey<I>::k, TexturedKey<I>::tr != 0,
                            TexturedKey<I>::bg != 0, TexturedKey<I>::tint != 0, TexturedKey<I>::c,
                            TexturedKey<I>::ad != 0>...};
}
// Vertex-colour routines: the tint slot of the key is unused, so those entries stay empty.
template <size_t I>
constexpr PerspectiveSpanFn VertexColourEntry() {
    using K = TexturedKey<I>;
    if constexpr (K::tint != 0)
        return nullptr;
    else
        return &VertexColourRow<K::t, K::k, K::tr != 0, K::bg != 0, K::c, K::ad != 0>;
}
template <size_t... I>
constexpr std::array<PerspectiveSpanFn, sizeof...(I)> VertexColourTable(std::index_sequence<I...>) {
    return {VertexColourEntry<I>()...};
}

constexpr auto kAffineRows = AffineTable(std::make_index_sequence<kTexturedCount>());
constexpr auto kPerspectiveRows = PerspectiveTable(std::make_index_sequence<kTexturedCount>());
constexpr auto kVertexColourRows = VertexColourTable(std::make_index_sequence<kTexturedCount>());

// Solid routines by (alpha target, pixel type, tint, mode).
template <size_t I>
constexpr AffineSpanFn SolidEntry() {
    return &AffineSolidRow<int(I / 10 % 2), (I / 5 % 2) != 0, int(I % kModeCount), (I / 20) != 0>;
}
template <size_t... I>
constexpr std::array<AffineSpanFn, sizeof...(I)> SolidTable(std::index_sequence<I...>) {
    return {SolidEntry<I>()...};
}
constexpr auto kSolidRows = SolidTable(std::make_index_sequence<2 * 2 * 2 * kModeCount>());
constexpr size_t SolidIndex(int ad, int t, int tint, int c) {
    return size_t(((ad * 2 + t) * 2 + tint) * kModeCount + c);
}

// ---------------------------------------------------------------- shared preparation

// Whether the texels are drawn with the transparent flag's rules: an alpha source always is, so
// its opaque texels keep their colour whatever the flag (a clear one leaves its pixel either way).
int DrawnAsTransparent(int transparent, int kind) {
    return transparent != 0 || kind == kAlpha ? 1 : 0;
}

// The checks and context common to both pipelines; kind is set for a source. False when the
// images cannot be drawn together.
bool PrepareImages(const MEMIMG* dst, const MEMIMG* src, const MEMIMG* blendGraph, uint32_t mode,
                   TrianglePixelCtx* c, int* kind) {
    if (dst->paletteFlag == 1 || !dst->pixels) return false;
    if (dst->pixelType != kMemImg565 && dst->pixelType != kMemImgXrgb) return false;
    if (mode > 4) return false;
    *c = TrianglePixelCtx{};
    c->ramp = ::BlendGraphRamp();
    if (!src) return true;
    if (src->pixelType != dst->pixelType || !src->pixels || src->width <= 0 || src->height <= 0) return false;
    *kind = src->paletteFlag == 1 ? kPalette : src->alphaFlag == 1 ? kAlpha : kDirect;
    if (*kind == kPalette && !src->palette) return false;
    // A blend graph smaller than the source would be read past its end.
    if (blendGraph && !BlendGraphCovers(blendGraph, src->width, src->height)) return false;
    c->key = src->colorKey;
    c->palette = reinterpret_cast<const uint8_t*>(src->palette);
    c->src = src->pixels;
    c->srcPitch = src->pitch;
    c->srcWidth = uint32_t(src->width);
    c->srcHeight = uint32_t(src->height);
    if (blendGraph) {
        c->bg = blendGraph->pixels;
        c->bgPitch = blendGraph->pitch;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- public bodies

bool PrepareSoftPixelPipeline(const MEMIMG* dst, const MEMIMG* src, uint32_t solid, int transparent,
                              const MEMIMG* blendGraph, SoftPixelPipeline* out) {
    const DrawSettings& ds = GetDrawSettings();
    uint32_t mode = uint32_t(ds.blendMode);
    int kind = kDirect;
    if (!PrepareImages(dst, src, blendGraph, mode, &out->ctx, &kind)) return false;
    const uint32_t P = uint32_t(ds.blendParam < 0 ? 0 : ds.blendParam > 255 ? 255 : ds.blendParam);
    if (mode == 1 && P == 255) mode = 0;
    // At parameter 0 only the subtract from a palette source still runs (it changes low bits).
    if ((mode == 1 || mode == 2 || mode == 3) && P == 0 && !(mode == 3 && src && kind == kPalette))
        return false;

    const int type = dst->pixelType;
    const uint32_t color = ds.drawColor & 0xFFFFFF;
    const bool tint = color != 0xFFFFFF;
    TrianglePixelCtx& c = out->ctx;
    c.param = P;
    c.mulK[0] = screen::Mul255Table[color & 0xFF];
    c.mulK[1] = screen::Mul255Table[color >> 8 & 0xFF];
    c.mulK[2] = screen::Mul255Table[color >> 16 & 0xFF];
    c.mulP = screen::Mul255Table[P];
    c.sdiffP = screen::SDiffTable[P];
    const int ad = dst->alphaFlag == 1;
    out->dstBytes = type == kMemImgXrgb || ad ? 4 : 2;
    out->perspective = nullptr;

    if (src) {
        const int i = TexturedIndex(ad, type, kind, DrawnAsTransparent(transparent, kind),
                                    blendGraph != nullptr, tint, int(mode));
        out->affine = kAffineRows[size_t(i)];
        out->perspective = kPerspectiveRows[size_t(i)];
        return true;
    }
    // The solid colour is tinted once; its rows then weigh it as it is.
    uint32_t ch[3];
    for (int i = 0; i < 3; i++) {
        const int shift = type == kMemImgXrgb ? 8 * i : (i == 0 ? 0 : i == 1 ? 5 : 11);
        const uint32_t mask = type == kMemImgXrgb ? 255 : (i == 1 ? 63 : 31);
        ch[i] = uint32_t(c.mulK[i][solid >> shift & mask]) << shift;
    }
    c.solid = type == kMemImgXrgb ? solid : (solid & 0xFFFF);
    if (tint) {
        c.solid = ch[0] | ch[1] | ch[2];
        for (int i = 0; i < 3; i++) c.mulK[i] = screen::Mul255Table[255];  // the identity
    }
    out->affine = kSolidRows[SolidIndex(ad, type, tint, int(mode))];
    return true;
}

bool PrepareVertexColourPipeline(const MEMIMG* dst, const MEMIMG* src, int transparent,
                                 const MEMIMG* blendGraph, SoftPixelPipeline* out) {
    const uint32_t mode = uint32_t(GetDrawSettings().blendMode);
    int kind = kDirect;
    if (!src || !PrepareImages(dst, src, blendGraph, mode, &out->ctx, &kind)) return false;
    const int ad = dst->alphaFlag == 1;
    const int i = TexturedIndex(ad, dst->pixelType, kind, DrawnAsTransparent(transparent, kind),
                                blendGraph != nullptr, 0, int(mode));
    out->affine = nullptr;
    out->perspective = kVertexColourRows[size_t(i)];
    out->dstBytes = dst->pixelType == kMemImgXrgb || ad ? 4 : 2;
    return true;
}

}  // namespace softrender
