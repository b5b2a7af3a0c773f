// The integer walk of an axis-aligned ellipse, one quadrant from the widest row outwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace shapewalk {

// The walk of an axis-aligned ellipse in integers, shared by the software renderer (drawing and
// the reach query) and the 3D device, so that both cover the same pixels. centre() is called first, then
// state(x, j) for each changed state, and last(j) at the end; a change is a growth of j, or
// for outlines (countDrops) also a drop of x.
template <class Centre, class State, class Last>
void WalkEllipse(int64_t rx, int64_t ry, bool countDrops, Centre centre, State state, Last last,
                 int64_t lastRow = INT64_MAX) {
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
    auto step = [&]() {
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
