// A program's frame with depth: the draw target cleared through the public clear (back buffer,
// front buffer, surface and memory-image graphs) in the background colour with its depths at
// the farthest value, then 3D lists and billboards drawn, the nearer in front in either order,
// in software rendering, on display surfaces and through the 3D device, 16 and 32 bits, in a
// window and full screen. Cleared frames then show exactly what each drew, whatever the frames
// before drew, where draws and pixel writes spread over the frame, on a cleared graph target,
// and to the screen reads between the clear and the flip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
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
    bool Near(uint32_t a, uint32_t b, int steps = 1) const {
        const int step = (GetParam().bits == 16 ? 8 : 2) * steps;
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

    // The picture a frame should show, painted beside the draws: the background, boxes, and
    // boxes blended at an alpha over what is there (the 2D roads blend 16-bit screens in their
    // own steps, so those pixels may be a step further).
    struct Picture {
        int w = kW, h = kH;
        std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kW * kH), kBackground);
        std::vector<bool> blended = std::vector<bool>(size_t(kW * kH), false);
        void Box(int x1, int y1, int x2, int y2, uint32_t rgb, int alpha = 255) {
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x) {
                    blended[size_t(y * w + x)] = alpha < 255;
                    uint32_t& d = pixels[size_t(y * w + x)];
                    uint32_t out = 0;
                    for (int shift : {0, 8, 16}) {
                        const int s = int(rgb >> shift & 0xFF), t = int(d >> shift & 0xFF);
                        out |= uint32_t(t + (s - t) * alpha / 255) << shift;
                    }
                    d = out;
                }
        }
    };
    // Pixels unlike the picture, each channel within the screen's steps; the first in *first.
    int Unlike(const std::vector<uint32_t>& frame, const Picture& want, std::string* first) const {
        if (frame.size() != want.pixels.size()) return -1;
        int n = 0;
        for (size_t i = 0; i < frame.size(); ++i) {
            if (Near(frame[i], want.pixels[i], want.blended[i] ? 2 : 1)) continue;
            if (n++ == 0) {
                char text[80];
                snprintf(text, sizeof text, "(%d, %d) %06x, not %06x", int(i) % want.w, int(i) / want.w,
                         frame[i], want.pixels[i]);
                *first = text;
            }
        }
        return n;
    }
    // The back buffer read before the flip (unless the flip is to take the frame as drawn),
    // then the window after it, both the picture.
    void ExpectFrame(const Picture& want, bool readBackFirst = true) {
        std::string first;
        if (readBackFirst) {
            EXPECT_EQ(Unlike(Read(-2), want, &first), 0) << "back buffer, first " << first;
        }
        ASSERT_EQ(FlipOutputScreen(), 0);
        std::vector<uint32_t> shown;
        int w = 0, h = 0;
        ASSERT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), shown, w, h));
        ASSERT_EQ(w, kW);
        EXPECT_EQ(Unlike(shown, want, &first), 0) << "window, first " << first;
    }
    static uint32_t Screen(uint32_t rgb) {
        return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    }
    int red_ = -1, green_ = -1, blue_ = -1;
};

constexpr uint32_t kYellow = 0xF0E020, kWhite = 0xFFFFFF;

// Frame after frame, each cleared: what the frames before drew never shows again, a translucent
// box blends with the cleared colour, a frame without draws is the background only.
TEST_P(ClearAndDepthTest, EachClearedFrameShowsOnlyWhatItDrew) {
    struct Frame {
        const char* name;
        std::function<void(Picture&)> draw;
    };
    const Frame frames[] = {
        {"opaque, translucent and a graph",
         [&](Picture& p) {
             ASSERT_EQ(DrawColorBox(20, 20, 120, 90, Screen(kGreen), 1), 0);
             p.Box(20, 20, 120, 90, kGreen);
             ASSERT_EQ(SetBlendModeAndParam(1, 128), 0);
             ASSERT_EQ(DrawColorBox(60, 40, 150, 110, Screen(kWhite), 1), 0);
             ASSERT_EQ(SetBlendModeAndParam(0, 0), 0);
             p.Box(60, 40, 150, 110, kWhite, 128);
             ASSERT_EQ(DrawGraphAt(100, 10, red_, 0), 0);
             p.Box(100, 10, 108, 18, kRed);
         }},
        {"a pixel at each corner",
         [&](Picture& p) {
             for (int x : {0, kW - 1})
                 for (int y : {0, kH - 1}) {
                     ASSERT_EQ(DrawColorPixel(x, y, Screen(kYellow)), 0);
                     p.Box(x, y, x + 1, y + 1, kYellow);
                 }
         }},
        {"nothing", [](Picture&) {}},
        {"translucent over the cleared colour",
         [&](Picture& p) {
             ASSERT_EQ(SetBlendModeAndParam(1, 100), 0);
             ASSERT_EQ(DrawColorBox(10, 10, 150, 110, Screen(kWhite), 1), 0);
             ASSERT_EQ(SetBlendModeAndParam(0, 0), 0);
             p.Box(10, 10, 150, 110, kWhite, 100);
         }},
        {"a graph in a corner",
         [&](Picture& p) {
             ASSERT_EQ(DrawGraphAt(kW - 8, kH - 8, red_, 0), 0);
             p.Box(kW - 8, kH - 8, kW, kH, kRed);
         }},
    };
    // The second round flips without reading the back buffer first: the flip itself takes what
    // the device drew.
    for (int round = 0; round < 2; ++round)
        for (const Frame& f : frames) {
            SCOPED_TRACE(f.name);
            ASSERT_EQ(ClearDrawTargetImage(), 0);
            Picture want;
            f.draw(want);
            ExpectFrame(want, round == 0);
        }
}

