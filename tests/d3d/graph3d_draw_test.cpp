// Graphs held in textures, as a program meets them: pictures of many sizes drawn on the 3D
// device at points, stretched, mirrored, turned and partly outside the draw area, read back
// from the back buffer and held against the same frame drawn on the 2D road; render-target
// graphs; the division of a forced edge; and graphs brought back after mode changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graph3d_test_support.h"
#include "image/graph_image.h"
#include "library_life_test_support.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"
#include "screen_lock.h"

namespace graph3d_draw_test {
namespace {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // colour part, row by row
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A picture whose every pixel differs from its neighbours, so a pixel out of place shows.
uint32_t Pattern(int x, int y) {
    return 0xFF000000u | uint32_t((x * 7 + y * 3) & 0xFF) << 16 |
           uint32_t((x * 13 + y * 29 + 40) & 0xFF) << 8 | uint32_t((x ^ y) * 5 & 0xFF);
}

int MakePatternGraph(int w, int h) {
    GraphImage image{};
    if (CreateGraphImageXRGB8_NoLock(w, h, &image) != 0) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = Pattern(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    const int graph = CreateGraphFromGraphImageDefault(&image);
    FreeGraphImage_NoLock(&image);
    return graph;
}

class Graph3DTest : public lifetest::WindowedScreenTest {
  protected:
    void TearDown() override {
        WindowedScreenTest::TearDown();
        graph3dtest::LeaveTextureRoad();
    }
    // A running library on the texture road (or the 2D surface road, where no GL context can be
    // had) with the back buffer selected.
    void Start(bool texture, int w = 800, int h = 600, int bits = 32) {
        if (texture) {
            graph3dtest::StartTextureRoad(w, h, bits);
        } else {
            UseSurfaceRoad();
            ASSERT_EQ(ChangeScreenMode(w, h, bits, 60), 0);
            ASSERT_EQ(InitializeLibrary(), 0);
        }
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
    }
    static Frame Read(int target = -2) {
        FlushVertexBatch3D();
        Frame f;
        EXPECT_EQ(GetGraphWidthHeight(target, &f.width, &f.height), 0);
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* format = nullptr;
        const int locked = target < 0 ? qvtest::LockScreenMemory(target, &pitch, &pixels, nullptr)
                                      : LockGraphPixels(target, &pitch, &pixels, &format);
        EXPECT_GE(locked, 0);
        if (locked < 0) return f;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * 4, 4);
                f.pixels.push_back(v & 0xFFFFFF);
            }
        if (target < 0)
            qvtest::UnlockScreenMemory(target);
        else
            UnlockGraphPixels(target);
        return f;
    }
    // One frame per case drawn on the road chosen, each read back after a clear.
    template <class Case>
    std::vector<Frame> DrawOn(bool texture, const std::vector<Case>& cases) {
        Start(texture);
        // The road taken is the one asked for.
        EXPECT_EQ(GetCurrentDirect3DDevice() != nullptr, texture);
        std::vector<Frame> frames;
        for (const Case& c : cases) {
            const int graph = MakePatternGraph(c.width, c.height);
            EXPECT_GT(graph, 0);
            EXPECT_EQ(ClearDrawTargetImage(), 0);
            c.draw(graph);
            frames.push_back(Read());
            DeleteGraphHandleNoLog(graph);
        }
        TerminateLibrary();
        graph3dtest::LeaveTextureRoad();
        UseSurfaceRoad(false);
        ResetEngineSettings();
        screen::ResetScreenState();
        UseWindowedMode();
        return frames;
    }
    static int Differences(const Frame& a, const Frame& b, int tolerance, std::string* first) {
        int n = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const uint32_t p = a.At(x, y), q = b.At(x, y);
                int worst = 0;
                for (int s = 0; s < 24; s += 8)
                    worst = std::max(worst, std::abs(int(p >> s & 0xFF) - int(q >> s & 0xFF)));
                if (worst > tolerance) {
                    if (!n && first) {
                        char text[96];
                        snprintf(text, sizeof text, "(%d, %d): 2D %06x, texture %06x", x, y, p, q);
                        *first = text;
                    }
                    ++n;
                }
            }
        return n;
    }
};

struct DrawCase {
    const char* name;
    int width, height;
    std::function<void(int)> draw;
    int tolerance = 0;  // per channel, where the device blends
};

