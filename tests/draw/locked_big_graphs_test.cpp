// Locks of graphs of every size on every road a program can take (software rendering and
// surfaces at 16 and 32 bits, the 3D device, where a graph past one texture is held in several
// pieces): the pixels handed out hold the whole graph at the size GetGraphWidthHeight reports, each
// row as the picture has it; what a program writes through them shows in later draws of every
// part of the graph; and a lock's life (twice, unlock without lock, delete, mode change) holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "draw_test_fixture.h"
#include "test_support.h"

namespace locked_big_graphs_test {
namespace {

using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 320, kH = 240;

// A picture's pixel names its place: red and green the place within a 32-pixel cell, blue a mix
// of the cell's column and row, so that a row or a piece handed out from another place differs.
// Each channel keeps its low three bits clear, which every 16-bit format holds exactly.
uint32_t PictureAt(int x, int y) {
    const uint32_t cell = uint32_t(x >> 5) * 0x9E37u + uint32_t(y >> 5) * 0x85EBu;
    const uint32_t mixed = (cell ^ cell >> 7) & 31u;
    return uint32_t(x & 31) << 19 | uint32_t(y & 31) << 11 | mixed << 3;
}

// The top five bits of each channel: what a 16-bit pixel keeps of a colour.
uint32_t Top5(uint32_t rgb) {
    return rgb & 0xF8F8F8u;
}

// The top five bits of each channel of a locked graph's pixel.
uint32_t LockedTop5(const void* pixels, int pitch, const ColorFormat* f, int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v,
                static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + ptrdiff_t(x) * f->bytesPerPixel,
                f->bytesPerPixel);
    int r = 0, g = 0, b = 0, a = 0;
    SplitColorValue(f, v, &r, &g, &b, &a);
    return Top5(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
}

struct Shape {
    const char* name;
    int width, height;
};

class LockedBigGraphsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
    }
    // A graph loaded from a picture of the given size whose pixels name their place, opaque
    // alpha with it where asked.
    static int LoadPicture(int w, int h, bool alpha = false) {
        std::vector<uint8_t> bgr(size_t(w) * size_t(h) * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t c = PictureAt(x, y);
                uint8_t* p = &bgr[(size_t(y) * size_t(w) + size_t(x)) * 3];
                p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
            }
        const std::vector<uint8_t> opaque(alpha ? bgr.size() : 0, 0xFF);
        return CreateGraphFromRgb24(w, h, 0, bgr.data(), alpha ? opaque.data() : nullptr, -1);
    }
    // Checks that every row of locked pixels, at the graph's size, holds the picture from (dx, dy)
    // on, or the mark at the marked points (every row whole at the right edge, every seventh
    // pixel, each pixel by a 32-pixel place and each marked column across it). Answers the pixels
    // that differ.
    static int CheckLockedRows(int pitch, const void* pixels, const ColorFormat* f, int w, int h, int dx,
                               int dy, const std::vector<std::pair<int, int>>& marks = {},
                               uint32_t mark = 0) {
        if (!pixels || !f) return -1;
        EXPECT_GE(pitch, w * f->bytesPerPixel);
        std::vector<bool> column(size_t(w), false);
        for (int x = 0; x < w; ++x)
            column[size_t(x)] = x % 7 == 0 || x >= w - 8 || (x & 31) == 0 || (x & 31) == 31;
        for (auto [x, y] : marks) column[size_t(x)] = true;
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch;
            for (int x = 0; x < w; ++x) {
                if (!column[size_t(x)]) continue;
                uint32_t v = 0;
                std::memcpy(&v, row + ptrdiff_t(x) * f->bytesPerPixel, f->bytesPerPixel);
                int r = 0, g = 0, b = 0, a = 0;
                SplitColorValue(f, v, &r, &g, &b, &a);
                const uint32_t got = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
                bool marked = false;
                for (auto at : marks) marked = marked || at == std::pair<int, int>{x, y};
                const uint32_t want = marked ? mark : PictureAt(x + dx, y + dy);
                if (Top5(got) != Top5(want) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " for " << want;
            }
        }
        return wrong;
    }
    // The same through a lock of the graph of its own, which answers 0, and its unlock.
    static int CheckRows(int graph, int dx, int dy, const std::vector<std::pair<int, int>>& marks = {},
                         uint32_t mark = 0) {
        int w = 0, h = 0, pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        EXPECT_EQ(GetGraphWidthHeight(graph, &w, &h), 0);
        EXPECT_EQ(LockGraphPixels(graph, &pitch, &pixels, &f), 0);
        const int wrong = CheckLockedRows(pitch, pixels, f, w, h, dx, dy, marks, mark);
        EXPECT_EQ(UnlockGraphPixels(graph), 0);
        return wrong;
    }
    // Writes the colour at the points through the graph's lock.
    static void WriteThroughLock(int graph, const std::vector<std::pair<int, int>>& at, uint32_t rgb) {
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        ASSERT_EQ(LockGraphPixels(graph, &pitch, &pixels, &f), 0);
        ASSERT_NE(f, nullptr);
        const uint32_t value =
            ComposeColorValue(f, int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF), 255);
        for (auto [x, y] : at)
            std::memcpy(
                static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + ptrdiff_t(x) * f->bytesPerPixel,
                &value, f->bytesPerPixel);
        ASSERT_EQ(UnlockGraphPixels(graph), 0);
    }
    // Draws the graph on the back buffer so that its pixel (x, y) lands at the screen's centre,
    // and answers the colours at the centre and one pixel to its right.
    static std::pair<uint32_t, uint32_t> DrawnAround(int graph, int x, int y, int transparent = 0) {
        EXPECT_EQ(SetDrawTarget(-2), 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawGraphAt(kW / 2 - x, kH / 2 - y, graph, transparent), 0);
        const std::vector<uint32_t> back = lifetest::ReadBackBufferRgb(kW, kH);
        const size_t at = size_t(kH / 2) * kW + kW / 2;
        return {Top5(back[at]), Top5(back[at + 1])};
    }
    // Points in every piece a graph of the size may be held in, and by the pieces' edges.
    static std::vector<std::pair<int, int>> MarkPoints(int w, int h) {
        std::vector<std::pair<int, int>> points;
        for (int y : {2, 1023, 1024, 2047, 2048, h - 2})
            for (int x : {2, 1023, 1024, 2047, 2048, w - 3})
                if (x >= 0 && y >= 0 && x < w - 1 && y < h) points.push_back({x, y});
        return points;
    }
    // Marks the points through the lock, then checks each in a draw of the graph beside a pixel of
    // the picture, and in a new lock.
    static void MarksShowInDraws(int graph, int dx, int dy) {
        int w = 0, h = 0;
        ASSERT_EQ(GetGraphWidthHeight(graph, &w, &h), 0);
        constexpr uint32_t kMark = 0xF8F8F8;
        const std::vector<std::pair<int, int>> points = MarkPoints(w, h);
        WriteThroughLock(graph, points, kMark);
        for (auto [x, y] : points) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const auto [centre, right] = DrawnAround(graph, x, y);
            EXPECT_EQ(centre, kMark);
            bool markedRight = false;
            for (auto at : points) markedRight = markedRight || at == std::pair<int, int>{x + 1, y};
            EXPECT_EQ(right, markedRight ? kMark : Top5(PictureAt(x + 1 + dx, y + dy)));
        }
        EXPECT_EQ(CheckRows(graph, dx, dy, points, kMark), 0);
    }
};

