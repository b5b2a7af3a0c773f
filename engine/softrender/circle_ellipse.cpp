// Circles (midpoint walk) and ellipses (one walk with an accumulator, in one of two orders
// chosen by the longer axis), outlined point by point or filled row by row; a row map keeps a
// filled shape from blending any row twice, so translucent fills have no seams.
#include "softrender/circle_ellipse.h"

#include <algorithm>
#include <cstdlib>

#include "base/memory.h"
#include "image/circle_walk.h"
#include "image/ellipse_walk.h"
#include "softrender/colour_pen.h"
#include "softrender/pixel_primitives.h"

namespace softrender {
namespace {

// Where one call draws: the pen, the clip and, for filled shapes, the row map.
struct ShapeCanvas {
    ColourPen pen;
    Rect a;
    uint8_t* rowMap;  // rows 0 .. a.bottom - 1; null for outlines

    void point(int64_t x, int64_t y) const {
        if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) PenPixel(pen, int(x), int(y));
    }
    void span(int64_t y, int64_t xa, int64_t xb) const {
        if (y < a.top || y >= a.bottom || xb < a.left || xa >= a.right || rowMap[y]) return;
        rowMap[y] = 1;
        PenRow(pen, int(y), int(xa < a.left ? a.left : xa), int(xb >= a.right ? a.right - 1 : xb));
    }
};

// Sets up the canvas; false when nothing is drawn (then nothing stays allocated).
bool OpenCanvas(MEMIMG* image, uint32_t colour, int fill, const Rect* clip, ShapeCanvas* c) {
    if (!PreparePen(image, colour, &c->pen)) return false;
    c->a = PrimitiveClip(image, clip);
    c->rowMap = nullptr;
    if (c->a.right <= c->a.left || c->a.bottom <= c->a.top) return false;
    if (fill) {
        c->rowMap = static_cast<uint8_t*>(QvAllocZero(size_t(c->a.bottom)));
        if (!c->rowMap) return false;
    }
    return true;
}

void CloseCanvas(ShapeCanvas* c) {
    if (c->rowMap) QvFree(c->rowMap);
    c->rowMap = nullptr;
}

}  // namespace

void DrawCircleOnMemImg(MEMIMG* image, int cx, int cy, int r, uint32_t colour, int fill, const Rect* clip) {
    if (r < 0) return;
    ShapeCanvas c;
    if (!OpenCanvas(image, colour, fill, clip, &c)) return;
    const shapewalk::WalkArea area{c.a.left, c.a.top, c.a.right, c.a.bottom};
    shapewalk::WalkCircle(
        cx, cy, r, fill != 0, area, [&](int64_t y, int64_t xa, int64_t xb) { c.span(y, xa, xb); },
        [&](int64_t x, int64_t y) { c.point(x, y); });
    CloseCanvas(&c);
}

void DrawEllipseOnMemImg(MEMIMG* image, int cx, int cy, int rx, int ry, uint32_t colour, int fill,
                         const Rect* clip) {
    if (rx == 0 || ry == 0) return;
    ShapeCanvas c;
    if (!OpenCanvas(image, colour, fill, clip, &c)) return;
    const int64_t X = cx, Y = cy;
    // An ellipse wholly outside the area draws nothing: skip its walk.
    const int64_t ex = std::llabs(int64_t(rx)), ey = EllipseRowBound(rx, ry);
    if (X + ex < c.a.left || X - ex >= c.a.right || Y + ey < c.a.top || Y - ey >= c.a.bottom) {
        CloseCanvas(&c);
        return;
    }
    const shapewalk::Offsets rows(Y, c.a.top, c.a.bottom), columns(X, c.a.left, c.a.right);
    const int64_t firstRow = rows.Next(0), lastRow = rows.Last();
    if (fill) {
        shapewalk::WalkEllipse(
            rx, ry, false, [&](int64_t r) { c.span(Y, X - r, X + r); },
            [&](int64_t x, int64_t j) {
                c.span(Y + j, X - x, X + x);
                c.span(Y - j, X - x, X + x);
            },
            [&](int64_t j) {
                c.span(Y - j, X, X);
                c.span(Y + j, X, X);
            },
            lastRow, &columns, firstRow);
    } else {
        shapewalk::WalkEllipse(
            rx, ry, true,
            [&](int64_t r) {
                c.point(X - r, Y);
                c.point(X + r, Y);
            },
            [&](int64_t x, int64_t j) {
                c.point(X - x, Y + j);
                c.point(X + x, Y + j);
                c.point(X - x, Y - j);
                c.point(X + x, Y - j);
            },
            [&](int64_t j) {
                c.point(X, Y - j);
                c.point(X, Y + j);
            },
            lastRow, &columns, firstRow);
    }
    CloseCanvas(&c);
}

int64_t EllipseRowBound(int rx, int ry) {
    const int64_t a = std::llabs(int64_t(rx)), b = std::llabs(int64_t(ry));
    // A tall ellipse's walk reaches past its radius, at most about sqrt(2) times it.
    return a >= b ? b : b + b / 2 + 4;
}

int EllipseRowReach(int rx, int ry) {
    int64_t reach = 0;
    shapewalk::WalkEllipse(
        rx, ry, false, [](int64_t) {}, [&](int64_t, int64_t j) { reach = j > reach ? j : reach; },
        [&](int64_t j) { reach = j > reach ? j : reach; });
    return int(reach);
}

}  // namespace softrender
