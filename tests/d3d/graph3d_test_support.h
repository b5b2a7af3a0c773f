// The texture road for the tests of texture graphs: the library started, then the screen mode
// set again with the device's start-up in place, as start-up will do by itself once the tests
// of the 2D road keep that road for themselves.
#pragma once

#include <gtest/gtest.h>

#include "QvLib.h"
#include "d3d/direct3d.h"
#include "screen/screen_neighbours.h"

namespace graph3dtest {

inline void StartTextureRoad(int width, int height, int bits) {
    // Started in another size, so that the mode asked for is a change.
    ASSERT_EQ(ChangeScreenMode(width == 640 ? 320 : 640, height == 480 ? 240 : 480, bits, 60), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    screen::ScreenNeighbourOps n = screen::Neighbours();
    n.initDirect3D = &G_D3D_Initialize;
    screen::SetScreenNeighbourOps(&n);
    ASSERT_EQ(ChangeScreenMode(width, height, bits, 60), 0);
    ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
}

// The mode change without the device again (every test of this program leaves it so).
inline void LeaveTextureRoad() {
    screen::ScreenNeighbourOps n = screen::Neighbours();
    n.initDirect3D = nullptr;
    screen::SetScreenNeighbourOps(&n);
}

}  // namespace graph3dtest
