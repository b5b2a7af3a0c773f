// Handles a program still holds after they ended (deleted one by one, all at once, by a mode
// change or by a restart of the engine), used again by mistake on each road: software
// rendering, the 2D surfaces and the 3D device. Every use is refused, nothing the engine keeps
// names what went (a selected blend graph, the texture of quads written by hand), and later
// drawing shows what it should. Then draws that must report their failures, and a shut-down
// while the program still holds a lock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "network/network_test_support.h"
#include "screen/screen.h"
#include "test_support.h"

namespace ended_handles_test {

namespace {

enum Road { kSoftware, kSurfaces, kDevice };

struct RoadCase {
    const char* name;
    Road road;
};

constexpr int kW = 160, kH = 120;
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kGrey = 0x808080;

// A w x h graph of one colour 0xRRGGBB.
int Solid(int w, int h, uint32_t rgb) {
    return lifetest::GraphOfPixels(w, h, [rgb](int, int) { return rgb; });
}

// A graph made now draws where it is put, and only its own pixels.
void DrawsAfresh() {
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    const int fresh = Solid(16, 16, kGreen);
    ASSERT_EQ(DrawGraphAt(100, 80, fresh, 0), 0);
    EXPECT_TRUE(lifetest::ScreenShows(100, 80, kGreen));
    EXPECT_TRUE(lifetest::ScreenShows(115, 95, kGreen));
    EXPECT_FALSE(lifetest::ScreenShows(99, 80, kGreen));
    EXPECT_EQ(DeleteGraphHandle(fresh, 0), 0);
}

class EndedHandlesTest : public lifetest::QuickModeScreenTest,
                         public ::testing::WithParamInterface<RoadCase> {
  protected:
    void SetUp() override {
        QuickModeScreenTest::SetUp();
        // The device road takes this machine's GL even where it rasterises in software.
        if (GetParam().road == kDevice) setenv("QV_ALLOW_SOFTWARE_GL", "1", 0);
        Start(kW, kH);
    }
    void Start(int w, int h) {
        ASSERT_EQ(ChangeScreenMode(w, h, 32, 60), 0);
        if (GetParam().road == kSoftware) SetSoftwareRenderFlag(1);
        if (GetParam().road == kSurfaces) UseSurfaceRoad();
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().road == kDevice);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
    }
    void Restart() {
        ASSERT_EQ(TerminateLibrary(), 0);
        Start(kW, kH);
    }
    bool OnDevice() const { return GetParam().road == kDevice; }
};

// One kind of handle: how it is made (and put to use), its own delete and delete-all, and the
// uses a program might still make of it, each true when answered as it must be.
struct Kind {
    const char* name;
    std::function<int()> make;
    std::function<int(int)> remove;
    std::function<int()> removeAll;
    std::vector<std::function<bool(int)>> uses;
};

std::vector<Kind> Kinds(bool onDevice) {
    auto graph = [] { return Solid(16, 16, kRed); };
    const std::function<int(int)> deleteGraph = [](int h) { return DeleteGraphHandle(h, 0); };
    const std::function<int()> deleteAllGraphs = [] { return DeleteAllGraphHandles(0); };
    const std::vector<std::function<bool(int)>> graphUses = {
        [](int h) { return DrawGraphAt(0, 0, h, 0) == -1; },
        [](int h) {
            int w = 0, ht = 0;
            return GetGraphWidthHeight(h, &w, &ht) == -1;
        },
        [](int h) { return SetDrawTarget(h) == -1 && SetDrawTarget(-2) == 0; },
        [](int h) {
            int pitch = 0;
            void* pixels = nullptr;
            return LockGraphPixels(h, &pitch, &pixels, nullptr) == -1;
        },
        [](int h) { return FillGraphWithColor(h, 1, 2, 3, 255) == -1; },
        [](int h) { return DeriveGraphFromRect(0, 0, 4, 4, h) == -1; },
        [](int h) { return SelectBlendGraph(h, 128, 255) == -1; },
        [](int h) { return DrawGraphRotatedPart(20, 20, 0, 0, 8, 8, 1.0, 0.5, h, 1, 0) == -1; },
        [](int h) { return WriteGraphShapeToZBuffer(0, 0, h, 0) == -1; },
        [](int h) {
            const int other = Solid(8, 8, kGrey);
            const bool refused = DrawGraphWithBlendGraph(0, 0, other, 0, h, 128, 255) == -1 &&
                                 DrawGraphWithBlendGraph(0, 0, h, 0, other, 128, 255) == -1;
            return DeleteGraphHandle(other, 0) == 0 && refused;
        },
    };
    return {
        {"graph", graph, deleteGraph, deleteAllGraphs, graphUses},
        {"derived graph", [] { return DeriveGraphFromRect(4, 4, 8, 8, Solid(16, 16, kRed)); }, deleteGraph,
         deleteAllGraphs, graphUses},
        {"divided piece",
         [] {
             GraphImage image{};
             EXPECT_EQ(CreateGraphImageXRGB8(32, 16, &image), 0);
             int pieces[2] = {-1, -1};
             EXPECT_EQ(CreateDivGraphFromGraphImageDefault(&image, 2, 2, 1, 16, 16, pieces), 0);
             FreeGraphImage(&image);
             return pieces[1];
         },
         deleteGraph, deleteAllGraphs, graphUses},
        {"draw target",
         [] {
             const int canvas = MakeDrawableGraph(32, 32);
             EXPECT_EQ(SetDrawTarget(canvas), 0);
             return canvas;
         },
         deleteGraph, deleteAllGraphs, graphUses},
        // Selected, it weighs every later draw until it goes.
        {"blend graph",
         [] {
             const int blend = Solid(32, 32, kGrey);
             EXPECT_EQ(SelectBlendGraph(blend, 128, 255), 0);
             return blend;
         },
         deleteGraph, deleteAllGraphs, graphUses},
        // Handed to the device for quads written by hand: a quad after its end draws.
        {"quad texture",
         [] {
             const int texture = Solid(16, 16, kRed);
             SetTextureFromGraph3D(texture);
             return texture;
         },
         deleteGraph,
         deleteAllGraphs,
         {[onDevice](int h) {
             SetTextureFromGraph3D(h);
             return lifetest::DrawQuadWrittenByHand() == onDevice;
         }}},
        {"font",
         [] { return CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, 0, -1, -1); },
         [](int h) { return DeleteFontHandle(h); },
         nullptr,
         {[](int h) { return DrawStringWithFontHandle(0, 0, "abc", 0xFFFFFF, h, 0, 0) == -1; },
          [](int h) { return GetFontHandleSize(h) == -1 && IsFontHandleValid(h) == 0; }}},
        {"mask pattern",
         [] { return CreateMaskPattern(8, 8); },
         [](int h) { return DeleteMaskPattern(h); },
         [] { return DeleteAllMaskPatterns(); },
         {[](int h) {
              int w = 0, ht = 0;
              return GetMaskPatternSize(&w, &ht, h) == -1;
          },
          [](int h) { return TileMaskPattern(0, 0, 16, 16, h) == -1; }}},
    };
}

