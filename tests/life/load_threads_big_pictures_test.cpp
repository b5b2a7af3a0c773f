// Program threads load big pictures while the main loop draws its frames, and the screen's mode
// changes or the library ends while a big picture is made: the lock is held only moments at a time.
#include "life/load_threads_fixture.h"
#include "watchdog.h"

namespace load_threads_test {

// The thread checker slows every thread many times over, and unevenly: under it the main loop's
// waits tell nothing, and the loads run for their races alone, of a smaller picture.
#if defined(__SANITIZE_THREAD__)
constexpr bool kWaitsTimed = false;
constexpr int kBigSide = 1000;
#else
constexpr bool kWaitsTimed = true;
constexpr int kBigSide = 3000;
#endif
// A wait of the main loop's for the lock that a load holds through a big picture's transfer
// (350 ms and more for 3,000 x 3,000 here) is long; the moments a load holds it, with the
// frame's own, stay well under this on a busy machine.
constexpr double kLongestWaitMs = 50;
constexpr int kTimedStretches = 3;
const char kBigPng[] = "load_threads_big.png";

// Gradients far from black in every channel, so that a pixel a transfer left out shows; opaque.
uint32_t BigPixel(int x, int y) {
    return 0xFF000000u | uint32_t(64 + (x * 3 + y) % 160) << 16 | uint32_t(64 + (y * 5 + x / 7) % 160) << 8 |
           uint32_t(64 + (x ^ y) % 160);
}

// A side x side PNG of those pixels, with an alpha channel (all opaque) or without, packed fast.
std::vector<uint8_t> BigPng(int side, bool alpha) {
    const size_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> raw(size_t(side) * (size_t(side) * channels + 1));
    uint8_t* p = raw.data();
    for (int y = 0; y < side; ++y) {
        *p++ = 0;  // no filter
        for (int x = 0; x < side; ++x) {
            const uint32_t v = BigPixel(x, y);
            *p++ = uint8_t(v >> 16);
            *p++ = uint8_t(v >> 8);
            *p++ = uint8_t(v);
            if (alpha) *p++ = uint8_t(v >> 24);
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 1);
    packed.resize(packedSize);
    std::vector<uint8_t> header;
    qvtest::PutBigEndian32(header, uint32_t(side));
    qvtest::PutBigEndian32(header, uint32_t(side));
    header.insert(header.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0});
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    qvtest::PutPngChunk(png, "IHDR", header);
    qvtest::PutPngChunk(png, "IDAT", packed);
    qvtest::PutPngChunk(png, "IEND", {});
    return png;
}

// The graph shows the picture whole: blocks at its corners and its middle, drawn to the top left
// of the back buffer and read back, show what a graph made of the block's pixels shows there.
void ExpectBigPictureWhole(int graph, int side, bool alpha) {
    ASSERT_GT(graph, 0);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphWidthHeight(graph, &w, &h), 0);
    ASSERT_EQ(w, side);
    ASSERT_EQ(h, side);
    constexpr int kBlock = 48;
    ASSERT_EQ(SetDrawTarget(-2), 0);
    // On 16-byte places, where an ordered dither of the picture's positions repeats.
    for (const int at : {0, side / 2 / 16 * 16, (side - kBlock) / 16 * 16}) {
        SCOPED_TRACE("the block at " + std::to_string(at));
        const int reference =
            GraphFromPixels(kBlock, kBlock, alpha, [&](int x, int y) { return BigPixel(at + x, at + y); });
        ClearDrawTargetImage();
        ASSERT_EQ(DrawGraphAt(0, 0, reference, 0), 0);
        const std::vector<uint32_t> wanted = ReadBackBufferRgb(kBlock, kBlock);
        DeleteGraphHandle(reference, 0);
        ASSERT_EQ(wanted.size(), size_t(kBlock * kBlock));
        ASSERT_NE(wanted[0], 0u);
        ClearDrawTargetImage();
        ASSERT_EQ(DrawGraphAt(-at, -at, graph, 0), 0);
        const std::vector<uint32_t> shown = ReadBackBufferRgb(kBlock, kBlock);
        ASSERT_EQ(shown.size(), wanted.size());
        int off = 0;
        for (size_t i = 0; i < shown.size(); ++i) off += shown[i] != wanted[i];
        EXPECT_EQ(off, 0) << "pixels of the block not the picture's";
    }
}

// One frame of a game's main loop inside its own hold of the lock, as a program may hold it: the
// wait for the lock at its start is the only one the frame makes. That wait in milliseconds.
double MainLoopFrameWait(int n) {
    const qvtest::Stopwatch watch;
    EnterLibraryLock();
    const double waited = double(watch.Micros()) / 1e3;
    ClearDrawTargetImage();
    DrawColorBox(n % 200, 100, n % 200 + 40, 140, MakeScreenColorValue(255, 200, 0), 1);
    FlipOutputScreen();
    LeaveLibraryLock();
    return waited;
}

