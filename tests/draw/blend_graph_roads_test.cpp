// A graph drawn through a blend graph on every road a program can take (software rendering and
// surfaces, 16 and 32 bits), read back through the public lock and compared pixel by pixel with
// the blend-graph ramp applied by hand to the plain draw and the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "draw_test_fixture.h"
#include "test_support.h"

namespace {

constexpr int kW = 320, kH = 240, kN = 32, kX = 40, kY = 30;
constexpr uint32_t kBack = 0x183050;

using drawtest::Road;
using drawtest::RoadName;

// The ramp's factor of a blend-graph byte for the border and border width given to the draw.
int Ramp(int border, int range, int value) {
    const int step = 65536 / (range + 1);
    const int base = 256 - ((step + 256) * border) / 256;
    return std::clamp(value * 256 / (range + 1) + base, 0, 255);
}

class BlendGraphRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        ASSERT_EQ(ChangeScreenMode(kW, kH, GetParam().bits, 60), 0);
        if (GetParam().software)
            SetSoftwareRenderFlag(1);
        else
            UseSurfaceRoad();
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        qvtest::WriteBmp24("picture.bmp", kN, kN, [](int x, int y) {
            return uint32_t(0x20 + x * 7) << 16 | uint32_t(0xF0 - y * 6) << 8 | uint32_t(0x60 + (x ^ y) * 5);
        });
        graph_ = LoadGraphFile("picture.bmp", 0);
        ASSERT_GE(graph_, 0);
    }
    // The back buffer cleared to the background, as a frame starts.
    static void Clear() {
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH,
                                     MakeScreenColorValue(kBack >> 16, kBack >> 8 & 0xFF, kBack & 0xFF)),
                  0);
    }
    // The raw pixels of the graph's block on the back buffer, and the back buffer's format.
    static std::vector<uint32_t> Block(ColorFormat* format) {
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        std::vector<uint32_t> out;
        EXPECT_EQ(LockGraphPixels(-2, &pitch, &pixels, &f), 0);
        if (!pixels || !f) return out;
        *format = *f;
        for (int y = kY; y < kY + kN; y++)
            for (int x = kX; x < kX + kN; x++) {
                uint32_t v = 0;
                std::memcpy(&v,
                            static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                            f->bytesPerPixel);
                out.push_back(v);
            }
        UnlockGraphPixels(-2);
        return out;
    }
    // Each pixel of the plain draw over the background, channel by channel at the screen's own
    // width: d + (s - d) x factor / 256, rounded down.
    static std::vector<uint32_t> Expected(const std::vector<uint32_t>& back,
                                          const std::vector<uint32_t>& plain, const ColorFormat& f,
                                          const std::vector<int>& factors) {
        std::vector<uint32_t> out(back.size());
        for (size_t i = 0; i < back.size(); i++) {
            uint32_t v = back[i] & ~(f.redMask | f.greenMask | f.blueMask);
            for (auto [mask, shift] :
                 {std::pair{f.redMask, f.redShift}, {f.greenMask, f.greenShift}, {f.blueMask, f.blueShift}}) {
                const int d = int((back[i] & mask) >> shift), s = int((plain[i] & mask) >> shift);
                const int r = (d * 256 + (s - d) * factors[i]) >> 8;
                v |= uint32_t(r) << shift;
            }
            out[i] = v;
        }
        return out;
    }
    static uint32_t Colour(uint32_t v) { return v & 0xFFFFFF; }
    int graph_ = -1;
};

// A blend graph loaded from a grey picture: each pixel weighs by the ramp of its own grey level,
// for sharp borders (width 0) and soft ones, and at the ends of the border's range.
TEST_P(BlendGraphRoadsTest, EachPixelWeighsByTheRampOfItsBlendGraphByte) {
    auto grey = [](int x, int y) { return x * 8 + (y & 7); };
    qvtest::WriteBmp24("blend.bmp", kN, kN, [&](int x, int y) { return uint32_t(grey(x, y)) * 0x010101u; });
    const int blend = LoadGraphFileAsBlendGraph("blend.bmp");
    ASSERT_GE(blend, 0);
    ColorFormat f{};
    Clear();
    const std::vector<uint32_t> back = Block(&f);
    ASSERT_EQ(DrawGraphAt(kX, kY, graph_, 0), 0);
    const std::vector<uint32_t> plain = Block(&f);
    struct Case {
        int border, range;
    };
    const Case cases[] = {{0, 0},     {1, 0},   {128, 0},   {200, 0}, {255, 0},
                          {128, 255}, {64, 32}, {255, 255}, {0, 255}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "border " << k.border << " width " << k.range);
        std::vector<int> factors;
        for (int y = 0; y < kN; y++)
            for (int x = 0; x < kN; x++) factors.push_back(Ramp(k.border, k.range, grey(x, y)));
        Clear();
        ASSERT_EQ(DrawGraphWithBlendGraph(kX, kY, graph_, 0, blend, k.border, k.range), 0);
        const std::vector<uint32_t> got = Block(&f), want = Expected(back, plain, f, factors);
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(Colour(got[i]), Colour(want[i])) << "at " << i % kN << "," << i / kN;
    }
}