// Pictures past one texture piece and a small one: every row read back through the lock at the
// graph's own size is the picture's, and what a lock writes shows where it was written.
TEST_P(LockedBigGraphsTest, EveryRowOfAGraphOfAnySizeReadsAndWritesThroughItsLock) {
    for (const Shape& s : {Shape{"1100 x 1100", 1100, 1100}, Shape{"100 x 3000", 100, 3000},
                           Shape{"1025 x 40", 1025, 40}, Shape{"100 x 60", 100, 60}}) {
        SCOPED_TRACE(s.name);
        const int graph = LoadPicture(s.width, s.height);
        ASSERT_GE(graph, 0);
        EXPECT_EQ(CheckRows(graph, 0, 0), 0);
        MarksShowInDraws(graph, 0, 0);
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
}

// A drawable graph past one piece takes a picture drawn into it, part by part through graphs
// derived from it (the device draws into one texture piece at a time): its lock reads what was
// drawn (on the device, from the device's own pixels), and what it writes shows in its later
// draws.
TEST_P(LockedBigGraphsTest, ADrawableGraphPastOnePieceLocksWhatWasDrawnIntoIt) {
    const int picture = LoadPicture(2112, 2112);
    const int layer = MakeDrawableGraph(2112, 2112);
    ASSERT_GE(picture, 0);
    ASSERT_GE(layer, 0);
    for (int y : {0, 2048})
        for (int x : {0, 2048}) {
            const int part = DeriveGraphFromRect(x, y, x ? 64 : 2048, y ? 64 : 2048, layer);
            ASSERT_GE(part, 0);
            ASSERT_EQ(SetDrawTarget(part), 0);
            ASSERT_EQ(DrawGraphAt(-x, -y, picture, 0), 0);
            ASSERT_EQ(SetDrawTarget(-2), 0);
            ASSERT_EQ(DeleteGraphHandle(part, 0), 0);
        }
    EXPECT_EQ(CheckRows(layer, 0, 0), 0);
    MarksShowInDraws(layer, 0, 0);
}

// A drawable graph of any size a program may ask is a draw target on every road (on the device
// one texture, past the pieces its pictures are divided into): its clear and draws land in it at
// every place, the frame drawn so far on the back buffer is left alone, and what was drawn reads
// back through its lock, in its draws on the screen and in a grab of it.
TEST_P(LockedBigGraphsTest, ADrawableGraphOfAnySizeTakesItsClearAndDraws) {
    const int sprite = LoadPicture(40, 30);
    const int grabbed = MakeDrawableGraph(40, 30);
    ASSERT_GE(sprite, 0);
    ASSERT_GE(grabbed, 0);
    const uint32_t kFrame = 0x30F850, kBoxes[] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F800, 0xF800F8};
    for (const Shape& s : {Shape{"2112 x 2112", 2112, 2112}, Shape{"2560 x 1440", 2560, 1440},
                           Shape{"100 x 3000", 100, 3000}, Shape{"2049 x 64", 2049, 64}}) {
        SCOPED_TRACE(s.name);
        const int w = s.width, h = s.height;
        const int layer = MakeDrawableGraph(w, h);
        ASSERT_GE(layer, 0);
        // The frame drawn so far.
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawColorBox(10, 10, 30, 30, MakeScreenColorValue(0x30, 0xF8, 0x50), 1), 0);

        ASSERT_EQ(SetDrawTarget(layer), 0);
        ASSERT_EQ(FillGraphWithColor(layer, 0x80, 0x80, 0x80, 255), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        const std::pair<int, int> boxes[] = {
            {0, 0}, {w - 4, 0}, {0, h - 4}, {w - 4, h - 40}, {std::min(2046, w - 48), std::min(2046, h - 4)}};
        for (size_t i = 0; i < std::size(boxes); ++i) {
            const uint32_t c = kBoxes[i];
            ASSERT_EQ(DrawColorBox(boxes[i].first, boxes[i].second, boxes[i].first + 4, boxes[i].second + 4,
                                   MakeScreenColorValue(int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF)), 1),
                      0);
        }
        ASSERT_EQ(DrawGraphAt(w - 40, h - 30, sprite, 0), 0);
        ASSERT_EQ(GrabScreenRectToGraph(w - 40, h - 30, w, h, grabbed, 1), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);

        const std::vector<uint32_t> back = lifetest::ReadBackBufferRgb(kW, kH);
        EXPECT_EQ(Top5(back[size_t(15) * kW + 15]), Top5(kFrame));
        EXPECT_EQ(Top5(back[size_t(2) * kW + 2]), 0u);

        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        ASSERT_EQ(LockGraphPixels(layer, &pitch, &pixels, &f), 0);
        ASSERT_NE(f, nullptr);
        auto at = [&](int x, int y) { return LockedTop5(pixels, pitch, f, x, y); };
        for (size_t i = 0; i < std::size(boxes); ++i) {
            const auto [x, y] = boxes[i];
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(at(x, y), kBoxes[i]);
            EXPECT_EQ(at(x + 3, y + 3), kBoxes[i]);
            EXPECT_EQ(at(x > 0 ? x - 1 : x + 4, y), 0u);
        }
        EXPECT_EQ(at(w - 40, h - 30), Top5(PictureAt(0, 0)));
        EXPECT_EQ(at(w - 1, h - 1), Top5(PictureAt(39, 29)));
        EXPECT_EQ(at(w / 2 + 1, h / 2 + 1), 0u);
        EXPECT_EQ(UnlockGraphPixels(layer), 0);

        EXPECT_EQ(DrawnAround(layer, w - 2, h - 38).first, kBoxes[3]);
        EXPECT_EQ(DrawnAround(layer, w - 1, h - 1).first, Top5(PictureAt(39, 29)));
        EXPECT_EQ(DrawnAround(grabbed, 39, 29).first, Top5(PictureAt(39, 29)));
        ASSERT_EQ(DeleteGraphHandle(layer, 0), 0);
    }
}

