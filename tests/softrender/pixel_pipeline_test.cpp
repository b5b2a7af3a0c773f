// The pixel pipeline against a per-pixel reference written from the combination rules: every
// blend mode and parameter edge, with and without tint, blend graph, alpha and key, in 16-bit
// and 32-bit pixels, in the unscaled, run-length and stretched forms; then the worked examples
// of the rules themselves, which do not lean on the reference.
#include <cstdio>
#include <random>

#include "soft_test_support.h"
#include "graphics/surfaces_2d.h"
#include "softrender/mem_img_blits.h"
#include "softrender/pixel_pipeline.h"
#include "softrender/pixel_rows_vector.h"

namespace {

using softtest::Img;
using softtest::SetState;

// The tests loop over these as plain integers and cast back, so the numeric order is part of the
// loops' meaning: kind 0 reads an index, 1 a whole pixel, 2 a pixel with its own alpha.
enum SrcKind { kPal = 0, kDirect = 1, kAlpha = 2 };
enum class Form { kPerPixel, kRunLength, kStretched };

// One colour channel inside a packed pixel: its lowest bit and its width.
struct Field {
    int shift, bits;
};
// Indexed by pixel type, then channel. Channel 0 sits in the lowest bits (blue), channel 2 in the
// highest (red), the same order in which the tint's bytes are split, so one index serves pixel and
// tint alike.
constexpr Field kFields[2][3] = {{{0, 5}, {5, 6}, {11, 5}}, {{0, 8}, {8, 8}, {16, 8}}};

// The shift binds tighter than the mask, so the field is moved down first: for 0xF81F with shift
// 11 and 5 bits, 0x1F & 31 gives 31.
uint32_t FieldOf(uint32_t v, Field f) {
    return v >> f.shift & ((1u << f.bits) - 1);
}

// One draw's settings as the reference sees them.
struct DrawCase {
    // type selects the row of kFields and kind holds a SrcKind. mode may be above 4, which draws
    // nothing.
    int type, kind, transparent, mode, param;
    // 0xFFFFFF in the low three bytes means no tint; the top byte is ignored.
    uint32_t color;
    bool blendGraph;
    // Matters only for add and subtract in the 32-bit fast forms, where it selects true per-byte
    // saturation instead of the packed arithmetic.
    int mmx;
    Form form;
    // An index for palette sources and a whole pixel value for direct ones. Alpha sources are
    // skipped by alpha and do not consult it.
    uint32_t key;
    const uint32_t* palette;  // 256 entries, 16-bit values for type 0
    // Turns a blend-graph value into a factor of 0 to 255; read only when blendGraph is set.
    const uint8_t* ramp;
};

// Division truncates toward zero: 200 * 31 / 255 = 24. 255 as one factor returns the other
// unchanged, which a shift by 8 would not.
int64_t Mul255(int64_t i, int64_t j) {
    return i * j / 255;
}

// The reference: one destination pixel after drawing one source value over it, or d itself.
uint32_t RefPixel(const DrawCase& u, uint32_t raw, int bgValue, uint32_t d) {
    // mode is a copy because one parameter value turns it into another mode below, while u stays
    // as the caller gave it.
    int mode = u.mode, P = u.param;
    if (mode > 4) return d;
    // Full strength has to become a plain copy: weighed as a factor, 255 over 0 would give 255 *
    // 255 >> 8 = 254.
    if (mode == 1 && P == 255) mode = 0;
    // Returning early is not just a shortcut. The packed subtraction below changes pixels even
    // when it takes away zero, raising a red of 16 to 17, so strength 0 must not reach it. Modes 0
    // and 4 do not use the parameter.
    if (mode >= 1 && mode <= 3 && P == 0) return d;
    const bool is32 = u.type == 1;
    const Field* fl = kFields[u.type];
    uint32_t s;
    int64_t a = -1;  // the alpha factor, -1 when it does not weigh
    if (u.kind == kPal) {
        // The key is compared with the index, before the lookup, so another index holding the same
        // colour is still drawn.
        if (u.transparent && raw == u.key) return d;
        s = u.palette[raw];
    } else if (u.kind == kDirect) {
        s = raw;
        if (u.transparent && s == u.key) return d;
    } else {
        // A 16-bit alpha source carries its alpha in bits 16 to 23, above the pixel. It is cut off
        // here so that a plain copy returns only the 16-bit value.
        s = is32 ? raw : raw & 0xFFFF;
        int64_t alpha = is32 ? raw >> 24 : raw >> 16 & 0xFF;
        // With the flag or without it, alpha 0 leaves d and alpha 255 does not weigh.
        if (alpha == 0) return d;
        // For opaque pixels a stays -1, so they take the formulas without an alpha factor,
        // including the whole copy in mode 0.
        if (alpha != 255) a = alpha;
    }
    const bool tinted = (u.color & 0xFFFFFF) != 0xFFFFFF;
    const int64_t k[3] = {u.color & 0xFF, u.color >> 8 & 0xFF, u.color >> 16 & 0xFF};
    // -1 stands for no blend graph. 0 is a real factor that fades the draw out completely, which
    // is why the tests below ask for R >= 0.
    const int64_t R = u.blendGraph ? u.ramp[bgValue] : -1;
    int64_t sc[3], dc[3], st[3];
    for (int c = 0; c < 3; c++) {
        sc[c] = FieldOf(s, fl[c]);
        dc[c] = FieldOf(d, fl[c]);
        // The tint is applied before any blending and truncates: a tint byte of 16 takes a field
        // of 31 to 496 / 255 = 1.
        st[c] = tinted ? Mul255(k[c], sc[c]) : sc[c];
    }
    // The factors that weigh this pixel. Each counts as a fraction of 256, so their product F goes
    // with a shift of 8 bits per factor: P 200 and alpha 128 give F = 25600 and n = 16. With no
    // factor, F is 1 and n is 0, which leaves the formulas unweighted.
    std::vector<int64_t> L;
    if (mode >= 1 && mode <= 3) L.push_back(P);
    if (R >= 0) L.push_back(R);
    if (a >= 0) L.push_back(a);
    int64_t F = 1;
    for (int64_t f : L) F *= f;
    const int n = 8 * int(L.size());
    // The shortcut forms exist only for untinted draws without a blend graph from palette or
    // direct sources. An alpha source is excluded even where its pixel is opaque.
    const bool fastOk = R < 0 && !tinted && u.kind != kAlpha;
    // Formulas that add keep preserve the destination's byte 3. Those that do not either write
    // that byte themselves or leave it zero, and the comparison covers that byte too.
    const uint32_t keep = is32 ? (d & 0xFF000000u) : 0;
    // Nothing is masked here, so each value must already fit its field or it would spill into the
    // next one.
    auto assemble = [&](const int64_t* v) {
        uint32_t r = 0;
        for (int c = 0; c < 3; c++) r |= uint32_t(v[c]) << fl[c].shift;
        return r;
    };
    int64_t out[3];
    // Destination and difference are summed at full precision and shifted once. Because F is below
    // 1 << n whenever there is a factor, the sum cannot be negative. White over 0 at P 254 gives
    // 255 * 254 >> 8 = 253.
    auto general = [&]() {
        for (int c = 0; c < 3; c++) out[c] = (dc[c] * (int64_t(1) << n) + (st[c] - dc[c]) * F) >> n;
        return assemble(out) | keep;
    };

    switch (mode) {
        case 0:
            // An untinted copy returns the source value whole, byte 3 included, while a tinted one
            // keeps the destination's byte 3.
            if (L.empty()) return tinted ? (assemble(st) | keep) : s;
            return general();
        case 1:
            // Both sides are halved before the addition, so two odd values lose one: 255 and 255
            // give 127 + 127 = 254. Byte 3 comes out zero, as keep is not added.
            if (u.form == Form::kPerPixel && P == 128 && fastOk) {
                for (int c = 0; c < 3; c++) out[c] = sc[c] / 2 + dc[c] / 2;
                return assemble(out);
            }
            // From here on only 16-bit pixels weighed by P alone remain; they divide instead of
            // shifting.
            if (is32 || L.size() > 1) return general();
            if (u.form == Form::kPerPixel && !tinted && u.kind != kAlpha) {
                // The strength is cut to 6 bits. P 200 becomes 50, so a source of 0 over red 31
                // gives 31 * 13 / 63 = 6. Any P below 4 becomes 0 and leaves the destination as it
                // was.
                int64_t kk = P / 4;
                for (int c = 0; c < 3; c++) out[c] = (sc[c] * kk + dc[c] * (63 - kk)) / 63;
            } else {
                // The signed division truncates toward zero, so a falling channel stops slightly
                // high: 0 over 31 at P 200 gives 31 - 24 = 7, where the 6-bit table gives 6.
                for (int c = 0; c < 3; c++) out[c] = dc[c] + P * (st[c] - dc[c]) / 255;
            }
            return assemble(out);
        case 4:
            // The product, faded back toward the destination by the factors.
            for (int c = 0; c < 3; c++) {
                // Shifting by the field width makes full scale fall short of 1: 255 times 255
                // gives 254, and 31 times 31 gives 30.
                const int64_t product = (dc[c] * st[c]) >> fl[c].bits;
                // Subtraction binds tighter than the shift, so the weighted difference is shifted
                // and then taken from dc. The product never exceeds dc, so the result stays in
                // range; without factors it is the product itself.
                out[c] = dc[c] - ((dc[c] - product) * F >> n);
            }
            return assemble(out) | keep;
        default:
            break;
    }
    // Add and subtract.
    const bool perPixelFast = u.form == Form::kPerPixel && P == 255 && fastOk && is32;
    // The stretched form has a fast version for subtract only; a stretched add goes through the
    // general arithmetic below, MMX or not.
    const bool stretchedFast = u.form == Form::kStretched && P == 255 && fastOk && is32 && mode == 3;
    // Each byte saturates by itself and nothing crosses into a neighbour. The loop takes in byte 3
    // as well, so that byte is added or subtracted like a colour.
    if ((perPixelFast || stretchedFast) && u.mmx) {
        uint32_t r = 0;
        for (int b = 0; b < 32; b += 8) {
            int64_t x = d >> b & 0xFF, y = s >> b & 0xFF;
            int64_t v = mode == 2 ? std::min<int64_t>(x + y, 255) : std::max<int64_t>(x - y, 0);
            r |= uint32_t(v) << b;
        }
        return r;
    }
    int64_t t[3];
    for (int c = 0; c < 3; c++) {
        // n == 8 means P is the only factor. The order of rounding matters in the cases that
        // follow: the 16-bit ones truncate after each step, the 32-bit one only once. Field 31
        // with alpha 128 and P 200 gives 31 * 128 / 256 = 15, then 15 * 200 / 255 = 11, while a
        // single division by 65536 would give 12.
        if (n == 8)
            t[c] = Mul255(P, st[c]);
        else if (is32)
            t[c] = st[c] * F / (int64_t(1) << n);
        else if (a >= 0 && R < 0)
            t[c] = Mul255(P, tinted ? Mul255(k[c], sc[c] * a / 256) : sc[c] * a / 256);
        else if (a < 0)
            t[c] = Mul255(P, st[c] * R / 256);
        else
            t[c] = Mul255(P, st[c] * a * R / 65536);
    }
    uint32_t T = assemble(t), D = d;
    if (is32) {
        if (mode == 2) {
            // The mask clears the lowest bits of green and red, so a carry out of the field below
            // lands there without running further. Each carry bit minus itself shifted down by 8
            // is a field of ones, which saturates the field that overflowed: 0x100 - 1 = 0xFF. The
            // carry bit itself stays in the sum.
            uint32_t sum = (D & 0x00FEFEFF) + (T & 0x00FEFEFF), carry = sum & 0x01010100;
            // Restores the low bits the mask dropped, by OR and not by addition. Green 3 plus 1 is
            // 2 + 0, then 3 with this term, and stays 2 in the per-pixel fast form, which lacks
            // it.
            uint32_t orTerm = perPixelFast ? 0 : ((D | T) & 0x00010100);
            return sum | (carry - (carry >> 8)) | orTerm;
        }
        // A guard bit is set above each field. A field that goes below zero borrows its guard away
        // and is masked to 0; a guard that survives keeps its field. The surviving guard shows up
        // as the lowest bit of green or red, so subtracting black turns 16 into 17. Byte 3 comes
        // out zero.
        uint32_t x = (D | 0x01010100) - (T & 0x00FEFEFF), guard = x & 0x01010100;
        return x & (guard - (guard >> 8));
    }
    if (mode == 2) {
        // The same scheme on 5, 6 and 5 bits, with carries in bits 5, 11 and 16. Shifting by 5
        // fills only the upper five bits of the six-bit green, so an overflowing green of 40 + 40
        // ends at 62 and puts 1 into red.
        uint32_t sum = (D & 0xF7DF) + (T & 0xF7DF), carry = sum & 0x10820;
        return (sum | (carry - (carry >> 5)) | ((D | T) & 0x0820)) & 0xFFFF;
    }
    // Guards as in 32 bits, but green's mask spans five bits (0x800 - 0x40 = 0x7C0), so the lowest
    // bit of green comes out zero in every result.
    uint32_t x = (D | 0x10820) - (T & 0xF7DF), guard = x & 0x10820;
    return x & (guard - (guard >> 5)) & 0xFFFF;
}

// RefRow needs this apart from RefPixel, because a hidden pixel changes how its neighbour in the
// pair is computed.
bool Visible(const DrawCase& u, uint32_t raw) {
    if (!u.transparent) return true;
    if (u.kind == kAlpha) return (u.type == 1 ? raw >> 24 : raw >> 16 & 0xFF) != 0;
    return raw != u.key;
}

// A drawn row by the reference: pixel by pixel, except the 16-bit pairs of the per-pixel form.
void RefRow(const DrawCase& u, const uint32_t* raw, const int* bg, uint32_t* d, int w) {
    // The 16-bit per-pixel form adds or subtracts two pixels in one 32-bit word when nothing else
    // weighs them, so a pixel can affect its right neighbour and RefPixel alone cannot predict the
    // row.
    const bool pairs = u.form == Form::kPerPixel && u.type == 0 && u.param == 255 &&
                       (u.mode == 2 || u.mode == 3) && !u.blendGraph && (u.color & 0xFFFFFF) == 0xFFFFFF &&
                       u.kind != kAlpha;
    int x = 0;
    if (pairs) {
        // Pairs are counted from the row's first pixel. A width of 11 gives five pairs and leaves
        // pixel 10 for the single step after the loop.
        for (; x + 1 < w; x += 2) {
            bool v0 = Visible(u, raw[x]), v1 = Visible(u, raw[x + 1]);
            uint32_t s0 = u.kind == kPal ? u.palette[raw[x]] : raw[x];
            uint32_t s1 = u.kind == kPal ? u.palette[raw[x + 1]] : raw[x + 1];
            if (v0 && v1) {
                // The first pixel goes in the low half, so its carries move up into the second
                // one.
                uint32_t D2 = d[x] | d[x + 1] << 16, T2 = s0 | s1 << 16, r;
                if (u.mode == 2) {
                    // Unlike the single-pixel mask, this one also clears bit 16, the second
                    // pixel's lowest blue bit, which receives the carry from the first pixel's
                    // red. The 64-bit sum keeps the carry out of the second pixel's red in bit 32.
                    uint64_t sum = uint64_t(D2 & 0xF7DEF7DF) + (T2 & 0xF7DEF7DF);
                    uint32_t carry = uint32_t(sum) & 0x08210820;
                    // The top carry has no place in a 32-bit word, so only its shifted half,
                    // 0x08000000, is subtracted. Modulo 2^32 that still yields 0xF8000000, a
                    // saturated red in the second pixel.
                    r = uint32_t(sum | (carry - ((carry >> 5) | ((sum >> 32) ? 0x08000000u : 0))));
                } else {
                    // There is no room for a guard above the second pixel's red, so the sign of
                    // the 64-bit difference does that job: a negative result means red borrowed
                    // and must be cleared.
                    int64_t big = int64_t(D2 | 0x08210820) - int64_t(T2 & 0xF7DEF7DF);
                    uint32_t xx = uint32_t(big), guard = xx & 0x08210820;
                    r = xx & ((guard - (guard >> 5)) | (big >= 0 ? 0xF8000000u : 0));
                }
                d[x] = r & 0xFFFF;
                d[x + 1] = r >> 16;
                continue;
            }
            // When either pixel is hidden, the other is drawn by the single-pixel arithmetic and
            // no carry crosses between them.
            for (int i = x; i < x + 2; i++) {
                if (!Visible(u, raw[i])) continue;
                uint32_t s = u.kind == kPal ? u.palette[raw[i]] : raw[i];
                // Add is written out here because this form leaves out the low-bit OR that
                // RefPixel applies to 16-bit pixels. Subtract has no such difference and can use
                // RefPixel.
                if (u.mode == 2) {
                    uint32_t sum = (d[i] & 0xF7DF) + (s & 0xF7DF), carry = sum & 0x10820;
                    d[i] = (sum | (carry - (carry >> 5))) & 0xFFFF;
                } else {
                    d[i] = RefPixel(u, raw[i], 0, d[i]);
                }
            }
        }
        if (x < w && Visible(u, raw[x])) {
            uint32_t s = u.kind == kPal ? u.palette[raw[x]] : raw[x];
            if (u.mode == 2) {
                uint32_t sum = (d[x] & 0xF7DF) + (s & 0xF7DF), carry = sum & 0x10820;
                d[x] = (sum | (carry - (carry >> 5))) & 0xFFFF;
            } else {
                d[x] = RefPixel(u, raw[x], 0, d[x]);
            }
        }
        return;
    }
    // Without a blend graph the value passed is not looked at, so 0 will do.
    for (; x < w; x++) d[x] = RefPixel(u, raw[x], bg ? bg[x] : 0, d[x]);
}

// Source values that reach the edges: extremes of every field and of the alpha.
uint32_t PickChannel(std::mt19937& rng, int bits) {
    // Values too large for the field are clamped to its maximum, so in 5 or 6 bits half of these
    // picks become full scale. That makes saturation and borrowing frequent.
    static const int picks[] = {0, 1, 2, 3, 127, 128, 254, 255};
    uint32_t max = (1u << bits) - 1;
    if (rng() % 2) return uint32_t(rng()) & max;
    return std::min<uint32_t>(uint32_t(picks[rng() % 8]), max);
}

uint32_t RandomPixel(std::mt19937& rng, int type) {
    uint32_t v = 0;
    for (const Field& f : kFields[type]) v |= PickChannel(rng, f.bits) << f.shift;
    if (type == 1) v |= PickChannel(rng, 8) << 24;  // byte 3, which some combinations write
    return v;
}

class PixelPipelineTest : public softtest::SoftRenderTest {};

// Every combination of the draw state over a small image, against the reference.
TEST_F(PixelPipelineTest, EveryCombinationMatchesThePerPixelRules) {
    constexpr int W = 11,
                  H = 3;  // odd width: the 16-bit pairs end in a single pixel; 8 pixels fill a vector step
    // The fixed seed produces the same images on each run, so a reported mismatch can be repeated.
    std::mt19937 rng(1234);
    // A ramp that is not the identity, which the draw must go through.
    SetBlendGraphRamp2D(nullptr, 100, 60);
    const uint8_t* ramp = BlendGraphRamp();

    // 0 and 255 reach the early exits and fast forms, 128 the halving, 1 the strength that the
    // 6-bit table cuts to 0, and 254 the weighing next to full strength; 200 is an ordinary value.
    const int params[] = {0, 1, 128, 200, 254, 255};
    // The second colour scales red by 255, green by 128 and blue by 16, so an unchanged channel is
    // tested beside two reduced ones.
    const uint32_t colors[] = {0xFFFFFF, 0xFF8010};
    int mismatches = 0;
    for (int type = 0; type < 2; type++)
        for (int kind = 0; kind < 3; kind++)
            for (int formI = 0; formI < 3; formI++)
                for (int transparent = 0; transparent < 2; transparent++)
                    for (int mode = 0; mode <= 5; mode++)
                        for (int param : params)
                            for (uint32_t color : colors)
                                for (int bg = 0; bg < 2; bg++)
                                    for (int mmx = 0; mmx < 2; mmx++) {
                                        Form form = Form(formI);
                                        if (form == Form::kRunLength && !transparent) continue;
                                        // Palette sources are keyed by index 5, others by a pixel
                                        // value cut to the width of the type, since a wider key
                                        // could not match a 16-bit source.
                                        const uint32_t key =
                                            kind == kPal ? 5
                                                         : RandomPixel(rng, type) & (type ? ~0u : 0xFFFFu);
                                        Img src(W, H, type, kind == kPal, kind == kAlpha, key);
                                        Img dst(W, H, type);
                                        Img blend(W, H, kMemImg8);
                                        std::vector<uint32_t> pal(256);
                                        for (uint32_t& p : pal) p = RandomPixel(rng, type);
                                        src.m.paletteCount = 16;  // indices above it read the full palette
                                        for (int i = 0; i < 256; i++) {
                                            if (type == 0)
                                                src.set16Palette(i, uint16_t(pal[size_t(i)]));
                                            else
                                                src.m.palette[i] = pal[size_t(i)];
                                        }
                                        std::vector<uint32_t> raw(W * H);
                                        std::vector<int> bgv(W * H), kinds(W * H);
                                        std::vector<uint32_t> before(W * H);
                                        bool lastKeyed = false;
                                        uint32_t lastAlpha = 0;
                                        for (int i = 0; i < W * H; i++) {
                                            // Keyed pixels and alphas come in runs, as sprites have them,
                                            // half of the time.
                                            const bool repeat = i > 0 && rng() % 2 == 0;
                                            uint32_t v;
                                            if (kind == kPal) {
                                                // A repeated pixel keeps the previous decision,
                                                // which builds the runs. A random index may still
                                                // equal the key by chance, so the run kinds are
                                                // worked out from the final value.
                                                lastKeyed = repeat ? lastKeyed : rng() % 4 == 0;
                                                v = lastKeyed ? key : uint32_t(rng() % 256);
                                            } else {
                                                v = RandomPixel(rng, type) & (type ? ~0u : 0xFFFFu);
                                                lastKeyed = repeat ? lastKeyed : rng() % 4 == 0;
                                                if (kind == kDirect && lastKeyed) v = key;
                                                if (kind == kAlpha) {
                                                    static const uint32_t alphas[] = {0, 255, 1, 128, 254};
                                                    if (!repeat)
                                                        lastAlpha =
                                                            rng() % 2 ? alphas[rng() % 5] : rng() % 256;
                                                    v = type ? (v & 0xFFFFFF) | lastAlpha << 24
                                                             : v | lastAlpha << 16;
                                                }
                                            }
                                            raw[size_t(i)] = v;
                                            src.set(i % W, i / W, v);
                                            // A third of the blend-graph values are forced to 0 or
                                            // 255, the ends of the ramp.
                                            bgv[size_t(i)] =
                                                rng() % 3 == 0 ? int(rng() % 2 * 255) : int(rng() % 256);
                                            blend.set(i % W, i / W, uint32_t(bgv[size_t(i)]));
                                            before[size_t(i)] =
                                                RandomPixel(rng, type) & (type ? ~0u : 0xFFFFu);
                                            dst.set(i % W, i / W, before[size_t(i)]);
                                            uint32_t al = type ? v >> 24 : v >> 16 & 0xFF;
                                            // Run kinds: 0 is skipped, 1 opaque, 2 partly
                                            // transparent. They have to agree with the pixels,
                                            // because the reference judges the raw values and
                                            // never sees these codes.
                                            kinds[size_t(i)] = kind == kAlpha ? (al == 0     ? 0
                                                                                 : al == 255 ? 1
                                                                                             : 2)
                                                                              : (v == key ? 0 : 1);
                                        }
                                        if (form == Form::kRunLength) src.setRunKinds(kinds);
                                        SetState(mode, param, color, Rect{0, 0, W, H}, mmx);

                                        // The stretched form: mirrored at the source's size, so
                                        // destination column x shows source column W - 1 - x.
                                        if (form == Form::kStretched) {
                                            Rect r{W, 0, 0, H};
                                            softrender::DrawMemImgStretched(&dst.m, &src.m, &r, transparent,
                                                                            bg ? &blend.m : nullptr);
                                        } else {
                                            softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, transparent,
                                                                     bg ? &blend.m : nullptr);
                                        }

                                        DrawCase u{type,    kind, transparent, mode, param,      color,
                                                   bg != 0, mmx,  form,        key,  pal.data(), ramp};
                                        // Starts from the old destination, so pixels the rules
                                        // skip must come out of the draw unchanged.
                                        std::vector<uint32_t> want = before;
                                        for (int y = 0; y < H; y++) {
                                            std::vector<uint32_t> rowRaw(W);
                                            std::vector<int> rowBg(W);
                                            for (int x = 0; x < W; x++) {
                                                // The blend graph is read at the mirrored column
                                                // too: it follows the source pixel, not the
                                                // destination.
                                                int sx = form == Form::kStretched ? W - 1 - x : x;
                                                rowRaw[size_t(x)] = raw[size_t(y * W + sx)];
                                                rowBg[size_t(x)] = bgv[size_t(y * W + sx)];
                                            }
                                            RefRow(u, rowRaw.data(), rowBg.data(), want.data() + y * W, W);
                                        }
                                        std::vector<uint32_t> got = dst.all();
                                        // Counts each differing image but prints only the first
                                        // five, one pixel from each, so a broken rule does not
                                        // flood the log.
                                        if (got != want && mismatches++ < 5) {
                                            for (int i = 0; i < W * H; i++)
                                                if (got[size_t(i)] != want[size_t(i)]) {
                                                    ADD_FAILURE()
                                                        << "type " << type << " kind " << kind << " form "
                                                        << formI << " transparent " << transparent << " mode "
                                                        << mode << " P " << param << " color " << std::hex
                                                        << color << " bg " << bg << " mmx " << mmx
                                                        << " pixel " << std::dec << i << " src " << std::hex
                                                        << raw[size_t(i)] << " before " << before[size_t(i)]
                                                        << " got " << got[size_t(i)] << " want "
                                                        << want[size_t(i)];
                                                    break;
                                                }
                                        }
                                    }
    EXPECT_EQ(mismatches, 0);
    // The ramp outlives this test, and the worked blend-graph example expects factor 255 to give
    // 255 * 255 >> 8 = 254, which holds only with the identity.
    SetBlendGraphRamp2D(nullptr, 128, 255);  // back to the identity
}

