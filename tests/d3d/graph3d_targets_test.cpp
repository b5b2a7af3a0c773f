// Texture graphs as a program uses them beyond a plain draw: forced texture edges and their
// pieces, render-target graphs drawn into and cleared, a display rebuild that brings file
// graphs back with their pixels (called for, or after another program took the display), and graph
// shapes in the Z buffer hiding what is drawn behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graph3d_test_support.h"
#include "image/graph_image.h"
#include "library_life_test_support.h"
#include "platform/d3d/d3d.h"
#include "platform/display/display.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"
#include "screen_lock.h"

namespace graph3d_targets_test {
namespace {

namespace p3 = plat::d3d;

uint32_t Pattern(int x, int y) {
    return uint32_t((x * 7 + y * 3 + 1) & 0xFF) << 16 | uint32_t((x * 13 + y * 29 + 40) & 0xFF) << 8 |
           uint32_t(((x ^ y) * 5 + 9) & 0xFF);
}

int MakeGraph(int w, int h, uint32_t (*colour)(int, int)) {
    GraphImage image{};
    if (CreateGraphImageXRGB8_NoLock(w, h, &image) != 0) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = 0xFF000000u | colour(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    const int graph = CreateGraphFromGraphImageDefault(&image);
    FreeGraphImage_NoLock(&image);
    return graph;
}

// A 24-bit bottom-up BMP of the pattern.
void WriteBmp(const char* name, int w, int h) {
    const int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> file(size_t(54 + row * h));
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
    file[0] = 'B', file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = Pattern(x, y);
            uint8_t* p = &file[size_t(54 + (h - 1 - y) * row + x * 3)];
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        }
    FILE* f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
}

class Graph3DTargetsTest : public lifetest::WindowedScreenTest {
  protected:
    void TearDown() override {
        WindowedScreenTest::TearDown();
        graph3dtest::LeaveTextureRoad();
    }
    void Start(int w = 320, int h = 240, int bits = 32) {
        graph3dtest::StartTextureRoad(w, h, bits);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
    }
    // The colour part of a pixel of the back buffer (either depth).
    static uint32_t Pixel(int x, int y) {
        FlushVertexBatch3D();
        int pitch = 0;
        void* pixels = nullptr;
        ColorFormat f{};
        EXPECT_EQ(qvtest::LockScreenMemory(-2, &pitch, &pixels, &f), 0);
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f.bytesPerPixel,
                    f.bytesPerPixel);
        qvtest::UnlockScreenMemory(-2);
        if (f.bytesPerPixel == 4) return v & 0xFFFFFF;
        // 5-6-5 widened as the 2D road widens it.
        const uint32_t r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
    static bool Near(uint32_t a, uint32_t b, int tolerance) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > tolerance) return false;
        return true;
    }
    static int VerticesOfOneDraw(int graph) {
        auto* device = static_cast<p3::Device*>(GetCurrentDirect3DDevice());
        FlushVertexBatch3D();
        p3::ResetCallCounters(device);
        DrawGraphAt(0, 0, graph, 0);
        FlushVertexBatch3D();
        return p3::GetCallCounters(device).vertices;
    }
};

// A forced edge cuts a graph into the pieces of that edge, which join without a seam; a graph
// that needs more than 64 pieces is refused with the division message.
TEST_F(Graph3DTargetsTest, AForcedEdgeGivesItsPiecesAndTooManyPiecesFail) {
    Start(800, 600);
    const int whole = MakeGraph(640, 480, Pattern);
    EXPECT_EQ(VerticesOfOneDraw(whole), 6);  // one 1024 x 512 texture
    ASSERT_EQ(SetTextureEdgeSize3D(256), 0);
    const int cut = MakeGraph(640, 480, Pattern);
    // Columns 256, 256, 128; rows 256, 128, 64, 32: 12 pieces.
    EXPECT_EQ(VerticesOfOneDraw(cut), 12 * 6);
    for (const auto& p :
         {std::pair{0, 0}, {255, 255}, {256, 256}, {511, 383}, {512, 384}, {639, 479}, {300, 450}})
        EXPECT_EQ(Pixel(p.first, p.second), Pattern(p.first, p.second)) << p.first << ", " << p.second;
    // A request beyond the largest texture is the largest texture: 512 and 128 wide, 512 high.
    ASSERT_EQ(SetTextureEdgeSize3D(1 << 30), 0);
    EXPECT_EQ(VerticesOfOneDraw(MakeGraph(640, 480, Pattern)), 2 * 6);
    ASSERT_EQ(SetTextureEdgeSize3D(32), 0);
    EXPECT_EQ(MakeGraph(288, 256, Pattern), -1);  // 9 x 8 pieces
    TerminateLibrary();
    const auto log = lifetest::ReadLog();
    EXPECT_GE(lifetest::FindLine(log, "エラー：画像の分割数が最大数の 64 を超えました"), 0);
}

