// A picture drawn as two tilted, perspective-textured triangles onto the software screen of a
// real window, as a window dump shows it, against the fixed-point reference of the perspective
// triangle. Runs only under the desktop runner (a headless X server).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "screen/screen_state.h"
#include "soft_test_support.h"
#include "softrender/triangles_3d.h"
#include "triangle_reference.h"
#include "x11_window_dump.h"

namespace triangle_desktop_x11_test {

namespace {

// The same title names the window and is handed to the window dump, so both uses must stay in
// step.
constexpr char kTitle[] = "QvTriangleDesktopX11";
constexpr int kW = 320, kH = 240, kS = 32;
constexpr uint32_t kBackground = 0x203040;

// Red rises by 8 a column and green by 8 a row, so each of the 32 x 32 texels has its own colour:
// (3, 1) gives 0x18080A. None equals kBackground: (4, 6) shares its red and green but has blue 10,
// not 64.
uint32_t Picture(int x, int y) {
    return uint32_t((x * 8 & 0xFF) << 16 | (y * 8 & 0xFF) << 8 | ((x ^ y) * 5 & 0xFF));
}

class TriangleDesktopX11Test : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        // GoogleTest still calls TearDown after a skip here, so TearDown has to cope with the base
        // SetUp not having run.
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
};

TEST_F(TriangleDesktopX11Test, TwoTiltedTexturedTrianglesShowAsTheReferenceDrawsThem) {
    UseWindowedMode(1);
    SetMainWindowTitle(kTitle);
    ASSERT_EQ(ChangeScreenMode(kW, kH, 32, 60), 0);
    SetSoftwareRenderFlag(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    const int graph =
        softtest::MakeGraphFrom(kS, kS, false, [](int x, int y) { return 0xFF000000u | Picture(x, y); });
    ASSERT_NE(graph, -1);

    // A tilted quad, nearer at its top-left corner, as two triangles sharing a diagonal.
    const trianglesref::Vertex corners[4] = {{40.3f, 30.7f, 0.2f, 1.0f, 0, 0},
                                             {270.6f, 60.2f, 0.4f, 0.55f, 1, 0},
                                             {70.1f, 205.4f, 0.4f, 0.7f, 0, 1},
                                             {285.8f, 190.9f, 0.6f, 0.4f, 1, 1}};
    // Corners 1 and 2 are in both triangles and form the shared diagonal.
    const int order[6] = {0, 1, 2, 1, 2, 3};
    // The expected image starts as background, so pixels outside the quad are compared too.
    std::vector<uint32_t> picture, want(size_t(kW * kH), kBackground);
    for (int y = 0; y < kS; y++)
        for (int x = 0; x < kS; x++) picture.push_back(Picture(x, y));
    softrender::TransformedVertex list[6];
    for (int i = 0; i < 6; i++) {
        const trianglesref::Vertex& c = corners[order[i]];
        list[i] = {c.x, c.y, c.z, c.rhw, 255, 255, 255, 255, c.u, c.v};
    }
    // The reference draws in list order into one image, so the second triangle goes over the
    // first, as in the list given to the renderer.
    for (int t = 0; t < 2; t++) {
        const trianglesref::Vertex tri[3] = {corners[order[3 * t]], corners[order[3 * t + 1]],
                                             corners[order[3 * t + 2]]};
        trianglesref::DrawPerspective(tri, Rect{0, 0, kW, kH}, picture, kS, kS, want, kW);
    }

    EnterLibraryLock();
    hook::SetDrawTarget_NoLock(-2);
    DrawSettings& ds = MutableDrawSettings();
    // This must equal the rectangle given to the reference, or the two would clip differently.
    ds.drawArea = Rect{0, 0, kW, kH};
    MEMIMG& back = screen::Screen().backImg;
    // Rows are stepped by pitch, which need not be kW * 4.
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            std::memcpy(back.pixels + ptrdiff_t(y) * back.pitch + x * 4, &kBackground, 4);
    ASSERT_EQ(softrender::DrawTexturedTriangles2D(list, 2, GetGraphRecord_NoLock(graph), 0, 1, 0), 0);
    LeaveLibraryLock();
    x11dump::Screenshot shot;
    ASSERT_TRUE(x11dump::PresentAndTakeWindowDump(kTitle, "triangles_x11.xwd", shot));
    // The loop below indexes the dump by the expected image's size, so a dump of another size must
    // stop the test first.
    ASSERT_EQ(shot.width, kW);
    ASSERT_EQ(shot.height, kH);
    int wrong = 0, textured = 0;
    for (size_t i = 0; i < want.size(); i++) {
        wrong += shot.pixels[i] != want[i];
        textured += want[i] != kBackground;
    }
    // The quad's area is about 33,900 of the 76,800 pixels; this bound stops an empty reference
    // from passing against an empty window.
    EXPECT_GT(textured, 20000);
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(TerminateLibrary(), 0);
}

}  // namespace

}  // namespace triangle_desktop_x11_test