enum class End { kDelete, kDeleteAll, kModeChange, kRestart };

// Every kind is made, ended one way and used again; the engine then draws as if the handles
// had never been.
TEST_P(EndedHandlesTest, AHandleEndedAnyWayIsRefusedAndLeavesNothingBehind) {
    const std::vector<Kind> kinds = Kinds(OnDevice());
    const std::pair<End, const char*> ends[] = {{End::kDelete, "delete"},
                                                {End::kDeleteAll, "delete-all"},
                                                {End::kModeChange, "mode change"},
                                                {End::kRestart, "restart"}};
    for (const auto& [end, endName] : ends) {
        SCOPED_TRACE(endName);
        ASSERT_EQ(CreateMaskLayer(), 0);
        std::vector<int> handles;
        for (const Kind& kind : kinds) {
            handles.push_back(kind.make());
            ASSERT_NE(handles.back(), -1) << kind.name;
        }
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (end == End::kDelete) {
                ASSERT_EQ(kinds[k].remove(handles[k]), 0) << kinds[k].name;
            }
            if (end == End::kDeleteAll) {
                // A kind without a delete-all of its own goes one by one.
                ASSERT_EQ(kinds[k].removeAll ? kinds[k].removeAll() : kinds[k].remove(handles[k]), 0)
                    << kinds[k].name;
            }
        }
        if (end == End::kModeChange) {
            ASSERT_EQ(ChangeScreenMode(kW + 32, kH + 24, 32, 60), 0);
            ASSERT_EQ(ChangeScreenMode(kW, kH, 32, 60), 0);
        }
        if (end == End::kRestart) Restart();
        for (size_t k = 0; k < kinds.size(); ++k)
            for (size_t i = 0; i < kinds[k].uses.size(); ++i)
                EXPECT_TRUE(kinds[k].uses[i](handles[k])) << kinds[k].name << ", use " << i;
        DrawsAfresh();
    }
}

