// Layers with an alpha channel on every road a program can take (software rendering and
// surfaces at 16 and 32 bits, the 3D device): draws made while masking is on land through the
// mask as they land without it, and a sprite's clear pixels change nothing in any blend mode,
// multiply among them, which weighs a partly clear pixel's product by its alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "draw_test_fixture.h"

namespace alpha_layer_mask_multiply_test {
namespace {

using drawtest::Argb;
using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 320, kH = 240;
constexpr int kLayerW = 256, kLayerH = 192;
// Where the half-open mask starts blocking, in target pixels.
constexpr int kBlockedFrom = 70;

class AlphaLayerMaskMultiplyTest : public drawtest::DrawFrontTest,
                                   public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(1), 0);
        layer_ = MakeDrawableGraph(kLayerW, kLayerH);
        ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(0), 0);
        ASSERT_GT(layer_, 0);
        white_ = MakeScreenColorValue(255, 255, 255);
    }
    // Every pixel of the layer, alpha and colour split out of its format.
    std::vector<Argb> Layer() const {
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        EXPECT_EQ(LockGraphPixels(layer_, &pitch, &pixels, &f), 0);
        EXPECT_TRUE(f && f->alphaMask) << "the layer has no alpha channel";
        UnlockGraphPixels(layer_);
        return drawtest::ReadArgb(layer_, kLayerW, kLayerH);
    }
    static Argb At(const std::vector<Argb>& pixels, int x, int y) { return pixels[size_t(y) * kLayerW + x]; }
    // A 16-bit road keeps 5 or 6 bits a colour channel and weighs in them.
    static int Slack() { return GetParam().bits == 16 && !GetParam().device ? 18 : 4; }
    static bool Near(const Argb& p, const Argb& want, int slack) {
        return std::abs(p.a - want.a) <= 3 && std::abs(p.r - want.r) <= slack &&
               std::abs(p.g - want.g) <= slack && std::abs(p.b - want.b) <= slack;
    }
    static std::string Show(const Argb& p) {
        char text[48];
        snprintf(text, sizeof text, "a %d r %d g %d b %d", p.a, p.r, p.g, p.b);
        return text;
    }
    void Fill(const Argb& p) const {
        ASSERT_EQ(SetDrawTarget(layer_), 0);
        ASSERT_EQ(FillGraphWithColor(layer_, p.r, p.g, p.b, p.a), 0);
    }
    int layer_ = -1;
    uint32_t white_ = 0;
};

// ---------------------------------------------------------------- masked draws

// Each draw into the layer with masking on: through a mask open everywhere the layer gets what
// the same draw gives without masking, colour and alpha; through a mask that blocks the right
// part, the left part does and the right part keeps what it held.
TEST_P(AlphaLayerMaskMultiplyTest, MaskedDrawsIntoALayerWithAlphaLandThroughTheMask) {
    const int sprite = lifetest::GraphFromPixels(
        32, 32, true, [](int x, int) { return x < 16 ? 0xFFFF0000u : 0x80FF0000u; });
    ASSERT_GT(sprite, 0);
    const int smooth = CreateFontToHandle(nullptr, 16, -1, 2, -1, -1, 0, -1, -1);
    ASSERT_GE(smooth, 0);
    struct Draw {
        const char* name;
        std::function<int(uint32_t white)> draw;
        // Whether the draw shows here is the string suites' matter: this holds only that masking
        // changes nothing of it.
        bool mayShowNothing = false;
    };
    const Draw draws[] = {
        {"opaque box", [](uint32_t w) { return DrawColorBox(20, 20, 120, 100, w, 1); }},
        {"translucent box",
         [](uint32_t w) {
             SetBlendModeAndParam(1, 128);
             const int result = DrawColorBox(20, 20, 120, 100, w, 1);
             SetBlendModeAndParam(0, 255);
             return result;
         }},
        {"sprite with alpha", [sprite](uint32_t) { return DrawGraphStretched(40, 30, 120, 110, sprite, 1); }},
        {"string", [](uint32_t w) { return DrawStringWithDefaultFont(30, 120, "Masked layer", w, 0); }, true},
        {"antialiased string",
         [smooth](uint32_t w) { return DrawStringWithFontHandle(30, 150, "Masked layer", w, smooth, 0, 0); }},
    };
    ASSERT_EQ(CreateMaskLayer(), 0);
    const Argb base{64, 0, 0, 255};
    const std::vector<uint8_t> blocked(size_t(kW - kBlockedFrom) * kH, 0xFF);
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        Fill(base);
        ASSERT_EQ(d.draw(white_), 0);
        const std::vector<Argb> plain = Layer();
        int drawnPixels = 0;
        for (const Argb& p : plain) drawnPixels += Near(p, base, 0) ? 0 : 1;
        if (!d.mayShowNothing) {
            ASSERT_GT(drawnPixels, 100) << "the draw without masking shows";
        }
        for (bool halfOpen : {false, true}) {
            SCOPED_TRACE(halfOpen ? "mask open on the left" : "mask open everywhere");
            ASSERT_EQ(SetWholeMaskLayer(0), 0);
            if (halfOpen) {
                ASSERT_EQ(WriteMaskLayerBytes(kBlockedFrom, 0, kW - kBlockedFrom, kH, blocked.data(), 2), 0);
            }
            Fill(base);
            ASSERT_EQ(SetMaskEnable(1), 0);
            ASSERT_EQ(d.draw(white_), 0);
            ASSERT_EQ(SetMaskEnable(0), 0);
            const std::vector<Argb> masked = Layer();
            int wrong = 0;
            std::string first;
            for (int y = 0; y < kLayerH; y++)
                for (int x = 0; x < kLayerW; x++) {
                    const Argb want = halfOpen && x >= kBlockedFrom ? base : At(plain, x, y);
                    if (Near(At(masked, x, y), want, Slack())) continue;
                    if (first.empty())
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                                "): " + Show(At(masked, x, y)) + ", wanted " + Show(want);
                    ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "pixels unlike the unmasked draw's, first at " << first;
        }
    }
    // The layer drawn on the back buffer shows the masked box, every pixel of it.
    Fill(Argb{0, 0, 0, 0});
    ASSERT_EQ(SetWholeMaskLayer(0), 0);
    ASSERT_EQ(SetMaskEnable(1), 0);
    ASSERT_EQ(DrawColorBox(20, 20, 120, 100, white_, 1), 0);
    ASSERT_EQ(SetMaskEnable(0), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, layer_, 1), 0);
    if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
    int shown = 0;
    for (uint32_t v : lifetest::ReadBackBufferRgb(kW, kH)) shown += (v & 0xF0F0F0) == 0xF0F0F0 ? 1 : 0;
    EXPECT_EQ(shown, 100 * 80);
}

