// Direct pixel access to the screens: a lock held twice hands out the same memory, drawing
// setters wait for the last unlock, and software rendering hands out its memory images.
#include <gtest/gtest.h>

#include "graphics/draw_settings.h"
#include "library_life_test_support.h"
#include "platform/ddraw.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"

namespace {

namespace dd = plat::dd;

class ScreenLockTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        UseWindowedMode();
        ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
};

TEST_F(ScreenLockTest, ALockedBackBufferIsHandedOutAgainAndHoldsDrawingUntilUnlocked) {
    ASSERT_EQ(InitializeLibrary(), 0);
    EnterLibraryLock();
    int pitch = 0, pitch2 = 0;
    void *pixels = nullptr, *pixels2 = nullptr;
    ColorFormat format{};
    ASSERT_EQ(screen::LockScreenMemory(-2, &pitch, &pixels, &format), 0);
    EXPECT_NE(pixels, nullptr);
    EXPECT_GE(pitch, 320 * 4);
    EXPECT_EQ(format.bitDepth, 32);
    EXPECT_EQ(dd::LockCount(screen::Screen().back), 1);
    EXPECT_EQ(screen::LockScreenMemory(-2, &pitch2, &pixels2, nullptr), -2);
    EXPECT_EQ(pixels2, pixels);
    EXPECT_EQ(pitch2, pitch);
    EXPECT_EQ(screen::ScreenLockCount(), 1);

    // While locked, the draw-state setters change nothing.
    EXPECT_EQ(GetDrawSettings().screenLocked, 1);
    EXPECT_EQ(SetBlendModeAndParam_NoLock(2, 100), 0);
    EXPECT_NE(GetDrawSettings().blendMode, 2);

    EXPECT_EQ(screen::UnlockScreenMemory(-2), 0);
    EXPECT_EQ(screen::ScreenLockCount(), 0);
    EXPECT_EQ(dd::LockCount(screen::Screen().back), 0);
    EXPECT_EQ(GetDrawSettings().screenLocked, 0);
    EXPECT_EQ(screen::UnlockScreenMemory(-2), -1);
    EXPECT_EQ(SetBlendModeAndParam_NoLock(2, 100), 0);
    EXPECT_EQ(GetDrawSettings().blendMode, 2);

    // Ids that are no screen.
    EXPECT_EQ(screen::LockScreenMemory(5, &pitch, &pixels, nullptr), -1);
    EXPECT_EQ(screen::UnlockScreenMemory(-1), -1);
    LeaveLibraryLock();
    ASSERT_EQ(TerminateLibrary(), 0);
    // Without a screen nothing locks.
    EXPECT_EQ(screen::LockScreenMemory(-2, &pitch, &pixels, nullptr), -1);
}

TEST_F(ScreenLockTest, SoftwareRenderingHandsOutTheMemoryImagesWithoutLocking) {
    SetSoftwareRenderFlag(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(CheckScreenIsMemImg(), 1);
    EnterLibraryLock();
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(screen::LockScreenMemory(-2, &pitch, &pixels, nullptr), 0);
    EXPECT_EQ(pixels, static_cast<void*>(screen::Screen().backImg.pixels));
    EXPECT_EQ(pitch, screen::Screen().backImg.pitch);
    ASSERT_EQ(screen::LockScreenMemory(-4, &pitch, &pixels, nullptr), 0);
    EXPECT_EQ(pixels, static_cast<void*>(screen::Screen().primaryImg.pixels));
    EXPECT_EQ(screen::LockScreenMemory(-3, &pitch, &pixels, nullptr), -1);
    EXPECT_EQ(screen::ScreenLockCount(), 0);
    EXPECT_EQ(GetDrawSettings().screenLocked, 0);
    EXPECT_EQ(screen::UnlockScreenMemory(-4), 0);
    LeaveLibraryLock();
    ASSERT_EQ(TerminateLibrary(), 0);
}

}  // namespace