// The draw forms' results on this road: an empty stretch or a zero scale is refused, a graph
// wholly outside the draw area adds nothing and is no failure.
TEST_F(Graph3DTargetsTest, EmptyStretchesAndZeroScalesAreRefusedAndGraphsOutsideAddNothing) {
    Start();
    const int graph = MakeGraph(16, 16, Pattern);
    auto* device = static_cast<p3::Device*>(GetCurrentDirect3DDevice());
    FlushVertexBatch3D();
    p3::ResetCallCounters(device);
    EXPECT_EQ(DrawGraphStretched(10, 10, 10, 40, graph, 0), -1);
    EXPECT_EQ(DrawGraphRotated(50, 50, 0.0, 1.0, graph, 0, 0), -1);
    EXPECT_EQ(DrawGraphAt(-16, 0, graph, 0), 0);
    EXPECT_EQ(DrawGraphAt(320, 0, graph, 0), 0);
    EXPECT_EQ(DrawGraphStretched(0, 240, 30, 300, graph, 0), 0);
    FlushVertexBatch3D();
    EXPECT_EQ(p3::GetCallCounters(device).vertices, 0);
    // Drawn pictures of one texture collect in one batch until the flush.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(DrawGraphAt(i * 20, 0, graph, 0), 0);
    FlushVertexBatch3D();
    EXPECT_EQ(p3::GetCallCounters(device).drawPrimitive, 1);
    EXPECT_EQ(p3::GetCallCounters(device).vertices, 4 * 6);
}

// A program that locks the back buffer right after drawing reads what it drew: the device's batch
// reaches the screen before the lock hands out its memory.
TEST_F(Graph3DTargetsTest, ALockedBackBufferHoldsWhatWasJustDrawn) {
    Start();
    const int graph = MakeGraph(16, 16, Pattern);
    ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockGraphPixels(-2, &pitch, &pixels, &format), 0);
    ASSERT_EQ(format->bytesPerPixel, 4);
    for (const auto& p : {std::pair{0, 0}, {15, 15}, {3, 9}}) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(20 + p.second) * pitch + (10 + p.first) * 4,
                    4);
        EXPECT_EQ(v & 0xFFFFFF, Pattern(p.first, p.second)) << p.first << ", " << p.second;
    }
    UnlockGraphPixels(-2);
}

// A render-target graph drawn into shows what was drawn; clearing it fills its whole texture
// with the background colour.
TEST_F(Graph3DTargetsTest, ARenderTargetGraphShowsWhatWasDrawnIntoIt) {
    SetWindowBackgroundColor(0x30, 0x60, 0x90);
    Start();
    const int target = MakeDrawableGraph(100, 60);
    ASSERT_GT(target, 0);
    const int picture = MakeGraph(33, 17, Pattern);
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawGraphAt(5, 6, picture, 0), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(DrawGraphAt(20, 30, target, 0), 0);
    for (const auto& p : {std::pair{0, 0}, {32, 16}, {10, 3}})
        EXPECT_EQ(Pixel(25 + p.first, 36 + p.second), Pattern(p.first, p.second));
    EXPECT_EQ(Pixel(20, 30), 0x306090u);  // the clear's colour where nothing was drawn
    EXPECT_EQ(Pixel(119, 89), 0x306090u);
    EXPECT_EQ(Pixel(120, 90), Pixel(300, 200));  // beyond the graph, the back buffer's own
    // The clear covers the whole texture, not only the graph's area.
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockGraphPixels(target, &pitch, &pixels, &format), 0);
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->bytesPerPixel, 4);
    for (int y : {0, 59, 63})
        for (int x : {0, 99, 127}) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * 4, 4);
            EXPECT_EQ(v & (format->redMask | format->greenMask | format->blueMask), 0x306090u)
                << x << ", " << y;
            EXPECT_EQ(v & format->alphaMask, 0u);
        }
    UnlockGraphPixels(target);
    // A graph made without the target option cannot be a target.
    EXPECT_EQ(SetDrawTarget(picture), -1);
}

