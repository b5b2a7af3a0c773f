// A full-screen program that the player leaves (another window takes the focus) and comes back
// to, on a real X server, on every road: every kind of picture the program made is as it was,
// no restore runs for it, and the frames stay paced. And the program's own RestoreGraphSystem:
// the screen draws and is paced again, graphs from files are loaded again, the restore handler
// runs once. Only the desktop_x11_focus_return test runs these (under Xvfb, with
// QV_DESKTOP_X11_TEST set); elsewhere they are skipped.
#include <cstdlib>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "other_desktop_window.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "screen/screen_state.h"
#include "test_support.h"
#include "watchdog.h"

namespace focus_return {

using namespace lifetest;

constexpr int kSceneWidth = 320, kSceneHeight = 200;
constexpr int kPacedFlips = 20;

// The call's result; it fails the test when the call (or a frame's few calls) took a second or
// more on an idle machine.
template <class Call>
auto Timed(const char* what, Call&& call) {
    qvtest::Watchdog watchdog(what, 10);
    const qvtest::Stopwatch watch;
    auto result = call();
    EXPECT_LT(watch.Ms(), 1000u) << what;
    return result;
}

uint32_t FilePixel(int x, int y) {
    return uint32_t(x * 7 & 0xFF) << 16 | uint32_t(y * 9 & 0xFF) << 8 | uint32_t((x + y) * 5 & 0xFF);
}
uint32_t MemoryPixel(int x, int y) {
    return (x / 4 + y / 4) % 2 ? 0x30C060u : 0xC03060u;
}

// How often the program's restore handler ran; it loads the files' graphs again, as a program's
// handler does.
int g_handlerCalls = 0;
void CountingRestoreHandler() {
    ++g_handlerCalls;
    ReloadAllFileGraphs();
}

struct RoadCase {
    const char* name;
    Road road;
    int bits;
};

// The graphs of every kind a program makes, and the frame that shows them all.
struct Pictures {
    int file = -1, drawn = -1, memory = -1, layer = -1, piece = -1, font = -1;
};

class FocusReturnDesktopTest : public LibraryLifeTest, public ::testing::WithParamInterface<RoadCase> {
  protected:
    void SetUp() override {
        if (!getenv("QV_DESKTOP_X11_TEST"))
            GTEST_SKIP() << "runs only under the desktop_x11_focus_return test";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        if (std::system("command -v xlogo >/dev/null 2>&1") != 0) GTEST_SKIP() << "xlogo is not installed";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        g_handlerCalls = 0;
        title_ = std::string("QvFocusReturn") + GetParam().name;
        qvtest::WriteBmp24("focus_return.bmp", 32, 24, FilePixel);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
        other_.Stop();
    }
    static int Xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }

