// A program's frame with depth: the draw target cleared through the public clear (back buffer,
// front buffer, surface and memory-image graphs) in the background colour with its depths at
// the farthest value, then 3D lists and billboards drawn, the nearer in front in either order,
// in software rendering, on display surfaces and through the 3D device, 16 and 32 bits, in a
// window and full screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "platform/window/window.h"
#include "screen/screen.h"
#include "screen/screen_state.h"

namespace clear_and_depth_test {

namespace {

constexpr int kW = 160, kH = 120;
constexpr uint32_t kBackground = 0x305070;
constexpr uint32_t kRed = 0xE02010, kGreen = 0x10D030, kBlue = 0x2040E0;

enum Road { kSoftware, kSurfaces, kDevice };

struct Mode {
    const char* name;
    Road road;
    bool windowed;
    int bits;
};

const Mode kModes[] = {
    {"SoftwareWindow16", kSoftware, true, 16}, {"SoftwareFullScreen32", kSoftware, false, 32},
    {"SurfacesWindow32", kSurfaces, true, 32}, {"SurfacesFullScreen16", kSurfaces, false, 16},
    {"DeviceWindow32", kDevice, true, 32},     {"DeviceFullScreen16", kDevice, false, 16},
};

class ClearAndDepthTest : public lifetest::LibraryLifeTest, public ::testing::WithParamInterface<Mode> {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        screen::SetModeChangeSleepForTests([](int) {});
        const Mode& m = GetParam();
        ASSERT_EQ(ChangeWindowMode(m.windowed ? 1 : 0), 0);
        ASSERT_EQ(ChangeScreenMode(kW, kH, m.bits, 60), 0);
        if (m.road == kSoftware) SetSoftwareRenderFlag(1);
        if (m.road == kSurfaces) UseSurfaceRoad();
        // The device road takes this machine's GL even where it rasterises in software.
        if (m.road == kDevice) setenv("QV_ALLOW_SOFTWARE_GL", "1", 0);
        SetWindowBackgroundColor(kBackground >> 16 & 0xFF, kBackground >> 8 & 0xFF, kBackground & 0xFF);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, m.road == kDevice);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        SetFlipVBlankWait(0);
        red_ = Flat(kRed), green_ = Flat(kGreen), blue_ = Flat(kBlue);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
        screen::ResetScreenState();
    }
    // An 8 x 8 graph of one colour.
    static int Flat(uint32_t rgb) {
        GraphImage image{};
        EXPECT_EQ(CreateGraphImageXRGB8(8, 8, &image), 0);
        FillGraphImageColor(&image, int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF), 255);
        const int graph = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage(&image);
        EXPECT_GE(graph, 0);
        return graph;
    }
    // Every pixel of a target as 0x00RRGGBB, each channel widened from its field.
    static std::vector<uint32_t> Read(int target) {
        int w = 0, h = 0, pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        std::vector<uint32_t> out;
        EXPECT_EQ(GetGraphWidthHeight(target, &w, &h), 0);
        EXPECT_EQ(LockGraphPixels(target, &pitch, &pixels, &f), 0);
        if (!f) return out;
        auto widen = [](uint32_t v, uint32_t mask, int shift, int width) {
            return ((v & mask) >> shift) << (8 - width);
        };
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                            f->bytesPerPixel);
                out.push_back(widen(v, f->redMask, f->redShift, f->redWidth) << 16 |
                              widen(v, f->greenMask, f->greenShift, f->greenWidth) << 8 |
                              widen(v, f->blueMask, f->blueShift, f->blueWidth));
            }
        UnlockGraphPixels(target);
        return out;
    }
    // Equal to within the screen's steps (8 at 16 bits).
    bool Near(uint32_t a, uint32_t b) const {
        const int step = GetParam().bits == 16 ? 8 : 2;
        for (int shift : {0, 8, 16})
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > step) return false;
        return true;
    }
    int CountNot(const std::vector<uint32_t>& pixels, uint32_t colour) const {
        int n = 0;
        for (uint32_t v : pixels) n += !Near(v, colour);
        return n;
    }
    // A camera at (0, 0, -100) looking at the origin, y up, with the target's projection.
    static void LookAtOrigin() {
        Matrix4 view{};
        const Vector3 eye{0, 0, -100}, at{0, 0, 0}, up{0, 1, 0};
        MakeLookAtViewMatrix(&view, &eye, &at, &up);
        LoadViewMatrix(&view);
    }
    static void Project(float x, float y, float z, int* sx, int* sy) {
        const Vector3 p{x, y, z};
        float fx = 0, fy = 0;
        ASSERT_EQ(ProjectWorldPointToScreen(&p, &fx, &fy), 0);
        *sx = int(fx), *sy = int(fy);
    }
    static Vertex3D V(float x, float y, float z, float u, float v) {
        return Vertex3D{x, y, z, 255, 255, 255, 255, u, v};
    }
    // A triangle leaning toward the camera on its left (or right) side.
    static std::vector<Vertex3D> Leaning(bool nearLeft) {
        const float l = nearLeft ? -10 : 10;
        return {V(-20, -15, l, 0, 0), V(20, -15, -l, 0.9f, 0), V(0, 20, 0, 0.5f, 0.9f)};
    }
    uint32_t At(const std::vector<uint32_t>& s, int x, int y) const { return s[size_t(y * kW + x)]; }
    int red_ = -1, green_ = -1, blue_ = -1;
};