// ---------------------------------------------------------------- clear pixels and multiply

// A sprite in bands of 8 columns: clear black, clear white, grey at alpha 128, opaque grey.
constexpr uint32_t kBands[4] = {0x00000000u, 0x00FFFFFFu, 0x80808080u, 0xFF808080u};
constexpr int kGrey = 0x80;

int BandSprite() {
    return lifetest::GraphFromPixels(32, 32, true, [](int x, int) { return kBands[x / 8]; });
}

// Drawn with transparency, the sprite's clear pixels leave the layer as it was in every blend
// mode and weight; the layer's other pixels take what the mode gives.
TEST_P(AlphaLayerMaskMultiplyTest, ClearPixelsChangeNothingInAnyBlendMode) {
    const int sprite = BandSprite();
    ASSERT_GT(sprite, 0);
    const Argb base{200, 55, 55, 55};
    for (int mode = 0; mode <= 4; mode++)
        for (int param : {128, 255}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", param " + std::to_string(param));
            Fill(base);
            ASSERT_EQ(SetBlendModeAndParam(mode, param), 0);
            ASSERT_EQ(DrawGraphAt(16, 16, sprite, 1), 0);
            ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
            const std::vector<Argb> layer = Layer();
            for (int band = 0; band < 2; band++)
                for (int y : {16, 30, 47})
                    for (int x = 16 + band * 8; x < 24 + band * 8; x++)
                        ASSERT_TRUE(Near(At(layer, x, y), base, Slack()))
                            << "clear pixel (" << x << ", " << y << "): " << Show(At(layer, x, y));
            // The opaque band changed.
            EXPECT_FALSE(Near(At(layer, 44, 30), base, 0)) << Show(At(layer, 44, 30));
        }
}

// Multiply weighs the product by the source's alpha w, the colour d * (1 - w + w * s) and the
// alpha alike d * (1 - w + w * w): an opaque pixel multiplies the colour and keeps the alpha, a
// clear one changes nothing, and one between goes part of the way.
TEST_P(AlphaLayerMaskMultiplyTest, MultiplyWeighsAPartlyClearPixelByItsAlpha) {
    const int sprite = BandSprite();
    ASSERT_GT(sprite, 0);
    const Argb base{200, 55, 55, 55};
    Fill(base);
    ASSERT_EQ(SetBlendModeAndParam(4, 255), 0);
    ASSERT_EQ(DrawGraphAt(16, 16, sprite, 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    const std::vector<Argb> layer = Layer();
    const auto weighed = [](double d, double w, double s) { return int(std::lround(d * (1 - w + w * s))); };
    const double half = 128 / 255.0, grey = kGrey / 255.0;
    const int halfColour = weighed(55, half, grey), opaqueColour = weighed(55, 1, grey);
    const Argb wanted[4] = {base, base, Argb{weighed(200, half, half), halfColour, halfColour, halfColour},
                            Argb{200, opaqueColour, opaqueColour, opaqueColour}};
    for (int band = 0; band < 4; band++) {
        SCOPED_TRACE("band " + std::to_string(band));
        const Argb got = At(layer, 16 + band * 8 + 4, 30);
        EXPECT_TRUE(Near(got, wanted[band], Slack())) << Show(got) << ", wanted " << Show(wanted[band]);
    }
    // On the back buffer the clear pixels leave the colour too.
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, MakeScreenColorValue(55, 55, 55)), 0);
    ASSERT_EQ(SetBlendModeAndParam(4, 255), 0);
    ASSERT_EQ(DrawGraphAt(16, 16, sprite, 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
    const std::vector<uint32_t> screen = lifetest::ReadBackBufferRgb(kW, kH);
    for (int band = 0; band < 4; band++) {
        SCOPED_TRACE("band " + std::to_string(band) + " on the back buffer");
        const uint32_t v = screen[size_t(30) * kW + 16 + band * 8 + 4];
        EXPECT_NEAR(int(v >> 8 & 0xFF), wanted[band].g, Slack()) << std::hex << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, AlphaLayerMaskMultiplyTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace alpha_layer_mask_multiply_test
