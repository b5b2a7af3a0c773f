// The triangles' pixel stage against a per-pixel reference written from the combination rules:
// every blend mode at parameters 0, 1, 128 and 255, with and without tint, key, alpha and blend
// graph, for every source kind and a solid colour, in 16-bit and 32-bit pixels, through the
// affine spans, the perspective spans and the vertex-colour spans; then worked examples that do
// not lean on the reference.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "soft_test_support.h"
#include "softrender/triangles.h"
#include "softrender/triangles_3d.h"

namespace triangle_pipeline_test {

namespace {

using softtest::Img;
using softtest::SetState;

enum Kind { kPal = 0, kDirect = 1, kAlpha = 2, kSolid = 3 };

struct Field {
    int shift, bits;
};
constexpr Field kFields[2][3] = {{{0, 5}, {5, 6}, {11, 5}}, {{0, 8}, {8, 8}, {16, 8}}};

int64_t Ch(uint32_t v, Field f) {
    return v >> f.shift & ((1u << f.bits) - 1);
}
int64_t Md(int64_t a, int64_t b) {
    return a * b / 255;
}
// Floor of v / 2^n for any sign.
int64_t Fl(int64_t v, int n) {
    return v >= 0 ? v >> n : -((-v + (int64_t(1) << n) - 1) >> n);
}

uint32_t PackedAdd(bool is32, uint32_t A, uint32_t D) {
    if (is32) {
        uint32_t t = (A & 0xFEFEFF) + (D & 0xFEFEFF), c = t & 0x1010100;
        return (c - (c >> 8)) | ((A | D) & 0x10100) | t;
    }
    uint32_t t = (D & 0xF7DF) + (A & 0xF7DF), c = t & 0x8210820;
    return ((c - (c >> 5)) | ((A | D) & 0x820) | t) & 0xFFFF;
}
uint32_t PackedSub(bool is32, uint32_t A, uint32_t D) {
    if (is32) {
        uint32_t t = (D | 0x1010100) - (A & 0xFEFEFEFF), c = t & 0x1010100;
        return (c - (c >> 8)) & t;
    }
    uint32_t t = (D | 0x8210820) - (A & 0xF7DF), c = t & 0x8210820;
    return ((c - (c >> 5)) & t) & 0xFFFF;
}

// One draw as the reference sees it.
struct Case {
    int type, kind, mode, param, transparent;
    uint32_t tint;
    bool blendGraph;
    uint32_t key;
    const uint32_t* palette;  // 256 entries (16-bit values for type 0)
    const uint8_t* ramp;
};

// The destination pixel after one texel (raw: an index, a pixel, or a pixel with alpha; the solid
// colour for kSolid) with blend-graph byte g lands on d, under the bright-colour rules.
uint32_t RefBright(const Case& u, uint32_t raw, int g, uint32_t d) {
    int mode = u.mode;
    const int P = u.param;
    if (mode > 4) return d;
    if (mode == 1 && P == 255) mode = 0;
    if ((mode == 1 || mode == 2) && P == 0) return d;
    if (mode == 3 && P == 0 && u.kind != kPal) return d;
    const bool is32 = u.type == 1;
    const Field* fl = kFields[u.type];
    const bool tinted = (u.tint & 0xFFFFFF) != 0xFFFFFF;
    const int64_t t[3] = {u.tint & 0xFF, u.tint >> 8 & 0xFF, u.tint >> 16 & 0xFF};
    uint32_t s = raw;
    std::vector<int64_t> factors;
    int64_t alpha = -1;
    if (u.kind == kPal) {
        if (u.transparent && raw == u.key) return d;
        s = u.palette[raw];
    } else if (u.kind == kDirect) {
        if (u.transparent && raw == u.key) return d;
    } else if (u.kind == kAlpha) {
        s = is32 ? raw : raw & 0xFFFF;
        const int64_t a = is32 ? raw >> 24 : raw >> 16 & 0xFF;
        // An alpha source draws as with the flag: clear texels skipped, opaque ones unweighted.
        if (a == 0) return d;
        if (a != 255) alpha = a;
    }
    if (u.blendGraph && u.kind != kSolid) factors.push_back(u.ramp[g]);
    if (alpha >= 0) factors.push_back(alpha);
    const int n = int(factors.size());
    int64_t pi = 1;
    for (int64_t f : factors) pi *= f;
    int64_t sc[3], dc[3], st[3], out[3];
    for (int c = 0; c < 3; c++) {
        sc[c] = Ch(s, fl[c]);
        dc[c] = Ch(d, fl[c]);
        st[c] = tinted ? Md(t[c], sc[c]) : sc[c];
    }
    auto pack = [&](const int64_t* v) {
        uint32_t r = 0;
        for (int c = 0; c < 3; c++) r |= uint32_t(v[c]) << fl[c].shift;
        return r;
    };
    const uint32_t keep = is32 ? (d & 0xFF000000u) : 0;
    switch (mode) {
        case 0:
            if (n == 0) return is32 && !tinted ? s : pack(st) | keep;
            for (int c = 0; c < 3; c++) out[c] = Fl((dc[c] << (8 * n)) + (st[c] - dc[c]) * pi, 8 * n);
            return pack(out) | keep;
        case 1:
            for (int c = 0; c < 3; c++) {
                if (n == 0 && !is32)
                    out[c] = dc[c] + P * (st[c] - dc[c]) / 255;  // C++ division truncates toward zero
                else
                    out[c] = Fl((dc[c] << (8 * (n + 1))) + (st[c] - dc[c]) * pi * P, 8 * (n + 1));
            }
            return pack(out) | keep;
        case 4:
            // The product, faded back toward the destination by the factors.
            for (int c = 0; c < 3; c++) {
                const int64_t product = (dc[c] * st[c]) >> fl[c].bits;
                out[c] = dc[c] - ((dc[c] - product) * pi >> (8 * n));
            }
            return pack(out) | keep;
        default:
            break;
    }
    for (int c = 0; c < 3; c++) {
        if (n == 0)
            out[c] = Md(P, st[c]);
        else if (is32)
            out[c] = (st[c] * pi * P) >> (8 * (n + 1));
        else if (alpha >= 0 && !u.blendGraph && tinted)
            out[c] = Md(P, Md(t[c], (sc[c] * alpha) >> 8));
        else
            out[c] = Md(P, (st[c] * pi) >> (8 * n));
    }
    return mode == 2 ? PackedAdd(is32, pack(out), d) : PackedSub(is32, pack(out), d);
}

// The same under the vertex-colour rules: colour col (blue, green, red) and vertex alpha va.
uint32_t RefVertexColour(const Case& u, uint32_t raw, int g, const int64_t* col, int64_t va, uint32_t d) {
    const int mode = u.mode;
    if (mode > 4) return d;
    const bool is32 = u.type == 1;
    const Field* fl = kFields[u.type];
    uint32_t s = raw;
    int64_t ta = -1;
    if (u.kind == kPal) {
        if (u.transparent && raw == u.key) return d;
        s = u.palette[raw];
    } else if (u.kind == kDirect) {
        if (u.transparent && raw == u.key) return d;
    } else {
        s = is32 ? raw : raw & 0xFFFF;
        const int64_t a = is32 ? raw >> 24 : raw >> 16 & 0xFF;
        // An alpha source draws as with the flag: clear texels skipped, opaque ones unweighted.
        if (a == 0) return d;
        if (a != 255) ta = a;
    }
    const int64_t gf = u.blendGraph ? u.ramp[g] : -1;
    const int n = (gf >= 0) + (ta >= 0);
    const int64_t F = (gf >= 0 ? gf : 1) * (ta >= 0 ? ta : 1);
    int64_t out[3];
    for (int c = 0; c < 3; c++) {
        const int64_t sv = Ch(s, fl[c]), dv = Ch(d, fl[c]), w = fl[c].bits, tinted = sv * col[c] / 256;
        switch (mode) {
            case 0:
                out[c] = n == 0 ? tinted : Fl((dv << (8 * n)) + (tinted - dv) * F, 8 * n);
                break;
            case 1:
                out[c] = Fl((dv << (8 * (n + 1))) + (tinted - dv) * va * F, 8 * (n + 1));
                break;
            case 4:
                out[c] = n == 2 ? tinted * dv >> w : sv * col[c] * dv >> (8 + w);
                out[c] = dv - ((dv - out[c]) * F >> (8 * n));
                break;
            default:
                out[c] = n == 0   ? sv * col[c] * va >> 16
                         : n == 1 ? sv * col[c] * va * F >> 24
                                  : tinted * F * va >> 24;
        }
    }
    uint32_t r = 0;
    for (int c = 0; c < 3; c++) r |= uint32_t(out[c]) << fl[c].shift;
    if (mode == 2) return PackedAdd(is32, r, d);
    if (mode == 3) return PackedSub(is32, r, d);
    return r | (is32 ? d & 0xFF000000u : 0);
}

// Images of one source kind: the texels, a palette, a blend graph and a key that some texel hits.
struct Scene {
    Img src;
    Img bg;
    std::vector<uint32_t> palette;
    uint32_t key;
    Scene(int type, int kind, int w, int h, std::mt19937& rng)
        : src(w, h, type, kind == kPal, kind == kAlpha), bg(w, h, kMemImg8), palette(256) {
        const uint32_t mask = type == 1 ? 0xFFFFFFFFu : 0xFFFFu;
        for (auto& p : palette) p = rng() & mask;
        for (int i = 0; i < 256; i++) {
            if (type == 1)
                std::memcpy(reinterpret_cast<uint8_t*>(src.m.palette) + i * 4, &palette[size_t(i)], 4);
            else
                src.set16Palette(i, uint16_t(palette[size_t(i)]));
        }
        static const uint32_t kAlphas[] = {0, 255, 128, 1, 254, 77};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t v = rng();
                if (kind == kPal) v &= 0xFF;
                if (kind == kDirect) v &= mask;
                if (kind == kAlpha && type == 1) v = (v & 0xFFFFFF) | kAlphas[(x + y * w) % 6] << 24;
                if (kind == kAlpha && type == 0) v = (v & 0xFF00FFFF) | kAlphas[(x + y * w) % 6] << 16;
                src.set(x, y, v);
                bg.set(x, y, uint32_t(x * 97 + y * 31) & 0xFF);
            }
        bg.set(0, 0, 0);  // a factor of 0
        key = src.at(w > 1 ? 1 : 0, h > 1 ? 1 : 0);
        src.m.colorKey = key;
    }
};

struct Settings {
    int mode, param;
    uint32_t tint;
    int transparent;
    bool blendGraph;
};
std::vector<Settings> AllSettings() {
    std::vector<Settings> out;
    for (int mode : {0, 1, 2, 3, 4, 5})
        for (int param : {0, 1, 128, 255})
            for (uint32_t tint : {0xFFFFFFu, 0x80C040u})
                for (int tr : {0, 1})
                    for (bool bg : {false, true}) out.push_back({mode, param, tint, tr, bg});
    return out;
}

std::string Describe(int type, int kind, const Settings& st) {
    char text[128];
    std::snprintf(text, sizeof text, "type %d kind %d mode %d P %d tint %06X tr %d bg %d", type, kind,
                  st.mode, st.param, unsigned(st.tint), st.transparent, int(st.blendGraph));
    return text;
}

Case CaseOf(int type, int kind, const Settings& st, const Scene& scene) {
    return Case{type,
                kind,
                st.mode,
                st.param,
                st.transparent,
                st.tint,
                st.blendGraph,
                scene.key,
                scene.palette.data(),
                BlendGraphRamp()};
}

class TrianglePipelineTest : public softtest::SoftRenderTest {};

// The triangle (0,0), (4,0), (0,4) with u, v = x, y puts texel (x, y) on pixel (x, y) for the
// pixels of rows 0..3 whose centres lie left of the diagonal (those on it are its neighbour's).
TEST_F(TrianglePipelineTest, AffineSpansMatchTheReferenceForEveryModeKindAndOption) {
    std::mt19937 rng(7);
    for (int type : {0, 1})
        for (int kind : {kPal, kDirect, kAlpha, kSolid}) {
            Scene scene(type, kind == kSolid ? kDirect : kind, 4, 4, rng);
            for (const Settings& st : AllSettings()) {
                SCOPED_TRACE(Describe(type, kind, st));
                SetState(st.mode, st.param, st.tint, Rect{0, 0, 6, 5});
                Img dst(6, 5, type);
                for (int y = 0; y < 5; y++)
                    for (int x = 0; x < 6; x++) dst.set(x, y, rng() & (type == 1 ? 0xFFFFFFFFu : 0xFFFFu));
                const std::vector<uint32_t> before = dst.all();
                const uint32_t solid = rng() & (type == 1 ? 0xFFFFFFFFu : 0xFFFFu);
                const softrender::SoftTriangleVertex tri[3] = {{0, 0, 0, 0}, {4, 0, 4, 0}, {0, 4, 0, 4}};
                softrender::DrawMemImgTriangle(&dst.m, kind == kSolid ? nullptr : &scene.src.m, tri,
                                               st.transparent, st.blendGraph ? &scene.bg.m : nullptr, solid);
                const Case u = CaseOf(type, kind, st, scene);
                for (int y = 0; y < 5; y++)
                    for (int x = 0; x < 6; x++) {
                        uint32_t want = before[size_t(y * 6 + x)];
                        const bool covered = y < 4 && x < 4 - y;
                        if (covered)
                            want = RefBright(u, kind == kSolid ? solid : scene.src.at(x, y),
                                             int(scene.bg.at(x, y)), want);
                        ASSERT_EQ(dst.at(x, y), want) << "at " << x << "," << y;
                    }
            }
        }
}

// A 3D triangle over a 1 x 1 source draws that one texel at every covered pixel; the pixels it
// covers are those whose depth it wrote.
struct Coverage3D {
    Img dst, z;
    std::vector<uint32_t> before;
    Coverage3D(int type, std::mt19937& rng) : dst(8, 8, type), z(8, 8, kMemImgZ16) {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                dst.set(x, y, rng() & (type == 1 ? 0xFFFFFFFFu : 0xFFFFu));
                z.set(x, y, 0xFFFF);
            }
        before = dst.all();
    }
    bool covered(int x, int y) const { return z.at(x, y) != 0xFFFF; }
};