// The worked examples of the rules, one pixel each: source over destination.
struct Example {
    const char* name;
    int type, kind, mode, param;
    uint32_t src, dst, want;
    int mmx = 0;
    bool runLength = false;
    // -1 draws without a blend graph, leaving 0 free as a real graph value.
    int bgValue = -1;
};

TEST_F(PixelPipelineTest, WorkedExamplesGiveTheirStatedPixels) {
    auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; };
    // Takes field values, not bytes: red and blue up to 31, green up to 63.
    auto f565 = [](uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; };
    const Example examples[] = {
        {"alpha blend at 254 of 255 over 0", 1, kDirect, 1, 254, rgb(255, 255, 255), 0, rgb(253, 253, 253)},
        {"halving of 255 and 255", 1, kDirect, 1, 128, rgb(255, 0, 0), rgb(255, 0, 0), rgb(254, 0, 0)},
        {"run-length at 128 of 255 and 255", 1, kDirect, 1, 128, rgb(255, 0, 0), rgb(255, 0, 0),
         rgb(255, 0, 0), 0, true},
        {"blend graph at 255 in mode 0", 1, kDirect, 0, 255, rgb(255, 255, 255), 0, rgb(254, 254, 254), 0,
         false, 255},
        {"16-bit P 200 by the 6-bit table", 0, kDirect, 1, 200, 0, f565(31, 0, 0), f565(6, 0, 0)},
        {"16-bit P 200 run-length", 0, kDirect, 1, 200, 0, f565(31, 0, 0), f565(7, 0, 0), 0, true},
        {"16-bit P 3 leaves the destination", 0, kDirect, 1, 3, f565(31, 63, 31), f565(1, 2, 3),
         f565(1, 2, 3)},
        {"add green 3 and 1, non-MMX fast form", 1, kDirect, 2, 255, rgb(0, 1, 0), rgb(0, 3, 0),
         rgb(0, 2, 0)},
        {"add green 3 and 1 with MMX", 1, kDirect, 2, 255, rgb(0, 1, 0), rgb(0, 3, 0), rgb(0, 4, 0), 1},
        {"add green 3 and 1, general form", 1, kDirect, 2, 255, rgb(0, 1, 0), rgb(0, 3, 0), rgb(0, 3, 0), 0,
         true},
        // The carry out of green also lands in red's lowest bit.
        {"16-bit add of green 40 and 40", 0, kDirect, 2, 255, f565(0, 40, 0), f565(0, 40, 0), f565(1, 62, 0),
         0, true},
        {"subtract black", 1, kDirect, 3, 255, 0, 0xAB000000u | rgb(16, 32, 48), rgb(17, 33, 48), 0, true},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        // The draw below has the transparent flag set, so the key is a value none of the example
        // sources has.
        Img src(1, 1, e.type, 0, 0, 0xFFFFFFFFu);
        Img dst(1, 1, e.type);
        Img blend(1, 1, kMemImg8);
        src.set(0, 0, e.src);
        dst.set(0, 0, e.dst);
        if (e.runLength) src.setRunKinds({1});
        if (e.bgValue >= 0) blend.set(0, 0, uint32_t(e.bgValue));
        SetState(e.mode, e.param, 0xFFFFFF, Rect{0, 0, 1, 1}, e.mmx);
        softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, 1, e.bgValue >= 0 ? &blend.m : nullptr);
        EXPECT_EQ(dst.at(0, 0), e.want) << std::hex << dst.at(0, 0);
    }
}