// A display rebuild lets the device go and takes it again: file graphs come back with their
// pixels and their handles, windowed or full screen, at 16 or 32 bits.
TEST_F(Graph3DTargetsTest, ARebuildBringsEveryFileGraphBack) {
    WriteBmp("g3d_pattern.bmp", 40, 30);
    // A window takes the desktop's depth: 16 bits is a full-screen mode.
    for (const auto& [windowed, bits] : {std::pair{true, 32}, {false, 32}, {false, 16}}) {
        SCOPED_TRACE(std::string(windowed ? "windowed " : "full screen ") + std::to_string(bits));
        ResetEngineSettings();
        screen::ResetScreenState();
        if (windowed) UseWindowedMode();
        Start(800, 600, bits);
        const int graph = LoadGraphFile("g3d_pattern.bmp", 0);
        ASSERT_GT(graph, 0);
        ASSERT_EQ(RestoreGraphSystem(), 0);
        ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
        // 16-bit textures keep 5 or 6 bits a channel, whatever the window's depth.
        const int tolerance = bits == 16 ? 8 : 0;
        for (const auto& p : {std::pair{0, 0}, {39, 29}, {17, 11}})
            EXPECT_TRUE(Near(Pixel(10 + p.first, 10 + p.second), Pattern(p.first, p.second), tolerance))
                << p.first << ", " << p.second;
        TerminateLibrary();
        graph3dtest::LeaveTextureRoad();
    }
    const auto log = lifetest::ReadLog();
    EXPECT_GE(lifetest::FindLine(log, "Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました"), 0);
    EXPECT_GE(lifetest::FindLine(log, "Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました"), 0);
}