void Draw3D(Coverage3D& c, const Img& src, const Img* bg, int transparent, int vertexColour, uint8_t r,
            uint8_t g, uint8_t b, uint8_t a) {
    softrender::TransformedVertex v[3];
    const float xy[3][2] = {{0.5f, 0.2f}, {7.6f, 1.0f}, {1.0f, 7.7f}};
    for (int i = 0; i < 3; i++) v[i] = {xy[i][0], xy[i][1], 0.5f, 1.0f, b, g, r, a, 0.5f, 0.5f};
    softrender::DrawMemImgTriangle3D(&c.dst.m, &c.z.m, &src.m, v, transparent, bg ? &bg->m : nullptr, 1, 0,
                                     vertexColour, 0);
}

TEST_F(TrianglePipelineTest, PerspectiveSpansMatchTheReferenceForEveryModeKindAndOption) {
    std::mt19937 rng(11);
    for (int type : {0, 1})
        for (int kind : {kPal, kDirect, kAlpha})
            for (int texel = 0; texel < 6; texel++) {
                Scene scene(type, kind, 1, 1, rng);
                // Texels that hit the key and every alpha special in turn.
                uint32_t raw = scene.src.at(0, 0);
                if (kind == kAlpha) {
                    static const uint32_t kAlphas[] = {0, 255, 128, 1, 254, 77};
                    raw = type == 1 ? (raw & 0xFFFFFF) | kAlphas[texel] << 24
                                    : (raw & 0xFF00FFFF) | kAlphas[texel] << 16;
                    scene.src.set(0, 0, raw);
                }
                scene.src.m.colorKey = scene.key = texel == 0 ? raw : raw ^ 1;
                scene.bg.set(0, 0, uint32_t(texel * 51));
                for (const Settings& st : AllSettings()) {
                    SCOPED_TRACE(Describe(type, kind, st) + " texel " + std::to_string(texel));
                    SetState(st.mode, st.param, st.tint, Rect{0, 0, 8, 8});
                    const Case u = CaseOf(type, kind, st, scene);
                    const int64_t col[3] = {200, 30, 255};
                    for (int vertexColour : {0, 1}) {
                        Coverage3D c(type, rng);
                        Draw3D(c, scene.src, st.blendGraph ? &scene.bg : nullptr, st.transparent,
                               vertexColour, 255, 30, 200, 140);
                        int count = 0;
                        for (int y = 0; y < 8; y++)
                            for (int x = 0; x < 8; x++) {
                                uint32_t want = c.before[size_t(y * 8 + x)];
                                if (c.covered(x, y)) {
                                    count++;
                                    want = vertexColour ? RefVertexColour(u, raw, int(scene.bg.at(0, 0)), col,
                                                                          140, want)
                                                        : RefBright(u, raw, int(scene.bg.at(0, 0)), want);
                                }
                                ASSERT_EQ(c.dst.at(x, y), want)
                                    << "vertex colour " << vertexColour << " at " << x << "," << y;
                            }
                        // Draws the pipeline refuses leave no depth either.
                        const bool refused =
                            st.mode > 4 ||
                            (!vertexColour && ((st.mode == 1 || st.mode == 2) && st.param == 0)) ||
                            (!vertexColour && st.mode == 3 && st.param == 0 && kind != kPal);
                        EXPECT_EQ(count == 0, refused);
                    }
                }
            }
}