// The picture stretched under the place, then drawn blended over it.
std::function<void(int)> Blended(int mode, int param) {
    return [mode, param](int g) {
        DrawGraphStretched(0, 0, 198, 119, g, 0);  // six and seven times
        SetBlendModeAndParam(mode, param);
        DrawGraphAt(20, 30, g, 0);
        SetBlendModeAndParam(0, 0);
    };
}

// The texture road shows the pixels of the 2D road, whatever the size and the form.
TEST_F(Graph3DTest, PicturesOfEverySizeShowTheTwoDimensionalRoadsPixels) {
    const std::vector<DrawCase> cases = {
        {"1x1 at a point", 1, 1, [](int g) { DrawGraphAt(5, 7, g, 0); }},
        {"33x17 at a point", 33, 17, [](int g) { DrawGraphAt(10, 20, g, 0); }},
        {"640x480 at a point", 640, 480, [](int g) { DrawGraphAt(80, 60, g, 0); }},
        {"1000x700 partly outside", 1000, 700, [](int g) { DrawGraphAt(-100, -50, g, 0); }},
        {"2100x10 partly outside", 2100, 10, [](int g) { DrawGraphAt(-700, 300, g, 0); }},
        {"33x17 partly outside, bottom right", 33, 17, [](int g) { DrawGraphAt(780, 590, g, 0); }},
        {"33x17 stretched twice", 33, 17, [](int g) { DrawGraphStretched(10, 10, 76, 44, g, 0); }},
        {"33x17 mirrored", 33, 17, [](int g) { DrawGraphMirrored(40, 40, g, 0); }},
        {"640x480 stretched partly outside", 640, 480,
         [](int g) { DrawGraphStretched(-320, -240, 960, 720, g, 0); }},
        {"1x1 stretched", 1, 1, [](int g) { DrawGraphStretched(3, 3, 11, 9, g, 0); }},
        {"alpha blended", 33, 17, Blended(1, 128), 1},
        // The 2D road truncates its scaled source where the device rounds; subtraction inverts
        // the place before and after an addition, and the 2D road's subtraction takes up to 3
        // less than the scaled source in places.
        {"added", 33, 17, Blended(2, 200), 2},
        {"subtracted", 33, 17, Blended(3, 128), 3},
    };
    const std::vector<Frame> softFrames = DrawOn(false, cases), texFrames = DrawOn(true, cases);
    ASSERT_EQ(texFrames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Frame& soft = softFrames[i];
        const Frame& tex = texFrames[i];
        ASSERT_EQ(soft.pixels.size(), tex.pixels.size());
        // Something was drawn: the cleared frame is black, the picture never is wholly.
        EXPECT_GT(std::count_if(tex.pixels.begin(), tex.pixels.end(), [](uint32_t v) { return v != 0; }), 0);
        std::string first;
        EXPECT_EQ(Differences(soft, tex, cases[i].tolerance, &first), 0) << "first at " << first;
    }
}

// Turned pictures agree with the 2D road but at their edges, where the two roads may take the
// neighbouring pixel.
TEST_F(Graph3DTest, TurnedPicturesAgreeWithinAPixelAtTheEdges) {
    const std::vector<DrawCase> cases = {
        {"unturned at scale 1, even", 32, 16, [](int g) { DrawGraphRotated(200, 150, 1.0, 0.0, g, 0, 0); }},
        {"mirrored at scale 1, odd", 33, 17, [](int g) { DrawGraphRotated(200, 150, 1.0, 0.0, g, 0, 1); }},
        {"a quarter turn", 40, 20,
         [](int g) { DrawGraphRotated(200, 150, 1.0, 3.14159265358979 / 2, g, 0, 0); }},
        {"half a turn, scaled", 33, 17,
         [](int g) { DrawGraphRotated(200, 150, 2.0, 3.14159265358979, g, 0, 0); }},
    };
    const std::vector<Frame> softFrames = DrawOn(false, cases), texFrames = DrawOn(true, cases);
    ASSERT_EQ(texFrames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Frame& soft = softFrames[i];
        const Frame& tex = texFrames[i];
        ASSERT_EQ(soft.pixels.size(), tex.pixels.size());
        // A pixel that differs must have the other road's pixel beside it.
        int far = 0;
        for (int y = 1; y + 1 < tex.height; ++y)
            for (int x = 1; x + 1 < tex.width; ++x) {
                if (tex.At(x, y) == soft.At(x, y)) continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) near = soft.At(x + dx, y + dy) == tex.At(x, y);
                far += !near;
            }
        EXPECT_EQ(far, 0);
    }
}

}  // namespace
}  // namespace graph3d_draw_test
