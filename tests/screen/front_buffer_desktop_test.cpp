// Drawing on the front buffer, the default target at start-up, as a user sees it on a real X
// server (a window dump with xwd, not the engine's own read-back): on every road, windowed and in
// full screen, a box over the whole screen, a box and an ellipse drawn with ProcessMessage between
// them, a burst of narrow boxes, and one of every kind of shape, graph draw and string, all show
// where they were asked once the program stops calling the engine, placed by SetDrawTargetRect in
// a window away from the desktop's corner too. The picture is the one the same calls leave on the
// back buffer. Runs only under the desktop runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "x11_window_dump.h"

namespace front_buffer_desktop_test {

namespace {

// Half the headless server's 640 x 512 screen: full screen shows it at scale 2, without bars.
constexpr int kW = 320, kH = 256;
constexpr uint32_t kBack = 0x204060, kBoxInk = 0xF08020, kEllipseInk = 0x20C0F0, kBurstInk = 0xE0E040;
constexpr uint32_t kInk = 0xF0F0F0, kLineInk = 0x40F040;
constexpr int kBurst = 120;

struct Case {
    const char* name;
    lifetest::Road road;
    int bits;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

uint32_t C(uint32_t rgb) {
    return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

Vertex2D V2(float x, float y, uint32_t rgb, float u = 0, float v = 0) {
    return Vertex2D{x, y, u, v, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255};
}

Vertex3D V3(float x, float y, uint32_t rgb) {
    return Vertex3D{x, y, 0.5f, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255, 0, 0};
}

// World, view, projection and viewport at identity: world points are target pixels.
void IdentityCamera() {
    Matrix4 id{};
    BuildIdentityMatrix(&id);
    LoadWorldMatrix(&id), LoadViewMatrix(&id), LoadProjectionMatrix(&id), LoadViewportMatrix(&id);
}

// The graphs the draws use, made again after every mode change (which deletes them): a 16 x 16
// picture of four quarters around a black (transparent) middle, two chips of a map and a blend
// graph that wipes from left to right.
struct Graphs {
    int quarters = -1, chips[2] = {-1, -1}, wipe = -1;
};

Graphs MakeGraphs() {
    Graphs g;
    g.quarters = lifetest::GraphFromPixels(16, 16, false, [](int x, int y) -> uint32_t {
        if (x >= 6 && x < 10 && y >= 6 && y < 10) return 0;
        return y < 8 ? (x < 8 ? 0xF04040 : 0x40F040) : (x < 8 ? 0x4040F0 : 0xF0F040);
    });
    g.chips[0] = lifetest::GraphFromPixels(
        8, 8, false, [](int x, int y) -> uint32_t { return (x + y) % 2 ? 0xC060C0 : 0x60C0C0; });
    g.chips[1] = lifetest::GraphFromPixels(
        8, 8, false, [](int x, int y) -> uint32_t { return x == y || x == 7 - y ? 0 : 0xF0A040; });
    EXPECT_EQ(SetCreateBlendGraphFlag(1), 0);
    g.wipe =
        lifetest::GraphFromPixels(16, 16, false, [](int x, int) { return uint32_t(x * 17) * 0x010101u; });
    EXPECT_EQ(SetCreateBlendGraphFlag(0), 0);
    return g;
}

// One draw of every kind, each in its own part of the screen (which holds it whole, so a draw
// placed once more by the window's place on the desktop shows as wrong pixels there).
struct Shape {
    const char* name;
    int left, top, right, bottom;
    std::function<int(const Graphs&)> draw;
};

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"pixels", 4, 4, 40, 12,
         [](const Graphs&) {
             for (int i = 0; i < 8; ++i)
                 if (DrawColorPixel(6 + 4 * i, 6 + i % 2 * 3, C(kInk)) != 0) return -1;
             return 0;
         }},
        {"pixel array", 44, 4, 80, 12,
         [](const Graphs&) {
             PixelArrayEntry p[8];
             for (int i = 0; i < 8; ++i) p[i] = PixelArrayEntry{46 + 4 * i, 6 + i % 2 * 3, C(kLineInk), 255};
             return DrawColorPixelArray(p, 8);
         }},
        {"line", 84, 4, 150, 30, [](const Graphs&) { return DrawColorLine(86, 6, 146, 26, C(kInk), 1); }},
        {"level thick line", 154, 4, 220, 30,
         [](const Graphs&) { return DrawColorLine(158, 16, 216, 16, C(kLineInk), 3); }},
        {"slanted thick line", 224, 4, 270, 44,
         [](const Graphs&) { return DrawColorLine(230, 8, 262, 38, C(kInk), 5); }},
        {"line array", 274, 4, 316, 44,
         [](const Graphs&) {
             const LineArrayEntry l[3] = {{276, 6, 314, 6, C(kLineInk), 255},
                                          {276, 6, 276, 40, C(kInk), 255},
                                          {276, 40, 314, 10, C(kLineInk), 255}};
             return DrawColorLineArray(l, 3);
         }},
        {"filled box", 4, 48, 44, 84, [](const Graphs&) { return DrawColorBox(6, 50, 40, 80, C(kInk), 1); }},
        {"box frame", 48, 48, 88, 84, [](const Graphs&) { return DrawColorBox(50, 50, 84, 80, C(kInk), 0); }},
        {"filled circle", 92, 48, 132, 88,
         [](const Graphs&) { return DrawColorCircle(112, 68, 16, C(kLineInk), 1); }},
        {"circle", 136, 48, 176, 88, [](const Graphs&) { return DrawColorCircle(156, 68, 16, C(kInk), 0); }},
        {"filled ellipse", 180, 48, 240, 88,
         [](const Graphs&) { return DrawColorEllipse(210, 68, 26, 14, C(kLineInk), 1); }},
        {"ellipse", 244, 48, 316, 88,
         [](const Graphs&) { return DrawColorEllipse(280, 68, 30, 16, C(kInk), 0); }},
        {"filled triangle", 4, 92, 52, 134,
         [](const Graphs&) { return DrawColorTriangle(6, 130, 26, 94, 48, 130, C(kInk), 1); }},
        {"triangle", 56, 92, 104, 134,
         [](const Graphs&) { return DrawColorTriangle(58, 130, 78, 94, 100, 130, C(kLineInk), 0); }},
        {"vertex strip", 108, 92, 156, 134,
         [](const Graphs&) {
             const Vertex2D v[4] = {V2(110, 94, 0xF04040), V2(152, 94, 0x40F040), V2(110, 130, 0x4040F0),
                                    V2(152, 130, 0xF0F0F0)};
             return DrawVertexList2D(v, 4, 5, -5, 0);
         }},
        {"textured fan", 160, 92, 208, 134,
         [](const Graphs& g) {
             const Vertex2D v[5] = {V2(184, 112, 0xFFFFFF, 0.5f, 0.5f), V2(164, 94, 0xFFFFFF, 0, 0),
                                    V2(204, 94, 0xFFFFFF, 1, 0), V2(204, 130, 0xFFFFFF, 1, 1),
                                    V2(164, 130, 0xFFFFFF, 0, 1)};
             return DrawVertexList2D(v, 5, 6, g.quarters, 1);
         }},
        {"triangle list", 212, 92, 270, 134,
         [](const Graphs&) {
             const Vertex2D v[6] = {V2(214, 94, 0xF0F040),  V2(240, 94, 0xF0F040),  V2(214, 130, 0xF0F040),
                                    V2(244, 130, 0x40F0F0), V2(268, 100, 0x40F0F0), V2(268, 130, 0x40F0F0)};
             return DrawTriangleList2D(v, 2, -5, 0);
         }},
        {"3D triangle list", 274, 92, 316, 134,
         [](const Graphs&) {
             IdentityCamera();
             const Vertex3D v[3] = {V3(276, 94, 0xF04040), V3(314, 100, 0x40F040), V3(290, 130, 0x4040F0)};
             return DrawVertexList3D(v, 3, 4, -5, 0);
         }},
        {"radial gauge", 4, 138, 44, 178,
         [](const Graphs& g) { return DrawRadialGauge(24, 158, 70, g.quarters); }},
        {"graph", 48, 138, 68, 158, [](const Graphs& g) { return DrawGraphAt(50, 140, g.quarters, 1); }},
        {"mirrored graph", 72, 138, 92, 158,
         [](const Graphs& g) { return DrawGraphMirrored(74, 140, g.quarters, 1); }},
        {"graph part", 96, 138, 112, 158,
         [](const Graphs& g) { return DrawGraphPart(98, 140, 4, 2, 10, 12, g.quarters, 1, 0); }},
        {"stretched graph", 116, 138, 160, 178,
         [](const Graphs& g) { return DrawGraphStretched(118, 140, 156, 174, g.quarters, 1); }},
        {"stretched part", 164, 138, 200, 178,
         [](const Graphs& g) {
             return DrawGraphPartStretched(166, 140, 196, 174, 2, 2, 12, 12, g.quarters, 1);
         }},
        {"turned graph", 204, 138, 244, 178,
         [](const Graphs& g) { return DrawGraphRotated(224, 158, 1.5, 0.6, g.quarters, 1, 0); }},
        {"turned about a pivot", 248, 138, 284, 178,
         [](const Graphs& g) {
             return DrawGraphRotatedAboutPivot(266, 158, 8, 8, 1.2, -0.4, g.quarters, 1, 1);
         }},
        {"turned part", 288, 138, 316, 178,
         [](const Graphs& g) {
             return DrawGraphRotatedPart(302, 158, 0, 0, 12, 12, 1.4, 0.3, g.quarters, 1, 0);
         }},
        {"four corners", 4, 182, 48, 222,
         [](const Graphs& g) {
             return DrawGraphFourCorners(10, 184, 44, 190, 40, 218, 6, 212, g.quarters, 1);
         }},
        {"chip map", 52, 182, 92, 222,
         [](const Graphs& g) {
             const int map[4 * 4] = {0, 1, 0, 1, 1, -1, 1, 0, 0, 1, -1, 1, 1, 0, 1, 0};
             return DrawChipMap(54, 184, 4, 4, map, 4, 2, g.chips, 1);
         }},
        {"tiled fill", 96, 182, 140, 222,
         [](const Graphs& g) {
             return FillRectWithTiledGraph(98, 184, 138, 220, 3, 5, 1.0, 0.4, g.quarters, 1);
         }},
        {"string", 144, 182, 236, 200,
         [](const Graphs&) { return DrawStringWithDefaultFont(146, 184, "Front 0123", C(kInk), 0); }},
        {"scaled string", 144, 202, 222, 246,
         [](const Graphs&) {
             return DrawScaledStringWithDefaultFont(146, 204, 1.5, 2.0, "Wide", C(kLineInk), C(0x101010));
         }},
        {"shallow thick line", 4, 226, 140, 246,
         [](const Graphs&) { return DrawColorLine(6, 230, 136, 242, C(kInk), 4); }},
        {"graph through a blend graph", 226, 202, 250, 226,
         [](const Graphs& g) { return DrawGraphWithBlendGraph(228, 204, g.quarters, 1, g.wipe, 128, 64); }},
        {"chip map window", 254, 202, 290, 240,
         [](const Graphs& g) {
             int map[6 * 6];
             for (int i = 0; i < 6 * 6; ++i) map[i] = i % 5 == 0 ? -1 : i % 2;
             return DrawChipMapRegion(6, 6, map, 2, g.chips, 1, 1, 2, 4, 4, 256, 204);
         }},
        {"flood fill", 294, 202, 316, 246,
         [](const Graphs&) {
             // A border of full channels, which every road draws exactly.
             if (DrawColorBox(296, 204, 314, 244, C(0xFFFFFF), 0) != 0) return -1;
             return FloodFillScreen(305, 224, C(kLineInk), C(0xFFFFFF));
         }},
    };
    return shapes;
}

class FrontBufferDesktopX11Test : public lifetest::QuickModeScreenTest,
                                  public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        QuickModeScreenTest::SetUp();
    }
    // The program's drawing: the whole screen covered from far outside it, a box and an ellipse
    // with the messages pumped between them, every kind of draw in its own place, then a burst of
    // one-column boxes made as fast as the calls return; all but the cover moved by the placement
    // given.
    static void Draw(const Graphs& graphs, const Rect* placement = nullptr) {
        ASSERT_EQ(DrawFilledColorBox(-1000, -1000, 2000, 2000, C(kBack)), 0);
        if (placement) {
            ASSERT_EQ(SetDrawTargetRect(placement), 0);
        }
        ASSERT_EQ(ProcessMessage(), 0);
        ASSERT_EQ(DrawFilledColorBox(20, 20, 120, 80, C(kBoxInk)), 0);
        ASSERT_EQ(ProcessMessage(), 0);
        ASSERT_EQ(DrawColorEllipse(200, 150, 60, 40, C(kEllipseInk), 1), 0);
        ASSERT_EQ(ProcessMessage(), 0);
        for (const Shape& s : Shapes()) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(s.draw(graphs), 0);
        }
        for (int i = 0; i < kBurst; ++i)
            ASSERT_EQ(DrawFilledColorBox(150 + i, 248, 151 + i, 256, C(kBurstInk)), 0);
    }
    // The window as the X server shows it, brought to screen pixels: every kW x kH pixel's
    // colour at the centre of the square that shows it.
    static std::vector<uint32_t> Shown(const std::string& title) {
        x11dump::Screenshot shot;
        EXPECT_TRUE(x11dump::TakeWindowDump(title, "front_buffer_x11.xwd", shot));
        const int scale = shot.width / kW;
        EXPECT_TRUE(scale >= 1 && shot.width == kW * scale && shot.height == kH * scale)
            << shot.width << " x " << shot.height;
        if (scale < 1 || shot.width != kW * scale || shot.height != kH * scale) return {};
        std::vector<uint32_t> out(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                out[size_t(y) * kW + size_t(x)] =
                    shot.pixels[size_t(y * scale + scale / 2) * size_t(shot.width) +
                                size_t(x * scale + scale / 2)];
        return out;
    }
    // The same calls on the back buffer, read back: the picture the front must show.
    static std::vector<uint32_t> Reference(const Graphs& graphs, const Rect* placement = nullptr) {
        EXPECT_EQ(SetDrawTarget(-2), 0);
        Draw(graphs, placement);
        std::vector<uint32_t> picture = lifetest::ReadBackBufferRgb(kW, kH);
        EXPECT_EQ(SetDrawTarget(-4), 0);
        return picture;
    }
    // The draw whose part holds (x, y), or the number of draws for none.
    static size_t PartAt(int x, int y) {
        size_t part = 0;
        while (part < Shapes().size() && !(x >= Shapes()[part].left && x < Shapes()[part].right &&
                                           y >= Shapes()[part].top && y < Shapes()[part].bottom))
            ++part;
        return part;
    }
    // A 16-bit screen's channels reach the window and the read-back widened in their own ways.
    static bool Same(uint32_t a, uint32_t b, int bits) {
        if (bits != 16) return a == b;
        for (int shift : {0, 8, 16})
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8) return false;
        return true;
    }
    // The window moved as a player drags it, once the engine has heard of the move.
    static void MoveWindowTo(const std::string& title, int x, int y) {
        const std::string command = "xdotool search --name " + title + " windowmove --sync " +
                                    std::to_string(x) + " " + std::to_string(y) + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        Rect client{};
        for (int i = 0; i < 200 && (client.left != x || client.top != y); ++i) {
            ASSERT_EQ(ProcessMessage(), 0);
            ASSERT_EQ(GetDrawClientRect(&client), 0);
            if (client.left != x || client.top != y) plat::SleepMs(10);
        }
        ASSERT_EQ(client.left, x);
        ASSERT_EQ(client.top, y);
    }
    // The drawing on the front buffer held against the same on the back buffer; in a window, drawn
    // once more after the player moved the window.
    static void ExpectFrontShown(const std::string& title, int bits, bool moveWindow) {
        const Graphs graphs = MakeGraphs();
        const std::vector<uint32_t> expected = Reference(graphs);
        ASSERT_EQ(expected.size(), size_t(kW) * kH);
        // The box and the ellipse, where no later draw covers them.
        ASSERT_EQ(PartAt(30, 30), Shapes().size());
        ASSERT_EQ(PartAt(200, 150), Shapes().size());
        ASSERT_TRUE(Same(expected[size_t(30) * kW + 30], kBoxInk, bits));
        ASSERT_TRUE(Same(expected[size_t(150) * kW + 200], kEllipseInk, bits));
        // Each draw shows on the back buffer, inside its own part.
        for (const Shape& s : Shapes()) {
            int inked = 0;
            for (int y = s.top; y < s.bottom; ++y)
                for (int x = s.left; x < s.right; ++x)
                    inked += !Same(expected[size_t(y) * kW + x], kBack, bits);
            EXPECT_GT(inked, 0) << s.name << " draws nothing on the back buffer";
        }
        ASSERT_EQ(GetDrawTarget(), -4);
        Draw(graphs);
        ExpectShown(title, expected, bits);
        if (!moveWindow) return;
        SCOPED_TRACE("the window moved by the player");
        MoveWindowTo(title, 37, 23);
        Draw(graphs);
        ExpectShown(title, expected, bits);
    }
    static void ExpectShown(const std::string& title, const std::vector<uint32_t>& expected, int bits,
                            const Rect* placement = nullptr) {
        // The program goes on without calling the engine: what the last calls drew reaches the
        // window from the engine's own thread. The server is given a little longer each time on a
        // loaded machine; what is checked is that it shows at all.
        std::vector<uint32_t> shown;
        const auto matches = [&] {
            if (shown.size() != expected.size()) return false;
            for (size_t p = 0; p < shown.size(); ++p)
                if (!Same(shown[p], expected[p], bits)) return false;
            return true;
        };
        for (int waitMs = 200; waitMs <= 1600; waitMs *= 2) {
            plat::SleepMs(waitMs);
            shown = Shown(title);
            if (matches()) break;
        }
        ASSERT_EQ(shown.size(), expected.size());
        // Wrong pixels counted for each draw's part, and outside all of them.
        const int dx = placement ? placement->left : 0, dy = placement ? placement->top : 0;
        std::vector<int> wrongIn(Shapes().size() + 1, 0);
        int burst = 0, burstDrawn = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const size_t p = size_t(y) * kW + size_t(x);
                burst += y >= 248 + dy && Same(shown[p], kBurstInk, bits);
                burstDrawn += y >= 248 + dy && Same(expected[p], kBurstInk, bits);
                if (Same(shown[p], expected[p], bits)) continue;
                const size_t part = PartAt(x - dx, y - dy);
                if (wrongIn[part]++ == 0)
                    ADD_FAILURE() << (part < Shapes().size() ? Shapes()[part].name : "outside every draw")
                                  << ": first wrong at (" << x << ", " << y << "): shown " << std::hex
                                  << shown[p] << ", drawn " << expected[p];
            }
        for (size_t part = 0; part <= Shapes().size(); ++part)
            EXPECT_EQ(wrongIn[part], 0)
                << (part < Shapes().size() ? Shapes()[part].name : "outside every draw");
        EXPECT_EQ(burst, burstDrawn);
        EXPECT_EQ(burstDrawn, placement ? (kH - 248 - dy) * kBurst : kBurst * 8);
    }
    // The library started in a window titled so, on the road under test.
    static void StartWindowed(const std::string& title) {
        ASSERT_EQ(SetWindowCaptionText(title.c_str()), 0);
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(ChangeScreenMode(kW, kH, GetParam().bits, 60), 0);
        if (GetParam().road == lifetest::kSoftware) {
            ASSERT_EQ(SetSoftwareRenderFlag(1), 0);
        }
        if (GetParam().road == lifetest::kSurfaces) UseSurfaceRoad();
        ASSERT_EQ(InitializeLibrary(), 0);
    }
};

