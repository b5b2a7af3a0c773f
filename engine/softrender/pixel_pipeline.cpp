// The software pixel pipeline: the combinations of every blend mode, source kind, tint, blend
// graph and alpha in 16-bit (R5G6B5) and 32-bit (X8R8G8B8) pixels, each as its own row routine,
// and the once-per-call choice among them. Reads the draw state and the screen's lookup tables.
#include "softrender/pixel_pipeline.h"

#include <cstring>

#include "graphics/draw_settings.h"
#include "graphics/surfaces_2d.h"
#include "screen/blend_tables.h"
#include "screen/screen_state.h"
#include "softrender/pixel_access.h"
#include "softrender/pixel_rows_vector.h"

namespace softrender {
namespace {

// ---------------------------------------------------------------- kinds of call

enum Kind { kPalette = 0, kDirect = 1, kAlpha = 2 };
// Which pixels are drawn: every one (alpha always weighs), those passing the key or alpha test,
// or every one with the alpha dropped (opaque runs).
enum Visibility { kAll = 0, kTest = 1, kOpaque = 2 };
// Combinations that every form uses, and the fast forms of some forms.
enum Combination {
    kCopy = 0,  // mode 0
    kBlend,     // mode 1
    kAdd,       // mode 2
    kSub,       // mode 3
    kMul,       // mode 4
    kGeneralCount,
    kHalf = kGeneralCount,  // mode 1 at 128: the halving average
    kBlend6,                // 16-bit mode 1 with P alone
    kAddNoOr,               // 32-bit mode 2 at 255 without the byte-wise saturation
    kSatAdd,                // 32-bit modes 2 and 3 at 255 with byte-wise saturation
    kSatSub,
    kAddPair,  // 16-bit modes 2 and 3 at 255, two pixels per word
    kSubPair,
};

template <int T>
using Fmt = PixelLayout<T>;

template <int T, int K>
constexpr int SrcBytes() {
    return K == kPalette ? 1 : K == kAlpha ? 4 : Fmt<T>::bytes;
}

// ---------------------------------------------------------------- one source pixel

// The colour of one source pixel and whether it is drawn; hasA and a say whether its alpha
// weighs. Returns false for a pixel the visibility test skips.
template <int T, int K, int V>
inline bool FetchSource(const PipeCtx& c, const uint8_t* src, uint32_t* s, uint32_t* a, bool* hasA) {
    *hasA = false;
    if constexpr (K == kPalette) {
        uint32_t index = src[0];
        if (V == kTest && index == c.key) return false;
        *s = LoadPixel<Fmt<T>::bytes>(c.palette + index * Fmt<T>::bytes);
    } else if constexpr (K == kDirect) {
        *s = LoadPixel<Fmt<T>::bytes>(src);
        if (V == kTest && *s == c.key) return false;
    } else {
        uint32_t v = LoadPixel<4>(src);
        *s = T == kMemImg565 ? (v & 0xFFFF) : v;
        *a = T == kMemImg565 ? (v >> 16 & 0xFF) : v >> 24;
        if constexpr (V == kTest) {
            if (*a == 0) return false;
            *hasA = *a != 255;
        } else {
            *hasA = V == kAll;
        }
    }
    return true;
}

// ---------------------------------------------------------------- the general combinations

// Destination pixel after combining source colour s (alpha a when hasA, blend-graph factor R)
// with destination d under mode C. The factor list is P (modes 1 to 3), R, a; each weighs
// value/256.
template <int T, bool BG, bool TINT, int C>
inline uint32_t CombineGeneral(const PipeCtx& c, uint32_t s, uint32_t a, bool hasA, uint32_t R, uint32_t d) {
    using F = Fmt<T>;
    uint32_t sc[3], dc[3], tc[3], out[3];
    for (int i = 0; i < 3; i++) {
        sc[i] = s >> F::shift[i] & F::mask[i];
        dc[i] = d >> F::shift[i] & F::mask[i];
        tc[i] = TINT ? uint32_t(c.mulK[i][sc[i]]) : sc[i];
    }
    // The factors besides P, and their count in bits.
    uint32_t g = 1;
    int gn = 0;
    if (BG) {
        g *= R;
        gn += 8;
    }
    if (hasA) {
        g *= a;
        gn += 8;
    }
    auto assemble = [](const uint32_t* v) {
        return v[0] << F::shift[0] | v[1] << F::shift[1] | v[2] << F::shift[2];
    };
    auto blendAll = [&](uint32_t f, int n) {
        uint32_t rest = (uint32_t(1) << n) - f;
        for (int i = 0; i < 3; i++) out[i] = (dc[i] * rest + tc[i] * f) >> n;
        return assemble(out) | (d & F::keep);
    };
    const uint32_t P = uint32_t(c.param);

    if constexpr (C == kCopy) {
        if (gn == 0) return TINT ? (assemble(tc) | (d & F::keep)) : s;
        return blendAll(g, gn);
    } else if constexpr (C == kBlend) {
        if (T == kMemImg565 && gn == 0) {
            for (int i = 0; i < 3; i++) out[i] = dc[i] + uint32_t(c.sdiffP[int(tc[i]) - int(dc[i]) + 255]);
            return assemble(out);
        }
        return blendAll(P * g, 8 + gn);
    } else if constexpr (C == kMul) {
        for (int i = 0; i < 3; i++) out[i] = MultiplyFade(dc[i], (dc[i] * tc[i]) >> F::width[i], g, gn);
        return assemble(out) | (d & F::keep);
    } else {
        // Add and subtract: the source scaled first, then whole pixels combined.
        uint32_t t[3];
        for (int i = 0; i < 3; i++) {
            if (gn == 0) {
                t[i] = uint32_t(c.mulP[tc[i]]);
            } else if (T == kMemImgXrgb) {
                t[i] = (tc[i] * P * g) >> (8 + gn);
            } else if (hasA && !BG) {
                // 16-bit alpha alone is applied before the tint.
                uint32_t x = sc[i] * a >> 8;
                t[i] = uint32_t(c.mulP[TINT ? uint32_t(c.mulK[i][x]) : x]);
            } else if (!hasA) {
                t[i] = uint32_t(c.mulP[tc[i] * R >> 8]);
            } else {
                t[i] = uint32_t(c.mulP[tc[i] * a * R >> 16]);
            }
        }
        uint32_t tp = assemble(t);
        if constexpr (T == kMemImgXrgb)
            return C == kAdd ? PackedAdd32(d, tp) : PackedSub32(d, tp);
        else
            return C == kAdd ? PackedAdd16(d, tp) : PackedSub16(d, tp);
    }
}

template <int T, int K, int V, bool BG, bool TINT, int C>
void GeneralRow(const PipeCtx& c, uint8_t* dst, const uint8_t* src, const uint8_t* bg, int count) {
    constexpr int sb = SrcBytes<T, K>();
    constexpr int db = Fmt<T>::bytes;
    for (int i = 0; i < count; i++, dst += db, src += sb) {
        uint32_t s, a = 0;
        bool hasA;
        if (!FetchSource<T, K, V>(c, src, &s, &a, &hasA)) continue;
        uint32_t R = BG ? c.ramp[bg[i]] : 0;
        StorePixel<db>(dst, CombineGeneral<T, BG, TINT, C>(c, s, a, hasA, R, LoadPixel<db>(dst)));
    }
}

// The same combinations onto a target with an alpha channel (4 bytes a pixel): the colour as
// above, the alpha byte as the 3D device leaves it.
template <int T, int K, int V, bool BG, bool TINT, int C>
void AlphaTargetRow(const PipeCtx& c, uint8_t* dst, const uint8_t* src, const uint8_t* bg, int count) {
    constexpr int sb = SrcBytes<T, K>();
    for (int i = 0; i < count; i++, dst += 4, src += sb) {
        uint32_t s, a = 0;
        bool hasA;
        if (!FetchSource<T, K, V>(c, src, &s, &a, &hasA)) continue;
        const uint32_t R = BG ? c.ramp[bg[i]] : 0;
        const uint32_t w = SourceWeight<C>(uint32_t(c.param), hasA ? a : 255, BG ? R : 255);
        StorePixel<4>(dst, ComposeOnAlphaTarget<T, C>(LoadPixel<4>(dst), w, hasA || BG, [&](uint32_t d) {
                          return CombineGeneral<T, BG, TINT, C>(c, s, a, hasA, R, d);
                      }));
    }
}

// ---------------------------------------------------------------- the fast forms

// 16-bit add of one pixel without the OR term, as the single pixels of the pair form.
inline uint32_t AddNoOr16(uint32_t d, uint32_t t) {
    uint32_t sum = (d & 0xF7DF) + (t & 0xF7DF);
    uint32_t carry = sum & 0x10820;
    return (sum | (carry - (carry >> 5))) & 0xFFFF;
}
inline uint32_t Sub16(uint32_t d, uint32_t t) {
    uint32_t x = (d | 0x10820) - (t & 0xF7DF);
    uint32_t guard = x & 0x10820;
    return x & (guard - (guard >> 5)) & 0xFFFF;
}
// Two 16-bit pixels as one word, first pixel in the low half.
inline uint32_t AddPair16(uint32_t d2, uint32_t t2) {
    uint64_t sum = uint64_t(d2 & 0xF7DEF7DF) + (t2 & 0xF7DEF7DF);
    uint32_t carry = uint32_t(sum) & 0x08210820;
    uint32_t top = (sum >> 32) ? 0x08000000u : 0;
    return uint32_t(sum) | (carry - ((carry >> 5) | top));
}
inline uint32_t SubPair16(uint32_t d2, uint32_t t2) {
    uint32_t minuend = d2 | 0x08210820, subtrahend = t2 & 0xF7DEF7DF;
    uint32_t x = minuend - subtrahend;
    uint32_t guard = x & 0x08210820;
    return x & ((guard - (guard >> 5)) | (minuend >= subtrahend ? 0xF8000000u : 0));
}

template <int T, int C>
inline uint32_t CombineFast(const PipeCtx& c, uint32_t s, uint32_t d) {
    if constexpr (C == kHalf) {
        constexpr uint32_t m = T == kMemImgXrgb ? 0x007F7F7F : 0x7BEF;
        return ((s >> 1) & m) + ((d >> 1) & m);
    } else if constexpr (C == kBlend6) {
        using F = Fmt<T>;
        uint32_t r = 0;
        for (int i = 0; i < 3; i++)
            r |= uint32_t(c.blend6[(s >> F::shift[i] & F::mask[i]) * 64 + (d >> F::shift[i] & F::mask[i])])
                 << F::shift[i];
        return r;
    } else if constexpr (C == kAddNoOr) {
        uint32_t sum = (d & 0x00FEFEFF) + (s & 0x00FEFEFF);
        uint32_t carry = sum & 0x01010100;
        return sum | (carry - (carry >> 8));
    } else if constexpr (C == kSatAdd || C == kSatSub) {
        uint32_t r = 0;
        for (int i = 0; i < 32; i += 8) {
            int x = int(d >> i & 0xFF), y = int(s >> i & 0xFF);
            int v = C == kSatAdd ? (x + y > 255 ? 255 : x + y) : (x - y < 0 ? 0 : x - y);
            r |= uint32_t(v) << i;
        }
        return r;
    } else if constexpr (C == kAddPair) {
        return AddNoOr16(d, s);
    } else {
        return Sub16(d, s);
    }
}

// The fast forms, for palette and direct sources without blend graph or tint.
template <int T, int K, int V, int C>
void FastRow(const PipeCtx& c, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    constexpr int sb = SrcBytes<T, K>();
    constexpr int db = Fmt<T>::bytes;
    int i = 0;
    if constexpr (C == kAddPair || C == kSubPair) {
        // Pairs from the row's start: both drawn make one 32-bit word.
        for (; i + 1 < count; i += 2, dst += 4, src += 2 * sb) {
            uint32_t s0, s1, a;
            bool hasA;
            bool v0 = FetchSource<T, K, V>(c, src, &s0, &a, &hasA);
            bool v1 = FetchSource<T, K, V>(c, src + sb, &s1, &a, &hasA);
            if (v0 && v1) {
                uint32_t d2 = LoadPixel<4>(dst), t2 = s0 | s1 << 16;
                StorePixel<4>(dst, C == kAddPair ? AddPair16(d2, t2) : SubPair16(d2, t2));
            } else {
                if (v0) StorePixel<2>(dst, CombineFast<T, C>(c, s0, LoadPixel<2>(dst)));
                if (v1) StorePixel<2>(dst + 2, CombineFast<T, C>(c, s1, LoadPixel<2>(dst + 2)));
            }
        }
    }
    for (; i < count; i++, dst += db, src += sb) {
        uint32_t s, a;
        bool hasA;
        if (!FetchSource<T, K, V>(c, src, &s, &a, &hasA)) continue;
        StorePixel<db>(dst, CombineFast<T, C>(c, s, LoadPixel<db>(dst)));
    }
}

// Whole-pixel copies: the source bytes are the destination's.
void CopyRow4(const PipeCtx&, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    std::memcpy(dst, src, size_t(count) * 4);
}
void CopyRow2(const PipeCtx&, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    std::memcpy(dst, src, size_t(count) * 2);
}

// ---------------------------------------------------------------- the tables of routines

template <int T, int K, int V, bool BG, bool TINT>
constexpr RowFn kGeneralRows[kGeneralCount] = {
    &GeneralRow<T, K, V, BG, TINT, kCopy>, &GeneralRow<T, K, V, BG, TINT, kBlend>,
    &GeneralRow<T, K, V, BG, TINT, kAdd>,  &GeneralRow<T, K, V, BG, TINT, kSub>,
    &GeneralRow<T, K, V, BG, TINT, kMul>,
};

template <int T, int K, int V>
constexpr RowFn kGeneralByFlags[2][2][kGeneralCount] = {
    {{kGeneralRows<T, K, V, false, false>[0], kGeneralRows<T, K, V, false, false>[1],
      kGeneralRows<T, K, V, false, false>[2], kGeneralRows<T, K, V, false, false>[3],
      kGeneralRows<T, K, V, false, false>[4]},
     {kGeneralRows<T, K, V, false, true>[0], kGeneralRows<T, K, V, false, true>[1],
      kGeneralRows<T, K, V, false, true>[2], kGeneralRows<T, K, V, false, true>[3],
      kGeneralRows<T, K, V, false, true>[4]}},
    {{kGeneralRows<T, K, V, true, false>[0], kGeneralRows<T, K, V, true, false>[1],
      kGeneralRows<T, K, V, true, false>[2], kGeneralRows<T, K, V, true, false>[3],
      kGeneralRows<T, K, V, true, false>[4]},
     {kGeneralRows<T, K, V, true, true>[0], kGeneralRows<T, K, V, true, true>[1],
      kGeneralRows<T, K, V, true, true>[2], kGeneralRows<T, K, V, true, true>[3],
      kGeneralRows<T, K, V, true, true>[4]}},
};

// [pixel type][kind][visibility] -> [blend graph][tint][combination]
using GeneralPlane = const RowFn (*)[2][kGeneralCount];
template <int T>
constexpr GeneralPlane kGeneralPlanes[3][3] = {
    {kGeneralByFlags<T, kPalette, kAll>, kGeneralByFlags<T, kPalette, kTest>,
     kGeneralByFlags<T, kPalette, kAll>},
    {kGeneralByFlags<T, kDirect, kAll>, kGeneralByFlags<T, kDirect, kTest>,
     kGeneralByFlags<T, kDirect, kAll>},
    {kGeneralByFlags<T, kAlpha, kAll>, kGeneralByFlags<T, kAlpha, kTest>,
     kGeneralByFlags<T, kAlpha, kOpaque>},
};

// The alpha-target rows, indexed as the general ones: [blend graph][tint][combination].
template <int T, int K, int V, bool BG, bool TINT>
constexpr RowFn kAlphaTargetRows[kGeneralCount] = {
    &AlphaTargetRow<T, K, V, BG, TINT, kCopy>, &AlphaTargetRow<T, K, V, BG, TINT, kBlend>,
    &AlphaTargetRow<T, K, V, BG, TINT, kAdd>,  &AlphaTargetRow<T, K, V, BG, TINT, kSub>,
    &AlphaTargetRow<T, K, V, BG, TINT, kMul>,
};
template <int T, int K, int V>
constexpr const RowFn* kAlphaTargetByFlags[2][2] = {
    {kAlphaTargetRows<T, K, V, false, false>, kAlphaTargetRows<T, K, V, false, true>},
    {kAlphaTargetRows<T, K, V, true, false>, kAlphaTargetRows<T, K, V, true, true>},
};
using AlphaTargetPlane = const RowFn* const (*)[2];
template <int T>
constexpr AlphaTargetPlane kAlphaTargetPlanes[3][3] = {
    {kAlphaTargetByFlags<T, kPalette, kAll>, kAlphaTargetByFlags<T, kPalette, kTest>,
     kAlphaTargetByFlags<T, kPalette, kAll>},
    {kAlphaTargetByFlags<T, kDirect, kAll>, kAlphaTargetByFlags<T, kDirect, kTest>,
     kAlphaTargetByFlags<T, kDirect, kAll>},
    {kAlphaTargetByFlags<T, kAlpha, kAll>, kAlphaTargetByFlags<T, kAlpha, kTest>,
     kAlphaTargetByFlags<T, kAlpha, kOpaque>},
};

constexpr int kFastCount = kSubPair - kHalf + 1;
template <int T, int K, int V>
constexpr RowFn kFastRows[kFastCount] = {
    &FastRow<T, K, V, kHalf>,    &FastRow<T, K, V, kBlend6>, &FastRow<T, K, V, kAddNoOr>,
    &FastRow<T, K, V, kSatAdd>,  &FastRow<T, K, V, kSatSub>, &FastRow<T, K, V, kAddPair>,
    &FastRow<T, K, V, kSubPair>,
};
// [pixel type][kind (palette, direct)][visibility (all, test)]
constexpr const RowFn* kFastPlanes[2][2][2] = {
    {{kFastRows<kMemImg565, kPalette, kAll>, kFastRows<kMemImg565, kPalette, kTest>},
     {kFastRows<kMemImg565, kDirect, kAll>, kFastRows<kMemImg565, kDirect, kTest>}},
    {{kFastRows<kMemImgXrgb, kPalette, kAll>, kFastRows<kMemImgXrgb, kPalette, kTest>},
     {kFastRows<kMemImgXrgb, kDirect, kAll>, kFastRows<kMemImgXrgb, kDirect, kTest>}},
};

RowFn GeneralRowFor(int type, int kind, int vis, bool bg, bool tint, int comb) {
    GeneralPlane plane =
        type == kMemImg565 ? kGeneralPlanes<kMemImg565>[kind][vis] : kGeneralPlanes<kMemImgXrgb>[kind][vis];
    return plane[bg][tint][comb];
}

RowFn AlphaTargetRowFor(int type, int kind, int vis, bool bg, bool tint, int comb) {
    AlphaTargetPlane plane = type == kMemImg565 ? kAlphaTargetPlanes<kMemImg565>[kind][vis]
                                                : kAlphaTargetPlanes<kMemImgXrgb>[kind][vis];
    return plane[bg][tint][comb];
}

// The fast form a call takes instead of its general combination, or -1.
int FastFormFor(BlitForm form, int type, int mode, int param, int mmx) {
    if (form == BlitForm::kRunLength) return -1;
    if (form == BlitForm::kStretched)
        return type == kMemImgXrgb && mode == 3 && param == 255 && mmx ? kSatSub : -1;
    if (mode == 1 && param == 128) return kHalf;
    if (mode == 1 && type == kMemImg565) return kBlend6;
    if (param != 255) return -1;
    if (mode == 2) return type == kMemImg565 ? kAddPair : mmx ? kSatAdd : kAddNoOr;
    if (mode == 3) return type == kMemImg565 ? kSubPair : mmx ? kSatSub : int(kSub);
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- public bodies

// Any graph may serve as a blend graph: its image is read one byte per pixel whatever its own
// depth, so a wider pixel only leaves bytes unread and never reads past a row.
bool BlendGraphCovers(const MEMIMG* blendGraph, int width, int height) {
    return blendGraph->magic == kMemImgMagic && blendGraph->pixels && blendGraph->width >= width &&
           blendGraph->height >= height;
}

bool PreparePipeline(const MEMIMG* dst, const MEMIMG* src, int transparent, bool blendGraph, BlitForm form,
                     PipeCtx* ctx, RowSet* rows) {
    if (dst->pixelType != src->pixelType || dst->paletteFlag) return false;
    const int type = src->pixelType;
    if (type != kMemImg565 && type != kMemImgXrgb) return false;
    const int kind = src->paletteFlag ? kPalette : src->alphaFlag ? kAlpha : kDirect;
    if (kind == kPalette && !src->palette) return false;

    const DrawSettings& ds = GetDrawSettings();
    uint32_t mode = uint32_t(ds.blendMode);
    if (mode > 4) return false;
    int param = ds.blendParam < 0 ? 0 : ds.blendParam > 255 ? 255 : ds.blendParam;
    if (mode == 1 && param == 255) mode = 0;
    if (mode >= 1 && mode <= 3 && param == 0) return false;
    const uint32_t color = ds.drawColor & 0xFFFFFF;
    const bool tint = color != 0xFFFFFF;
    // An opaque pixel of an alpha source keeps its colour whatever the flag, and a clear one leaves
    // its pixel as it was either way: an alpha source draws as with the flag.
    const int vis = transparent || kind == kAlpha ? kTest : kAll;

    // The plain draws of keyed and alpha sprites take only vector twins and copies, which read
    // nothing of the call's values but the key: they are chosen before any table is looked up.
    const VectorRows* vec =
        mode == 0 && !tint && !blendGraph && !dst->alphaFlag ? CurrentVectorRows() : nullptr;
    if (vec && (kind == kDirect || (kind == kAlpha && type == kMemImgXrgb))) {
        *ctx = PipeCtx{};
        ctx->key = src->colorKey;
        const RowFn copy = type == kMemImgXrgb ? &CopyRow4 : &CopyRow2;
        rows->dstBytes = type == kMemImg565 ? 2 : 4;
        if (kind == kAlpha) {
            rows->srcBytes = 4;
            rows->plainCopy = 0;
            rows->pixels = vec->alphaTest32;
            rows->opaqueRun = copy;
            rows->translucentRun = vec->alphaAll32;
            rows->runs = vec->alphaRuns32;
        } else {
            rows->srcBytes = rows->dstBytes;
            rows->plainCopy = vis == kAll;
            rows->pixels = transparent ? (type == kMemImgXrgb ? vec->key32 : vec->key16) : copy;
            rows->opaqueRun = rows->translucentRun = copy;
            rows->runs = type == kMemImgXrgb ? vec->keyRuns32 : vec->keyRuns16;
        }
        return true;
    }

    ctx->key = src->colorKey;
    // The whole 256-entry palette, so that indices past the count read defined entries.
    ctx->palette = reinterpret_cast<const uint8_t*>(src->palette);
    ctx->param = param;
    ctx->mulK[0] = screen::Mul255Table[color & 0xFF];
    ctx->mulK[1] = screen::Mul255Table[color >> 8 & 0xFF];
    ctx->mulK[2] = screen::Mul255Table[color >> 16 & 0xFF];
    ctx->mulP = screen::Mul255Table[param];
    ctx->sdiffP = screen::SDiffTable[param];
    ctx->blend6 = &screen::Blend6Table[param >> 2][0][0];
    ctx->ramp = ::BlendGraphRamp();

    const int comb = int(mode);  // kCopy .. kMul follow the mode numbers
    rows->srcBytes = kind == kPalette ? 1 : kind == kAlpha ? 4 : (type == kMemImg565 ? 2 : 4);
    if (dst->alphaFlag) {
        // Every pixel of a target with alpha goes through its own rows: the alpha byte changes too.
        rows->dstBytes = 4;
        rows->plainCopy = 0;
        rows->runs = nullptr;
        rows->pixels = AlphaTargetRowFor(type, kind, vis, blendGraph, tint, comb);
        rows->opaqueRun = AlphaTargetRowFor(type, kind, kOpaque, blendGraph, tint, comb);
        rows->translucentRun = AlphaTargetRowFor(type, kind, kAll, blendGraph, tint, comb);
        return true;
    }
    rows->dstBytes = type == kMemImg565 ? 2 : 4;
    rows->plainCopy = mode == 0 && !tint && !blendGraph && kind == kDirect && vis == kAll;

    rows->pixels = GeneralRowFor(type, kind, vis, blendGraph, tint, comb);
    if (!blendGraph && !tint && kind != kAlpha) {
        int fast = FastFormFor(form, type, int(mode), param, screen::Screen().mmx);
        if (fast >= kHalf)
            rows->pixels = kFastPlanes[type][kind][vis][fast - kHalf];
        else if (fast >= 0)
            rows->pixels = GeneralRowFor(type, kind, vis, false, false, fast);
    }
    rows->opaqueRun = GeneralRowFor(type, kind, kOpaque, blendGraph, tint, comb);
    rows->translucentRun = GeneralRowFor(type, kind, kAll, blendGraph, tint, comb);

    // Without vector twins the plain draws still copy whole runs.
    rows->runs = nullptr;
    if (rows->plainCopy) rows->pixels = type == kMemImgXrgb ? &CopyRow4 : &CopyRow2;
    if (mode == 0 && !tint && !blendGraph) {
        if (kind == kAlpha && type == kMemImgXrgb)
            rows->opaqueRun = &CopyRow4;
        else if (kind == kDirect)
            rows->opaqueRun = rows->translucentRun = type == kMemImgXrgb ? &CopyRow4 : &CopyRow2;
    }
    return true;
}

}  // namespace softrender
