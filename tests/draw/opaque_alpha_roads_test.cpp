// Graphs with an alpha channel drawn with the transparent flag 0 and 1 on every road (software
// rendering and surfaces at 16 and 32 bits, the 3D device), in each draw form: an opaque pixel
// keeps its colour exactly, whichever the flag, and a translucent one weighs by its alpha where
// the road weighs it. Read back through the back buffer's pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"

namespace opaque_alpha_roads_test {
namespace {

using enum lifetest::Road;
using Mode = lifetest::RoadMode;

constexpr int kW = 160, kH = 120, kN = 8;
constexpr uint32_t kGrey = 0x404040;
// Opaque colours that lose a level to a weight of 255/256 (255 and 254 fall to 254 and 253), and
// one that does not; the right half of the graph is translucent red.
constexpr uint32_t kOpaque[] = {0xFF0000, 0xFFFFFF, 0x00FEFF, 0x0A141E};
constexpr int kHalf = 128;

class OpaqueAlphaRoadsTest : public lifetest::QuickModeScreenTest,
                             public ::testing::WithParamInterface<Mode> {
  protected:
    void SetUp() override {
        QuickModeScreenTest::SetUp();
        StartOnRoad(kW, kH, GetParam());
    }
    // Columns 0-3 opaque, each column one colour of kOpaque; columns 4-7 red at alpha 128.
    static int Graph() {
        return lifetest::GraphFromPixels(kN, kN, true, [](int x, int) {
            return x < kN / 2 ? 0xFF000000u | kOpaque[x] : uint32_t(kHalf) << 24 | 0xFF0000u;
        });
    }
    static uint32_t Screen(uint32_t rgb) {
        return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    }
    // The colour as the back buffer keeps it, read back as 0xRRGGBB.
    static uint32_t Kept(uint32_t rgb) {
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* format = nullptr;
        if (LockGraphPixels(-2, &pitch, &pixels, &format) != 0) return 0;
        int r = 0, g = 0, b = 0, a = 0;
        SplitColorValue(format, Screen(rgb), &r, &g, &b, &a);
        UnlockGraphPixels(-2);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
    static void Background() { ASSERT_EQ(DrawColorBox(0, 0, kW, kH, Screen(kGrey), 1), 0); }
    bool Device() const { return GetParam().road == kDevice; }
};

struct Form {
    const char* name;
    // Draws the graph so that its pixel (i, j) lands at (x0 + i, y0 + j).
    std::function<int(int graph, int transparent)> draw;
};
constexpr int kX = 20, kY = 30;

const Form kForms[] = {
    {"at", [](int g, int t) { return DrawGraphAt(kX, kY, g, t); }},
    {"stretched", [](int g, int t) { return DrawGraphStretched(kX, kY, kX + kN, kY + kN, g, t); }},
    {"part", [](int g, int t) { return DrawGraphPart(kX, kY, 0, 0, kN, kN, g, t, 0); }},
    {"rotated", [](int g, int t) { return DrawGraphRotated(kX + kN / 2, kY + kN / 2, 1.0, 0.0, g, t, 0); }},
    {"four corners",
     [](int g, int t) {
         return DrawGraphFourCorners(kX, kY, kX + kN, kY, kX + kN, kY + kN, kX, kY + kN, g, t);
     }},
    {"tiled fill",
     [](int g, int t) { return FillRectWithTiledGraph(kX, kY, kX + kN, kY + kN, 0, 0, 1.0, 0.0, g, t); }},
};

// Each form with each flag: the opaque columns show their colours exactly; the translucent ones
// weigh red over grey by about half (the device draws a graph with alpha opaque under flag 0).
TEST_P(OpaqueAlphaRoadsTest, OpaquePixelsKeepTheirColourWithEitherFlag) {
    const int graph = Graph();
    ASSERT_GT(graph, 0);
    const int tolerance = GetParam().bits == 16 ? 10 : 3;
    for (const Form& form : kForms)
        for (int transparent : {0, 1}) {
            SCOPED_TRACE(std::string(form.name) + ", transparent " + std::to_string(transparent));
            Background();
            ASSERT_EQ(form.draw(graph, transparent), 0);
            const std::vector<uint32_t> frame = lifetest::ReadBackBufferRgb(kW, kH);
            int opaqueWrong = 0, translucentWrong = 0;
            std::string first;
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kN; ++i) {
                    const uint32_t got = frame[size_t(kY + j) * kW + size_t(kX + i)];
                    bool right = false;
                    if (i < kN / 2) {
                        right = got == Kept(kOpaque[i]);
                        opaqueWrong += !right;
                    } else {
                        const bool weighed = transparent || !Device();
                        const int red = weighed ? 0x40 + (255 - 0x40) * kHalf / 255 : 255;
                        const int green = weighed ? 0x40 - 0x40 * kHalf / 255 : 0;
                        right = std::abs(int(got >> 16) - red) <= tolerance &&
                                std::abs(int(got >> 8 & 0xFF) - green) <= tolerance;
                        translucentWrong += !right;
                    }
                    if (!right && first.empty()) {
                        char text[64];
                        std::snprintf(text, sizeof text, "(%d, %d) %06x", i, j, got);
                        first = text;
                    }
                }
            EXPECT_EQ(opaqueWrong, 0) << "opaque pixels not their colour; first " << first;
            EXPECT_EQ(translucentWrong, 0) << "translucent pixels not weighed; first " << first;
        }
}

// A layer with alpha, filled opaque and drawn onto the back buffer, shows its fill exactly.
TEST_P(OpaqueAlphaRoadsTest, AnOpaqueLayerShowsItsFill) {
    ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(1), 0);
    const int layer = MakeDrawableGraph(kN, kN);
    ASSERT_GT(layer, 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    for (uint32_t fill : {0xFF0000u, 0xFFFFFFu, 0x80FF40u})
        for (int transparent : {0, 1}) {
            SCOPED_TRACE(std::to_string(fill) + ", transparent " + std::to_string(transparent));
            ASSERT_EQ(
                FillGraphWithColor(layer, int(fill >> 16), int(fill >> 8 & 0xFF), int(fill & 0xFF), 255), 0);
            Background();
            ASSERT_EQ(DrawGraphAt(kX, kY, layer, transparent), 0);
            const std::vector<uint32_t> frame = lifetest::ReadBackBufferRgb(kW, kH);
            int wrong = 0;
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kN; ++i)
                    wrong += frame[size_t(kY + j) * kW + size_t(kX + i)] != Kept(fill);
            EXPECT_EQ(wrong, 0) << "pixels other than the fill " << std::hex << Kept(fill) << ", e.g. "
                                << frame[size_t(kY) * kW + kX];
        }
}

std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
    return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Roads, OpaqueAlphaRoadsTest, ::testing::ValuesIn(lifetest::kSixRoadModes), ModeName);

}  // namespace
}  // namespace opaque_alpha_roads_test