// ---------------------------------------------------------------- worked examples

// Draws one 32-bit (or 16-bit) texel over one destination pixel through a 2 x 2 triangle's
// pixel (0, 0) and returns the result.
uint32_t OneTexel(int type, uint32_t texel, uint32_t dest, int transparent = 0, int alpha = 0,
                  int palette = 0, uint32_t paletteEntry = 0) {
    Img src(1, 1, type, palette, alpha);
    src.set(0, 0, texel);
    if (palette && type == 1) std::memcpy(src.m.palette, &paletteEntry, 4);
    if (palette && type == 0) src.set16Palette(0, uint16_t(paletteEntry));
    src.m.colorKey = 0xFFFFFFFF;
    Img dst(2, 2, type);
    dst.set(0, 0, dest);
    const softrender::SoftTriangleVertex tri[3] = {{0, 0, 0, 0}, {2, 0, 2, 0}, {0, 2, 0, 2}};
    softrender::DrawMemImgTriangle(&dst.m, &src.m, tri, transparent, nullptr, 0);
    return dst.at(0, 0);
}

TEST_F(TrianglePipelineTest, PackedAddAndSubtractKeepTheirLowBitBehaviour) {
    struct Row {
        int mode;
        uint32_t texel, dest, want;
    };
    const Row rows[] = {
        {2, 0x00646464, 0x00C8C8C8, 0x01FFFFFF},  // 100 + 200 saturates; the carry out of red
        {2, 0x00000100, 0x00000100, 0x00000100},  // green 1 + 1 stays 1
        {2, 0x00000001, 0x00000001, 0x00000002},  // blue 1 + 1 = 2
        {2, 0x00000001, 0x000000FF, 0x000001FF},  // blue 1 + 255: blue 255, green 1
        {3, 0x00000100, 0x00000300, 0x00010300},  // green 3 - 1: green 3, red 1
        {3, 0x00000005, 0x00000203, 0x00010200},  // blue 3 - 5: blue 0, green 2, red 1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.texel << " onto " << r.dest);
        SetState(r.mode, 255, 0xFFFFFF, Rect{0, 0, 2, 2});
        EXPECT_EQ(OneTexel(1, r.texel, r.dest), r.want);
    }
}

