// The colour primitives drawn through the 3D device and through the software path onto equal
// targets: filled shapes cover the same pixels; lines and points differ only where the device's
// line rule leaves them, as listed; translucent circles have no darker rows; subtraction on the
// device comes out as the software's. The start-up brings the device up and the back buffer
// selected is its render target; the software path is the same drawing with the device's use
// switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "d3d/d3d_primitives.h"
#include "d3d/direct3d.h"
#include "graphics/draw_settings.h"
#include "app/message_loop.h"
#include "library_life_test_support.h"
#include "platform/d3d/d3d.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"
#include "test_support.h"
#include "screen_lock.h"

namespace {

namespace p3 = plat::d3d;

constexpr int kWidth = 320, kHeight = 240;

using Picture = std::vector<uint32_t>;  // 0x00RRGGBB per pixel, row by row
using Spot = std::pair<int, int>;

class D3DPrimitivesTest : public lifetest::LibraryLifeTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        // A window takes the desktop's depth: 16 bits is a full-screen mode.
        if (GetParam() == 32) UseWindowedMode();
        ASSERT_EQ(ChangeScreenMode(kWidth, kHeight, GetParam(), 60), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
        ASSERT_EQ(IsUsingTextureGraphs(), 1);
        ASSERT_EQ(screen::GetScreenColorFormat_NoLock()->bitDepth, GetParam());
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }

    // The back buffer's memory, written and read as a program's screen lock meets it: what the
    // device holds in its batch goes out first.
    static void Fill(uint32_t rgb) {
        FlushVertexBatch3D();
        uint32_t v = MakeScreenColorValue(int(rgb >> 16 & 255), int(rgb >> 8 & 255), int(rgb & 255));
        int pitch = 0;
        void* pixels = nullptr;
        ColorFormat f{};
        ASSERT_EQ(qvtest::LockScreenMemory(-2, &pitch, &pixels, &f), 0);
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f.bytesPerPixel, &v,
                       f.bytesPerPixel);
        qvtest::UnlockScreenMemory(-2);
    }
    static Picture Read() { return lifetest::ReadBackBufferRgb(kWidth, kHeight); }
    // The shape drawn on a filled back buffer through the device, then through the software
    // path; each picture read back.
    static std::pair<Picture, Picture> BothWays(const std::function<void()>& draw,
                                                uint32_t background = 0x204060) {
        Fill(background);
        draw();
        Picture device = Read();
        SetDirect3DInUseFlag_NoLock(0);
        EXPECT_EQ(IsUsingTextureGraphs(), 0);
        Fill(background);
        draw();
        Picture soft = Read();
        SetDirect3DInUseFlag_NoLock(1);
        if (getenv("QV_DEBUG_PIX"))
            fprintf(stderr, "dev %06x soft %06x\n", device[12 * 320 + 30], soft[12 * 320 + 30]);
        return {device, soft};
    }
    static std::set<Spot> Differences(const Picture& a, const Picture& b) {
        std::set<Spot> out;
        for (int i = 0; i < kWidth * kHeight; i++)
            if (a[size_t(i)] != b[size_t(i)]) out.insert({i % kWidth, i / kWidth});
        return out;
    }
    static std::string Show(const std::set<Spot>& spots) {
        std::string s;
        int n = 0;
        for (const Spot& p : spots) {
            if (++n > 30) return s + "... " + std::to_string(spots.size()) + " in all";
            s += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ") ";
        }
        return s;
    }
    static uint32_t Colour(int r, int g, int b) { return MakeScreenColorValue(r, g, b); }
};