// The device record forgets the texture of a deleted graph: a quad written by hand afterwards
// draws untextured, and never with the pixels of a graph made since, until that graph is handed
// over itself.
TEST_P(EndedHandlesTest, AQuadWrittenByHandForgetsTheTextureOfADeletedGraph) {
    if (!OnDevice()) GTEST_SKIP() << "quads are written by hand only into the device's batch";
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "delete-all" : "delete");
        const int red = Solid(16, 16, kRed);
        SetTextureFromGraph3D(red);
        ASSERT_EQ(all ? DeleteAllGraphHandles(0) : DeleteGraphHandle(red, 0), 0);
        const int green = Solid(16, 16, kGreen);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_TRUE(lifetest::DrawQuadWrittenByHand());
        for (int y = 30; y < 66; ++y)
            for (int x = 30; x < 82; ++x) {
                ASSERT_FALSE(lifetest::ScreenShows(x, y, kGreen)) << x << "," << y;
                ASSERT_FALSE(lifetest::ScreenShows(x, y, kRed)) << x << "," << y;
            }
        SetTextureFromGraph3D(green);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_TRUE(lifetest::DrawQuadWrittenByHand());
        EXPECT_TRUE(lifetest::ScreenShows(42, 44, kGreen));
        EXPECT_TRUE(lifetest::ScreenShows(70, 54, kGreen));
        ASSERT_EQ(DeleteGraphHandle(green, 0), 0);
    }
}

// Deleting the selected blend graph selects none: other graphs draw plainly at once, without
// the program selecting none itself.
TEST_P(EndedHandlesTest, DeletingTheSelectedBlendGraphSelectsNone) {
    const int graph = Solid(16, 16, kRed);
    const int blend = Solid(32, 32, kGrey);
    ASSERT_EQ(SelectBlendGraph(blend, 128, 255), 0);
    ASSERT_EQ(DeleteGraphHandle(blend, 0), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
    EXPECT_TRUE(lifetest::ScreenShows(10, 10, kRed));
    EXPECT_TRUE(lifetest::ScreenShows(25, 25, kRed));
    EXPECT_EQ(SelectBlendGraph(blend, 128, 255), -1);
    // Another graph that is not the selected one goes without touching the selection.
    const int other = Solid(32, 32, kGrey), small = Solid(8, 8, kGrey);
    ASSERT_EQ(SelectBlendGraph(small, 0, 0), 0);
    ASSERT_EQ(DeleteGraphHandle(other, 0), 0);
    EXPECT_EQ(DrawGraphAt(10, 10, graph, 0), -1) << "a blend graph smaller than the graph still refuses";
}

// Deleting the graph that is the draw target selects the front buffer, as a mode change leaves
// it: the clear and the draws that follow do their work there, over the whole screen rather than
// the graph's size. Deleting another graph leaves the target alone.
TEST_P(EndedHandlesTest, DeletingTheDrawTargetGraphSelectsTheFrontBuffer) {
    const uint32_t red = MakeScreenColorValue(255, 0, 0);
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "delete-all" : "delete");
        const int canvas = MakeDrawableGraph(32, 32);
        ASSERT_EQ(SetDrawTarget(canvas), 0);
        if (!all) {
            ASSERT_EQ(DeleteGraphHandle(Solid(8, 8, kGrey), 0), 0);
            EXPECT_EQ(GetDrawTarget(), canvas);
        }
        ASSERT_EQ(all ? DeleteAllGraphHandles(0) : DeleteGraphHandle(canvas, 0), 0);
        EXPECT_EQ(GetDrawTarget(), -4);
        EXPECT_EQ(DrawColorBox(100, 80, 110, 90, red, 1), 0);
        EXPECT_TRUE(lifetest::ScreenShows(100, 80, kRed));
        EXPECT_TRUE(lifetest::ScreenShows(109, 89, kRed));
        const int sprite = Solid(8, 8, kGreen);
        EXPECT_EQ(DrawGraphAt(120, 90, sprite, 0), 0);
        EXPECT_TRUE(lifetest::ScreenShows(127, 97, kGreen));
        EXPECT_EQ(DrawStringWithDefaultFont(0, 0, "abc", red, 0), 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_TRUE(lifetest::ScreenShows(100, 80, 0));
        EXPECT_TRUE(lifetest::ScreenShows(127, 97, 0));
        EXPECT_EQ(DeleteGraphHandle(sprite, 0), 0);
        EXPECT_EQ(GetDrawTarget(), -4);
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }
}

