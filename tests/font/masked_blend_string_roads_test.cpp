// Strings drawn in each blend mode once a mask layer exists, on every road (software rendering
// and surfaces at 16 and 32 bits, the 3D device), with every font type, onto the back buffer, a
// drawable graph and a layer with alpha: with masking off the layer changes nothing, and with
// masking on a pattern keeps the string off the pixels it blocks and lets through exactly what
// the string draws without a mask. A subtracted string is subtracted once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "draw/draw_test_fixture.h"

namespace masked_blend_string_roads_test {
namespace {

using drawtest::Argb;

constexpr int kW = 200, kH = 64;
constexpr int kX = 4, kY = 20;
constexpr char kText[] = "Mask 0123 WX";
// Grey under the strings; ink and edge colours that every mode changes grey by.
constexpr int kGrey = 128;
constexpr int kInk[3] = {68, 30, 100}, kEdge[3] = {40, 90, 20};
// The pattern tiled over the layer: columns of 3 blocked, then 4 open, and every fifth row
// blocked whole, so every glyph has pixels on both sides.
constexpr int kPatternW = 7, kPatternH = 5;

class MaskedBlendStringRoadsTest : public drawtest::DrawFrontTest,
                                   public ::testing::WithParamInterface<drawtest::Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        ink_ = MakeScreenColorValue(kInk[0], kInk[1], kInk[2]);
        edge_ = MakeScreenColorValue(kEdge[0], kEdge[1], kEdge[2]);
        pattern_ = CreateMaskPattern(kPatternW, kPatternH);
        ASSERT_GE(pattern_, 0);
        std::vector<uint8_t> bytes(size_t(kPatternW) * kPatternH, 0);
        for (int y = 0; y < kPatternH; y++)
            for (int x = 0; x < kPatternW; x++) bytes[size_t(y) * kPatternW + x] = x < 3 || y == 4 ? 255 : 0;
        ASSERT_EQ(SetMaskPatternBytes(kPatternW, kPatternH, bytes.data(), pattern_), 0);
    }
    static bool Blocked(int x, int y) { return x % kPatternW < 3 || y % kPatternH == 4; }

    // The target cleared to grey (alpha 255 where it has alpha) and read back.
    static void Clear(int target) {
        ASSERT_EQ(SetDrawTarget(target), 0);
        const int drawn = target >= 0
                              ? FillGraphWithColor(target, kGrey, kGrey, kGrey, 255)
                              : DrawColorBox(0, 0, kW, kH, MakeScreenColorValue(kGrey, kGrey, kGrey), 1);
        ASSERT_EQ(drawn, 0);
    }
    // draw() onto the cleared target: without a mask layer; with one made as it is made (masking
    // on, nothing blocked); with the pattern in it and masking turned off; or with masking on
    // through the pattern. What the target holds after.
    enum class Mask { kNone, kMade, kMadeOff, kOn };
    static std::vector<Argb> Drawn(int target, Mask mask, const std::function<int()>& draw) {
        Clear(target);
        if (mask != Mask::kNone) {
            EXPECT_EQ(CreateMaskLayer(), 0);
        }
        if (mask == Mask::kMadeOff || mask == Mask::kOn) {
            EXPECT_EQ(TileMaskPattern(0, 0, kW, kH, pattern_), 0);
            EXPECT_EQ(SetMaskEnable(mask == Mask::kOn ? 1 : 0), 0);
        }
        EXPECT_EQ(draw(), 0);
        std::vector<Argb> out = drawtest::ReadArgb(target, kW, kH);
        if (mask != Mask::kNone) {
            EXPECT_EQ(SetMaskEnable(0), 0);
            EXPECT_EQ(DeleteMaskLayer(), 0);
        }
        return out;
    }
    static bool Same(const Argb& a, const Argb& b) {
        return a.a == b.a && a.r == b.r && a.g == b.g && a.b == b.b;
    }
    static std::string Show(const Argb& p) {
        return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
               std::to_string(p.a) + ")";
    }

    uint32_t ink_ = 0, edge_ = 0;
    static inline int pattern_ = -1;
};

