// The railway's rules: the train's loop round the oval, where each cell and the train land
// on the screen, and the turn lookup's answers for stopped trains and unknown pieces.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "railway_loop.h"
#include "railway_rules.h"

namespace {

using railway::CellPlacement;

// The laid-out 64 x 64 map, as the game lays it.
struct LaidMap {
    std::array<int, railway::kMapSize * railway::kMapSize> cells{};
    LaidMap() {
        for (int i = 0; i < railway::kStraightLength; ++i) {
            for (int column : railway::kStraightColumns) Set(column, railway::kStraightFirstRow + i, 1);
        }
        for (const railway::TrackCell& cell : railway::kCurveCells) Set(cell.column, cell.row, cell.value);
    }
    void Set(int column, int row, int value) { cells[row * railway::kMapSize + column] = value; }
    int Get(int column, int row) const { return cells[row * railway::kMapSize + column]; }
};

std::vector<CellPlacement> VisibleCells(int cx, int cy, int width, int height) {
    std::vector<CellPlacement> cells;
    railway::ForEachVisibleCell(cx, cy, width, height,
                                [&](const CellPlacement& cell) { cells.push_back(cell); });
    return cells;
}

TEST(RailwayRulesTest, TrainRunsTheClosedLoopAndShowsAtEachCellsPlace) {
    const LaidMap map;
    railway::TurnTable turn;
    railway::FillTurnTable(turn);
    const std::vector<CellPlacement> frame = VisibleCells(32, 32, railway::kMapSize, railway::kMapSize);

    int x = 32, y = 32, direction = 0;
    for (int step = 0; step <= 40; ++step) {
        const railway_test::LoopStop& stop = railway_test::kLoop[step % railway_test::kLoopLength];
        SCOPED_TRACE(testing::Message() << "after step " << step);
        ASSERT_EQ(x, stop.column);
        ASSERT_EQ(y, stop.row);
        EXPECT_EQ(direction, stop.direction);
        EXPECT_EQ(railway::TrainPictureIndex(direction), stop.picture);

        int call = 0;
        bool found = false;
        for (const CellPlacement& cell : frame) {
            ++call;
            if (cell.column == x && cell.row == y) {
                EXPECT_EQ(cell.x, stop.x);
                EXPECT_EQ(cell.y, stop.y);
                EXPECT_EQ(call, stop.drawCall);
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found);

        direction = railway::NextDirection(turn, map.Get(x, y), direction);
        ASSERT_LT(direction, railway::kDirectionCount);
        x += railway::kDirectionSteps[direction].dx;
        y += railway::kDirectionSteps[direction].dy;
    }
}

TEST(RailwayRulesTest, MapAroundTheCentreCoversTheScreenInRowOffsetOrder) {
    const std::vector<CellPlacement> frame = VisibleCells(32, 32, railway::kMapSize, railway::kMapSize);
    ASSERT_EQ(frame.size(), 1963u);
    EXPECT_EQ(frame.front().column, 25);
    EXPECT_EQ(frame.front().row, 1);
    EXPECT_EQ(frame.front().x, 768);
    EXPECT_EQ(frame.front().y, -28);
    EXPECT_EQ(frame[1].column, 26);
    EXPECT_EQ(frame[1].x, 784);
    EXPECT_EQ(frame[1].y, -20);
    EXPECT_EQ(frame.back().column, 39);
    EXPECT_EQ(frame.back().row, 63);
    EXPECT_EQ(frame.back().x, 0);
    EXPECT_EQ(frame.back().y, 580);

    bool sawEdge = false;
    for (size_t k = 1; k < frame.size(); ++k) {
        const CellPlacement& before = frame[k - 1];
        const CellPlacement& cell = frame[k];
        EXPECT_TRUE(cell.row > before.row || (cell.row == before.row && cell.column > before.column));
        sawEdge |= cell.column == 0 || cell.row == 0;
    }
    EXPECT_FALSE(sawEdge) << "column 0 and row 0 lie out of reach";
}

TEST(RailwayRulesTest, CellsOffTheScreenOrOffTheMapAreLeftOut) {
    struct Case {
        int column, row;  // around centre (32, 32) of the 64 x 64 map
        bool shown;
        int x, y;
    };
    const Case cases[] = {
        {32, 32, true, 384, 276},  // the centre cell
        {32, 1, false, 0, 0},      // offset (-31, 0): its left corner at x 880
        {58, 32, false, 0, 0},     // offset (0, 26): at x 800, just off the right edge
        {57, 32, true, 784, 476},  // offset (0, 25): the last one on the right
    };
    const std::vector<CellPlacement> frame = VisibleCells(32, 32, railway::kMapSize, railway::kMapSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.column << "," << c.row);
        const CellPlacement* found = nullptr;
        for (const CellPlacement& cell : frame) {
            if (cell.column == c.column && cell.row == c.row) found = &cell;
        }
        ASSERT_EQ(found != nullptr, c.shown);
        if (found != nullptr) {
            EXPECT_EQ(found->x, c.x);
            EXPECT_EQ(found->y, c.y);
        }
    }

    // A map smaller than the reach: only its own cells, placed round the same centre.
    const std::vector<CellPlacement> small = VisibleCells(0, 0, 2, 1);
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0].x, 384);
    EXPECT_EQ(small[0].y, 276);
    EXPECT_EQ(small[1].x, 400);
    EXPECT_EQ(small[1].y, 284);
    EXPECT_TRUE(VisibleCells(0, 0, 0, 0).empty());
}

TEST(RailwayRulesTest, NoWayOnStopsTheTrainWithoutReadingOutsideTheTable) {
    railway::TurnTable turn;
    railway::FillTurnTable(turn);
    struct Case {
        int cell, direction, expected;
    };
    const Case cases[] = {
        {1, 0, 0}, {3, 0, 1},  {9, 4, 5},                 // ways on
        {1, 2, 8},                                        // a straight crossed sideways
        {4, 0, 8}, {13, 3, 8},                            // corner pieces carry no train
        {1, 8, 8}, {3, -1, 8}, {3, 9, 8},                 // stopped, or no direction at all
        {0, 0, 8}, {17, 0, 8}, {-1, 0, 8}, {1000, 4, 8},  // off the track, the station, no piece
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cell << ", direction " << c.direction);
        EXPECT_EQ(railway::NextDirection(turn, c.cell, c.direction), c.expected);
    }
}

TEST(RailwayRulesTest, EachScreenAxisHasItsTrainPicture) {
    const int expected[] = {0, 2, 1, 3, 0, 2, 1, 3, 0};  // directions 0 to 7, then stopped
    for (int direction = 0; direction <= 8; ++direction) {
        EXPECT_EQ(railway::TrainPictureIndex(direction), expected[direction]) << "direction " << direction;
    }
    EXPECT_EQ(railway::TrainPictureIndex(-1), 0);
}

}  // namespace