    // A full-screen 640 x 480 start on the road of the case, drawing on the back buffer.
    void StartFullScreen() {
        ASSERT_EQ(SetWindowCaptionText(title_.c_str()), 0);
        ASSERT_EQ(ChangeScreenMode(640, 480, GetParam().bits, 60), 0);
        if (GetParam().road == kSoftware) {
            ASSERT_EQ(SetSoftwareRenderFlag(1), 0);
        }
        UseSurfaceRoad(GetParam().road == kSurfaces);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(IsWindowedMode(), 0);
        ASSERT_EQ(GetSoftRenderFlag(), GetParam().road == kSoftware ? 1 : 0);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().road == kDevice);
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }

    Pictures MakePictures() {
        Pictures p;
        p.file = LoadGraphFile("focus_return.bmp", 0);
        EXPECT_GT(p.file, 0);
        p.drawn = MakeDrawableGraph(40, 30);
        EXPECT_GT(p.drawn, 0);
        EXPECT_EQ(SetDrawTarget(p.drawn), 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawColorBox(2, 2, 30, 20, MakeScreenColorValue(40, 200, 90), 1), 0);
        EXPECT_EQ(DrawColorCircle(28, 20, 8, MakeScreenColorValue(250, 240, 20), 1), 0);
        p.memory = GraphFromPixels(32, 24, false, [](int x, int y) { return MemoryPixel(x, y); });
        EXPECT_EQ(SetCreateDrawValidGraphAlphaFlag(1), 0);
        p.layer = MakeDrawableGraph(48, 32);
        EXPECT_EQ(SetCreateDrawValidGraphAlphaFlag(0), 0);
        EXPECT_GT(p.layer, 0);
        EXPECT_EQ(SetDrawTarget(p.layer), 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawColorBox(4, 4, 40, 28, MakeScreenColorValue(200, 60, 220), 1), 0);
        p.piece = DeriveGraphFromRect(8, 6, 20, 16, p.drawn);
        EXPECT_GT(p.piece, 0);
        // An edged font keeps its glyphs (in a texture on the device) between frames.
        p.font = CreateFontToHandle(nullptr, 16, 4, 1, -1, 1, 0, -1, -1);
        EXPECT_GT(p.font, 0);
        // The mask layer's writes clip to the draw area: the screen's again.
        EXPECT_EQ(SetDrawTarget(-2), 0);
        EXPECT_EQ(CreateMaskLayer(), 0);
        std::vector<uint8_t> holes(80 * 40);
        for (size_t i = 0; i < holes.size(); ++i) holes[i] = (i % 80 / 5 + i / 80 / 5) % 2 ? 0xFF : 0;
        EXPECT_EQ(WriteMaskLayerBytes(10, 140, 80, 40, holes.data(), 2), 0);
        return p;
    }

    // One frame showing every picture: its read-back before the flip.
    static std::vector<uint32_t> DrawFrame(const Pictures& p) {
        EXPECT_EQ(SetDrawTarget(-2), 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawGraphAt(10, 10, p.file, 0), 0);
        EXPECT_EQ(DrawGraphAt(60, 10, p.drawn, 0), 0);
        EXPECT_EQ(DrawGraphAt(110, 10, p.memory, 0), 0);
        EXPECT_EQ(DrawColorBox(160, 10, 220, 50, MakeScreenColorValue(90, 90, 90), 1), 0);
        EXPECT_EQ(DrawGraphAt(165, 14, p.layer, 1), 0);
        EXPECT_EQ(DrawGraphAt(230, 10, p.piece, 0), 0);
        EXPECT_EQ(DrawStringWithFontHandle(10, 60, "QvLib 83", MakeScreenColorValue(255, 255, 255), p.font,
                                           MakeScreenColorValue(30, 60, 250), 0),
                  0);
        EXPECT_EQ(DrawStringWithDefaultFont(10, 90, "Back again", MakeScreenColorValue(250, 200, 0), 0), 0);
        EXPECT_EQ(SetMaskEnable(1), 0);
        EXPECT_EQ(DrawColorBox(10, 140, 90, 180, MakeScreenColorValue(255, 128, 0), 1), 0);
        EXPECT_EQ(SetMaskEnable(0), 0);
        std::vector<uint32_t> frame = ReadBackBufferRgb(kSceneWidth, kSceneHeight);
        EXPECT_EQ(FlipOutputScreen(), 0);
        return frame;
    }
    static uint32_t At(const std::vector<uint32_t>& frame, int x, int y) {
        return frame.empty() ? 0 : frame[size_t(y) * kSceneWidth + size_t(x)];
    }
    static int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int x0, int y0,
                           int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(a, x, y) != At(b, x, y);
        return n;
    }
    // A frame with each kind in it: checked once, so a comparison with a black frame fails.
    void ExpectEveryKindShows(const std::vector<uint32_t>& frame) {
        const bool exact = GetParam().bits == 32;
        if (exact) {
            EXPECT_EQ(At(frame, 10 + 5, 10 + 7), FilePixel(5, 7));
            EXPECT_EQ(At(frame, 110 + 6, 10 + 1), MemoryPixel(6, 1));
            EXPECT_EQ(At(frame, 60 + 10, 10 + 10), 0x28C85Au);
        }
        EXPECT_NE(At(frame, 165 + 20, 14 + 20), At(frame, 162, 12)) << "the layer shows";
        EXPECT_NE(At(frame, 230 + 5, 10 + 5), 0u) << "the piece shows";
        int lit = 0, masked = 0;
        for (int x = 10; x < 120; ++x) lit += At(frame, x, 68) != 0;
        for (int x = 10; x < 90; ++x) masked += At(frame, x, 142) == 0;
        EXPECT_GT(lit, 10) << "the font's string shows";
        EXPECT_GT(masked, 20) << "the mask layer keeps pixels off";
        EXPECT_LT(masked, 60) << "the mask layer lets pixels through";
    }
    // Flips of a frame take about a refresh each.
    static void ExpectPacedFlips() {
        EXPECT_EQ(SetDrawTarget(-2), 0);
        const int start = GetMilliTime(0);
        for (int i = 0; i < kPacedFlips; ++i) {
            EXPECT_EQ(ClearDrawTargetImage(), 0);
            EXPECT_EQ(DrawColorBox(i * 4, 200, i * 4 + 20, 220, MakeScreenColorValue(0, 200, 255), 1), 0);
            EXPECT_EQ(Timed("FlipOutputScreen", [] { return FlipOutputScreen(); }), 0);
        }
        const int took = GetMilliTime(0) - start;
        EXPECT_GE(took, kPacedFlips * 1000 / 60 * 3 / 4) << kPacedFlips << " flips took " << took << " ms";
    }

    // The other window takes the focus; the program runs on until it hears of it.
    void FocusElsewhere() {
        ASSERT_EQ(Xdotool("search --name QvElsewhere windowfocus --sync"), 0);
        ASSERT_EQ(SetRunWhileInactive(1), 0);
        for (uint32_t start = plat::MilliClock();
             plat::MilliClock() - start < 2000 && IsApplicationActive();) {
            ProcessMessage();
            plat::SleepMs(10);
        }
        ASSERT_EQ(SetRunWhileInactive(0), 0);
        ASSERT_EQ(IsApplicationActive(), 0);
    }
    // The player comes back a little later, while the full-screen program pauses in its frame's
    // ProcessMessage.
    void ComeBack() {
        ASSERT_EQ(std::system(("(sleep 0.3; xdotool search --name " + title_ + " windowfocus) &").c_str()),
                  0);
        {
            qvtest::Watchdog watchdog("ProcessMessage with the focus coming back", 5);
            EXPECT_EQ(ProcessMessage(), 0);
        }
        ASSERT_EQ(IsApplicationActive(), 1);
        EXPECT_EQ(CheckWindowWasInactive(1), 1);
    }

    std::string title_;
    qvtest::OtherDesktopWindow other_;
};