TEST_P(D3DPrimitivesTest, FilledShapesCoverTheSoftwarePixels) {
    const uint32_t c = Colour(255, 200, 0);
    struct Case {
        const char* name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"box", [&] { DrawColorBox(10, 10, 20, 30, c, 1); }},
        {"box given bottom-right first", [&] { DrawColorBox(30, 25, 20, 5, c, 1); }},
        {"box over the top-left corner", [&] { DrawColorBox(-5, -7, 8, 6, c, 1); }},
        {"box over the bottom-right corner", [&] { DrawColorBox(310, 230, 340, 260, c, 1); }},
        {"empty box", [&] { DrawColorBox(40, 40, 40, 60, c, 1); }},
        {"ellipse, wide", [&] { DrawColorEllipse(160, 120, 50, 20, c, 1); }},
        {"ellipse, tall", [&] { DrawColorEllipse(160, 120, 10, 30, c, 1); }},
        {"ellipse, very tall", [&] { DrawColorEllipse(160, 120, 5, 40, c, 1); }},
        {"ellipse, negative radius", [&] { DrawColorEllipse(160, 120, -5, 3, c, 1); }},
        {"ellipse over the edge", [&] { DrawColorEllipse(5, 230, 30, 20, c, 1); }},
        {"circle over the edges", [&] { DrawColorCircle(315, 2, 40, c, 1); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto [device, soft] = BothWays(k.draw);
        EXPECT_EQ(Show(Differences(device, soft)), "");
    }
    for (int r = 0; r <= 60; r++) {
        SCOPED_TRACE("filled circle of radius " + std::to_string(r));
        auto [device, soft] = BothWays([&] { DrawColorCircle(100 + r % 7, 100 + r % 5, r, c, 1); });
        ASSERT_EQ(Show(Differences(device, soft)), "");
    }
}

// Triangles, filled or outlined, cover the software renderer's pixels: the device tests each
// pixel against the same fixed-point edge walk and line stepping.
TEST_P(D3DPrimitivesTest, TrianglesCoverTheSoftwarePixels) {
    const uint32_t c = Colour(255, 200, 0);
    struct Case {
        const char* name;
        int x[3], y[3];
        int fill;
    };
    const Case cases[] = {
        {"triangle", {10, 60, 30}, {10, 20, 70}, 1},
        {"triangle turning the other way", {10, 30, 60}, {10, 70, 20}, 1},
        {"thin triangle", {100, 103, 101}, {5, 90, 200}, 1},
        {"triangle over the edge", {-20, 50, 10}, {200, 260, 220}, 1},
        {"outline triangle", {10, 60, 30}, {10, 20, 70}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto [device, soft] =
            BothWays([&] { DrawColorTriangle(k.x[0], k.y[0], k.x[1], k.y[1], k.x[2], k.y[2], c, k.fill); });
        int inside = 0;
        for (uint32_t v : device) inside += v != 0x204060;
        EXPECT_GT(inside, 0);
        EXPECT_EQ(Show(Differences(device, soft)), "");
    }
}

// Untextured 2D vertex lists go to the device as one triangle list: a one-colour fan covers the
// software's pixels but for those at its edges, and a Gouraud strip's colours run alike.
TEST_P(D3DPrimitivesTest, UntexturedVertexListsMatchTheSoftwareTriangles) {
    const Vertex2D fan[5] = {{100, 100, 0, 0, 0x20, 0xC0, 0xF0, 255},
                             {40, 60, 0, 0, 0x20, 0xC0, 0xF0, 255},
                             {160, 50, 0, 0, 0x20, 0xC0, 0xF0, 255},
                             {190, 150, 0, 0, 0x20, 0xC0, 0xF0, 255},
                             {60, 180, 0, 0, 0x20, 0xC0, 0xF0, 255}};
    auto [device, soft] = BothWays([&] { EXPECT_EQ(DrawVertexList2D(fan, 5, 6, -5, 0), 0); });
    // The software weighs the vertex colour in its own rounding: the colours agree within a step.
    const int step = GetParam() == 32 ? 1 : 9;
    Picture deviceCover(device.size()), softCover(soft.size());
    int inside = 0;
    for (size_t i = 0; i < device.size(); i++) {
        deviceCover[i] = device[i] != device[0], softCover[i] = soft[i] != soft[0];  // (0, 0): background
        inside += int(deviceCover[i]);
        if (deviceCover[i] && softCover[i]) {
            for (int sh = 0; sh < 24; sh += 8)
                ASSERT_NEAR(int(device[i] >> sh & 255), int(soft[i] >> sh & 255), step);
        }
    }
    EXPECT_GT(inside, 5000);
    for (const Spot& p : Differences(deviceCover, softCover)) {
        // Each pixel covered by one renderer only lies within a pixel of one of the fan's edges.
        double nearest = 1e9;
        for (int e = 1; e < 5; e++)
            for (const auto& [a, b] : {std::pair{fan[0], fan[e]}, std::pair{fan[e], fan[e % 4 + 1]}}) {
                double len = std::hypot(b.x - a.x, b.y - a.y);
                nearest = std::min(nearest, std::abs((b.x - a.x) * (a.y - float(p.second)) -
                                                     (a.x - float(p.first)) * (b.y - a.y)) /
                                                len);
            }
        EXPECT_LT(nearest, 1.0) << p.first << "," << p.second;
    }
    // A strip from black to white across 200 columns: the same ramp within a step.
    const Vertex2D strip[4] = {{20, 200, 0, 0, 0, 0, 0, 255},
                               {220, 200, 0, 0, 255, 255, 255, 255},
                               {20, 230, 0, 0, 0, 0, 0, 255},
                               {220, 230, 0, 0, 255, 255, 255, 255}};
    auto [ramp, softRamp] = BothWays([&] { EXPECT_EQ(DrawVertexList2D(strip, 4, 5, -5, 0), 0); });
    for (int x = 22; x < 218; x += 7) {
        const size_t at = size_t(215 * kWidth + x);
        EXPECT_NEAR(int(ramp[at] & 255), int(softRamp[at] & 255), 2 * step) << x;
    }
}

// Lines, outlines and points cover the software's pixels: single lines pixel for pixel, whichever
// way they run; the sets keep two kinds of difference, listed or checked with each case:
// - End pixels: the device draws a set's line as a thin quad between its ends and leaves out a
//   pixel whose centre lies on the quad's end edge; drawn without the end pull, a line can gain
//   its last.
// - Sloped lines of a set: the software's error term starts at 0, so it steps across only once a
//   whole pixel has gathered, while the device takes the pixel nearest the exact line. Such
//   pixels come in pairs, one above the other (or side by side for steep lines), one from each.
TEST_P(D3DPrimitivesTest, OutlinesLinesAndPointsMatchTheSoftwarePixels) {
    const uint32_t c = Colour(0, 255, 128);
    const PixelArrayEntry points[] = {
        {3, 4, c, 255}, {300, 200, c, 255}, {-2, 5, c, 255}, {319, 239, c, 255}};
    const LineArrayEntry lines[] = {{20, 100, 60, 100, c, 255},
                                    {60, 110, 20, 110, c, 255},
                                    {70, 100, 70, 140, c, 255},
                                    {80, 100, 120, 130, c, 255}};
    struct Case {
        const char* name;
        std::function<void()> draw;
        const char* endPixels;
        bool sloped;
    };
    const Case cases[] = {
        {"line to the right", [&] { DrawColorLine(10, 10, 30, 10, c, 1); }, "", false},
        {"line to the left", [&] { DrawColorLine(30, 12, 10, 12, c, 1); }, "", false},
        {"line down", [&] { DrawColorLine(5, 0, 5, 10, c, 1); }, "", false},
        {"line up", [&] { DrawColorLine(7, 10, 7, 0, c, 1); }, "", false},
        {"one-pixel line", [&] { DrawColorLine(40, 40, 41, 40, c, 1); }, "", false},
        {"empty line", [&] { DrawColorLine(40, 40, 40, 40, c, 1); }, "", false},
        {"shallow line", [&] { DrawColorLine(100, 50, 160, 70, c, 1); }, "", false},
        {"steep line", [&] { DrawColorLine(200, 10, 190, 80, c, 1); }, "", false},
        {"diagonal line up", [&] { DrawColorLine(250, 100, 220, 70, c, 1); }, "", false},
        {"box outline", [&] { DrawColorBox(0, 0, 4, 3, c, 0); }, "", false},
        {"box outline", [&] { DrawColorBox(50, 60, 90, 80, c, 0); }, "", false},
        {"thin box outline", [&] { DrawColorBox(100, 100, 101, 140, c, 0); }, "", false},
        {"pixel", [&] { DrawColorPixel(17, 33, c); }, "", false},
        {"pixel off the target", [&] { DrawColorPixel(-1, 33, c); }, "", false},
        {"point set", [&] { DrawColorPixelArray(points, 4); }, "", false},
        // Each line ends on its last pixel's centre, which the device leaves out as the software
        // renderer does, whichever way the line runs.
        {"line set", [&] { DrawColorLineArray(lines, 4); }, "", true},
        {"outline ellipse", [&] { DrawColorEllipse(160, 120, 50, 20, c, 0); }, "", false},
        {"outline ellipse, tall", [&] { DrawColorEllipse(160, 120, 10, 30, c, 0); }, "", false},
        {"outline circle over the edges", [&] { DrawColorCircle(3, 236, 20, c, 0); }, "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto [device, soft] = BothWays(k.draw);
        std::set<Spot> differ = Differences(device, soft), ends, paired;
        for (const Spot& p : differ) {
            bool pair = false;
            for (const Spot& n : {Spot{p.first, p.second - 1}, Spot{p.first, p.second + 1},
                                  Spot{p.first - 1, p.second}, Spot{p.first + 1, p.second}}) {
                size_t a = size_t(p.second * kWidth + p.first), b = size_t(n.second * kWidth + n.first);
                // One renderer drew here, the other next door.
                pair |= differ.count(n) && (device[a] == soft[b]) && (device[b] == soft[a]);
            }
            (k.sloped && pair ? paired : ends).insert(p);
        }
        EXPECT_EQ(Show(ends), k.endPixels);
        if (k.sloped) {
            EXPECT_FALSE(paired.empty());
        }
    }
    // The device orders an outline's corners: given bottom-left and top-right, it draws the
    // same rectangle. (The software outline draws its four lines as given.)
    Fill(0x204060);
    DrawColorBox(50, 80, 90, 60, c, 0);
    Picture reversed = Read();
    Fill(0x204060);
    DrawColorBox(50, 60, 90, 80, c, 0);
    EXPECT_EQ(Show(Differences(reversed, Read())), "");
    for (int r = 0; r <= 60; r++) {
        SCOPED_TRACE("outline circle of radius " + std::to_string(r));
        auto [device, soft] = BothWays([&] { DrawColorCircle(100, 100, r, c, 0); });
        ASSERT_EQ(Show(Differences(device, soft)), "");
    }
}

// Lines of every octant and slope, and shapes cut by the target's edges or by a clip rectangle,
// land on the software's pixels exactly: each line cut and stepped as the 2D roads cut and step
// it (ends far outside too), each circle filled or outlined at radii small and large (filled
// ones too large for the device's own test of the pixels too).
TEST_P(D3DPrimitivesTest, LinesOfEveryOctantAndCutShapesCoverTheSoftwarePixels) {
    const uint32_t c = Colour(255, 64, 160);
    struct Case {
        std::string name;
        std::function<void()> draw;
    };
    std::vector<Case> cases;
    // From the middle to points around a circle: the eight octants, their borders and slopes
    // near them.
    for (int step = 0; step < 48; step++) {
        const double a = step * 3.14159265358979 / 24 + 0.01 * (step % 5);
        const int x = 160 + int(std::lround(std::cos(a) * (40 + step * 3))),
                  y = 120 + int(std::lround(std::sin(a) * (35 + step * 2)));
        cases.push_back({"line to (" + std::to_string(x) + "," + std::to_string(y) + ")",
                         [=] { DrawColorLine(160, 120, x, y, c, 1); }});
    }
    const struct {
        const char* name;
        int x1, y1, x2, y2;
    } lines[] = {
        {"line in from the left", -50, 30, 100, 90},
        {"line out at the bottom-right", 250, 200, 400, 300},
        {"line across the whole target", -1000, -700, 1300, 950},
        {"line with far ends", -100000, 3, 100000, 230},
        {"steep line with far ends", 5, -300000, 300, 300000},
        {"line outside the target", -50, -50, -10, 300},
        {"line with ends near the int range", -2000000000, 0, 2000000000, 239},
        {"steep line with ends near the int range", 319, 2000000000, 0, -2000000000},
    };
    for (const auto& l : lines)
        cases.push_back({l.name, [=] { DrawColorLine(l.x1, l.y1, l.x2, l.y2, c, 1); }});
    const struct {
        const char* name;
        int x, y, r;
    } circles[] = {
        {"circle over the left edge", 4, 120, 30},
        {"circle over the top-right corner", 318, 1, 17},
        {"circle over the bottom", 160, 236, 9},
        {"circle outside the target", -40, 100, 30},
        {"circle wider than the target", 160, 120, 400},
        {"circle of radius 1000 across", 160, 1100, 1000},
        {"circle too large for one quad", 160, 20200, 20000},
    };
    for (const auto& k : circles)
        for (int fill = 0; fill < 2; fill++)
            cases.push_back({std::string(fill ? "filled " : "outlined ") + k.name,
                             [=] { DrawColorCircle(k.x, k.y, k.r, c, fill); }});
    // A clip rectangle cuts lines and circles alike.
    cases.push_back({"shapes in a draw area", [=] {
                         SetDrawClipRect(40, 30, 200, 150);
                         DrawColorLine(0, 0, 319, 239, c, 1);
                         DrawColorLine(300, 10, 10, 200, c, 1);
                         DrawColorCircle(40, 30, 25, c, 1);
                         DrawColorCircle(200, 150, 25, c, 0);
                         DrawColorCircle(120, 90, 100, c, 1);
                         SetDrawClipRect(0, 0, kWidth, kHeight);
                     }});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto [device, soft] = BothWays(k.draw);
        EXPECT_EQ(Show(Differences(device, soft)), "");
    }
}

// Blending, tint and subtraction (two inversions around an additive draw on the device) give
// the software's colours within one step of the screen's channels; a translucent filled circle
// is one even colour, with no row blended twice.
TEST_P(D3DPrimitivesTest, BlendModesTintAndSubtractionMatchTheSoftwareColours) {
    const uint32_t c = Colour(200, 120, 40);
    // One step of the screen's channels (a 5-bit one in 8-bit units), per rounding: the tint
    // (c * b >> 8 in software, c * b / 255 on the device) and the parameter each round once.
    const int step = GetParam() == 32 ? 1 : 9;
    struct Case {
        int mode, param, bright;
    };
    const Case cases[] = {{1, 128, 255}, {2, 100, 255}, {3, 255, 255}, {3, 128, 255},
                          {4, 255, 255}, {0, 255, 128}, {1, 200, 160}, {3, 90, 200}};
    for (const Case& k : cases) {
        SCOPED_TRACE("mode " + std::to_string(k.mode) + " at " + std::to_string(k.param) + ", bright " +
                     std::to_string(k.bright));
        ASSERT_EQ(SetBlendModeAndParam(k.mode, k.param), 0);
        ASSERT_EQ(SetDrawColorRGB(k.bright, k.bright, k.bright), 0);
        auto [device, soft] = BothWays(
            [&] {
                DrawColorBox(10, 10, 60, 40, c, 1);
                DrawColorCircle(150, 100, 30, c, 1);
                DrawColorBox(100, 20, 200, 30, c, 0);
            },
            0x6090C0);
        int worst = 0;
        for (size_t i = 0; i < device.size(); i++)
            for (int sh = 0; sh < 24; sh += 8)
                worst = std::max(worst, std::abs(int(device[i] >> sh & 255) - int(soft[i] >> sh & 255)));
        const int roundings = (k.bright != 255 && k.param != 255) ? 2 : 1;
        EXPECT_LE(worst, step * roundings);
        // Every pixel of the disc has one colour.
        std::set<uint32_t> disc;
        for (int y = 71; y <= 129; y++) disc.insert(device[size_t(y * kWidth + 150)]);
        EXPECT_EQ(disc.size(), 1u);
        EXPECT_NE(device[size_t(100 * kWidth + 150)], 0x6090C0u);
    }
    SetBlendModeAndParam(0, 255);
    SetDrawColorRGB(255, 255, 255);
}

// Translucent lines and discs crossing one another blend in the order they were drawn, whether
// runs of them go to the device together or a graph drawn between them parts them: each overlap
// shows the later shape over the earlier one, as in software (the other order is off by far
// more than the roundings).
TEST_P(D3DPrimitivesTest, TranslucentShapesBlendInTheOrderDrawnAroundAGraph) {
    const uint32_t colours[] = {Colour(255, 40, 40), Colour(40, 255, 40), Colour(40, 40, 255)};
    auto frame = [&] {
        // The graph is made on the road it is drawn on.
        GraphImage image{};
        ASSERT_EQ(CreateGraphImageXRGB8(40, 30, &image), 0);
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++) {
                const uint32_t v = 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | 0x80u;
                memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
            }
        const int graph = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage(&image);
        ASSERT_GE(graph, 0);
        ASSERT_EQ(SetBlendModeAndParam(1, 160), 0);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(DrawColorLine(10, 40 + 30 * k, 310, 200 - 30 * k, colours[k], 1), 0);
            EXPECT_EQ(DrawColorLine(60 + 40 * k, 5, 220 - 40 * k, 235, colours[(k + 1) % 3], 1), 0);
            EXPECT_EQ(DrawColorCircle(120 + 30 * k, 120, 35, colours[(k + 2) % 3], 1), 0);
            EXPECT_EQ(DrawColorCircle(60 + 90 * k, 60, 12, colours[k], 1), 0);
            if (k == 1) {
                EXPECT_EQ(DrawGraphAt(130, 100, graph, 0), 0);
            }
        }
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        DeleteGraphHandle(graph, 0);
    };
    auto [device, soft] = BothWays(frame);
    // Up to three blends over a pixel, each rounding by a step of the screen's channels.
    const int tolerance = GetParam() == 32 ? 3 : 27;
    int worst = 0, drawn = 0;
    for (size_t i = 0; i < device.size(); i++) {
        drawn += soft[i] != 0x204060u;
        for (int sh = 0; sh < 24; sh += 8)
            worst = std::max(worst, std::abs(int(device[i] >> sh & 255) - int(soft[i] >> sh & 255)));
    }
    EXPECT_GT(drawn, 10000);
    EXPECT_LE(worst, tolerance);
}

