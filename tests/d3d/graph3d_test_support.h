// The texture road for the tests of texture graphs, as a program takes it: the screen mode asked
// for, then the library started, which brings the 3D device up with the mode.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "QvLib.h"
#include "platform/d3d/d3d.h"

namespace graph3dtest {

inline void StartTextureRoad(int width, int height, int bits) {
    // A GL that rasterises in software is taken too, as a program that allows it takes it.
    setenv("QV_ALLOW_SOFTWARE_GL", "1", 0);
    plat::d3d::SimulateNoContextForTests(false);
    ASSERT_EQ(ChangeScreenMode(width, height, bits, 60), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
}

// Nothing to undo: the road was the one every start-up takes where a GL context can be had.
inline void LeaveTextureRoad() {}

}  // namespace graph3dtest