TEST_F(TrianglePipelineTest, ParameterSpecialsAlphaAndTruncationGiveThePinnedPixels) {
    // Mode 1 at 255 is mode 0: the whole texel, fourth byte included.
    SetState(1, 255, 0xFFFFFF, Rect{0, 0, 2, 2});
    EXPECT_EQ(OneTexel(1, 0xAB123456, 0x00000000), 0xAB123456u);
    // Modes 1 and 2 at 0 leave the destination; mode 3 at 0 from a palette changes low bits.
    for (int mode : {1, 2, 3}) {
        SetState(mode, 0, 0xFFFFFF, Rect{0, 0, 2, 2});
        EXPECT_EQ(OneTexel(1, 0x00FFFFFF, 0x12345678), 0x12345678u) << mode;
    }
    SetState(3, 0, 0xFFFFFF, Rect{0, 0, 2, 2});
    EXPECT_EQ(OneTexel(1, 0, 0x12345678, 0, 0, 1, 0x00FFFFFF), 0x00355778u);
    const uint32_t d16 = (10u << 11) | (20u << 5) | 3u;  // green even: its low bit clears, red's sets
    const uint32_t got16 = OneTexel(0, 0, d16, 0, 0, 1, 0xFFFF);
    EXPECT_EQ(got16 >> 5 & 1, 0u);
    EXPECT_EQ(got16 >> 11 & 1, 1u);
    // Alpha 255 with transparent off does not weigh either: 255 over 0 stays 255.
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 2, 2});
    EXPECT_EQ(OneTexel(1, 0xFFFFFFFF, 0, 0, 1) & 0xFFFFFF, 0xFFFFFFu);
    // Alpha 0: unchanged in modes 0, 1 and 4 (transparent on or off).
    for (int tr : {0, 1}) {
        SetState(0, 255, 0xFFFFFF, Rect{0, 0, 2, 2});
        EXPECT_EQ(OneTexel(1, 0x00FFFFFF, 0x00808080, tr, 1), 0x00808080u);
        SetState(1, 200, 0xFFFFFF, Rect{0, 0, 2, 2});
        EXPECT_EQ(OneTexel(1, 0x00FFFFFF, 0x00808080, tr, 1), 0x00808080u);
        SetState(4, 255, 0xFFFFFF, Rect{0, 0, 2, 2});
        EXPECT_EQ(OneTexel(1, 0x00FFFFFF, 0x00808080, tr, 1), 0x00808080u);
    }
    // Transparent on, alpha 255: an exact copy.
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 2, 2});
    EXPECT_EQ(OneTexel(1, 0xFF102030, 0, 1, 1), 0xFF102030u);
    // The key of a 32-bit direct source includes the fourth byte.
    {
        Img src(1, 1, 1);
        src.set(0, 0, 0x00102030);
        src.m.colorKey = 0xFF102030;
        Img dst(2, 2, 1);
        const softrender::SoftTriangleVertex tri[3] = {{0, 0, 0, 0}, {2, 0, 2, 0}, {0, 2, 0, 2}};
        softrender::DrawMemImgTriangle(&dst.m, &src.m, tri, 1, nullptr, 0);
        EXPECT_EQ(dst.at(0, 0), 0x00102030u);
    }
    // 16-bit mode 1 at 128: red 31 over 0 gives 15, red 0 over 31 gives 16.
    SetState(1, 128, 0xFFFFFF, Rect{0, 0, 2, 2});
    EXPECT_EQ(OneTexel(0, 31u << 11, 0) >> 11, 15u);
    EXPECT_EQ(OneTexel(0, 0, 31u << 11) >> 11, 16u);
    // A solid colour under draw colour red keeps only its red channel.
    SetState(0, 255, 0xFF0000, Rect{0, 0, 2, 2});
    for (int type : {0, 1}) {
        Img dst(2, 2, type);
        const softrender::SoftTriangleVertex tri[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}};
        const uint32_t colour = type == 1 ? 0x00804020u : 0xFFFFu;
        softrender::DrawMemImgTriangle(&dst.m, nullptr, tri, 0, nullptr, colour);
        EXPECT_EQ(dst.at(0, 0), type == 1 ? 0x00800000u : 0xF800u) << type;
    }
}