// Add carries: green FE plus 02 saturates green and lets the carry into red's lowest bit.
TEST_F(PixelPipelineTest, PackedAddCarriesIntoTheFieldAbove) {
    Img src(1, 1, kMemImgXrgb, 0, 0, 0xFFFFFFFFu), dst(1, 1, kMemImgXrgb);
    src.set(0, 0, 0x000200);
    dst.set(0, 0, 0x00FE00);
    src.setRunKinds({1});
    SetState(2, 255, 0xFFFFFF, Rect{0, 0, 1, 1});
    softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, 1, nullptr);
    // Traced: 0xFE00 + 0x0200 = 0x10000, the carry fills green with 0xFF00, and the carry bit
    // itself remains as red 1.
    EXPECT_EQ(dst.at(0, 0), 0x01FF00u);
}

// 16-bit pairs: red 16 plus red 16 saturates the first pixel and carries into the second's blue.
TEST_F(PixelPipelineTest, SixteenBitPairsCarryFromTheFirstPixelIntoTheSecond) {
    Img src(2, 1, kMemImg565, 0, 0, 0xFFFFFFFFu), dst(2, 1, kMemImg565);
    src.set(0, 0, 16u << 11);
    dst.set(0, 0, 16u << 11);
    SetState(2, 255, 0xFFFFFF, Rect{0, 0, 2, 1});
    softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, 1, nullptr);
    // Traced: 0x8000 + 0x8000 = 0x10000. The carry fills red with 0xF800 in the low half, and its
    // own bit 16 is blue 1 of the second pixel.
    EXPECT_EQ(dst.at(0, 0), 31u << 11);
    EXPECT_EQ(dst.at(1, 0), 1u);
}