// Within a frame, draws far apart, a masked draw and pixels written through the back buffer's
// lock all stay as the frame goes on.
TEST_P(ClearAndDepthTest, DrawsAndWritesSpreadOverAFrameKeepEachOther) {
    ASSERT_EQ(DrawColorBox(0, 0, kW, kH, Screen(kGreen), 1), 0);
    ASSERT_EQ(FlipOutputScreen(), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    Picture want;
    ASSERT_EQ(DrawColorBox(4, 4, 20, 16, Screen(kRed), 1), 0);
    want.Box(4, 4, 20, 16, kRed);
    // A masked box, its left half blocked: the mask's bracket copies the box onto the target.
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_EQ(SetMaskEnable(1), 0);
    const std::vector<uint8_t> blocked(10 * 15, 0xFF);
    ASSERT_EQ(WriteMaskLayerBytes(40, 50, 10, 15, blocked.data(), 0), 0);
    ASSERT_EQ(DrawColorBox(40, 50, 60, 65, Screen(kBlue), 1), 0);
    ASSERT_EQ(SetMaskEnable(0), 0);
    ASSERT_EQ(DeleteMaskLayer(), 0);
    want.Box(50, 50, 60, 65, kBlue);
    ASSERT_EQ(DrawColorBox(kW - 20, kH - 16, kW - 4, kH - 4, Screen(kYellow), 1), 0);
    want.Box(kW - 20, kH - 16, kW - 4, kH - 4, kYellow);
    // A white pixel written through the lock, then a draw in the last free corner.
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* f = nullptr;
    ASSERT_EQ(LockGraphPixels(-2, &pitch, &pixels, &f), 0);
    ASSERT_NE(f, nullptr);
    const uint32_t white = Screen(kWhite);
    std::memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(30) * pitch + 40 * f->bytesPerPixel, &white,
                size_t(f->bytesPerPixel));
    ASSERT_EQ(UnlockGraphPixels(-2), 0);
    want.Box(40, 30, 41, 31, kWhite);
    ASSERT_EQ(DrawColorPixel(kW - 1, 0, Screen(kYellow)), 0);
    want.Box(kW - 1, 0, kW, 1, kYellow);
    ExpectFrame(want);
}

// A graph target drawn on, cleared and drawn on a little, then drawn on the screen whole or by
// its corners: all of it shows the clear, not what was drawn on it before.
TEST_P(ClearAndDepthTest, AClearedGraphTargetShowsTheClearWherever) {
    const int canvas = MakeDrawableGraph(40, 30);
    ASSERT_GE(canvas, 0);
    Picture want;
    want.Box(52, 42, 53, 43, kYellow);
    // The second time drawn as its four corners, the first draw after the clear that samples it.
    for (bool corners : {false, true}) {
        SCOPED_TRACE(corners ? "four corners" : "whole");
        ASSERT_EQ(SetDrawTarget(canvas), 0);
        ASSERT_EQ(DrawColorBox(0, 0, 40, 30, Screen(kGreen), 1), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawColorPixel(2, 2, Screen(kYellow)), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(corners ? DrawGraphFourCorners(50, 40, 90, 40, 90, 70, 50, 70, canvas, 0)
                          : DrawGraphAt(50, 40, canvas, 0),
                  0);
        ExpectFrame(want);
    }
    DeleteGraphHandle(canvas, 0);
}

// The reads of the screen between the clear and the flip see the frame as drawn so far; the
// front buffer after the flip holds it too.
TEST_P(ClearAndDepthTest, ScreenReadsBetweenTheClearAndTheFlipSeeTheFrame) {
    ASSERT_EQ(DrawColorBox(0, 0, kW, kH, Screen(kGreen), 1), 0);
    ASSERT_EQ(FlipOutputScreen(), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawColorPixel(30, 20, Screen(kYellow)), 0);
    EXPECT_EQ(uint32_t(GetScreenPixel(30, 20)), Screen(kYellow));
    EXPECT_EQ(uint32_t(GetScreenPixel(31, 20)), Screen(kBackground));
    EXPECT_EQ(uint32_t(GetScreenPixel(kW - 1, kH - 1)), Screen(kBackground));
    const int grabbed = MakeDrawableGraph(kW, kH);
    ASSERT_GE(grabbed, 0);
    ASSERT_EQ(GrabScreenRectToGraph(0, 0, kW, kH, grabbed, 0), 0);
    Picture want;
    want.Box(30, 20, 31, 21, kYellow);
    std::string first;
    EXPECT_EQ(Unlike(Read(grabbed), want, &first), 0) << "grabbed, first " << first;
    ExpectFrame(want);
    EXPECT_EQ(Unlike(Read(-4), want, &first), 0) << "front buffer, first " << first;
    DeleteGraphHandle(grabbed, 0);
}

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
