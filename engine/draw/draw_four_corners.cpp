// Whole graphs drawn onto any quadrilateral: the caller names the four screen points on which
// the graph's corners land, clockwise from its top-left, in ints or floats.
#include <algorithm>
#include <cmath>

#include "base/text_routines.h"
#include "d3d/graph3d.h"
#include "draw/draw.h"
#include "draw/draw_frame.h"
#include "softrender/triangles.h"

namespace {

constexpr int kFarthestLeft = 16777215;

// The corners' bounding box, reaching at least to the origin on the far sides.
Rect CornersRect(const int xs[4], const int ys[4]) {
    return Rect{std::min(*std::min_element(xs, xs + 4), kFarthestLeft),
                std::min(*std::min_element(ys, ys + 4), kFarthestLeft),
                std::max(*std::max_element(xs, xs + 4), 0), std::max(*std::max_element(ys, ys + 4), 0)};
}

// Every pixel a quadrilateral on the device's own float corners can touch: from the pixel of its
// least corner to that of its greatest, both included (a truncated greatest corner would leave its
// pixels outside the subtract and mask brackets).
Rect FloatCornersRect(const float xs[4], const float ys[4]) {
    auto pixel = [](float v) { return FloatToInt(std::floor(v)); };
    const float left = *std::min_element(xs, xs + 4), top = *std::min_element(ys, ys + 4);
    const float right = *std::max_element(xs, xs + 4), bottom = *std::max_element(ys, ys + 4);
    return Rect{std::min(pixel(left), kFarthestLeft), std::min(pixel(top), kFarthestLeft),
                std::max(drawframe::FarEdge(pixel(right), 1), 0),
                std::max(drawframe::FarEdge(pixel(bottom), 1), 0)};
}

// The back ends take the corners top-left, top-right, bottom-left, bottom-right: the caller's
// third and fourth corners change places.
template <class BackEnd, class TextureEnd>
int DrawFourCornersFramed(const Rect& rect, int graph, BackEnd backEnd, TextureEnd textureEnd) {
    using namespace drawframe;
    return RunGraphFrame(
        graph, kCornersFrame, [&](const GraphRecord&) { return rect; }, backEnd, textureEnd);
}

}  // namespace

int DrawGraphFourCorners_NoLock(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph,
                                int transparent) {
    const int xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    return DrawFourCornersFramed(
        CornersRect(xs, ys), graph,
        [&](const GraphRecord& g) {
            drawframe::NoteBackEndCall("SoftDrawQuadGraph", {x1, y1, x2, y2, x4, y4, x3, y3});
            return softrender::SoftDrawQuadGraph(x1, y1, x2, y2, x4, y4, x3, y3, &g, transparent);
        },
        [&](const GraphRecord& g) {
            drawframe::NoteBackEndCall("G_D3D_DrawGraphFourCorners", {x1, y1, x2, y2, x4, y4, x3, y3});
            return G_D3D_DrawGraphFourCorners(x1, y1, x2, y2, x4, y4, x3, y3, &g, transparent);
        });
}

namespace {

// The float form; the device's back end: the program's (truncated) or the engine's own.
int FourCornersFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     int graph, int transparent, bool truncated) {
    const int xs[4] = {FloatToInt(x1), FloatToInt(x2), FloatToInt(x3), FloatToInt(x4)};
    const int ys[4] = {FloatToInt(y1), FloatToInt(y2), FloatToInt(y3), FloatToInt(y4)};
    const float fx[4] = {x1, x2, x3, x4}, fy[4] = {y1, y2, y3, y4};
    return DrawFourCornersFramed(
        truncated ? CornersRect(xs, ys) : FloatCornersRect(fx, fy), graph,
        [&](const GraphRecord& g) {
            using drawframe::FloatBits;
            drawframe::NoteBackEndCall("SoftDrawQuadGraphF",
                                       {FloatBits(x1), FloatBits(y1), FloatBits(x2), FloatBits(y2),
                                        FloatBits(x4), FloatBits(y4), FloatBits(x3), FloatBits(y3)});
            return softrender::SoftDrawQuadGraphF(x1, y1, x2, y2, x4, y4, x3, y3, &g, transparent);
        },
        [&](const GraphRecord& g) {
            using drawframe::FloatBits;
            drawframe::NoteBackEndCall("G_D3D_DrawGraphFourCornersFloat",
                                       {FloatBits(x1), FloatBits(y1), FloatBits(x2), FloatBits(y2),
                                        FloatBits(x4), FloatBits(y4), FloatBits(x3), FloatBits(y3)});
            return truncated
                       ? G_D3D_DrawGraphFourCornersFloatTruncated(x1, y1, x2, y2, x4, y4, x3, y3, &g,
                                                                  transparent)
                       : G_D3D_DrawGraphFourCornersFloat(x1, y1, x2, y2, x4, y4, x3, y3, &g, transparent);
        });
}

}  // namespace

int DrawGraphFourCornersFloat_NoLock(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                     float y4, int graph, int transparent) {
    return FourCornersFloat(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent, true);
}

int DrawTurnedGlyphFourCorners_NoLock(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                      float y4, int graph, int transparent) {
    return FourCornersFloat(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent, false);
}