// An alpha source: alpha 0 untouched in every mode, alpha 255 in mode 0 copied whole with its
// byte 3, with the transparent flag and without it.
TEST_F(PixelPipelineTest, AlphaZeroIsSkippedAndOpaqueAlphaCopiedWhole) {
    for (int mode = 0; mode <= 4; mode++) {
        SCOPED_TRACE(mode);
        Img src(1, 1, kMemImgXrgb, 0, 1), dst(1, 1, kMemImgXrgb);
        // White under alpha 0, so a draw that ignored the alpha would visibly change the
        // destination in the modes that blend toward or add the source.
        src.set(0, 0, 0x00FFFFFF);
        dst.set(0, 0, 0x12345678);
        SetState(mode, 128, 0xFFFFFF, Rect{0, 0, 1, 1});
        softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, 1, nullptr);
        EXPECT_EQ(dst.at(0, 0), 0x12345678u);
    }
    Img src(1, 1, kMemImgXrgb, 0, 1), dst(1, 1, kMemImgXrgb);
    src.set(0, 0, 0xFFFFFFFF);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 1, 1});
    softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, 1, nullptr);
    EXPECT_EQ(dst.at(0, 0), 0xFFFFFFFFu);
    // Cleared so that the draw without the flag has to write the pixel itself and cannot pass on
    // the earlier result.
    dst.set(0, 0, 0);
    softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, 0, nullptr);
    EXPECT_EQ(dst.at(0, 0), 0xFFFFFFFFu);
}

