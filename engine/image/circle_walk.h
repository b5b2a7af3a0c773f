// The midpoint walk of a circle, shared by the software renderer and the 3D device so that both
// cover the same pixels, with the jumps that let radii up to the int range end in bounded time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace shapewalk {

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
inline int64_t SqrtFloor(__int128 v) {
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

// The area a walk draws in: right and bottom are one past the last column and row.
struct WalkArea {
    int64_t left, top, right, bottom;
};

// Walks the circle of radius r >= 0 at (X, Y): span(y, xa, xb) for each row of a filled one
// (fill), point(x, y) for each point of an outline; a row may come more than once, so a filled
// shape's caller keeps a row map. A circle wholly outside the area walks nothing.
template <class Span, class Point>
void WalkCircle(int64_t X, int64_t Y, int64_t r, bool fill, const WalkArea& area, Span span, Point point) {
    if (r < 0) return;
    if (X + r < area.left || X - r >= area.right || Y + r < area.top || Y - r >= area.bottom) return;
    int64_t x = 0, y = r, d = 3 - 2 * r;
    if (fill) {
        span(Y, X - r, X + r);
    } else {
        point(X - r, Y);
        point(X + r, Y);
        point(X, Y + r);
        point(X, Y - r);
    }
    if (d >= 0) {
        if (fill) {
            span(Y + r, X, X);
            span(Y - r, X, X);
        }
        y = r - 1;
        d = d - 4 * r + 10;
    } else {
        d += 6;
    }
    x = 1;
    const Offsets rows(Y, area.top, area.bottom), columns(X, area.left, area.right);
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
                span(Y + x, X - y, X + y);
                span(Y - x, X - y, X + y);
            } else {
                point(X - y, Y + x);
                point(X + y, Y + x);
                point(X - y, Y - x);
                point(X + y, Y - x);
                point(X - x, Y + y);
                point(X + x, Y + y);
                point(X - x, Y - y);
                point(X + x, Y - y);
            }
            if (d >= 0) {
                if (fill) {
                    span(Y + y, X - x, X + x);
                    span(Y - y, X - x, X + x);
                }
                d += 4 * (x - y) + 10;
                y--;
            } else {
                d += 4 * x + 6;
            }
            x++;
        }
    }
}

}  // namespace shapewalk