// A drawable graph of any size a graph may have is a draw target on the 2D roads, long thin ones
// past 16,384 a side among them; on the device it is one texture, up to the GL's largest (8,192 at
// least, none holds 32,769), past which it is refused with its log line. Each one made takes a
// fill and a clear, and boxes at both ends and in the middle and a picture by the far end, which
// read back through its lock and in its draws.
TEST_P(LockedBigGraphsTest, ADrawableIsMadeOnEveryRoadUpToItsLimit) {
    const uint32_t kBoxes[] = {0xF88008, 0x08F880, 0x8008F8};
    const int sprite = LoadPicture(3, 1);
    ASSERT_GE(sprite, 0);
    for (const Shape& s :
         {Shape{"8192 x 1", 8192, 1}, Shape{"16385 x 16", 16385, 16}, Shape{"40000 x 8", 40000, 8},
          Shape{"8 x 40000", 8, 40000}, Shape{"32769 x 1", 32769, 1}}) {
        SCOPED_TRACE(s.name);
        const int w = s.width, h = s.height;
        qvtest::StartFreshLog();
        const int layer = MakeDrawableGraph(w, h);
        if (GetParam().device && std::max(w, h) > 8192) {
            if (std::max(w, h) > 32768) {
                EXPECT_EQ(layer, -1);
            }
            if (layer == -1) {
                EXPECT_NE(qvtest::ReadLog().find("描画可能グラフィックの大きさ " + std::to_string(w) + " x " +
                                                 std::to_string(h)),
                          std::string::npos);
                continue;
            }
        }
        ASSERT_GE(layer, 0);
        ASSERT_EQ(SetDrawTarget(layer), 0);
        ASSERT_EQ(FillGraphWithColor(layer, 0x80, 0x80, 0x80, 255), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        // Boxes of two pixels (one where the graph is one pixel tall) at both ends and in the middle.
        const std::pair<int, int> boxes[] = {{0, 0}, {w - 2, h - 1}, {w / 2, h / 2}};
        for (size_t i = 0; i < std::size(boxes); ++i) {
            const auto [x, y] = boxes[i];
            const uint32_t c = kBoxes[i];
            ASSERT_EQ(DrawColorBox(x, y, x + 2, y + 1,
                                   MakeScreenColorValue(int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF)), 1),
                      0);
        }
        // And a picture near the far end.
        const int sx = std::max(0, w - 40), sy = std::max(0, h - 40);
        ASSERT_EQ(DrawGraphAt(sx, sy, sprite, 0), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);

        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        ASSERT_EQ(LockGraphPixels(layer, &pitch, &pixels, &f), 0);
        ASSERT_NE(f, nullptr);
        auto at = [&](int x, int y) { return LockedTop5(pixels, pitch, f, x, y); };
        for (size_t i = 0; i < std::size(boxes); ++i) {
            const auto [x, y] = boxes[i];
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(at(x, y), kBoxes[i]);
            EXPECT_EQ(at(x + 1, y), kBoxes[i]);
            // Beside it, the clear.
            EXPECT_EQ(at(x > 0 ? x - 1 : x + 2, y), 0u);
        }
        EXPECT_EQ(at(w / 3, h - 1), 0u);
        EXPECT_EQ(at(sx + 2, sy), Top5(PictureAt(2, 0)));
        EXPECT_EQ(UnlockGraphPixels(layer), 0);
        EXPECT_EQ(DrawnAround(layer, sx + 1, sy),
                  std::make_pair(Top5(PictureAt(1, 0)), Top5(PictureAt(2, 0))));
        for (size_t i = 0; i < std::size(boxes); ++i)
            EXPECT_EQ(DrawnAround(layer, boxes[i].first, boxes[i].second),
                      std::make_pair(kBoxes[i], kBoxes[i]))
                << boxes[i].first << "," << boxes[i].second;
        ASSERT_EQ(DeleteGraphHandle(layer, 0), 0);
    }
    EXPECT_EQ(MakeDrawableGraph(0x10000, 1), -1);
    EXPECT_EQ(MakeDrawableGraph(1, 0x10000), -1);
    // 16 GB of pixels: refused on every road before any is asked for.
    EXPECT_EQ(MakeDrawableGraph(65535, 65535), -1);
}