TEST_F(TrianglePipelineTest, VertexColourExamplesGiveThePinnedPixels) {
    std::mt19937 rng(3);
    struct Row {
        int mode;
        uint32_t texel, dest;
        uint8_t colour, alpha;
        uint32_t want;
    };
    const Row rows[] = {
        {0, 0x00FF00FF, 0x00000000, 255, 255, 0x00FE00FE},  // 255 tinted by 255 is 254
        {1, 0x00C9C9C9, 0x00000000, 255, 255, 0x00C7C7C7},  // tinted 200, then alpha 255: 199
        {1, 0x00FFFFFF, 0x00123456, 255, 0, 0x00123456},    // alpha 0 leaves the destination
        {2, 0x00FFFFFF, 0x00123456, 255, 0, 0x00123456},    // nothing added at alpha 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        SetState(r.mode, 0, 0x000000, Rect{0, 0, 8, 8});  // parameter and draw colour are not read
        Img src(1, 1, 1);
        src.set(0, 0, r.texel);
        Coverage3D c(1, rng);
        c.dst.fill(r.dest);
        Draw3D(c, src, nullptr, 0, 1, r.colour, r.colour, r.colour, r.alpha);
        EXPECT_EQ(c.dst.at(2, 2), r.want);
    }
}

}  // namespace

}  // namespace triangle_pipeline_test