TEST_P(ClearAndDepthTest, TheBackBufferAndGraphTargetsClearToTheBackground) {
    ASSERT_EQ(DrawGraphAt(10, 10, red_, 0), 0);
    ASSERT_EQ(DrawGraphStretched(0, 0, kW, kH, green_, 0), 0);
    ASSERT_EQ(DrawColorBox(20, 20, 60, 50, MakeScreenColorValue(0, 0, 255), 1), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    EXPECT_EQ(CountNot(Read(-2), kBackground), 0);
    // What was drawn before the clear stays out of the frame shown.
    ASSERT_EQ(FlipOutputScreen(), 0);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), shown, w, h));
    EXPECT_EQ(CountNot(shown, kBackground), 0);

    // A graph target, made of a display surface or of a memory image, blending or not: a clear
    // is a plain fill of the whole graph.
    for (int memoryImage : {0, 1}) {
        SCOPED_TRACE(memoryImage);
        const int keep = GetCreateSoftImageGraphFlag();
        SetCreateSoftImageGraphFlag(memoryImage);
        const int canvas = MakeDrawableGraph(24, 16);
        SetCreateSoftImageGraphFlag(keep);
        ASSERT_GE(canvas, 0);
        ASSERT_EQ(FillGraphWithColor(canvas, 200, 0, 0, 255), 0);
        ASSERT_EQ(SetDrawTarget(canvas), 0);
        ASSERT_EQ(SetDrawClipRect(2, 2, 10, 10), 0);
        ASSERT_EQ(SetBlendModeAndParam(1, 128), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(SetBlendModeAndParam(0, 0), 0);
        EXPECT_EQ(CountNot(Read(canvas), kBackground), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        DeleteGraphHandle(canvas, 0);
    }
}

// Cleared on the front buffer, the window shows the background at once, without a flip.
TEST_P(ClearAndDepthTest, TheFrontBufferClearsInTheWindow) {
    ASSERT_EQ(DrawGraphStretched(0, 0, kW, kH, red_, 0), 0);
    ASSERT_EQ(FlipOutputScreen(), 0);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), shown, w, h));
    ASSERT_EQ(CountNot(shown, kRed), 0);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), shown, w, h));
    ASSERT_EQ(w, kW);
    EXPECT_EQ(CountNot(shown, kBackground), 0);
}