// A picture of several pieces and a part of it (across the pieces' edges, inside one piece, a
// band across every piece) locked together share one block, as a graph's surface does on the 2D
// roads, whichever is locked first: the second lock answers -2 with the part's rows inside the
// picture's, and what is written through either, inside the part and beside it, stays after both
// unlocks in either order, plain and with alpha, and with the part's calls made on a thread.
TEST_P(LockedBigGraphsTest, APictureAndAPartLockedTogetherInEitherOrderShareOneBlock) {
    struct Part {
        int x, y, w, h;
    };
    struct Case {
        Part p;
        bool alpha, partFirst, partUnlockedFirst, onThread;
    };
    const Part kAcross{1000, 990, 90, 100};
    std::vector<Case> cases;
    for (const bool partFirst : {false, true})
        for (const bool partUnlockedFirst : {false, true}) {
            for (const Part& p : {kAcross, Part{40, 30, 100, 80}, Part{0, 1000, 1100, 40}})
                cases.push_back({p, false, partFirst, partUnlockedFirst, false});
            cases.push_back({kAcross, true, partFirst, partUnlockedFirst, false});
            cases.push_back({kAcross, false, partFirst, partUnlockedFirst, true});
        }
    const int pictures[2] = {LoadPicture(1100, 1100, false), LoadPicture(1100, 1100, true)};
    ASSERT_GE(pictures[0], 0);
    ASSERT_GE(pictures[1], 0);
    constexpr uint32_t kMark = 0xF8F8F8;
    for (const Case& c : cases) {
        const Part& p = c.p;
        SCOPED_TRACE(std::string(c.alpha ? "alpha " : "plain ") + std::to_string(p.x) + "," +
                     std::to_string(p.y) + (c.partFirst ? " part locked first" : " picture locked first") +
                     (c.partUnlockedFirst ? ", part unlocked first" : ", picture unlocked first") +
                     (c.onThread ? ", the part's calls on a thread" : ""));
        const int parent = pictures[c.alpha ? 1 : 0];
        const int part = DeriveGraphFromRect(p.x, p.y, p.w, p.h, parent);
        ASSERT_GE(part, 0);
        auto partCall = [&c](auto call) {
            if (!c.onThread) return call();
            decltype(call()) answer{};
            std::thread([&] { answer = call(); }).join();
            return answer;
        };
        int pitch = 0, partPitch = 0;
        void *pixels = nullptr, *partPixels = nullptr;
        const ColorFormat *f = nullptr, *partFormat = nullptr;
        auto lockPart = [&] {
            return partCall([&] { return LockGraphPixels(part, &partPitch, &partPixels, &partFormat); });
        };
        if (c.partFirst) {
            EXPECT_EQ(lockPart(), 0);
        }
        EXPECT_EQ(LockGraphPixels(parent, &pitch, &pixels, &f), c.partFirst ? -2 : 0);
        if (!c.partFirst) {
            EXPECT_EQ(lockPart(), -2);
        }
        ASSERT_NE(f, nullptr);
        ASSERT_NE(pixels, nullptr);
        ASSERT_NE(partPixels, nullptr);
        EXPECT_EQ(partPitch, pitch);
        EXPECT_EQ(partFormat, f);
        EXPECT_EQ(partPixels,
                  static_cast<uint8_t*>(pixels) + ptrdiff_t(p.y) * pitch + ptrdiff_t(p.x) * f->bytesPerPixel);
        EXPECT_EQ(CheckLockedRows(partPitch, partPixels, partFormat, p.w, p.h, p.x, p.y), 0);
        // Two marks through the part, one through the picture inside the part and one beside it:
        // white, which reads as kMark however a road rounds the last bits.
        const uint32_t mark = ComposeColorValue(f, 0xFF, 0xFF, 0xFF, 255);
        auto put = [&](void* rows, int rowPitch, int x, int y) {
            std::memcpy(
                static_cast<uint8_t*>(rows) + ptrdiff_t(y) * rowPitch + ptrdiff_t(x) * f->bytesPerPixel,
                &mark, f->bytesPerPixel);
        };
        partCall([&] {
            put(partPixels, partPitch, 3, 2);
            put(partPixels, partPitch, p.w - 1, p.h - 1);
            return 0;
        });
        const std::pair<int, int> beside{p.x + 1, p.y > 500 ? p.y - 2 : p.y + p.h + 1};
        put(pixels, pitch, p.x + 1, p.y + p.h - 2);
        put(pixels, pitch, beside.first, beside.second);
        const std::vector<std::pair<int, int>> marks{
            {p.x + 3, p.y + 2}, {p.x + p.w - 1, p.y + p.h - 1}, {p.x + 1, p.y + p.h - 2}, beside};
        auto unlockPart = [&] { return partCall([&] { return UnlockGraphPixels(part); }); };
        EXPECT_EQ(c.partUnlockedFirst ? unlockPart() : UnlockGraphPixels(parent), 0);
        EXPECT_EQ(c.partUnlockedFirst ? UnlockGraphPixels(parent) : unlockPart(), 0);
        EXPECT_EQ(UnlockGraphPixels(part), -1);
        EXPECT_EQ(UnlockGraphPixels(parent), -1);

        // A mark of the part's in a draw of the picture and one of the picture's in a draw of the
        // part, drawn through their alpha, which shows them at full colour on every road.
        EXPECT_EQ(DrawnAround(parent, p.x + 3, p.y + 2, 1).first, kMark);
        EXPECT_EQ(DrawnAround(part, 1, p.h - 2, 1).first, kMark);
        // Read back through a new lock, and the picture put back for the next case.
        ASSERT_EQ(LockGraphPixels(parent, &pitch, &pixels, &f), 0);
        for (auto [x, y] : marks) {
            uint8_t* at =
                static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + ptrdiff_t(x) * f->bytesPerPixel;
            uint32_t v = 0;
            std::memcpy(&v, at, f->bytesPerPixel);
            EXPECT_EQ(v, mark) << x << "," << y;
            const uint32_t was = PictureAt(x, y);
            v = ComposeColorValue(f, int(was >> 16), int(was >> 8 & 0xFF), int(was & 0xFF), 255);
            std::memcpy(at, &v, f->bytesPerPixel);
        }
        ASSERT_EQ(UnlockGraphPixels(parent), 0);
        ASSERT_EQ(DeleteGraphHandle(part, 0), 0);
    }
}