// A font type drawn in one form: along a line, scaled, or top to bottom.
enum class Form { kLine, kScaled, kVertical };
struct Font {
    const char* name;
    int type;  // -1: the default font
    Form form;
};
constexpr Font kFonts[] = {
    {"default font", -1, Form::kLine},
    {"plain", 0, Form::kLine},
    {"edged", 1, Form::kLine},
    {"antialiased", 2, Form::kLine},
    {"antialiased edged", 3, Form::kLine},
    {"edged, scaled", 1, Form::kScaled},
    {"edged, vertical", 1, Form::kVertical},
};
struct Blend {
    int mode, param;
};
constexpr Blend kBlends[] = {{0, 255}, {1, 128}, {2, 255}, {2, 128}, {3, 255}, {3, 128}, {4, 255}};

// Every font type in every blend mode onto each target: the mask layer made with masking off
// leaves the picture as without it; with masking on, each pixel is the unmasked picture's where
// the pattern is open and grey where it blocks.
TEST_P(MaskedBlendStringRoadsTest, EveryBlendModeGoesThroughTheMaskOnce) {
    ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(0), 0);
    const int graph = MakeDrawableGraph(kW, kH);
    ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(1), 0);
    const int layer = MakeDrawableGraph(kW, kH);
    ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(0), 0);
    ASSERT_GT(graph, 0);
    ASSERT_GT(layer, 0);
    int handles[std::size(kFonts)];
    for (size_t f = 0; f < std::size(kFonts); f++) {
        handles[f] =
            kFonts[f].type < 0 ? -1 : CreateFontToHandle(nullptr, 16, 4, kFonts[f].type, -1, 1, 0, -1, -1);
        if (kFonts[f].type >= 0) {
            ASSERT_NE(handles[f], -1);
        }
    }
    struct Target {
        const char* name;
        int handle;
    };
    const Target targets[] = {{"back buffer", -2}, {"drawable graph", graph}, {"layer with alpha", layer}};
    for (const Target& target : targets)
        for (size_t f = 0; f < std::size(kFonts); f++)
            for (const Blend& blend : kBlends) {
                SCOPED_TRACE(std::string(target.name) + ", " + kFonts[f].name + ", mode " +
                             std::to_string(blend.mode) + " at " + std::to_string(blend.param));
                const int font = handles[f];
                const auto draw = [&] {
                    SetBlendModeAndParam(blend.mode, blend.param);
                    int r = -1;
                    if (font < 0)
                        r = DrawStringWithDefaultFont(kX, kY, kText, ink_, edge_);
                    else if (kFonts[f].form == Form::kScaled)
                        r = DrawScaledStringWithFontHandle(kX, kY - 8, 1.5, 1.5, kText, ink_, font, edge_, 0);
                    else
                        r = DrawStringWithFontHandle(kX, kFonts[f].form == Form::kVertical ? 0 : kY, kText,
                                                     ink_, font, edge_, kFonts[f].form == Form::kVertical);
                    SetBlendModeAndParam(0, 255);
                    return r;
                };
                Clear(target.handle);
                const std::vector<Argb> grey = drawtest::ReadArgb(target.handle, kW, kH);
                const std::vector<Argb> open = Drawn(target.handle, Mask::kNone, draw);
                int shown = 0;
                for (size_t i = 0; i < open.size(); i++) shown += !Same(open[i], grey[i]);
                ASSERT_GT(shown, 100) << "the string changes too little to tell";

                std::string first;
                for (Mask unmasked : {Mask::kMade, Mask::kMadeOff}) {
                    const std::vector<Argb> got = Drawn(target.handle, unmasked, draw);
                    int changed = 0;
                    for (size_t i = 0; i < open.size(); i++)
                        if (!Same(got[i], open[i]) && !changed++)
                            first = "(" + std::to_string(i % kW) + ", " + std::to_string(i / kW) + ") " +
                                    Show(got[i]) + " for " + Show(open[i]);
                    EXPECT_EQ(changed, 0) << "pixels a mask layer that blocks nothing changed ("
                                          << (unmasked == Mask::kMade ? "masking on" : "masking off")
                                          << "), of " << shown << " drawn; first " << first;
                }

                const std::vector<Argb> masked = Drawn(target.handle, Mask::kOn, draw);
                int wrong = 0, through = 0;
                for (int y = 0; y < kH; y++)
                    for (int x = 0; x < kW; x++) {
                        const size_t i = size_t(y) * kW + x;
                        const Argb& want = Blocked(x, y) ? grey[i] : open[i];
                        through += !Blocked(x, y) && !Same(open[i], grey[i]);
                        if (!Same(masked[i], want) && !wrong++)
                            first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " +
                                    Show(masked[i]) + " for " + Show(want);
                    }
                ASSERT_GT(through, 10) << "the pattern lets too little of the string through";
                EXPECT_EQ(wrong, 0) << "pixels not as the pattern lets the string through; first " << first;
            }
}

