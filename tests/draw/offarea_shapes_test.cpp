// Circles and ellipses off the draw area, far off it or reaching onto it from far away, as a
// program meets them on every road (software rendering and surfaces at 16 and 32 bits, the 3D
// device): a shape whose rows all miss the area answers 0 at once and changes nothing; one that
// shows draws the picture it always drew, whatever its size and distance, in bounded time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

#include "draw_test_fixture.h"
#include "watchdog.h"
#include "test_support.h"

namespace offarea_shapes_test {

namespace {

constexpr int kW = 320, kH = 240;
constexpr uint32_t kBack = 0x202020, kInk = 0x30A0F0;
// A hang detector, not a speed measure: bench/offarea_shapes.cpp measures speed.
constexpr double kCallBound = 1.0;

using drawtest::Road;
using drawtest::RoadName;

class OffAreaShapesTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        Clear();
    }
    static uint32_t C(uint32_t rgb) {
        return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    }
    static void Clear() {
        ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, C(kBack)), 0);
    }
    static std::vector<uint32_t> Screen() { return lifetest::ReadBackBufferRgb(kW, kH); }
    // The back buffer's bytes as they are, row by row: quicker to take than Screen() where two
    // pictures of one road are compared.
    static std::vector<uint8_t> ScreenBytes() {
        if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* format = nullptr;
        EXPECT_EQ(LockGraphPixels(-2, &pitch, &pixels, &format), 0);
        if (!pixels || !format) return {};
        const size_t row = size_t(kW) * size_t(format->bitDepth / 8);
        std::vector<uint8_t> out(row * kH);
        for (int y = 0; y < kH; y++)
            std::memcpy(out.data() + row * size_t(y),
                        static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch, row);
        UnlockGraphPixels(-2);
        return out;
    }
    // The call's result, failing it when it takes longer than a call may.
    static int Timed(const std::function<int()>& draw) {
        const qvtest::Watchdog watch("a circle or ellipse call", 30);
        const qvtest::Stopwatch stopwatch;
        const int result = draw();
        EXPECT_LT(stopwatch.Seconds(), kCallBound);
        return result;
    }
    // Which pixels differ from the blank screen, hashed (FNV-1a over one bit a pixel): the same on
    // every road for a shape that covers the same pixels.
    static uint64_t CoverageHash(const std::vector<uint32_t>& screen, const std::vector<uint32_t>& blank) {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < screen.size(); i++) {
            h ^= screen[i] != blank[i] ? 1u : 0u;
            h *= 1099511628211ull;
        }
        return h;
    }
};

struct Call {
    std::string name;
    std::function<int()> draw;
};

