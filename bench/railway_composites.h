// The railway frame as pixman composites: the game's pictures premultiplied, and each visible
// cell's picture with the train's right after its cell, in the game's order on the oval it lays.
// The reference the benchmarks of the frame set beside the engine.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "QvLib.h"
#include "image/graph_image.h"
#include "railway_rules.h"

namespace railway_bench {

constexpr int kPictureSide = 32;

inline pixman_image_t* LoadPremultiplied(const char* file) {
    GraphImage image{};
    if (LoadGraphImageFromFile(file, &image, 0) != 0) std::abort();
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPictureSide, kPictureSide, nullptr, 0);
    uint32_t* bits = pixman_image_get_data(out);
    const int stride = pixman_image_get_stride(out) / 4;
    for (int y = 0; y < kPictureSide; ++y)
        for (int x = 0; x < kPictureSide; ++x) {
            const uint32_t v = GetGraphImagePixelARGB_NoLock(&image, x, y);
            const uint32_t a = v >> 24;
            auto premultiply = [&](int shift) { return ((v >> shift & 0xFF) * a + 127) / 255 << shift; };
            bits[y * stride + x] = a << 24 | premultiply(16) | premultiply(8) | premultiply(0);
        }
    FreeGraphImage(&image);
    return out;
}

struct Composite {
    pixman_image_t* picture;
    int x, y;
};

// Reads the pictures from the current directory (the game's).
inline std::vector<Composite> RailwayComposites() {
    std::vector<pixman_image_t*> pictures;
    for (const char* file : railway::kMapPictureFiles) pictures.push_back(LoadPremultiplied(file));
    pixman_image_t* train = LoadPremultiplied(railway::kTrainPictureFiles[0]);
    std::vector<int> cells(railway::kMapSize * railway::kMapSize, 0);
    for (int i = 0; i < railway::kStraightLength; ++i)
        for (int column : railway::kStraightColumns)
            cells[(railway::kStraightFirstRow + i) * railway::kMapSize + column] = railway::kStraightValue;
    for (const railway::TrackCell& cell : railway::kCurveCells)
        cells[cell.row * railway::kMapSize + cell.column] = cell.value;
    std::vector<Composite> draws;
    railway::ForEachVisibleCell(
        railway::kCentre, railway::kCentre, railway::kMapSize, railway::kMapSize,
        [&](const railway::CellPlacement& cell) {
            draws.push_back({pictures[cells[cell.row * railway::kMapSize + cell.column]], cell.x, cell.y});
            if (cell.column == railway::kCentre && cell.row == railway::kCentre)
                draws.push_back({train, cell.x, cell.y});
        });
    return draws;
}

}  // namespace railway_bench
