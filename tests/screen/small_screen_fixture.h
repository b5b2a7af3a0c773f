// A fixture for the screen's 2D pieces: the library set to start windowed at 320 x 240 x 32 on
// display surfaces without the 3D device, the screen's state fresh before and after each test.
#pragma once

#include <gtest/gtest.h>

#include "library_life_test_support.h"
#include "screen/screen.h"

class SmallWindowedScreenTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        UseWindowedMode();
        UseSurfaceRoad();
        ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
};