// Ellipses and circles whose rows all lie off the area: above, below, left, right, far off and at
// the ends of the int range, with radii up to INT_MAX.
std::vector<Call> OffTheArea(uint32_t c) {
    std::vector<Call> calls;
    struct Place {
        const char* name;
        int x, y, rx, ry;
    };
    constexpr int k20 = 1 << 20, k22 = 1 << 22, k30 = 1 << 30;
    const Place places[] = {
        {"above", 160, -60, 50, 40},
        {"below", 160, 300, 50, 40},
        {"left", -60, 120, 50, 40},
        {"right", 380, 120, 50, 40},
        {"a row above", 160, -41, 50, 40},
        {"a column left", -51, 120, 50, 40},
        {"2^20 rows above", 160, -2 * k20, k20, k20},
        {"2^20 rows below", 160, kH + 2 * k20, k20, k20},
        {"2^22 rows above", 160, -2 * k22, k22, k22},
        {"2^22 rows above, INT_MAX wide", 160, -2 * k22, INT_MAX, k22},
        {"2^30 rows above", 160, -2 * k30, k30 - 1, k30 - 1},
        {"2^30 columns left", -2 * k30, 120, k30 - 1, k30 - 1},
        {"int range's top, INT_MAX radii", 320, INT_MIN, INT_MAX, INT_MAX},
        {"int range's top, centre column", 160, INT_MIN, INT_MAX, INT_MAX},
        {"int range's bottom", 160, INT_MAX, INT_MAX, INT_MAX - kH},
        {"int range's left", INT_MIN, 120, INT_MAX, 5},
        {"int range's right", INT_MAX, 120, INT_MAX - kW, INT_MAX},
        {"int range's corner", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {"tall, its reach short of the area", 160, -200, 5, 100},
        {"2^22 rows above, 5 wide", 160, -2 * k22, 5, k22},
        {"2^30 rows above, 1 wide", 160, -(k30 + k30 / 2), 1, k30},
    };
    for (const Place& p : places)
        for (int fill : {1, 0}) {
            const std::string kind = fill ? ", filled" : ", outline";
            calls.push_back({std::string("ellipse ") + p.name + kind,
                             [=] { return DrawColorEllipse(p.x, p.y, p.rx, p.ry, c, fill); }});
            // A circle of the lesser radius at the same centre lies within the ellipse's reach.
            const int r = p.rx <= p.ry ? p.rx : p.ry;
            calls.push_back({std::string("circle ") + p.name + kind,
                             [=] { return DrawColorCircle(p.x, p.y, r, c, fill); }});
        }
    calls.push_back(
        {"z-buffer circle far above", [] { return WriteCircleToZBuffer(160, INT_MIN, INT_MAX, 1, 0); }});
    calls.push_back(
        {"z-buffer circle outline far left", [] { return WriteCircleToZBuffer(INT_MIN, 120, 1000, 0, 1); }});
    return calls;
}

// Calls that draw nothing wherever they are: negative radii, anywhere.
std::vector<Call> NegativeRadii(uint32_t c) {
    return {
        {"circle of radius -1", [=] { return DrawColorCircle(160, 120, -1, c, 1); }},
        {"circle of radius INT_MIN far off",
         [=] { return DrawColorCircle(INT_MIN, INT_MIN, INT_MIN, c, 0); }},
        {"ellipse of negative width", [=] { return DrawColorEllipse(160, 120, -5, 30, c, 1); }},
        {"ellipse of negative height far off",
         [=] { return DrawColorEllipse(160, INT_MIN, 5, INT_MIN, c, 0); }},
        {"ellipse of negative INT_MIN radii",
         [=] { return DrawColorEllipse(160, 120, INT_MIN, INT_MIN, c, 1); }},
    };
}

// Every call answers 0 in bounded time and leaves the screen as it was, also inside a narrowed
// draw area that the shapes just miss.
TEST_P(OffAreaShapesTest, ShapesWhollyOffTheAreaAnswerZeroAndDrawNothing) {
    const std::vector<uint32_t> blank = Screen();
    for (const std::vector<Call>& calls : {OffTheArea(C(kInk)), NegativeRadii(C(kInk))})
        for (const Call& call : calls) {
            SCOPED_TRACE(call.name);
            EXPECT_EQ(Timed(call.draw), 0);
        }
    EXPECT_EQ(Screen(), blank);
    ASSERT_EQ(SetDrawClipRect(100, 80, 220, 160), 0);
    const Call narrowed[] = {
        {"ellipse just above", [] { return DrawColorEllipse(160, 59, 40, 20, C(kInk), 1); }},
        {"ellipse just below", [] { return DrawColorEllipse(160, 181, 40, 20, C(kInk), 0); }},
        {"ellipse just left", [] { return DrawColorEllipse(59, 120, 40, 20, C(kInk), 1); }},
        {"circle just right", [] { return DrawColorCircle(241, 120, 21, C(kInk), 1); }},
        {"circle just above", [] { return DrawColorCircle(160, 49, 30, C(kInk), 0); }},
        {"huge ellipse above the narrowed area, on the screen's top rows",
         [] { return DrawColorEllipse(160, -(1 << 24) + 60, INT_MAX, 1 << 24, C(kInk), 1); }},
    };
    for (const Call& call : narrowed) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(Timed(call.draw), 0);
    }
    ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
    EXPECT_EQ(Screen(), blank);
}

