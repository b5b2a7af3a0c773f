// A draw target placed by the program (SetDrawTargetRect) moves every draw by its origin, on every
// road and into every kind of target: boxes, frames, graphs (plain, stretched, turned), lines of
// one pixel and thick ones, circles, vertex lists and strings drawn placed show as the same calls
// drawn where they land, inside the draw area moved alike, and what the placement moves off the
// target is cut there. Software rendering once moved only thick lines and vertex lists, so one
// frame showed a box and the line drawn along its edge 25 pixels apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "draw_test_fixture.h"

namespace placed_target_test {

namespace {

constexpr int kW = 320, kH = 240;
constexpr uint32_t kBack = 0x202020, kInk = 0x30A0F0;

using drawtest::Road;
using drawtest::RoadName;

struct Call {
    const char* name;
    std::function<int(int x, int y)> draw;  // drawn about (x, y), within 60 x 40 pixels of it
    // Pixels that may differ where the target's edge cuts the shape: the device cuts a vertex
    // list's geometry at its viewport where the unplaced draw is cut at the draw area, and the 2D
    // rasteriser rounds spans left of or above the target's origin toward zero. Either way a
    // pixel or two at the cut, never the shape's place.
    int cutSlack = 0;
};

struct Target {
    const char* name;
    int id;
};

class PlacedTargetTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        graph_ = MakePicture();
        ASSERT_NE(graph_, -1);
    }
    static uint32_t C(uint32_t rgb) {
        return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    }
    // A 24 x 16 picture of four coloured quarters with a key-coloured column in the middle.
    static int MakePicture() {
        const int g = MakeDrawableGraph(24, 16);
        if (g == -1) return -1;
        if (SetDrawTarget(g) != 0) return -1;
        DrawFilledColorBox(0, 0, 12, 8, C(0xF04020));
        DrawFilledColorBox(12, 0, 24, 8, C(0x40F020));
        DrawFilledColorBox(0, 8, 12, 16, C(0x2040F0));
        DrawFilledColorBox(12, 8, 24, 16, C(0xF0F040));
        DrawFilledColorBox(10, 0, 14, 16, C(KeyColour()));
        SetDrawTarget(-2);
        return g;
    }
    // The target's pixel values as they are, row by row.
    static std::vector<uint32_t> Pixels(int target) {
        if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* format = nullptr;
        EXPECT_EQ(LockGraphPixels(target, &pitch, &pixels, &format), 0);
        if (!pixels || !format) return {};
        const int bytes = format->bitDepth / 8;
        std::vector<uint32_t> out(size_t(kW) * kH);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                std::memcpy(&out[size_t(y) * kW + size_t(x)],
                            static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * bytes,
                            size_t(bytes));
        UnlockGraphPixels(target);
        return out;
    }
    static void Clear() {
        ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, C(kBack)), 0);
    }
    std::vector<Call> Calls() const {
        const int g = graph_;
        const uint32_t c = C(kInk);
        return {
            {"filled box", [=](int x, int y) { return DrawColorBox(x, y, x + 40, y + 20, c, 1); }},
            {"box frame", [=](int x, int y) { return DrawColorBox(x, y, x + 40, y + 20, c, 0); }},
            {"graph", [=](int x, int y) { return DrawGraphAt(x, y, g, 1); }},
            {"stretched graph", [=](int x, int y) { return DrawGraphStretched(x, y, x + 50, y + 30, g, 1); }},
            {"turned graph",
             [=](int x, int y) { return DrawGraphRotated(x + 12, y + 10, 1.0, 0.5, g, 1, 0); }},
            {"line", [=](int x, int y) { return DrawColorLine(x, y, x + 40, y + 25, c, 1); }},
            {"thick line", [=](int x, int y) { return DrawColorLine(x, y + 5, x + 40, y + 5, c, 3); }},
            {"circle", [=](int x, int y) { return DrawColorCircle(x + 15, y + 15, 12, c, 1); }},
            {"vertex list",
             [=](int x, int y) {
                 const float fx = float(x), fy = float(y);
                 const Vertex2D v[3] = {{fx, fy, 0, 0, 0xF0, 0xA0, 0x30, 255},
                                        {fx + 32, fy + 8, 0, 0, 0xF0, 0xA0, 0x30, 255},
                                        {fx + 8, fy + 32, 0, 0, 0xF0, 0xA0, 0x30, 255}};
                 return DrawVertexList2D(v, 3, 4, -5, 0);
             },
             2},
            {"string", [=](int x, int y) { return DrawStringWithDefaultFont(x, y, "Placed", c, 0); }},
        };
    }
    int graph_ = -1;
};