// Program threads load big pictures while the main loop draws its frames: a load holds the
// library lock only moments at a time, whatever the picture's size (its transfer into the graph's
// pixels, and the making and freeing of its big blocks, are done with the lock given up), so the
// main loop's wait for the lock stays short, across a change of the screen's depth made while the
// load decodes too (its pixels are made again for the new screen without the lock); each graph
// shows its picture whole. On the surface road at 16 and 32 bits and in software rendering. The
// wait has to stay short in one of three stretches: a busy machine now and then stalls a frame by
// itself, where a load that holds the lock stalls each.
TEST_F(LoadThreadsTest, BigPicturesLoadedOnThreadsKeepTheMainLoopsWaitForTheLockShort) {
    qvatest::WriteBytes(kBigPng, BigPng(kBigSide, false));
    struct TimedCase {
        const char* name;
        RoadMode mode;  // display-surface graphs of either depth; memory-image graphs
        int loaders;
        bool depthChange;  // the main thread changes the screen's depth once the loads are under way
    };
    const TimedCase cases[] = {
        {"one load", kSixRoadModes[3], 1, false},
        {"one load", kSixRoadModes[2], 1, false},
        {"one load", kSixRoadModes[1], 1, false},
        {"a load across a change of depth", kSixRoadModes[1], 1, true},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.mode.name);
        Start(c.mode);
        for (int n = 0; n < 5; ++n) MainLoopFrameWait(n);
        std::string waits;
        bool shortWaits = false;
        int bits = c.mode.bits;
        for (int stretch = 0; stretch < kTimedStretches && !shortWaits; ++stretch) {
            std::atomic<int> done{0};
            std::atomic<bool> decoding{false};
            std::vector<int> graphs(size_t(c.loaders), 0);
            std::vector<plat::Thread*> loaders;
            // The change comes once the load has looked at the settings and decodes.
            g_decodesSeen = 0;
            g_hookAt = 0;
            g_insideDecode = [&] { decoding = true; };
            for (int& graph : graphs)
                loaders.push_back(plat::StartThread([&] {
                    g_loadingThread = plat::CurrentThreadId();
                    graph = LoadGraphFile(kBigPng, 0);
                    ++done;
                }));
            if (c.depthChange) {
                EXPECT_TRUE(WaitFor([&] { return decoding.load(); }));
                bits = bits == 32 ? 16 : 32;
                EXPECT_EQ(ChangeScreenMode(320, 240, bits, 60), 0);
                EXPECT_EQ(SetDrawTarget(-2), 0);
            }
            double longest = 0;
            int frames = 0;
            while (done.load() < c.loaders) longest = std::max(longest, MainLoopFrameWait(frames++));
            for (plat::Thread* loader : loaders) plat::JoinThread(loader);
            g_loadingThread = 0;
            g_insideDecode = nullptr;
            waits += " " + std::to_string(int(longest)) + " ms over " + std::to_string(frames) + " frames;";
            shortWaits = !kWaitsTimed || longest < kLongestWaitMs;
            for (const int graph : graphs) {
                ExpectBigPictureWhole(graph, kBigSide, false);
                EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
            }
        }
        EXPECT_TRUE(shortWaits) << "the loads held the lock the main loop waits for; longest waits:" << waits;
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
    }
    std::remove(kBigPng);
}

// A mode change, or the library's end, while a load of a big picture decodes it and makes its
// graph's pixels with the lock given up: the graph comes whole into the new screen (of the same
// depth, whose format the pixels made were made in, and of another, whose format they were not),
// or the load answers -1 and what it made meanwhile goes; nothing leaks. From files and from
// memory, pictures with alpha and without, on the surface road and in software rendering.
TEST_F(LoadThreadsTest, AModeChangeOrTheEndWhileABigPictureIsMadeLeavesItWholeOrRefused) {
    constexpr int kMadeSide = 640;
    const std::vector<uint8_t> rgba = BigPng(kMadeSide, true);
    qvatest::WriteBytes(kBigPng, BigPng(kMadeSide, false));
    struct ChangeCase {
        const char* name;
        std::function<void()> change, undo;
        bool modeChange;   // the graphs of the old screen go
        bool ends;         // the load answers -1
        bool surfaceRoad;  // run there too: the surface road's window keeps the desktop's depth
    };
    const ChangeCase changes[] = {
        {"another screen of the same depth", [] { EXPECT_EQ(ChangeScreenMode(400, 300, 32, 60), 0); }, [] {},
         true, false, true},
        {"a screen of 16 bits", [] { EXPECT_EQ(ChangeScreenMode(320, 240, 16, 60), 0); }, [] {}, true, false,
         false},
        {"new graphs kept in memory images", [] { EXPECT_EQ(SetCreateSoftImageGraphFlag(1), 0); },
         [] { SetCreateSoftImageGraphFlag(0); }, false, false, true},
        {"the library's end", [] { EXPECT_EQ(TerminateLibrary(), 0); }, [] {}, false, true, true},
    };
    int round = 0;
    for (const RoadMode& mode : {kSixRoadModes[3], kSixRoadModes[1]}) {
        SCOPED_TRACE(mode.name);
        for (const ChangeCase& c : changes) {
            if (mode.road == lifetest::kSurfaces && !c.surfaceRoad) continue;
            // Files and memory, pictures with alpha and without, in turn.
            const bool fromMemory = round++ % 2 == 1;
            SCOPED_TRACE(std::string(c.name) +
                         (fromMemory ? ", an RGBA picture in memory" : ", an RGB file"));
            Start(mode);
            const int before = LoadGraphFile(kPictureFile, 0);
            bool changed = false;
            const int graph = LoadWhileMainChanges(
                [&] {
                    return fromMemory
                               ? CreateGraphFromMemoryFile(rgba.data(), int(rgba.size()), nullptr, 0, 1, 0)
                               : LoadGraphFile(kBigPng, 0);
                },
                c.change, &changed);
            EXPECT_TRUE(changed) << "the main thread never met the decode";
            if (c.ends) {
                EXPECT_EQ(graph, -1);
            } else {
                int w = 0, h = 0;
                EXPECT_EQ(GetGraphWidthHeight(before, &w, &h) == -1, c.modeChange)
                    << "a mode change kept a graph of the old screen";
                ExpectBigPictureWhole(graph, kMadeSide, fromMemory);
                EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
                c.undo();
                ASSERT_EQ(TerminateLibrary(), 0);
            }
            EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
        }
    }
    std::remove(kBigPng);
}

}  // namespace load_threads_test
