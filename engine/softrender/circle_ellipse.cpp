// Circles (midpoint walk) and ellipses (one walk with an accumulator, in one of two orders
// chosen by the longer axis), outlined point by point or filled row by row; a row map keeps a
// filled shape from blending any row twice, so translucent fills have no seams.
#include "softrender/circle_ellipse.h"

#include <cstdlib>

#include "base/memory.h"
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

// The ellipse's walk, shared by drawing and by the reach query. centre() is called first, then
// state(x, j) for each changed state, and last(j) at the end; a change is a growth of j, or
// for outlines (countDrops) also a drop of x.
template <class Centre, class State, class Last>
void WalkEllipse(int64_t rx, int64_t ry, bool countDrops, Centre centre, State state, Last last) {
    rx = std::llabs(rx);
    ry = std::llabs(ry);
    if (rx == 0 || ry == 0) return;
    int64_t x = rx, j = 0, acc = 0, d1 = 3 - 2 * rx, d2 = 3 - 4 * rx;
    const bool orderA = rx >= ry;
    const int64_t U = orderA ? rx * rx / ry : ry * ry / rx;
    auto step = [&]() {
        const int64_t j0 = j, x0 = x;
        if (orderA) {
            if (d1 < 0) {
                acc += ry;
                if (acc >= U) j++, acc -= U;
                d1 += 4 * j + 2;
                d2 += 4 * j;
            } else {
                x--;
                if (d2 >= 0) {
                    d1 -= 4 * x;
                    d2 += 2 - 4 * x;
                } else {
                    acc += ry;
                    if (acc >= U) j++, acc -= U;
                    d1 += 4 * (j - x) + 2;
                    d2 += 4 * (j - x) + 2;
                }
            }
        } else {
            if (d1 < 0) {
                j++;
                d1 += 4 * j + 2;
                d2 += 4 * j;
            } else {
                acc += rx;
                if (acc >= U) x--, acc -= U;
                if (d2 >= 0) {
                    d1 -= 4 * x;
                    d2 += 2 - 4 * x;
                } else {
                    j++;
                    d1 += 4 * (j - x) + 2;
                    d2 += 4 * (j - x) + 2;
                }
            }
        }
        return j != j0 || (countDrops && x != x0);
    };
    centre(rx);
    bool changed = step();
    while (x > 0) {
        if (changed) state(x, j);
        changed = step();
    }
    last(j);
}

}  // namespace

void DrawCircleOnMemImg(MEMIMG* image, int cx, int cy, int r, uint32_t colour, int fill, const Rect* clip) {
    if (r < 0) return;
    ShapeCanvas c;
    if (!OpenCanvas(image, colour, fill, clip, &c)) return;
    const int64_t X = cx, Y = cy;
    // A circle wholly outside the area draws nothing; skip its walk, which is as long as r.
    if (X + r < c.a.left || X - r >= c.a.right || Y + r < c.a.top || Y - r >= c.a.bottom) {
        CloseCanvas(&c);
        return;
    }
    int64_t x = 0, y = r, d = 3 - 2 * int64_t(r);
    if (fill) {
        c.span(Y, X - r, X + r);
    } else {
        c.point(X - r, Y);
        c.point(X + r, Y);
        c.point(X, Y + r);
        c.point(X, Y - r);
    }
    if (d >= 0) {
        if (fill) {
            c.span(Y + r, X, X);
            c.span(Y - r, X, X);
        }
        y = r - 1;
        d = d - 4 * int64_t(r) + 10;
    } else {
        d += 6;
    }
    x = 1;
    if (y >= 1) {
        while (y >= x) {
            if (fill) {
                c.span(Y + x, X - y, X + y);
                c.span(Y - x, X - y, X + y);
            } else {
                c.point(X - y, Y + x);
                c.point(X + y, Y + x);
                c.point(X - y, Y - x);
                c.point(X + y, Y - x);
                c.point(X - x, Y + y);
                c.point(X + x, Y + y);
                c.point(X - x, Y - y);
                c.point(X + x, Y - y);
            }
            if (d >= 0) {
                if (fill) {
                    c.span(Y + y, X - x, X + x);
                    c.span(Y - y, X - x, X + x);
                }
                d += 4 * (x - y) + 10;
                y--;
            } else {
                d += 4 * x + 6;
            }
            x++;
        }
    }
    CloseCanvas(&c);
}

void DrawEllipseOnMemImg(MEMIMG* image, int cx, int cy, int rx, int ry, uint32_t colour, int fill,
                         const Rect* clip) {
    if (rx == 0 || ry == 0) return;
    ShapeCanvas c;
    if (!OpenCanvas(image, colour, fill, clip, &c)) return;
    const int64_t X = cx, Y = cy;
    if (fill) {
        WalkEllipse(
            rx, ry, false, [&](int64_t r) { c.span(Y, X - r, X + r); },
            [&](int64_t x, int64_t j) {
                c.span(Y + j, X - x, X + x);
                c.span(Y - j, X - x, X + x);
            },
            [&](int64_t j) {
                c.span(Y - j, X, X);
                c.span(Y + j, X, X);
            });
    } else {
        WalkEllipse(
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
            });
    }
    CloseCanvas(&c);
}

int EllipseRowReach(int rx, int ry) {
    int64_t reach = 0;
    WalkEllipse(
        rx, ry, false, [](int64_t) {}, [&](int64_t, int64_t j) { reach = j > reach ? j : reach; },
        [&](int64_t j) { reach = j > reach ? j : reach; });
    return int(reach);
}

}  // namespace softrender