TEST_P(PlacedTargetTest, EveryDrawLandsWhereThePlacementPutsIt) {
    SetCreateDrawValidGraphAlphaFlag(0);
    const int plain = MakeDrawableGraph(kW, kH);
    SetCreateDrawValidGraphAlphaFlag(1);
    const int layer = MakeDrawableGraph(kW, kH);
    SetCreateDrawValidGraphAlphaFlag(0);
    ASSERT_NE(plain, -1);
    ASSERT_NE(layer, -1);
    const Target targets[] = {{"back buffer", -2}, {"drawable graph", plain}, {"layer with alpha", layer}};
    struct Place {
        int x, y;
    };
    // The placement, one that moves part of each draw off the top left of the target and
    // one that moves it off the bottom right.
    const Place places[] = {{25, 15}, {-30, -20}, {290, 210}};
    const Rect unplaced{0, 0, 0, 0};
    // Each call shows in part at each placement.
    constexpr int x = 20, y = 20;
    for (const Target& t : targets) {
        ASSERT_EQ(SetDrawTarget(t.id), 0);
        Clear();
        const std::vector<uint32_t> blank = Pixels(t.id);
        for (const Place& p : places)
            for (const Call& call : Calls()) {
                SCOPED_TRACE(std::string(call.name) + " on the " + t.name + ", placed at " +
                             std::to_string(p.x) + ", " + std::to_string(p.y));
                Clear();
                const Rect placed{p.x, p.y, p.x + kW, p.y + kH};
                ASSERT_EQ(SetDrawTargetRect(&placed), 0);
                EXPECT_EQ(call.draw(x, y), 0);
                ASSERT_EQ(SetDrawTargetRect(&unplaced), 0);
                const std::vector<uint32_t> drawnPlaced = Pixels(t.id);
                // Where it lands, inside the area moved alike (nothing where it left the target).
                Clear();
                ASSERT_EQ(SetDrawClipRect(std::max(p.x, 0), std::max(p.y, 0), std::min(p.x + kW, kW),
                                          std::min(p.y + kH, kH)),
                          0);
                EXPECT_EQ(call.draw(x + p.x, y + p.y), 0);
                ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
                const std::vector<uint32_t> landed = Pixels(t.id);
                ASSERT_EQ(drawnPlaced.size(), landed.size());
                int differing = 0;
                for (size_t i = 0; i < landed.size(); i++) differing += drawnPlaced[i] != landed[i];
                const bool cut = p.x < 0 || p.x > kW - 80 || p.y < 0 || p.y > kH - 60;
                EXPECT_LE(differing, cut ? call.cutSlack : 0) << "pixels differ";
                // Every call shows on the screens (strings in layers with alpha are another matter).
                if (t.id == -2) {
                    EXPECT_NE(drawnPlaced, blank) << "nothing was drawn";
                }
            }
    }
    ASSERT_EQ(SetDrawTarget(-2), 0);
}

// A line the target's edge cuts under a placement is stepped from where the edge cuts it, as a
// line the draw area cuts there: its pixels are those of the same line drawn unplaced with the
// draw area at that edge, moved by the placement. Stepped from its own start instead, a line
// reaches the edge a pixel aside from the cut line now and then, and a line whose box only grazes
// the target's corner leaves its corner pixel out (the device did both).
TEST_P(PlacedTargetTest, ALineTheTargetsEdgeCutsIsSteppedFromTheCut) {
    const int plain = MakeDrawableGraph(kW, kH);
    ASSERT_NE(plain, -1);
    const uint32_t c = C(kInk);
    struct Case {
        const char* name;
        int px, py;  // the placement
        std::function<int()> draw;
    };
    const Case cases[] = {
        {"steep line cut at the top", 0, -10, [=] { return DrawColorLine(0, 0, 10, 40, c, 1); }},
        {"shallow line cut at the left", -7, 0, [=] { return DrawColorLine(0, 5, 40, 12, c, 1); }},
        {"line cut at the bottom", 0, 230, [=] { return DrawColorLine(5, 0, 15, 30, c, 1); }},
        {"line cut at the right", 300, 0, [=] { return DrawColorLine(0, 5, 50, 28, c, 1); }},
        {"line grazing the top left corner", -16, -4, [=] { return DrawColorLine(-9, 13, 27, -15, c, 1); }},
        {"outlined triangle cut at the top left", -5, -9,
         [=] { return DrawColorTriangle(-3, 1, 61, 17, 9, 53, c, 0); }},
    };
    const Target targets[] = {{"back buffer", -2}, {"drawable graph", plain}};
    const Rect unplaced{0, 0, 0, 0};
    for (const Target& t : targets)
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + " on the " + t.name);
            ASSERT_EQ(SetDrawTarget(t.id), 0);
            Clear();
            const Rect placed{k.px, k.py, k.px + kW, k.py + kH};
            ASSERT_EQ(SetDrawTargetRect(&placed), 0);
            EXPECT_EQ(k.draw(), 0);
            ASSERT_EQ(SetDrawTargetRect(&unplaced), 0);
            const std::vector<uint32_t> drawnPlaced = Pixels(t.id);
            // Unplaced, with the draw area where the target's edges fall in draw positions.
            Clear();
            ASSERT_EQ(SetDrawClipRect(std::max(0, -k.px), std::max(0, -k.py), std::min(kW, kW - k.px),
                                      std::min(kH, kH - k.py)),
                      0);
            EXPECT_EQ(k.draw(), 0);
            ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
            const std::vector<uint32_t> drawnCut = Pixels(t.id);
            ASSERT_EQ(drawnPlaced.size(), size_t(kW) * kH);
            ASSERT_EQ(drawnCut.size(), size_t(kW) * kH);
            const uint32_t back = drawnCut[size_t(kH - 1) * kW + kW - 1];
            int differing = 0, inked = 0;
            std::string first;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++) {
                    const int sx = x - k.px, sy = y - k.py;
                    const bool on = sx >= 0 && sy >= 0 && sx < kW && sy < kH;
                    const uint32_t want = on ? drawnCut[size_t(sy) * kW + size_t(sx)] : back;
                    const uint32_t got = drawnPlaced[size_t(y) * kW + size_t(x)];
                    inked += got != back;
                    if (got != want && differing++ == 0)
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            EXPECT_EQ(differing, 0) << "pixels differ, the first at " << first;
            EXPECT_GT(inked, 0) << "nothing was drawn";
        }
    ASSERT_EQ(SetDrawTarget(-2), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, PlacedTargetTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace

}  // namespace placed_target_test
