// Graphs drawn scaled and rotated: about their centre placed at a point (the one rotating
// body), about any pivot of the graph (falling back to the plain, mirrored and stretched draws
// when nothing turns), and a rectangle of a graph turned about its centre.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>

#include "base/text_routines.h"
#include "draw/draw.h"
#include "d3d/graph3d.h"
#include "draw/draw_frame.h"
#include "graphics/graph_table.h"
#include "softrender/rotated_blit.h"

namespace {

// Margin around the turned corners' box: the rotated blit may touch pixels a little outside.
constexpr double kRotatedMargin = 5.0;

// The turned graph's corners about its centre at (ix, iy), widened by the margin.
Rect RotatedRect(const GraphRecord& g, int ix, int iy, double scale, float sine, float cosine) {
    const int w = g.width, h = g.height;
    const double xs[2] = {-double(w / 2), double(w - w / 2)}, ys[2] = {-double(h / 2), double(h - h / 2)};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (double ox : xs)
        for (double oy : ys) {
            const double X = (ox * cosine - oy * sine) * scale + ix,
                         Y = (ox * sine + oy * cosine) * scale + iy;
            minX = first ? X : std::min(minX, X);
            maxX = first ? X : std::max(maxX, X);
            minY = first ? Y : std::min(minY, Y);
            maxY = first ? Y : std::max(maxY, Y);
            first = false;
        }
    Rect r{};
    DoubleRectToInt(minX - kRotatedMargin, minY - kRotatedMargin, maxX + kRotatedMargin,
                    maxY + kRotatedMargin, &r);
    return r;
}

// The three cases of a pivot draw, for int and float positions alike.
template <class T>
int DrawAboutPivot(T x, T y, T cx, T cy, double scale, double angle, int graph, int transparent, int turn) {
    int w = 0, h = 0;
    GetGraphWidthHeight_NoLock(graph, &w, &h);
    if (angle == 0.0 && scale == 1.0) {
        T px, py;
        if constexpr (std::is_same_v<T, int>) {
            // A corner past the int range lies off every surface: its end of the range will do.
            const auto corner = [](int at, int pivot) {
                return int(std::clamp<int64_t>(int64_t(at) - pivot, INT_MIN, INT_MAX));
            };
            px = corner(x, cx), py = corner(y, cy);
        } else {
            px = x - cx, py = y - cy;
        }
        if constexpr (std::is_same_v<T, int>)
            return turn ? DrawGraphMirrored_NoLock(px, py, graph, transparent)
                        : DrawGraphAt_NoLock(px, py, graph, transparent);
        else
            return turn ? DrawGraphMirroredFloat_NoLock(px, py, graph, transparent)
                        : DrawGraphAtFloat_NoLock(px, py, graph, transparent);
    }
    if (angle == 0.0) {
        float left = float(x - cx * scale), top = float(y - cy * scale);
        float right = float(left + w * scale), bottom = float(top + h * scale);
        if (turn) std::swap(left, right);
        return DrawGraphStretchedFloat_NoLock(left, top, right, bottom, graph, transparent);
    }
    // The graph's centre seen from the pivot, scaled and turned.
    const float u = float((w * 0.5 - cx) * scale), v = float((h * 0.5 - cy) * scale);
    float sine, cosine;
    SinCos(float(angle), &sine, &cosine);
    const float centreX = float(x + (cosine * u - sine * v)), centreY = float(y + (sine * u + cosine * v));
    return DrawGraphRotatedFloat_NoLock(centreX, centreY, scale, angle, graph, transparent, turn);
}

}  // namespace

int DrawGraphRotatedFloat_NoLock(float x, float y, double scale, double angle, int graph, int transparent,
                                 int turn) {
    using namespace drawframe;
    const int ix = FloatToInt(x), iy = FloatToInt(y);
    float sine, cosine;
    SinCos(float(angle), &sine, &cosine);
    return RunGraphFrame(
        graph, kCornersFrame,
        [&](const GraphRecord& g) { return RotatedRect(g, ix, iy, scale, sine, cosine); },
        [&](const GraphRecord& g) {
            NoteBackEndCall("SoftDrawRotatedGraph", {FloatBits(x), FloatBits(y), turn});
            return softrender::SoftDrawRotatedGraph(x, y, scale, angle, &g, transparent, turn);
        },
        [&](const GraphRecord& g) {
            NoteBackEndCall("G_D3D_DrawGraphScaledRotated", {FloatBits(x), FloatBits(y), turn});
            return G_D3D_DrawGraphScaledRotated(x, y, scale, angle, &g, transparent, turn);
        });
}

int DrawGraphRotated_NoLock(int x, int y, double scale, double angle, int graph, int transparent, int turn) {
    return DrawGraphRotatedFloat_NoLock(float(x), float(y), scale, angle, graph, transparent, turn);
}

int DrawGraphRotatedAboutPivot_NoLock(int x, int y, int cx, int cy, double scale, double angle, int graph,
                                      int transparent, int turn) {
    return DrawAboutPivot(x, y, cx, cy, scale, angle, graph, transparent, turn);
}

int DrawGraphRotatedAboutPivotFloat_NoLock(float x, float y, float cx, float cy, double scale, double angle,
                                           int graph, int transparent, int turn) {
    return DrawAboutPivot(x, y, cx, cy, scale, angle, graph, transparent, turn);
}

// The rectangle becomes a passing graph sharing the pixels: a bad graph or a rectangle outside it
// gives -1, otherwise the draw's own result.
int DrawGraphRotatedPart_NoLock(int x, int y, int srcX, int srcY, int width, int height, double scale,
                                double angle, int graph, int transparent, int turn) {
    const int part = DeriveGraphFromRect_NoLock(srcX, srcY, width, height, graph);
    if (part < 0) return -1;
    const int result =
        DrawGraphRotatedFloat_NoLock(float(x), float(y), scale, angle, part, transparent, turn);
    DeleteGraphHandle_NoLock(part, 0);
    return result;
}
