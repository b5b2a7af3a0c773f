// The train's closed loop round the oval, stop by stop, shared by the rule tests and the
// end-to-end run of the game.
#pragma once

namespace railway_test {

struct LoopStop {
    int column, row, direction, picture, x, y, drawCall;
};

// After step k the train stands on stop k; (x, y) is its picture's top-left corner on the
// screen and drawCall its place among the frame's draw calls (the cell pictures, with the
// train's right after its cell).
constexpr int kLoopLength = 20;
constexpr LoopStop kLoop[kLoopLength] = {
    {32, 32, 0, 0, 384, 276, 982},  {32, 31, 0, 0, 400, 268, 932},  {33, 30, 1, 2, 432, 268, 883},
    {34, 30, 2, 1, 448, 276, 884},  {35, 30, 2, 1, 464, 284, 885},  {36, 31, 3, 3, 464, 300, 936},
    {36, 32, 4, 0, 448, 308, 986},  {36, 33, 4, 0, 432, 316, 1036}, {36, 34, 4, 0, 416, 324, 1086},
    {36, 35, 4, 0, 400, 332, 1136}, {36, 36, 4, 0, 384, 340, 1186}, {36, 37, 4, 0, 368, 348, 1236},
    {35, 38, 5, 2, 336, 348, 1285}, {34, 38, 6, 1, 320, 340, 1284}, {33, 38, 6, 1, 304, 332, 1283},
    {32, 37, 7, 3, 304, 316, 1232}, {32, 36, 0, 0, 320, 308, 1182}, {32, 35, 0, 0, 336, 300, 1132},
    {32, 34, 0, 0, 352, 292, 1082}, {32, 33, 0, 0, 368, 284, 1032},
};

}  // namespace railway_test