// A graph derived from part of a big one, across its pieces and inside one, locks its own part;
// what it writes is the parent's pixels, and a lock of the parent while the part is locked answers
// -2 with the parent's own rows.
TEST_P(LockedBigGraphsTest, ADerivedGraphLocksItsOwnPartOfItsSource) {
    const int parent = LoadPicture(1100, 1100);
    ASSERT_GE(parent, 0);
    struct Part {
        int x, y, w, h;
    };
    for (const Part& p : {Part{1000, 990, 90, 100}, Part{40, 30, 100, 80}}) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const int part = DeriveGraphFromRect(p.x, p.y, p.w, p.h, parent);
        ASSERT_GE(part, 0);
        EXPECT_EQ(CheckRows(part, p.x, p.y), 0);
        WriteThroughLock(part, {{30, 15}}, 0xF8F8F8);
        EXPECT_EQ(DrawnAround(parent, p.x + 30, p.y + 15).first, 0xF8F8F8u);
        WriteThroughLock(part, {{30, 15}}, PictureAt(p.x + 30, p.y + 15));

        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        ASSERT_EQ(LockGraphPixels(part, &pitch, &pixels, nullptr), 0);
        // The part holds its source's pixels locked.
        EXPECT_EQ(LockGraphPixels(parent, &pitch, &pixels, &f), -2);
        EXPECT_EQ(CheckLockedRows(pitch, pixels, f, 1100, 1100, 0, 0), 0);
        EXPECT_EQ(UnlockGraphPixels(parent), 0);
        EXPECT_EQ(UnlockGraphPixels(part), 0);
        EXPECT_EQ(UnlockGraphPixels(part), -1);
        ASSERT_EQ(DeleteGraphHandle(part, 0), 0);
    }
}

