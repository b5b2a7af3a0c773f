// The integer walk of an axis-aligned ellipse, one quadrant from the widest row outwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "image/circle_walk.h"

namespace shapewalk {

// The walk of an axis-aligned ellipse in integers, shared by the software renderer (drawing and
// the reach query) and the 3D device, so that both cover the same pixels. centre() is called first, then
// state(x, j) for each changed state, and last(j) at the end; a change is a growth of j, or
// for outlines (countDrops) also a drop of x. lastRow and columns (offsets from the centre
// that show; null: all) let the walk skip what cannot be seen.
template <class Centre, class State, class Last>
void WalkEllipse(int64_t rx, int64_t ry, bool countDrops, Centre centre, State state, Last last,
                 int64_t lastRow = INT64_MAX, const Offsets* columns = nullptr) {
    rx = std::llabs(rx);
    ry = std::llabs(ry);
    if (rx == 0 || ry == 0) return;
    int64_t x = rx, j = 0, acc = 0, d1 = 3 - 2 * rx, d2 = 3 - 4 * rx;
    const bool orderA = rx >= ry;
    const int64_t U = orderA ? rx * rx / ry : ry * ry / rx;
    // Runs of steps that change neither x nor j are taken at once: a long flat or tall ellipse
    // spends most of its steps there, growing only the accumulator and the decisions.
    auto quietRun = [&]() -> int64_t {
        if (orderA) {
            if (d1 >= 0 || acc + ry >= U) return 0;
            const int64_t rise = 4 * j + 2;
            return std::min((-d1 + rise - 1) / rise, (U - 1 - acc) / ry);
        }
        if (d1 < 0 || d2 < 0 || acc + rx >= U) return 0;
        return std::min({d1 / (4 * x) + 1, d2 / (4 * x - 2) + 1, (U - 1 - acc) / rx});
    };
    // A flat ellipse (the wider order) spends most of its steps on columns: below the diagonal
    // (x > j) each column takes at least one row attempt, so with j unchanged the walk leaves
    // column c at the least attempt count T*(c) where d1 >= 0, and d1 there has a closed form.
    // Runs of such columns are taken at once, up to the attempt that would change j and, for
    // outlines, stopping above the next column that shows (columns, when given).
    auto columnRun = [&]() -> bool {
        if (!orderA || d1 < 0 || x - j < 64) return false;
        const __int128 s = 4 * j + 2;
        // d1 after t more attempts at column c: base + s t + 2c^2 - 2c.
        const __int128 base = __int128(d1) - __int128(2) * x * x + __int128(2) * x;
        auto attempts = [&](int64_t c) -> __int128 {
            const __int128 v = -(base + __int128(2) * c * c - __int128(2) * c);
            return v <= 0 ? 0 : (v + s - 1) / s;
        };
        // The attempt that changes j is the first with acc >= U.
        const __int128 allowed = (__int128(U) - acc + ry - 1) / ry - 1;
        if (attempts(x - 1) < 1 || attempts(x - 1) > allowed) return false;
        int64_t low = j + 1;
        if (countDrops) {
            if (!columns) return false;
            low = std::max(low, columns->Prev(x - 1) + 1);
        }
        if (low >= x - 1) return false;
        // attempts() grows as c falls: find the lowest column in [low, x - 1] within the allowance,
        // galloping down first so that short runs cost little.
        int64_t good = x - 1, bad = low - 1;
        for (int64_t stride = 1; good > low; stride *= 2) {
            const int64_t c = std::max(low, x - 1 - stride);
            if (attempts(c) > allowed) {
                bad = c;
                break;
            }
            good = c;
        }
        while (good - bad > 1) {
            const int64_t mid = bad + (good - bad) / 2;
            (attempts(mid) <= allowed ? good : bad) = mid;
        }
        const int64_t c = good, t = int64_t(attempts(c));
        // d2 - d1 falls by 2 an attempt and grows by 2 a drop.
        const __int128 b = __int128(d2) - d1 - __int128(2) * t + __int128(2) * (x - c);
        acc += ry * t;
        d1 = int64_t(base + s * t + __int128(2) * c * c - __int128(2) * c);
        d2 = int64_t(d1 + b);
        x = c;
        return true;
    };
    auto step = [&]() {
        if (columnRun()) return false;
        if (const int64_t m = quietRun(); m > 0) {
            if (orderA) {
                acc += ry * m;
                d1 += (4 * j + 2) * m;
                d2 += 4 * j * m;
            } else {
                acc += rx * m;
                d1 -= 4 * x * m;
                d2 += (2 - 4 * x) * m;
            }
            return false;
        }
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
    // Rows only move away from the centre: past the last row that shows, nothing more does.
    while (x > 0) {
        if (j > lastRow) return;
        if (changed) state(x, j);
        changed = step();
    }
    last(j);
}

}  // namespace shapewalk