// Boxes, lines, outlines and points collect in one batch while the target keeps the scene open;
// a change of kind, a flush or the end of the scene sends them; the sets go in calls of 1000
// vertices. (The draw-target switch keeps the scene open on the back buffer; here it is set as
// that switch will set it.)
// A cleared frame holds the background colour for what the device draws next, as a frame the
// program painted with it: shapes drawn before the clear are gone, translucent ones blend over
// the background, and the part nothing covers reads back as the background.
TEST_P(D3DPrimitivesTest, ClearedFrameIsTheBackgroundUnderLaterDraws) {
    SetWindowBackgroundColor(40, 90, 200);
    auto later = [&] {
        SetBlendModeAndParam(1, 128);
        DrawColorBox(20, 20, 200, 100, Colour(250, 10, 10), 1);
        DrawColorCircle(160, 120, 50, Colour(10, 250, 10), 1);
        SetBlendModeAndParam(0, 0);
        DrawColorPixel(5, 5, Colour(255, 255, 255));
        DrawColorLine(0, 239, 319, 0, Colour(255, 255, 0), 1);
    };
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round ? "after a frame" : "first frame");
        Fill(0x204060);
        DrawColorBox(10, 10, 300, 200, Colour(255, 255, 255), 1);
        FlushVertexBatch3D();
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        later();
        const Picture cleared = Read();
        Fill(0x285AC8);
        later();
        const Picture painted = Read();
        EXPECT_EQ(Show(Differences(cleared, painted)), "");
        // The corner nothing covers later: the background, not the box drawn before the clear.
        EXPECT_NE(cleared[size_t(199 * kWidth + 299)], 0xFFFFFFu);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    SetWindowBackgroundColor(0, 0, 0);
}

