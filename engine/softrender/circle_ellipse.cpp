// Circles (midpoint walk) and ellipses (one walk with an accumulator, in one of two orders
// chosen by the longer axis), outlined point by point or filled row by row; a row map keeps a
// filled shape from blending any row twice, so translucent fills have no seams.
#include "softrender/circle_ellipse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/memory.h"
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

// Offsets from a centre that land inside [lo, hi): the offsets k >= 0 with centre + k or
// centre - k inside. Radii up to the int range make shapes far larger than any image, so the
// walks below skip the offsets that cannot show instead of stepping through them.
struct Offsets {
    int64_t lo[2], hi[2];  // inclusive ranges; empty when lo > hi

    Offsets(int64_t centre, int64_t from, int64_t to) {
        lo[0] = from - centre, hi[0] = to - 1 - centre;    // centre + k
        lo[1] = centre - (to - 1), hi[1] = centre - from;  // centre - k
    }
    bool Has(int64_t k) const { return (k >= lo[0] && k <= hi[0]) || (k >= lo[1] && k <= hi[1]); }
    // The least offset >= k that shows, or INT64_MAX.
    int64_t Next(int64_t k) const {
        int64_t best = INT64_MAX;
        for (int i = 0; i < 2; i++)
            if (k <= hi[i]) best = std::min(best, std::max(k, lo[i]));
        return best;
    }
    // The greatest offset <= k that shows, or -1.
    int64_t Prev(int64_t k) const {
        int64_t best = -1;
        for (int i = 0; i < 2; i++)
            if (k >= lo[i] && hi[i] >= 0) best = std::max(best, std::min(k, hi[i]));
        return best;
    }
    int64_t Last() const { return std::max(hi[0], hi[1]); }
};

// floor(sqrt(v)) for v >= 0.
int64_t SqrtFloor(__int128 v) {
    if (v <= 0) return 0;
    int64_t s = int64_t(std::sqrt(static_cast<long double>(v)));
    while (__int128(s) * s > v) s--;
    while (__int128(s + 1) * (s + 1) <= v) s++;
    return s;
}

// The midpoint circle walk in closed form, for the octant its loop covers (y >= x >= 1): the
// walk's d is 2(x + 1)^2 + y^2 + (y - 1)^2 - 2r^2, so the row it holds at column x is the y with
// (2y - 1)^2 < 4r^2 - 1 - 4x^2 <= (2y + 1)^2, and it leaves row y after the last column x with
// 4x^2 < 4r^2 - 1 - (2y - 1)^2.
struct CircleWalk {
    int64_t r;
    int64_t RowAt(int64_t x) const {
        const __int128 q = __int128(4) * r * r - 1 - __int128(4) * x * x;
        int64_t y = std::max<int64_t>(0, SqrtFloor(q) / 2 - 1);
        while (__int128(2 * y + 1) * (2 * y + 1) < q) y++;
        return y;
    }
    int64_t Decision(int64_t x, int64_t y) const {
        return int64_t(__int128(2) * (x + 1) * (x + 1) + __int128(y) * y + __int128(y - 1) * (y - 1) -
                       __int128(2) * r * r);
    }
    // The last column at which the walk holds row y or above.
    int64_t LastColumn(int64_t y) const {
        const __int128 m = __int128(4) * r * r - 1 - __int128(2 * y - 1) * (2 * y - 1);
        if (m <= 0) return 0;
        int64_t x = SqrtFloor((m - 1) / 4);
        while (__int128(4) * (x + 1) * (x + 1) < m) x++;
        while (x > 0 && __int128(4) * x * x >= m) x--;
        return x;
    }
};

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
    const Offsets rows(Y, c.a.top, c.a.bottom), columns(X, c.a.left, c.a.right);
    const CircleWalk walk{r};
    // The next column at or after x whose step can draw: its rows y +- x show, or (filled) the
    // row pair it leaves shows, or (outline) its points (x, +-y) show. INT64_MAX when none.
    auto nextDrawing = [&](int64_t from) {
        int64_t at = rows.Next(from);
        if (fill) {
            const int64_t band = rows.Prev(walk.RowAt(from));
            if (band >= 1) at = std::min(at, std::max(from, walk.LastColumn(band)));
            return at;
        }
        // Columns where both the row the walk holds and the column show.
        for (int64_t k = from; k < at;) {
            const int64_t band = rows.Prev(walk.RowAt(k));
            if (band < 1) break;
            const int64_t first = band == walk.RowAt(k) ? k : walk.LastColumn(band + 1) + 1;
            const int64_t column = columns.Next(std::max(k, first));
            if (column == INT64_MAX) break;
            if (column == std::max(k, first) || rows.Has(walk.RowAt(column))) {
                at = std::min(at, column);
                break;
            }
            k = column;
        }
        return at;
    };
    if (y >= 1) {
        while (y >= x) {
            const bool drawing = rows.Has(x) || (rows.Has(y) && (fill ? d >= 0 : columns.Has(x)));
            if (!drawing) {
                const int64_t next = nextDrawing(x);
                if (next == INT64_MAX || next > r) break;
                // A jump that does not move on would repeat for ever: this column takes the
                // plain step instead (its spans and points are clipped away).
                if (next > x) {
                    x = next;
                    y = walk.RowAt(x);
                    d = walk.Decision(x, y);
                    continue;
                }
            }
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
    // An ellipse wholly outside the area draws nothing: skip its walk.
    const int64_t ex = std::llabs(int64_t(rx)), ey = EllipseRowBound(rx, ry);
    if (X + ex < c.a.left || X - ex >= c.a.right || Y + ey < c.a.top || Y - ey >= c.a.bottom) {
        CloseCanvas(&c);
        return;
    }
    const int64_t lastRow = Offsets(Y, c.a.top, c.a.bottom).Last();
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
            lastRow);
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
            lastRow);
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