// Another program takes the display and gives it back: the engine finds its surfaces lost, lets
// the device go and takes it again, and refills every graph loaded from a file (whole or cut
// into cells) under its old handle; a render-target graph is a target again, its pixels the
// program's to draw anew. Nothing is left allocated at the end.
TEST_F(Graph3DTargetsTest, ADisplayTakenAndGivenBackBringsEveryGraphBack) {
    WriteBmp("g3d_taken.bmp", 64, 32);
    const std::string totals = lifetest::LeakTotalsNow();
    for (const auto& [windowed, bits] : {std::pair{true, 32}, {false, 32}, {false, 16}}) {
        SCOPED_TRACE(std::string(windowed ? "windowed " : "full screen ") + std::to_string(bits));
        ResetEngineSettings();
        screen::ResetScreenState();
        if (windowed) UseWindowedMode();
        Start(320, 240, bits);
        const int whole = LoadGraphFile("g3d_taken.bmp", 0);
        int cells[8] = {};
        ASSERT_EQ(LoadGraphFileDivided("g3d_taken.bmp", 8, 4, 2, 16, 16, cells, 0), 0);
        const int target = MakeDrawableGraph(40, 20);
        ASSERT_GT(whole, 0);
        ASSERT_GT(target, 0);
        const int tolerance = bits == 16 ? 8 : 0;
        auto expectPattern = [&](int x, int y, int px, int py) {
            EXPECT_TRUE(Near(Pixel(x, y), Pattern(px, py), tolerance))
                << "(" << x << ", " << y << ") shows " << std::hex << Pixel(x, y);
        };

        EnterLibraryLock();
        plat::dd::SimulateDisplayTakenForTests();
        LeaveLibraryLock();
        for (int i = 0; i < 5; ++i) ASSERT_EQ(ProcessMessage(), 0);
        ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawGraphAt(10, 10, whole, 0), 0);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(DrawGraphAt(100 + 20 * (i % 4), 10 + 20 * (i / 4), cells[i], 0), 0);
        for (const auto& p : {std::pair{0, 0}, {63, 31}, {17, 11}})
            expectPattern(10 + p.first, 10 + p.second, p.first, p.second);
        for (int i = 0; i < 8; ++i)
            for (const auto& p : {std::pair{0, 0}, {15, 15}, {7, 9}})
                expectPattern(100 + 20 * (i % 4) + p.first, 10 + 20 * (i / 4) + p.second,
                              16 * (i % 4) + p.first, 16 * (i / 4) + p.second);
        ASSERT_EQ(SetDrawTarget(target), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawGraphAt(0, 0, cells[5], 0), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(DrawGraphAt(10, 100, target, 0), 0);
        expectPattern(10 + 3, 100 + 4, 16 + 3, 16 + 4);
        TerminateLibrary();

        const auto log = lifetest::ReadLog();
        const int released = lifetest::FindLine(log, "Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました");
        EXPECT_GE(released, 0);
        EXPECT_GE(lifetest::FindLine(log, "Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました", released), 0);
        EXPECT_GE(lifetest::FindLine(log, "グラフィックを復帰します", released), 0);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(lifetest::FindLastLineEndingWith(log, totals), int(log.size()) - 2);
    }
}

// A picture loaded while the display is away, into a texture that cannot be locked, still lands
// in it, at the graph's place, through a texture of the device's own memory.
TEST_F(Graph3DTargetsTest, APictureReachesATextureThatCannotBeLocked) {
    WriteBmp("g3d_unlocked.bmp", 40, 30);
    Start(320, 240, 32);
    const int graph = MakeGraph(40, 30, [](int, int) { return 0x102030u; });
    ASSERT_GT(graph, 0);
    EnterLibraryLock();
    plat::dd::SimulateDisplayTakenForTests();
    LeaveLibraryLock();
    ASSERT_EQ(ReloadGraphFile("g3d_unlocked.bmp", graph, 0), graph);
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockGraphPixels(graph, &pitch, &pixels, &format), 0);
    ASSERT_EQ(format->bytesPerPixel, 4);
    for (const auto& p : {std::pair{0, 0}, {39, 29}, {17, 11}}) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(p.second) * pitch + p.first * 4, 4);
        EXPECT_EQ(v & 0xFFFFFF, Pattern(p.first, p.second)) << p.first << ", " << p.second;
    }
    UnlockGraphPixels(graph);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(ProcessMessage(), 0);
}

// A graph's shape written near in the Z buffer hides a graph drawn behind it, and only there.
TEST_F(Graph3DTargetsTest, AShapeInTheZBufferHidesAGraphBehindIt) {
    Start();
    const int shape = MakeGraph(20, 20, [](int, int) { return 0x808080u; });
    const int picture = MakeGraph(60, 40, Pattern);
    ASSERT_EQ(SetZBufferEnable(1), 0);
    ASSERT_EQ(WriteGraphShapeToZBuffer(30, 30, shape, 0), 0);
    EXPECT_EQ(Pixel(35, 35), 0u);  // only depths were written
    ASSERT_EQ(SetDraw2DZ(0.5f), 0);
    ASSERT_EQ(DrawGraphAt(20, 20, picture, 0), 0);
    EXPECT_EQ(Pixel(35, 35), 0u);  // behind the shape
    EXPECT_EQ(Pixel(49, 49), 0u);
    EXPECT_EQ(Pixel(25, 25), Pattern(5, 5));  // beside it
    EXPECT_EQ(Pixel(50, 50), Pattern(30, 30));
}

}  // namespace
}  // namespace graph3d_targets_test
