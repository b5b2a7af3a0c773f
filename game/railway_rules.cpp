// The railway's tables: direction steps, the oval's curve cells and the turn table, and the
// lookups over them.
#include "railway_rules.h"

namespace railway {

const MapStep kDirectionSteps[kDirectionCount] = {
    {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1},
};

const TrackCell kCurveCells[kCurveCellCount] = {
    {32, 31, 3},  {32, 30, 4},  {33, 31, 5},  {33, 30, 6},  {34, 30, 2},  {35, 30, 7},
    {35, 31, 12}, {36, 30, 13}, {36, 31, 8},  {36, 37, 9},  {35, 37, 4},  {36, 38, 5},
    {35, 38, 10}, {34, 38, 2},  {33, 38, 11}, {32, 38, 12}, {33, 37, 13}, {32, 37, 14},
};

namespace {

// The ways on, in the order they are written: a train on a piece of this value heading in
// `from` turns to `to`. Pieces 4, 5, 12 and 13 only carry the corners of diagonal track and
// have none.
struct Turn {
    int piece;
    int from;
    int to;
};
constexpr Turn kTurns[] = {
    {1, 0, 0},  {1, 4, 4},  {2, 2, 2},  {2, 6, 6},  {3, 0, 1},  {3, 5, 4},  {6, 1, 2},  {6, 6, 5},
    {7, 2, 3},  {7, 7, 6},  {8, 3, 4},  {8, 0, 7},  {9, 4, 5},  {9, 7, 0},  {10, 5, 6}, {10, 2, 1},
    {11, 6, 7}, {11, 3, 2}, {14, 7, 0}, {14, 4, 3}, {15, 1, 1}, {15, 5, 5}, {16, 3, 3}, {16, 7, 7},
};

// Directions sharing a screen axis share a picture: 0/4, 2/6, 1/5, 3/7.
constexpr int kPictureOfDirection[kDirectionCount] = {0, 2, 1, 3, 0, 2, 1, 3};

}  // namespace

void FillTurnTable(TurnTable turn) {
    // Row 0 (no track) is never consulted, but is filled too so no entry is left unset.
    for (int piece = 0; piece < kPieceKinds; ++piece) {
        for (int direction = 0; direction < kDirectionCount; ++direction) turn[piece][direction] = kStopped;
    }
    for (const Turn& t : kTurns) turn[t.piece][t.from] = t.to;
}

int NextDirection(const TurnTable turn, int cellValue, int direction) {
    if (direction < 0 || direction >= kDirectionCount) return kStopped;
    if (cellValue < 1 || cellValue >= kPieceKinds) return kStopped;
    return turn[cellValue][direction];
}

int TrainPictureIndex(int direction) {
    if (direction < 0 || direction >= kDirectionCount) return 0;
    return kPictureOfDirection[direction];
}

const char* const kMapPictureFiles[kMapPictureCount] = {
    "graph\\space.png",     "graph\\railway_a.png", "graph\\railway_b.png", "graph\\railway_c.png",
    "graph\\railway_d.png", "graph\\railway_e.png", "graph\\railway_f.png", "graph\\railway_g.png",
    "graph\\railway_h.png", "graph\\railway_i.png", "graph\\railway_j.png", "graph\\railway_k.png",
    "graph\\railway_l.png", "graph\\railway_m.png", "graph\\railway_n.png", "graph\\railway_o.png",
    "graph\\railway_p.png", "graph\\station.png",
};
const char* const kTrainPictureFiles[kTrainPictureCount] = {
    "graph\\train_a.png",
    "graph\\train_b.png",
    "graph\\train_c.png",
    "graph\\train_d.png",
};

}  // namespace railway