// A frame of 3D: cleared, two triangles crossing in depth drawn in either order, flipped. The
// nearer shows on each side; the first frame needs no clear (a new depth image is far).
TEST_P(ClearAndDepthTest, TheNearerOfTwoListsShowsInEitherOrder) {
    LookAtOrigin();
    ASSERT_EQ(SetZBufferEnable(1), 0);
    ASSERT_EQ(SetZBufferWrite(1), 0);
    int lx = 0, ly = 0, rx = 0, ry = 0;
    Project(-10, -8, 0, &lx, &ly);
    Project(10, -8, 0, &rx, &ry);
    const std::vector<Vertex3D> redNearLeft = Leaning(true), greenNearRight = Leaning(false);
    bool first = true;
    for (bool redFirst : {true, false}) {
        SCOPED_TRACE(redFirst ? "red first" : "green first");
        if (!first) {
            ASSERT_EQ(ClearDrawTargetImage(), 0);
        }
        first = false;
        ASSERT_EQ(DrawTriangleList3D((redFirst ? redNearLeft : greenNearRight).data(), 1,
                                     redFirst ? red_ : green_, 0),
                  0);
        ASSERT_EQ(DrawTriangleList3D((redFirst ? greenNearRight : redNearLeft).data(), 1,
                                     redFirst ? green_ : red_, 0),
                  0);
        const std::vector<uint32_t> s = Read(-2);
        EXPECT_TRUE(Near(At(s, lx, ly), kRed)) << std::hex << At(s, lx, ly);
        EXPECT_TRUE(Near(At(s, rx, ry), kGreen)) << std::hex << At(s, rx, ry);
        EXPECT_TRUE(Near(At(s, 2, 2), kBackground));
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    // Without the clear the depths of the last frame stay: a farther list shows only around them.
    const std::vector<Vertex3D> behind = {V(-40, -30, 30, 0, 0), V(40, -30, 30, 0.9f, 0),
                                          V(0, 40, 30, 0.5f, 0.9f)};
    int bx = 0, by = 0;
    Project(0, -25, 30, &bx, &by);
    ASSERT_EQ(DrawVertexList3D(behind.data(), 3, 4, blue_, 0), 0);
    std::vector<uint32_t> s = Read(-2);
    EXPECT_TRUE(Near(At(s, lx, ly), kRed));
    EXPECT_TRUE(Near(At(s, bx, by), kBlue));
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawVertexList3D(behind.data(), 3, 4, blue_, 0), 0);
    s = Read(-2);
    EXPECT_TRUE(Near(At(s, lx, ly), kBlue));
    EXPECT_TRUE(Near(At(s, 2, 2), kBackground));
}

// Billboards show after a clear and are hidden where a nearer list is already drawn.
TEST_P(ClearAndDepthTest, BillboardsShowAndTestTheirDepth) {
    LookAtOrigin();
    ASSERT_EQ(SetZBufferEnable(1), 0);
    ASSERT_EQ(SetZBufferWrite(1), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    int cx = 0, cy = 0, ex = 0, ey = 0;
    Project(0, 0, 0, &cx, &cy);
    Project(3, 0, 0, &ex, &ey);
    ASSERT_EQ(DrawGraphBillboardScaled(0, 0, 0, 1, 1, red_, 0), 0);
    EXPECT_TRUE(Near(At(Read(-2), cx, cy), kRed));

    ASSERT_EQ(ClearDrawTargetImage(), 0);
    // A thin green strip at x -1 .. 1, nearer than the billboard, drawn first.
    const std::vector<Vertex3D> strip = {V(-1, -6, -5, 0, 0), V(1, -6, -5, 0.9f, 0), V(-1, 6, -5, 0, 0.9f),
                                         V(1, 6, -5, 0.9f, 0.9f)};
    ASSERT_EQ(DrawVertexList3D(strip.data(), 4, 5, green_, 0), 0);
    ASSERT_EQ(DrawGraphBillboard(0, 0, 0, red_, 0), 0);
    const std::vector<uint32_t> s = Read(-2);
    EXPECT_TRUE(Near(At(s, cx, cy), kGreen));
    EXPECT_TRUE(Near(At(s, ex, ey), kRed));
}

// A graph target with a depth buffer clears it too.
TEST_P(ClearAndDepthTest, AGraphsDepthBufferClearsWithIt) {
    const int canvas = MakeDrawableGraph(kW, kH);
    ASSERT_GE(canvas, 0);
    ASSERT_EQ(SetGraphZBufferFlag(canvas, 1), 0);
    ASSERT_EQ(SetDrawTarget(canvas), 0);
    LookAtOrigin();
    ASSERT_EQ(SetZBufferEnable(1), 0);
    ASSERT_EQ(SetZBufferWrite(1), 0);
    int lx = 0, ly = 0;
    Project(-10, -8, 0, &lx, &ly);
    const std::vector<Vertex3D> nearer = Leaning(true);
    const std::vector<Vertex3D> behind = {V(-40, -30, 30, 0, 0), V(40, -30, 30, 0.9f, 0),
                                          V(0, 40, 30, 0.5f, 0.9f)};
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawTriangleList3D(nearer.data(), 1, red_, 0), 0);
    ASSERT_EQ(DrawTriangleList3D(behind.data(), 1, blue_, 0), 0);
    EXPECT_TRUE(Near(At(Read(canvas), lx, ly), kRed));
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawTriangleList3D(behind.data(), 1, blue_, 0), 0);
    const std::vector<uint32_t> s = Read(canvas);
    EXPECT_TRUE(Near(At(s, lx, ly), kBlue));
    EXPECT_TRUE(Near(At(s, 1, 1), kBackground));
}

INSTANTIATE_TEST_SUITE_P(Screens, ClearAndDepthTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace clear_and_depth_test