// The vector rows of every level the machine has give the general rows' pixels, over rows
// long enough for whole registers and their tails, with runs of keyed, clear and opaque pixels,
// drawn whole and clipped on every side (the run codes walked clipped at the vector levels).
TEST_F(PixelPipelineTest, VectorRowsMatchTheGeneralRowsAtEveryLevel) {
    // 67 leaves a remainder of 3 after groups of 4, 8 or 16 pixels, so each such width has a tail
    // to finish.
    constexpr int W = 67, H = 5;
    struct Case {
        const char* name;
        int type, alpha, transparent, runCodes;
    };
    const Case cases[] = {
        {"32-bit alpha, transparent", 1, 1, 1, 0}, {"32-bit alpha, every pixel", 1, 1, 0, 0},
        {"32-bit alpha, run-length", 1, 1, 1, 1},  {"32-bit key", 1, 0, 1, 0},
        {"32-bit key, run-length", 1, 0, 1, 1},    {"16-bit key", 0, 0, 1, 0},
        {"16-bit key, run-length", 0, 0, 1, 1},
    };
    struct Place {
        int x, y;
    };
    // Besides the whole image, these cut 13 columns and 2 rows at the left and top, 9 columns and
    // 3 rows at the right and bottom, a single column, and all but one row.
    const Place places[] = {{0, 0}, {-13, -2}, {9, 3}, {-1, 0}, {0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(99);
        // Byte 3 of the 32-bit key is zero like that of the keyed sources below, so whole-value
        // comparison can match.
        const uint32_t key = c.type ? 0x00123456u : 0x1234u;
        Img src(W, H, c.type, 0, c.alpha, key);
        std::vector<int> kinds;
        uint32_t run = 0;
        for (int i = 0; i < W * H; i++) {
            // Runs last 9 pixels, which does not divide 67, so they begin at different columns
            // from row to row and straddle register boundaries in different ways.
            if (i % 9 == 0) run = rng() % 3;  // 0 clear or keyed, 1 opaque, 2 mixed
            uint32_t v = RandomPixel(rng, c.type) & (c.type ? 0xFFFFFFu : 0xFFFFu);
            uint32_t a = run == 0 ? 0 : run == 1 ? 255 : rng() % 256;
            if (c.alpha)
                v = c.type ? v | a << 24 : v | a << 16;
            else if (a == 0 || (run == 2 && rng() % 2))
                v = key;
            src.set(i % W, i / W, v);
            kinds.push_back(c.alpha ? (a == 0 ? 0 : a == 255 ? 1 : 2) : (v == key ? 0 : 1));
        }
        if (c.runCodes) src.setRunKinds(kinds);
        for (const Place& at : places) {
            SCOPED_TRACE(testing::Message() << "at " << at.x << ", " << at.y);
            std::vector<uint32_t> first;
            // Level 0 comes first because its pixels are the standard for the others. The level
            // actually returned is used only in the failure message.
            for (int level = 0; level <= 2; level++) {
                const int used = softrender::SetVectorLevelForTests(level);
                Img dst(W, H, c.type);
                // Reseeded for each level, so all levels draw over the same destination and any
                // difference comes from the draw.
                std::mt19937 same(5);
                for (int i = 0; i < W * H; i++)
                    dst.set(i % W, i / W, RandomPixel(same, c.type) & (c.type ? ~0u : 0xFFFFu));
                SetState(0, 255, 0xFFFFFF, Rect{0, 0, W, H});
                softrender::DrawMemImgAt(&dst.m, &src.m, at.x, at.y, c.transparent, nullptr);
                if (level == 0)
                    first = dst.all();
                else
                    EXPECT_EQ(dst.all(), first) << "level " << used;
            }
        }
        softrender::SetVectorLevelForTests(-1);
    }
}

}  // namespace