TEST_P(FrontBufferDesktopX11Test, DrawsOnTheFrontBufferShowInTheWindowAndInFullScreen) {
    const std::string title = std::string("QvFrontBuffer") + GetParam().name;
    ASSERT_NO_FATAL_FAILURE(StartWindowed(title));
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().road == lifetest::kDevice);
    {
        SCOPED_TRACE("windowed");
        ExpectFrontShown(title, GetParam().bits, true);
    }
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().road == lifetest::kDevice);
    {
        SCOPED_TRACE("full screen");
        ExpectFrontShown(title, GetParam().bits, false);
    }
}

// A program that places its drawing (SetDrawTargetRect) on the front buffer of a window away from
// the desktop's top-left corner: every draw lands moved by the placement within the window, as on
// the back buffer, cut at the window's edges.
TEST_P(FrontBufferDesktopX11Test, PlacedDrawsOnTheFrontBufferOfAMovedWindowLandAsOnTheBackBuffer) {
    const std::string title = std::string("QvPlacedFront") + GetParam().name;
    ASSERT_NO_FATAL_FAILURE(StartWindowed(title));
    MoveWindowTo(title, 41, 67);
    const Graphs graphs = MakeGraphs();
    const Rect placement{25, 3, 25 + kW, 3 + kH};
    const std::vector<uint32_t> expected = Reference(graphs, &placement);
    ASSERT_EQ(expected.size(), size_t(kW) * kH);
    // The box, moved.
    ASSERT_TRUE(Same(expected[size_t(30 + 3) * kW + 30 + 25], kBoxInk, GetParam().bits));
    ASSERT_TRUE(Same(expected[size_t(30) * kW + 30], kBack, GetParam().bits));
    ASSERT_EQ(GetDrawTarget(), -4);
    Draw(graphs, &placement);
    ExpectShown(title, expected, GetParam().bits, &placement);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, FrontBufferDesktopX11Test,
    ::testing::Values(Case{"Software16", lifetest::kSoftware, 16}, Case{"Software", lifetest::kSoftware, 32},
                      Case{"Surfaces", lifetest::kSurfaces, 32}, Case{"Device", lifetest::kDevice, 32}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace front_buffer_desktop_test