// Draws that failed say so, as DrawGraphAt does; the good cases still report 0.
TEST_P(EndedHandlesTest, FailedDrawsReportFailure) {
    const int graph = Solid(16, 16, kRed), blend = Solid(16, 16, kGrey), small = Solid(8, 8, kGrey);
    const int gone = Solid(16, 16, kRed), goneBlend = Solid(16, 16, kGrey);
    ASSERT_EQ(DeleteGraphHandle(gone, 0), 0);
    ASSERT_EQ(DeleteGraphHandle(goneBlend, 0), 0);
    const int count = GetGraphCount();
    struct Case {
        const char* name;
        std::function<int()> call;
        int result;
    };
    const Case cases[] = {
        {"part turned", [&] { return DrawGraphRotatedPart(40, 40, 0, 0, 8, 8, 1.0, 0.5, graph, 1, 0); }, 0},
        {"part of a deleted graph",
         [&] { return DrawGraphRotatedPart(40, 40, 0, 0, 8, 8, 1.0, 0.5, gone, 1, 0); }, -1},
        {"part of no graph", [&] { return DrawGraphRotatedPart(40, 40, 0, 0, 8, 8, 1.0, 0.5, -1, 1, 0); },
         -1},
        {"part outside the graph",
         [&] { return DrawGraphRotatedPart(40, 40, 16, 0, 8, 8, 1.0, 0.5, graph, 1, 0); }, -1},
        {"through a blend graph", [&] { return DrawGraphWithBlendGraph(40, 40, graph, 0, blend, 128, 255); },
         0},
        {"through no blend graph", [&] { return DrawGraphWithBlendGraph(40, 40, graph, 0, -1, 128, 255); },
         0},
        {"a deleted graph through a blend graph",
         [&] { return DrawGraphWithBlendGraph(40, 40, gone, 0, blend, 128, 255); }, -1},
        {"through a deleted blend graph",
         [&] { return DrawGraphWithBlendGraph(40, 40, graph, 0, goneBlend, 128, 255); }, -1},
        {"through a blend graph too small",
         [&] { return DrawGraphWithBlendGraph(40, 40, graph, 0, small, 128, 255); }, -1},
        {"shape into the Z buffer", [&] { return WriteGraphShapeToZBuffer(40, 40, graph, 0); }, 0},
        {"shape of a deleted graph", [&] { return WriteGraphShapeToZBuffer(40, 40, gone, 0); }, -1},
        {"shape of the back buffer", [&] { return WriteGraphShapeToZBuffer(40, 40, -2, 0); }, -1},
        {"mirrored shape of a deleted graph", [&] { return WriteMirrorGraphShapeToZBuffer(40, 40, gone, 0); },
         -1},
        {"stretched shape of a deleted graph",
         [&] { return WriteStretchGraphShapeToZBuffer(0, 0, 40, 40, gone, 0); }, -1},
        {"turned shape of a deleted graph",
         [&] { return WriteRotatedGraphShapeToZBuffer(40, 40, 1.0, 0.5, gone, 1, 0); }, -1},
        {"four-corner shape of a deleted graph",
         [&] { return WriteQuadGraphShapeToZBuffer(0, 0, 9, 0, 9, 9, 0, 9, gone, 1); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetGraphCount(), count) << "a passing graph stays behind";
        EXPECT_EQ(GetDrawTarget(), -2);
    }
    // The selection a blend draw found is the one it leaves, whether it drew or not.
    ASSERT_EQ(SelectBlendGraph(-1, 7, 9), 0);
    EXPECT_EQ(DrawGraphWithBlendGraph(40, 40, graph, 0, goneBlend, 128, 255), -1);
    EXPECT_EQ(DrawGraphAt(40, 40, graph, 0), 0);
}

// One kind of handle as a program makes it again after an end: made from a number n that the
// handle then tells back (where the kind can tell something), and whether a mode change ends it
// (a restart ends every kind).
struct RemadeKind {
    const char* name;
    bool endsWithModeChange;
    std::function<int(int n)> make;
    std::function<int(int handle)> tell;  // -1 for a handle that is refused
};

std::vector<RemadeKind> RemadeKinds() {
    static const int port = nettest::FreePort();
    return {
        {"graph", true, [](int n) { return Solid(8 + n, 8, kRed); },
         [](int h) {
             int w = 0, ht = 0;
             return GetGraphWidthHeight(h, &w, &ht) == 0 ? w : -1;
         }},
        {"font", true, [](int n) { return CreateFontToHandle(nullptr, 12 + n, -1, -1, -1, -1, 0, -1, -1); },
         [](int h) { return GetFontHandleSize(h); }},
        {"mask pattern", true, [](int n) { return CreateMaskPattern(4 + n, 4); },
         [](int h) {
             int w = 0, ht = 0;
             return GetMaskPatternSize(&w, &ht, h) == 0 ? w : -1;
         }},
        {"sound", false,
         [](int n) {
             // n x 100 frames of 8-bit mono silence.
             std::vector<uint8_t> pcm(size_t(n) * 100, 0x80);
             const WaveFormat format{1, 1, 8000, 8000, 1, 8, 0};
             return LoadSoundPcm(pcm.data(), int(pcm.size()), &format, int(sizeof format));
         },
         [](int h) { return GetSoundTotalSamples(h); }},
        {"music", false, [](int) { return AddMusicData(); }, [](int h) { return GetMusicDataPlayState(h); }},
        {"key-input line", false,
         [](int n) {
             const int line = CreateKeyInputHandle(10, 1, 0, 1);
             EXPECT_EQ(StoreKeyInputNumber(n, line), 0);
             return line;
         },
         [](int h) { return FetchKeyInputNumber(h); }},
        // To 127.0.0.n: a connect to an address already connected hands out that connection.
        {"network connection", false,
         [](int n) {
             StartNetWorkListening(port);  // -1 while the engine listens there already
             return OpenNetWorkConnection(n << 24 | 0x7F, port);
         },
         [](int h) {
             int address = 0;
             return GetNetWorkPeerIP(h, &address) == 0 ? address >> 24 : -1;
         }},
    };
}

// A handle that a mode change or a restart ended never names what the program makes next: the
// new one differs, the old one is refused, and each tells its own object. A mode change leaves
// the kinds it does not end as they were.
TEST_P(EndedHandlesTest, AHandleEndedByAModeChangeOrRestartNamesNothingMadeAfterIt) {
    const std::vector<RemadeKind> kinds = RemadeKinds();
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "mode change");
        // Each from a life of its own, where every table starts empty as in a program's first.
        if (restart) Restart();
        std::vector<int> old, oldTold;
        for (const RemadeKind& kind : kinds) {
            old.push_back(kind.make(1));
            ASSERT_NE(old.back(), -1) << kind.name;
            oldTold.push_back(kind.tell(old.back()));
            ASSERT_NE(oldTold.back(), -1) << kind.name;
        }
        if (restart) {
            Restart();
        } else {
            ASSERT_EQ(ChangeScreenMode(kW + 32, kH + 24, 32, 60), 0);
            ASSERT_EQ(ChangeScreenMode(kW, kH, 32, 60), 0);
        }
        for (size_t k = 0; k < kinds.size(); ++k) {
            const RemadeKind& kind = kinds[k];
            SCOPED_TRACE(kind.name);
            const bool ended = restart || kind.endsWithModeChange;
            const int made = kind.make(2);
            ASSERT_NE(made, -1);
            const int told = kind.tell(made);
            EXPECT_NE(told, -1);
            EXPECT_NE(made, old[k]);
            EXPECT_EQ(kind.tell(old[k]), ended ? -1 : oldTold[k]);
            EXPECT_EQ(kind.tell(made), told) << "asking the old handle changed the new one";
        }
    }
}