// A plain string subtracted at 255 takes every pixel it changes to grey less the ink or less the
// edge colour, once: never further, with a mask layer made or masking on.
TEST_P(MaskedBlendStringRoadsTest, ASubtractedStringIsSubtractedOnce) {
    const int edged = CreateFontToHandle(nullptr, 16, 4, 1, -1, 1, 0, -1, -1);
    ASSERT_NE(edged, -1);
    // Grey as the back buffer keeps it.
    Argb grey{};
    int bits = 32;
    {
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* format = nullptr;
        ASSERT_EQ(LockGraphPixels(-2, &pitch, &pixels, &format), 0);
        SplitColorValue(format, MakeScreenColorValue(kGrey, kGrey, kGrey), &grey.r, &grey.g, &grey.b,
                        &grey.a);
        bits = format->bitDepth;
        UnlockGraphPixels(-2);
    }
    // A 16-bit screen subtracts its 5- and 6-bit fields by the packed approximation, which drops
    // the low bit of the red and green it takes away: up to two steps of a 5-bit field.
    const int tolerance = bits == 16 ? 17 : 0;
    for (int font : {-1, edged})
        for (Mask mask : {Mask::kNone, Mask::kMade, Mask::kMadeOff, Mask::kOn}) {
            SCOPED_TRACE(std::string(font < 0 ? "default font" : "edged font") + ", mask " +
                         std::to_string(int(mask)));
            const std::vector<Argb> got = Drawn(-2, mask, [&] {
                SetBlendModeAndParam(3, 255);
                const int r = font < 0 ? DrawStringWithDefaultFont(kX, kY, kText, ink_, edge_)
                                       : DrawStringWithFontHandle(kX, kY, kText, ink_, font, edge_, 0);
                SetBlendModeAndParam(0, 255);
                return r;
            });
            int ink = 0, edgePixels = 0, other = 0;
            std::string first;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++) {
                    const Argb& p = got[size_t(y) * kW + x];
                    if (p.r == grey.r && p.g == grey.g && p.b == grey.b) continue;
                    auto near = [&](const int* c) {
                        return std::abs(p.r - (grey.r - c[0])) <= tolerance &&
                               std::abs(p.g - (grey.g - c[1])) <= tolerance &&
                               std::abs(p.b - (grey.b - c[2])) <= tolerance;
                    };
                    const bool blocked = mask == Mask::kOn && Blocked(x, y);
                    if (!blocked && near(kInk))
                        ink++;
                    else if (!blocked && font >= 0 && near(kEdge))
                        edgePixels++;
                    else if (!other++)
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + Show(p);
                }
            EXPECT_GT(ink, 20);
            if (font >= 0) {
                EXPECT_GT(edgePixels, 20);
            }
            EXPECT_EQ(other, 0) << "pixels neither grey nor one subtraction of the ink or edge; first "
                                << first;
        }
}

INSTANTIATE_TEST_SUITE_P(Roads, MaskedBlendStringRoadsTest, drawtest::EveryRoadAndDevice(),
                         drawtest::RoadName);

}  // namespace
}  // namespace masked_blend_string_roads_test