// The other shapes wholly off the area answer 0 alike on every road too (on surfaces they once
// answered the lock's refusal, -1), far off or just off, and change nothing.
TEST_P(OffAreaShapesTest, OtherShapesWhollyOffTheAreaAnswerZero) {
    const std::vector<uint32_t> blank = Screen();
    const uint32_t c = C(kInk);
    const LineArrayEntry lines[2] = {{-50, -50, -10, -5, c, 255},
                                     {INT_MIN, INT_MAX, INT_MAX, INT_MAX, c, 255}};
    const PixelArrayEntry pixels[2] = {{-1, 5, c, 255}, {INT_MAX, INT_MIN, c, 255}};
    const Call calls[] = {
        {"filled box above", [&] { return DrawColorBox(10, -30, 50, 0, c, 1); }},
        {"box frame far left", [&] { return DrawColorBox(INT_MIN, 0, INT_MIN + 10, 10, c, 0); }},
        {"line below", [&] { return DrawColorLine(0, 240, 319, 300, c, 1); }},
        {"line from the range's corner", [&] { return DrawColorLine(INT_MIN, INT_MIN, -1, -1, c, 1); }},
        {"thick line right", [&] { return DrawColorLine(400, 0, 400, 239, c, 5); }},
        {"pixel left", [&] { return DrawColorPixel(-1, 100, c); }},
        {"filled triangle above", [&] { return DrawColorTriangle(0, -10, 100, -10, 50, -90, c, 1); }},
        {"triangle outline far right",
         [&] { return DrawColorTriangle(INT_MAX, 0, INT_MAX, 9, 1000, 5, c, 0); }},
        {"line array", [&] { return DrawColorLineArray(lines, 2); }},
        {"pixel array", [&] { return DrawColorPixelArray(pixels, 2); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(Timed(call.draw), 0);
    }
    EXPECT_EQ(Screen(), blank);
}

// A zero radius draws nothing and answers 0 on every road, wherever the ellipse lies. A circle
// of radius 0 is its centre pixel, or nothing when off the area.
TEST_P(OffAreaShapesTest, ZeroRadiiKeepTheirAnswers) {
    const std::vector<uint32_t> blank = Screen();
    const int zero = 0;
    for (int fill : {1, 0}) {
        EXPECT_EQ(Timed([&] { return DrawColorEllipse(160, 120, 0, 30, C(kInk), fill); }), zero);
        EXPECT_EQ(Timed([&] { return DrawColorEllipse(160, -500, 30, 0, C(kInk), fill); }), zero);
        EXPECT_EQ(Timed([&] { return DrawColorEllipse(INT_MIN, INT_MIN, 0, INT_MAX, C(kInk), fill); }), zero);
        EXPECT_EQ(Timed([&] { return DrawColorCircle(INT_MIN, 120, 0, C(kInk), fill); }), 0);
        EXPECT_EQ(Timed([&] { return DrawColorCircle(160, 250, 0, C(kInk), fill); }), 0);
    }
    EXPECT_EQ(Screen(), blank);
}

// On-area and partly visible shapes, small and huge, near and far: each shows exactly the pixels
// it showed before off-area shapes were skipped and far rows jumped to, hashed (the same on every
// road). Each draw is also bounded in time.
TEST_P(OffAreaShapesTest, ShapesOnTheAreaDrawTheirFormerPictures) {
    struct Shape {
        const char* name;
        bool circle;
        int x, y, rx, ry;
        uint64_t filled, outline;
    };
    const Shape shapes[] = {
        {"small ellipse", false, 100, 80, 30, 20, 0x60520c3a17cf01fe, 0xa5db3dfaacddfa03},
        {"small tall ellipse", false, 200, 120, 7, 60, 0xbd5f8dcd2396c29a, 0x3a586516c043e2b},
        {"ellipse over the top left corner", false, 5, 5, 40, 25, 0xb0efcf6701bbac2d, 0xe90a52efc59cfd21},
        {"ellipse over the bottom edge", false, 160, 230, 90, 30, 0xc4b456ba125a381b, 0x91490def9e0642},
        {"wide ellipse from 1,000 rows above", false, 160 - 82000, -1000, 100000, 2000, 0x9106e28af460752b,
         0xd492f1154ac667b8},
        {"wide ellipse, its last rows", false, -13000, -1000, 100000, 1100, 0x70c8b9c9fed73d43,
         0xc675bf140ab27cc3},
        {"round ellipse from 30,000 rows above", false, -3300, -29900, 30100, 30100, 0x3379f8d38d5b116a,
         0x82af02009cffd41a},
        {"round ellipse from below", false, 2660, 30200, 30100, 30100, 0x8a775a2a90235709,
         0x4db1f0af34f15a13},
        {"flat ellipse from 100,000 rows above", false, -6000, -100000, 200000, 100050, 0x1d1b3352ace91d2b,
         0xfc84ca96bd60d8e7},
        {"tall ellipse from 5,000 rows above", false, 160, -5000, 300, 5100, 0xc4fb43249da3c56a,
         0x2b2298f4812887ba},
        {"tall thin ellipse, its reach past its height", false, 160, -1040, 3, 1000, 0xff9bb1d023a033ee,
         0x417647e9a728a76},
        {"ellipse from far left", false, -3000, 120, 3100, 3100, 0xa34c4b7f15a92815, 0x296f6dfa35e86b07},
        {"small circle", true, 100, 80, 25, 25, 0x1a9c505263fd857e, 0xf235301e2a26019b},
        {"circle from 20,000 rows above", true, -1800, -19900, 20100, 20100, 0x1bcc867b491fccdd,
         0x426eb034bd1cdc3b},
        {"circle from far right", true, 20000, 100, 19900, 19900, 0xda826ff91d7307c3, 0x8b32f24a0a003b83},
    };
    for (const Shape& s : shapes)
        for (int fill : {1, 0}) {
            SCOPED_TRACE(std::string(s.name) + (fill ? ", filled" : ", outline"));
            Clear();
            const std::vector<uint32_t> blank = Screen();
            EXPECT_EQ(Timed([&] {
                          return s.circle ? DrawColorCircle(s.x, s.y, s.rx, C(kInk), fill)
                                          : DrawColorEllipse(s.x, s.y, s.rx, s.ry, C(kInk), fill);
                      }),
                      0);
            const uint64_t hash = CoverageHash(Screen(), blank);
            EXPECT_NE(hash, CoverageHash(blank, blank)) << "nothing drawn";
            EXPECT_EQ(hash, fill ? s.filled : s.outline) << std::hex << "now 0x" << hash;
        }
}

// A target's placement (SetDrawTargetRect) moves the draw area with the shapes, and what it moves
// off the target is cut there: boxes, frames, ellipses and circles drawn placed show as the same
// shapes drawn where they land, inside the area moved the same way. A shape that reaches the area
// only through the placement draws nothing, a box as an ellipse of its bounds. The device once
// kept its clip where it was when a placement came after the area, or moved it partly off the
// target: frames and outlines reaching the area that way were drawn, and the early test for
// circles and ellipses left the ellipses out; software rendering once left its memory images
// unplaced.
TEST_P(OffAreaShapesTest, APlacementMovesTheAreaWithTheShapes) {
    const uint32_t c = C(kInk);
    // Each reaches 12 columns and 8 rows from its centre, one row of the picture each.
    const auto drawShapes = [c](int x, int y) {
        EXPECT_EQ(DrawColorBox(x - 12, y - 8, x + 13, y + 9, c, 1), 0);
        EXPECT_EQ(DrawColorBox(x - 12, y + 22, x + 13, y + 39, c, 0), 0);
        EXPECT_EQ(DrawColorEllipse(x, y + 60, 12, 8, c, 1), 0);
        EXPECT_EQ(DrawColorEllipse(x, y + 90, 12, 8, c, 0), 0);
        EXPECT_EQ(DrawColorCircle(x, y + 120, 8, c, 1), 0);
        EXPECT_EQ(DrawColorCircle(x, y + 150, 8, c, 0), 0);
    };
    const Rect unplaced{0, 0, kW, kH};
    struct Place {
        int x, y;
    };
    const Place places[] = {{100, 30}, {-100, -30}, {250, 0}, {0, 200}};
    const int columns[] = {-40, 150, 300, 340};
    for (const Place& p : places)
        for (const int x : columns)
            for (const bool areaAfter : {false, true}) {
                SCOPED_TRACE("placed at " + std::to_string(p.x) + ", " + std::to_string(p.y) +
                             ", shapes at " + std::to_string(x) +
                             (areaAfter ? ", area set after the placement" : ""));
                Clear();
                const Rect placed{p.x, p.y, p.x + kW, p.y + kH};
                ASSERT_EQ(SetDrawTargetRect(&placed), 0);
                if (areaAfter) {
                    ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
                }
                drawShapes(x, 20);
                ASSERT_EQ(SetDrawTargetRect(&unplaced), 0);
                const std::vector<uint8_t> drawnPlaced = ScreenBytes();
                // Where they land, inside the area moved alike (nothing where it left the target).
                Clear();
                const int left = std::max(p.x, 0), top = std::max(p.y, 0);
                const int right = std::min(p.x + kW, kW), bottom = std::min(p.y + kH, kH);
                if (left < right && top < bottom) {
                    ASSERT_EQ(SetDrawClipRect(left, top, right, bottom), 0);
                    drawShapes(x + p.x, 20 + p.y);
                    ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
                }
                const std::vector<uint8_t> landed = ScreenBytes();
                ASSERT_EQ(drawnPlaced.size(), landed.size());
                size_t differing = 0;
                for (size_t i = 0; i < landed.size(); i++) differing += drawnPlaced[i] != landed[i];
                EXPECT_EQ(differing, 0u) << "bytes differ";
            }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, OffAreaShapesTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace

}  // namespace offarea_shapes_test
