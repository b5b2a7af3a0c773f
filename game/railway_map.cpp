// The map's cells and its isometric drawing.
#include "railway_map.h"

#include <cstddef>
#include <new>

#include "QvLib.h"
#include "railway_rules.h"
#include "train.h"

RailwayMap::~RailwayMap() {
    delete[] cells;
    cells = nullptr;
}

bool RailwayMap::Contains(int column, int row) const {
    return cells != nullptr && column >= 0 && column < width && row >= 0 && row < height;
}

void RailwayMap::Resize(int w, int h) {
    delete[] cells;
    cells = nullptr;
    width = 0;
    height = 0;
    if (w <= 0 || h <= 0) return;
    // A map that cannot be allocated stays empty: every cell then reads as 0.
    cells = new (std::nothrow) int[static_cast<size_t>(w) * static_cast<size_t>(h)]();
    if (cells == nullptr) return;
    width = w;
    height = h;
}

void RailwayMap::SetCell(int column, int row, int value) {
    if (Contains(column, row)) cells[row * width + column] = value;
}

int RailwayMap::GetCell(int column, int row) {
    return Contains(column, row) ? cells[row * width + column] : 0;
}

void RailwayMap::Draw(int* pictures, int cx, int cy) {
    const int drawnWidth = cells != nullptr ? width : 0;
    railway::ForEachVisibleCell(cx, cy, drawnWidth, height, [&](const railway::CellPlacement& cell) {
        const int value = cells[cell.row * width + cell.column];
        // Only values with a picture are drawn; a stray value must not read past the table.
        if (value >= 0 && value < railway::kMapPictureCount) DrawGraphAt(cell.x, cell.y, pictures[value], 1);
        Train* train = owner != nullptr ? owner->FindTrainAt(cell.column, cell.row) : nullptr;
        if (train != nullptr) train->Draw(cell.x, cell.y);
    });
}