TEST_P(D3DPrimitivesTest, BatchesSpanShapesOfOneKind) {
    d3d::State().endSceneEachCall = 0;
    p3::Device* device = GetCurrentDirect3DDevice_NoLock();
    const uint32_t c = Colour(255, 0, 0);
    DrawColorBox(0, 0, 5, 5, c, 1);
    FlushVertexBatch3D();
    p3::ResetCallCounters(device);
    for (int i = 0; i < 3; i++) DrawColorBox(i * 10, 0, i * 10 + 5, 5, c, 1);
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 0);
    DrawColorBox(0, 20, 30, 25, c, 0);  // another kind: the three boxes go out together
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 1);
    EXPECT_EQ(p3::GetCallCounters(device).vertices, 18);
    DrawColorBox(0, 30, 10, 40, c, 0);
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 1);
    p3::CallCounters n = p3::GetCallCounters(device);
    EXPECT_EQ(n.setRenderState + n.setTextureStageState + n.setTexture, 0);  // nothing changed
    EXPECT_EQ(FlushVertexBatch3D(), 0);
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 2);
    EXPECT_EQ(p3::GetCallCounters(device).vertices, 18 + 16);
    // A line of any length and slope is one primitive (a wide line where the device draws them,
    // else a quad), and so is a filled circle of any size (a point where the device draws one
    // so wide, else a quad), each sent after what the batch holds.
    DrawColorBox(0, 50, 5, 55, c, 1);
    p3::ResetCallCounters(device);
    DrawColorLine(3, 7, 310, 201, c, 1);
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 2);
    DrawColorLine(300, 10, 290, 230, c, 1);
    DrawColorCircle(160, 120, 90, c, 1);
    DrawColorCircle(10, 10, 3, c, 1);
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 5);
    const int lineVertices = p3::WideShapeLines() ? 2 : 6;
    auto discVertices = [](int r) { return 2 * r + 1 <= p3::WidestShapePoint() ? 1 : 6; };
    EXPECT_EQ(p3::GetCallCounters(device).vertices,
              6 + 2 * lineVertices + discVertices(90) + discVertices(3));
    // A set of 2500 points: three calls of 1000, 1000 and 500; an empty set draws nothing.
    std::vector<PixelArrayEntry> many(2500, PixelArrayEntry{5, 5, c, 255});
    p3::ResetCallCounters(device);
    EXPECT_EQ(DrawColorPixelArray(many.data(), 2500), 0);
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 3);
    EXPECT_EQ(p3::GetCallCounters(device).vertices, 2500);
    EXPECT_EQ(DrawColorPixelArray(many.data(), 0), 0);
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 3);
    // A quit request discards what the batch holds (last: the request stays).
    DrawColorBox(0, 0, 5, 5, c, 1);
    SetQuitRequestFlag();
    p3::ResetCallCounters(device);
    EXPECT_EQ(FlushVertexBatch3D(), 0);
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 0);
    d3d::State().endSceneEachCall = 1;
}

INSTANTIATE_TEST_SUITE_P(Depths, D3DPrimitivesTest, ::testing::Values(32, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 32 ? std::string("Windowed32")
                                                     : std::string("FullScreen16");
                         });

}  // namespace