// A picture cut into more pieces than its grid holds makes nothing and writes no entry.
TEST_P(EndedHandlesTest, ADividedLoadAskingPastItsGridMakesNothing) {
    qvtest::WriteBmp24("sheet.bmp", 128, 64,
                       [](int x, int y) { return uint32_t(x * 2) << 16 | uint32_t(y * 4); });
    const int count = GetGraphCount();
    int handles[10];
    for (int& h : handles) h = 12345;
    EXPECT_EQ(LoadGraphFileDivided("sheet.bmp", 9, 4, 2, 32, 32, handles, 0), -1);
    EXPECT_EQ(GetGraphCount(), count);
    for (int h : handles) EXPECT_EQ(h, 12345);
    EXPECT_EQ(LoadGraphFileDividedMirrored("sheet.bmp", 3, 1, 2, 32, 32, handles, 0), -1);
    EXPECT_EQ(GetGraphCount(), count);
    // The whole grid is fine, and so is less than it.
    EXPECT_EQ(LoadGraphFileDivided("sheet.bmp", 8, 4, 2, 32, 32, handles, 0), 0);
    EXPECT_EQ(GetGraphCount(), count + 8);
    EXPECT_EQ(handles[8], 12345);
    EXPECT_EQ(LoadGraphFileDivided("sheet.bmp", 5, 4, 2, 32, 32, handles, 0), 0);
    EXPECT_EQ(GetGraphCount(), count + 13);
}