// Any graph may serve as the blend graph. In software rendering its image is read one byte per
// pixel, whatever the graph's own depth; on surfaces its pixels are out of reach of the blit and
// the graph draws as if none were set.
TEST_P(BlendGraphRoadsTest, AnOrdinaryGraphServesAsABlendGraphByItsBytes) {
    qvtest::WriteBmp24("ordinary.bmp", kN, kN,
                       [](int x, int y) { return uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x80; });
    const int blend = LoadGraphFile("ordinary.bmp", 0);
    ASSERT_GE(blend, 0);
    ColorFormat f{};
    Clear();
    const std::vector<uint32_t> back = Block(&f);
    ASSERT_EQ(DrawGraphAt(kX, kY, graph_, 0), 0);
    const std::vector<uint32_t> plain = Block(&f);
    std::vector<uint8_t> bytes;
    {
        int pitch = 0;
        void* pixels = nullptr;
        ASSERT_EQ(LockGraphPixels(blend, &pitch, &pixels, nullptr), 0);
        for (int y = 0; y < kN; y++)
            for (int x = 0; x < kN; x++)
                bytes.push_back(static_cast<const uint8_t*>(pixels)[ptrdiff_t(y) * pitch + x]);
        UnlockGraphPixels(blend);
    }
    // An identity ramp (border 128, width 255) and a sharp one (border width 0).
    for (auto [border, range] : {std::pair{128, 255}, {100, 0}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << "border " << border << " width " << range);
        std::vector<int> factors;
        for (uint8_t b : bytes) factors.push_back(GetParam().software ? Ramp(border, range, b) : 256);
        Clear();
        ASSERT_EQ(DrawGraphWithBlendGraph(kX, kY, graph_, 0, blend, border, range), 0);
        const std::vector<uint32_t> got = Block(&f);
        const std::vector<uint32_t> want = GetParam().software ? Expected(back, plain, f, factors) : plain;
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(Colour(got[i]), Colour(want[i])) << "at " << i % kN << "," << i / kN;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, BlendGraphRoadsTest, drawtest::EveryRoad(), RoadName);

// A wipe through a blend graph in each blend mode, on the 3D device as on the 2D roads: the
// pixels the edge lets through weigh by the mode and its parameter, and a soft edge's weight and
// the parameter's multiply.
class BlendGraphModesTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    static constexpr uint32_t kLight = 0x90A0C8;
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        if (HasFatalFailure()) return;
        qvtest::WriteBmp24("picture.bmp", kN, kN, [](int x, int y) {
            return uint32_t(0x20 + x * 7) << 16 | uint32_t(0xF0 - y * 6) << 8 | uint32_t(0x60 + (x ^ y) * 5);
        });
        graph_ = LoadGraphFile("picture.bmp", 0);
        ASSERT_GE(graph_, 0);
        // Even grey levels only: an odd border parts them with no level on the edge itself.
        qvtest::WriteBmp24("blend.bmp", kN, kN,
                           [](int x, int y) { return uint32_t(Grey(x, y)) * 0x010101u; });
        blend_ = LoadGraphFileAsBlendGraph("blend.bmp");
        ASSERT_GE(blend_, 0);
    }
    static int Grey(int x, int y) { return x * 8 + (y & 3) * 2; }
    // One frame: the light background, the draw in the mode (-1: none, -2: the graph alone in
    // mode 0), the graph's block read back.
    std::vector<drawtest::Argb> Frame(int mode, int param, int border, int range) {
        SetBlendModeAndParam(0, 255);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawFilledColorBox(0, 0, kW, kH,
                                     MakeScreenColorValue(kLight >> 16, kLight >> 8 & 0xFF, kLight & 0xFF)),
                  0);
        if (mode >= 0) {
            SetBlendModeAndParam(mode, param);
            EXPECT_EQ(DrawGraphWithBlendGraph(kX, kY, graph_, 0, blend_, border, range), 0);
        } else if (mode == -2) {
            EXPECT_EQ(DrawGraphAt(kX, kY, graph_, 0), 0);
        }
        SetBlendModeAndParam(0, 255);
        const std::vector<drawtest::Argb> all = drawtest::ReadArgb(-2, kW, kH);
        std::vector<drawtest::Argb> block;
        for (int y = kY; y < kY + kN; y++)
            for (int x = kX; x < kX + kN; x++) block.push_back(all.at(size_t(y) * kW + size_t(x)));
        return block;
    }
    // 16-bit pixels keep five bits of a channel; software rendering's subtraction floors three
    // times in them (the weight, the parameter's table, the packed fields' lowest bit): up to
    // four steps of a five-bit channel under the exact weight.
    int Tolerance() const { return GetParam().bits != 16 ? 3 : GetParam().software ? 33 : 16; }
    int graph_ = -1, blend_ = -1;
};

