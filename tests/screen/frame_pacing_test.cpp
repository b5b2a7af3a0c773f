// Frames paced by the vertical blank, as a game's loop meets them on every road, windowed and in
// full screen: a light loop (clear, one box, present) runs at the refresh rate and no faster
// with the blank wait on; no two frames show in one refresh however quickly they are drawn; a
// frame that comes late keeps its refresh; with the wait off nothing waits for the display.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "display_clock_fixture.h"
#include "library_life_test_support.h"
#include "platform/display/display.h"
#include "platform/system/system.h"

namespace frame_pacing_test {

namespace {

namespace dd = plat::dd;

constexpr int kRate = 60;
constexpr uint64_t kPeriodMicros = 1000000 / kRate;

struct RoadCase {
    const char* name;
    lifetest::Road road;
    int bits;
    bool windowed;
    bool directDrawOutput;  // software rendering shown through the display's surfaces
};

void PrintTo(const RoadCase& c, std::ostream* os) {
    *os << c.name;
}

class FramePacingTest : public lifetest::QuickModeScreenTest, public ::testing::WithParamInterface<RoadCase> {
  protected:
    void SetUp() override {
        QuickModeScreenTest::SetUp();
        // The real clock at a known rate: the bound below is the display's own refresh.
        dd::SetDisplayClockForTests(nullptr, kRate);
        const RoadCase& c = GetParam();
        ASSERT_EQ(ChangeWindowMode(c.windowed ? 1 : 0), 0);
        StartOnRoad(320, 240, c.bits, c.road == lifetest::kSoftware, c.road == lifetest::kDevice);
        if (c.directDrawOutput) {
            ASSERT_EQ(SetDirectDrawOutputFlag(1), 0);
            ASSERT_EQ(SetDrawTarget(-2), 0);
        }
        ASSERT_EQ(GetFlipVBlankWait(), 1);
    }
    void TearDown() override {
        QuickModeScreenTest::TearDown();
        dd::SetDisplayClockForTests(nullptr, 0);
    }
    // One frame of the lightest loop a game has.
    static void LightFrame() {
        ASSERT_EQ(ProcessMessage(), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawColorBox(20, 20, 80, 60, MakeScreenColorValue(255, 128, 0), 1), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
};

// Frames counted over real time, bounded by the refresh rate (6 % over, and a frame for where
// the count starts and ends); a loaded machine only makes fewer. Then the same loop against a
// display clock that stands still while the program draws: frames drawn in no time at all each
// take a refresh of their own, and with the wait off none waits. In software rendering, whose wait
// keeps no minimum interval, a frame that ends just inside the next refresh's blank shows there
// without waiting (it was late, not early), and one that ends past the blank waits for the next.
TEST_P(FramePacingTest, ALightLoopRunsAtTheRefreshRateAndLateFramesKeepTheirRefresh) {
    for (int i = 0; i < 3; ++i) LightFrame();
    int frames = 0;
    const uint64_t start = plat::MicroClock();
    uint64_t elapsed = 0;
    while ((elapsed = plat::MicroClock() - start) < 500000) {
        LightFrame();
        ++frames;
    }
    const double rate = frames * 1e6 / double(elapsed);
    printf("[ %s ] %d frames in %.0f ms: %.1f a second\n", GetParam().name, frames, elapsed / 1000.0, rate);
    EXPECT_LE(frames, int(elapsed / 1e6 * kRate * 1.06) + 2) << rate << " frames a second";
    EXPECT_GE(frames, 2);

    qvtest::SteppingClock clock;
    clock.step = 5;
    clock.now = 7 * kPeriodMicros + 1234;
    clock.Install(kRate);
    LightFrame();  // the first wait meets a blank; counting starts from it
    constexpr int kFrames = 20;
    const uint64_t from = clock.now / kPeriodMicros;
    for (int i = 0; i < kFrames; ++i) LightFrame();
    EXPECT_EQ(clock.now / kPeriodMicros - from, uint64_t(kFrames));

    ASSERT_EQ(SetFlipVBlankWait(0), 0);
    clock.slept = 0;
    for (int i = 0; i < kFrames; ++i) LightFrame();
    EXPECT_EQ(clock.slept, 0u);
    ASSERT_EQ(SetFlipVBlankWait(1), 0);

    // The other roads wait a minimum interval of real time first, and the full-screen flip waits
    // for the next blank whatever the frame's lateness.
    if (GetParam().road != lifetest::kSoftware || GetParam().directDrawOutput) return;
    struct Late {
        uint64_t drawMicros;
        uint64_t refreshesEach;
    };
    for (const Late& late : {Late{kPeriodMicros + 200, 1}, Late{kPeriodMicros + 3500, 2}}) {
        SCOPED_TRACE(late.drawMicros);
        LightFrame();  // aligned on a blank again
        const uint64_t lateFrom = clock.now / kPeriodMicros;
        for (int i = 0; i < 5; ++i) {
            clock.now += late.drawMicros;
            LightFrame();
        }
        EXPECT_EQ(clock.now / kPeriodMicros - lateFrom, 5 * late.refreshesEach);
    }
}

const RoadCase kRoads[] = {
    {"Software16Windowed", lifetest::kSoftware, 16, true, false},
    {"Software32Windowed", lifetest::kSoftware, 32, true, false},
    {"Software16FullScreen", lifetest::kSoftware, 16, false, false},
    {"Software32FullScreen", lifetest::kSoftware, 32, false, false},
    {"Software32DirectDrawOutput", lifetest::kSoftware, 32, true, true},
    {"Surfaces32Windowed", lifetest::kSurfaces, 32, true, false},
    {"Surfaces16FullScreen", lifetest::kSurfaces, 16, false, false},
    {"Device32Windowed", lifetest::kDevice, 32, true, false},
    {"Device16FullScreen", lifetest::kDevice, 16, false, false},
};

INSTANTIATE_TEST_SUITE_P(Roads, FramePacingTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

}  // namespace

}  // namespace frame_pacing_test