// Shut-down releases everything whatever the program still holds locked: the engine's blocks
// left afterwards are those a shut-down without locks leaves.
TEST_P(EndedHandlesTest, AShutDownWhileTheProgramHoldsLocksReleasesEverything) {
    auto makeSome = [] {
        for (int i = 0; i < 3; ++i) Solid(16 + 8 * i, 16, kRed);
        EXPECT_NE(CreateFontToHandle(nullptr, 12, -1, -1, -1, -1, 0, -1, -1), -1);
        return MakeDrawableGraph(32, 32);
    };
    makeSome();
    ASSERT_EQ(TerminateLibrary(), 0);
    const int unlocked = GetAllocCount();
    Start(kW, kH);
    const int canvas = makeSome();
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(LockGraphPixels(-2, &pitch, &pixels, nullptr), 0);
    ASSERT_GE(LockGraphPixels(canvas, &pitch, &pixels, nullptr), 0);
    ASSERT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(GetAllocCount(), unlocked);
    // The next life starts unlocked and draws.
    Start(kW, kH);
    DrawsAfresh();
}

const RoadCase kRoads[] = {{"Software", kSoftware}, {"Surfaces", kSurfaces}, {"Device", kDevice}};

INSTANTIATE_TEST_SUITE_P(Roads, EndedHandlesTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

}  // namespace

}  // namespace ended_handles_test