// A channel's value after a draw of source s over destination d in the mode, at parameter p,
// for a pixel the edge weighs by r (0-256).
int Combined(int mode, int d, int s, int p, int r) {
    switch (mode) {
        case 0:
            return d + (s - d) * r / 256;
        case 1:
            return d + (s - d) * p * r / 65536;
        case 2:
            return std::min(255, d + s * p * r / 65536);
        case 3:
            return std::max(0, d - s * p * r / 65536);
        default:
            return d - (d - d * s / 255) * r / 256;
    }
}

TEST_P(BlendGraphModesTest, AHardEdgeLetsPixelsThroughThatWeighByTheMode) {
    const std::vector<drawtest::Argb> back = Frame(-1, 0, 0, 0);
    const std::vector<drawtest::Argb> plain = Frame(-2, 0, 0, 0);
    struct Case {
        int mode, param, border;
    };
    const Case cases[] = {{0, 255, 101}, {1, 128, 101}, {1, 128, 0}, {1, 60, 161},  {2, 255, 101},
                          {2, 100, 37},  {3, 255, 101}, {3, 140, 0}, {4, 255, 101}, {4, 90, 201}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " at " << k.param << ", border " << k.border);
        const std::vector<drawtest::Argb> got = Frame(k.mode, k.param, k.border, 0);
        int wrong = 0, first = -1;
        for (int i = 0; i < kN * kN; i++) {
            const int r = Ramp(k.border, 0, Grey(i % kN, i / kN));
            const drawtest::Argb &d = back[size_t(i)], &s = plain[size_t(i)], &o = got[size_t(i)];
            const int want[3] = {Combined(k.mode, d.r, s.r, k.param, r),
                                 Combined(k.mode, d.g, s.g, k.param, r),
                                 Combined(k.mode, d.b, s.b, k.param, r)};
            const int have[3] = {o.r, o.g, o.b};
            for (int c = 0; c < 3; c++)
                if (std::abs(want[c] - have[c]) > Tolerance()) {
                    if (first < 0) first = i;
                    wrong++;
                    break;
                }
        }
        EXPECT_EQ(wrong, 0) << "first at " << first % kN << "," << first / kN;
    }
}

// A soft edge weighs each pixel by the road's own ramp; a blend mode's parameter weighs that
// weight again, as a blend without a blend graph would.
TEST_P(BlendGraphModesTest, ASoftEdgesWeightIsWeighedAgainByTheParameter) {
    const std::vector<drawtest::Argb> back = Frame(-1, 0, 0, 0);
    for (const int range : {32, 100, 200}) {
        SCOPED_TRACE(testing::Message() << "border width " << range);
        const std::vector<drawtest::Argb> whole = Frame(0, 255, 128, range);
        const std::vector<drawtest::Argb> half = Frame(1, 128, 128, range);
        int wrong = 0, first = -1;
        for (int i = 0; i < kN * kN; i++) {
            const drawtest::Argb &d = back[size_t(i)], &w = whole[size_t(i)], &o = half[size_t(i)];
            const int want[3] = {d.r + (w.r - d.r) / 2, d.g + (w.g - d.g) / 2, d.b + (w.b - d.b) / 2};
            const int have[3] = {o.r, o.g, o.b};
            for (int c = 0; c < 3; c++)
                if (std::abs(want[c] - have[c]) > Tolerance()) {
                    if (first < 0) first = i;
                    wrong++;
                    break;
                }
        }
        EXPECT_EQ(wrong, 0) << "first at " << first % kN << "," << first / kN;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, BlendGraphModesTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
