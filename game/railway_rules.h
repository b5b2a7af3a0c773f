// The railway's fixed rules: the eight directions, the turn table, the track layout and
// where a map cell lands on the 800 x 600 screen. Plain data and arithmetic with no engine
// calls, so the classes that draw lean on them and the rules can be checked on their own.
#pragma once

namespace railway {

constexpr int kDirectionCount = 8;
constexpr int kStopped = 8;           // the turn table's "no way on"
constexpr int kPieceKinds = 17;       // cell values 0 to 16 have a row in the turn table
constexpr int kMapPictureCount = 18;  // space, railway_a to railway_p, station
constexpr int kTrainPictureCount = 4;
// The pictures, relative to where the game runs: indexed by cell value, then by train axis.
extern const char* const kMapPictureFiles[kMapPictureCount];
extern const char* const kTrainPictureFiles[kTrainPictureCount];
constexpr int kMapSize = 64;
constexpr int kCentre = 32;  // the camera stays on cell (32, 32)

// Map offsets of one step in each direction: 0 is the row above, then clockwise.
struct MapStep {
    int dx;
    int dy;
};
extern const MapStep kDirectionSteps[kDirectionCount];

// The oval: two straight sides, then the curves and the cells their corners cut.
struct TrackCell {
    int column;
    int row;
    int value;
};
constexpr int kStraightColumns[2] = {32, 36};
constexpr int kStraightFirstRow = 32;
constexpr int kStraightLength = 5;
constexpr int kStraightValue = 1;
constexpr int kCurveCellCount = 18;
extern const TrackCell kCurveCells[kCurveCellCount];  // in the order they are laid

using TurnTable = int[kPieceKinds][kDirectionCount];
void FillTurnTable(TurnTable turn);
// The direction a train takes leaving a cell of the given value; a stopped train, or a value
// without a row in the table, gives kStopped without reading outside the table.
int NextDirection(const TurnTable turn, int cellValue, int direction);

// Which of the four train pictures shows a direction: one per screen axis.
int TrainPictureIndex(int direction);

// ---- isometric placement
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr int kCentreX = 384;  // the centre cell's diamond, left corner x
constexpr int kCentreY = 292;  // and its top y
constexpr int kCellWidth = 32;
constexpr int kCellHeight = 16;
constexpr int kReach = 31;  // cell offsets looked at around the centre, each way

// One cell to draw: its map position and its picture's top-left corner on the screen.
struct CellPlacement {
    int column;
    int row;
    int x;
    int y;
};

// Calls visit(placement) for every cell of a width x height map within reach of (cx, cy)
// that shows on the screen, row offset by row offset and column by column within one:
// the order the map is drawn in.
template <class Visit>
void ForEachVisibleCell(int cx, int cy, int width, int height, Visit visit) {
    for (int i = -kReach; i <= kReach; ++i) {
        for (int j = -kReach; j <= kReach; ++j) {
            const int column = cx + j;
            const int row = cy + i;
            if (column < 0 || column >= width || row < 0 || row >= height) continue;
            const int sx = kCentreX + (j * kCellWidth) / 2 - (i * kCellWidth) / 2;
            const int sy = kCentreY + (j * kCellHeight) / 2 + (i * kCellHeight) / 2;
            if (sx >= kScreenWidth || sx + kCellWidth <= 0 || sy >= kScreenHeight || sy + kCellHeight <= 0) {
                continue;
            }
            // Pictures are 32 x 32 with the diamond in their lower half.
            visit(CellPlacement{column, row, sx, sy - kCellHeight});
        }
    }
}

}  // namespace railway