// Locked twice, a graph answers -2 with the same pixels and takes an unlock for each lock; an
// unlock without a lock answers -1; a graph deleted, lost to a mode change or left at the
// library's end while locked leaves nothing locked or held behind it.
TEST_P(LockedBigGraphsTest, ALocksLifeHoldsForGraphsOfOneAndOfSeveralPieces) {
    for (const Shape& s : {Shape{"1100 x 1100", 1100, 1100}, Shape{"100 x 60", 100, 60}}) {
        SCOPED_TRACE(s.name);
        const int graph = LoadPicture(s.width, s.height);
        ASSERT_GE(graph, 0);
        EXPECT_EQ(UnlockGraphPixels(graph), -1);
        int pitch = 0, pitch2 = 0;
        void *pixels = nullptr, *pixels2 = nullptr;
        ASSERT_EQ(LockGraphPixels(graph, &pitch, &pixels, nullptr), 0);
        EXPECT_EQ(LockGraphPixels(graph, &pitch2, &pixels2, nullptr), -2);
        EXPECT_EQ(pitch2, pitch);
        EXPECT_EQ(pixels2, pixels);
        EXPECT_EQ(UnlockGraphPixels(graph), 0);
        EXPECT_EQ(UnlockGraphPixels(graph), 0);
        EXPECT_EQ(UnlockGraphPixels(graph), -1);

        // A part locked and deleted leaves its source's pixels unlocked.
        const int part = DeriveGraphFromRect(10, 10, 50, 40, graph);
        ASSERT_GE(part, 0);
        ASSERT_EQ(LockGraphPixels(part, &pitch, &pixels, nullptr), 0);
        ASSERT_EQ(DeleteGraphHandle(part, 0), 0);
        EXPECT_EQ(LockGraphPixels(part, &pitch, &pixels, nullptr), -1);
        EXPECT_EQ(UnlockGraphPixels(part), -1);
        EXPECT_EQ(LockGraphPixels(graph, &pitch, &pixels, nullptr), 0);
        EXPECT_EQ(UnlockGraphPixels(graph), 0);

        ASSERT_EQ(LockGraphPixels(graph, &pitch, &pixels, nullptr), 0);
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
        EXPECT_EQ(UnlockGraphPixels(graph), -1);
    }

    // A mode change takes the locked graph away with its lock.
    struct QuickModeChange {
        QuickModeChange() {
            screen::SetModeChangeSleepForTests([](int) {});
        }
        ~QuickModeChange() { screen::SetModeChangeSleepForTests(nullptr); }
    } quick;
    const int graph = LoadPicture(1100, 1100);
    ASSERT_GE(graph, 0);
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(LockGraphPixels(graph, &pitch, &pixels, nullptr), 0);
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(LockGraphPixels(graph, &pitch, &pixels, nullptr), -1);
    EXPECT_EQ(UnlockGraphPixels(graph), -1);
    const int again = LoadPicture(1100, 1100);
    ASSERT_GE(again, 0);
    EXPECT_EQ(CheckRows(again, 0, 0), 0);
    // Left locked: the library's end takes it with its lock.
    EXPECT_EQ(LockGraphPixels(again, &pitch, &pixels, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, LockedBigGraphsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace locked_big_graphs_test
