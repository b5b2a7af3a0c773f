// The game's map and train classes: cell bounds and the step operations in their order.
#include <gtest/gtest.h>

#include "railway_map.h"
#include "train.h"

namespace {

TEST(RailwayMapTest, PositionsOutsideTheMapReadZeroAndAreNotWritten) {
    RailwayMap map(nullptr);
    EXPECT_EQ(map.GetCell(0, 0), 0);
    map.SetCell(0, 0, 3);  // before any Resize there are no cells
    EXPECT_EQ(map.GetCell(0, 0), 0);

    map.Resize(64, 64);
    map.SetCell(64, 0, 5);  // would land on (0, 1) if only the index were checked
    map.SetCell(-1, 1, 5);
    map.SetCell(0, 64, 5);
    for (int row = 0; row < 64; ++row) {
        for (int column = 0; column < 64; ++column) ASSERT_EQ(map.GetCell(column, row), 0);
    }
    map.SetCell(63, 63, 7);
    EXPECT_EQ(map.GetCell(63, 63), 7);
    EXPECT_EQ(map.GetCell(-1, 0), 0);
    EXPECT_EQ(map.GetCell(64, 0), 0);
    EXPECT_EQ(map.GetCell(0, 64), 0);

    map.Resize(64, 64);
    EXPECT_EQ(map.GetCell(63, 63), 0) << "resizing discards every cell";
}

TEST(TrainTest, StepOperationsMoveOneCellInDirectionOrder) {
    // Called one by one: GCC's bounds sanitizer misreads calls through a table of member
    // pointers.
    auto step = [](Train& train, int d) {
        switch (d) {
            case 0:
                return train.StepNorth();
            case 1:
                return train.StepNorthEast();
            case 2:
                return train.StepEast();
            case 3:
                return train.StepSouthEast();
            case 4:
                return train.StepSouth();
            case 5:
                return train.StepSouthWest();
            case 6:
                return train.StepWest();
            default:
                return train.StepNorthWest();
        }
    };
    const int expected[][2] = {{10, 9}, {11, 9}, {11, 10}, {11, 11}, {10, 11}, {9, 11}, {9, 10}, {9, 9}};
    for (int d = 0; d < 8; ++d) {
        Train train;
        EXPECT_EQ(train.GetDirection(), 0);
        train.SetPosition(10, 10);
        step(train, d);
        EXPECT_EQ(train.GetX(), expected[d][0]) << "step " << d;
        EXPECT_EQ(train.GetY(), expected[d][1]) << "step " << d;
        EXPECT_EQ(train.GetDirection(), 0) << "a step leaves the heading alone";
    }
}

}  // namespace