TEST_P(FocusReturnDesktopTest, AReturnToFullScreenKeepsEveryPictureAndRunsNoRestore) {
    ASSERT_TRUE(other_.Start("QvElsewhere"));
    StartFullScreen();
    ASSERT_EQ(SetRestoreGraphHandler(&CountingRestoreHandler), 0);
    const Pictures p = Timed("the pictures made", [this] { return MakePictures(); });
    const std::vector<uint32_t> before = Timed("a frame", [&] { return DrawFrame(p); });
    ExpectEveryKindShows(before);

    FocusElsewhere();
    ComeBack();
    EXPECT_EQ(g_handlerCalls, 0) << "a restore ran on the return";
    const std::vector<uint32_t> after = Timed("a frame", [&] { return DrawFrame(p); });
    struct Area {
        const char* what;
        int x0, y0, x1, y1;
    };
    for (const Area& a :
         {Area{"graph from a file", 10, 10, 42, 34}, Area{"drawn graph", 60, 10, 100, 40},
          Area{"graph from memory", 110, 10, 142, 34}, Area{"layer with alpha", 160, 10, 220, 50},
          Area{"piece", 230, 10, 250, 26}, Area{"strings", 0, 55, kSceneWidth, 120},
          Area{"mask layer", 0, 130, 100, 190}, Area{"whole frame", 0, 0, kSceneWidth, kSceneHeight}})
        EXPECT_EQ(Differences(before, after, a.x0, a.y0, a.x1, a.y1), 0) << a.what;
    ExpectPacedFlips();
    EXPECT_EQ(g_handlerCalls, 0);
    EXPECT_EQ(Timed("TerminateLibrary", [] { return TerminateLibrary(); }), 0);
}

TEST_P(FocusReturnDesktopTest, RestoreGraphSystemLeavesAScreenThatDrawsAndIsPaced) {
    StartFullScreen();
    const Pictures p = Timed("the pictures made", [this] { return MakePictures(); });
    const std::vector<uint32_t> before = Timed("a frame", [&] { return DrawFrame(p); });
    ExpectEveryKindShows(before);

    // The engine's own handler, then the program's: each restore reloads the files' graphs.
    for (bool programHandler : {false, true}) {
        SCOPED_TRACE(programHandler ? "the program's handler" : "the engine's handler");
        ASSERT_EQ(SetRestoreGraphHandler(programHandler ? &CountingRestoreHandler : nullptr), 0);
        g_handlerCalls = 0;
        EXPECT_EQ(Timed("RestoreGraphSystem", [] { return RestoreGraphSystem(); }), 0);
        EXPECT_EQ(g_handlerCalls, programHandler ? 1 : 0);
        EXPECT_EQ(Timed("ProcessMessage", [] { return ProcessMessage(); }), 0);
        const std::vector<uint32_t> after = Timed("a frame", [&] { return DrawFrame(p); });
        EXPECT_EQ(Differences(before, after, 10, 10, 42, 34), 0) << "the graph from a file";
        EXPECT_EQ(Differences(before, after, 0, 85, kSceneWidth, 120), 0) << "the default font's string";
        ExpectPacedFlips();
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawColorBox(10, 10, 50, 40, MakeScreenColorValue(255, 128, 0), 1), 0);
        EXPECT_TRUE(ScreenShows(20, 20, 0xFF8000));
    }
    EXPECT_EQ(g_handlerCalls, 1);
    EXPECT_EQ(Timed("TerminateLibrary", [] { return TerminateLibrary(); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, FocusReturnDesktopTest,
                         ::testing::Values(RoadCase{"Software16", kSoftware, 16},
                                           RoadCase{"Software32", kSoftware, 32},
                                           RoadCase{"Surfaces32", kSurfaces, 32},
                                           RoadCase{"Device32", kDevice, 32}),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

}  // namespace focus_return
