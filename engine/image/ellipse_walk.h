// The integer walk of an axis-aligned ellipse, one quadrant from the widest row outwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "image/circle_walk.h"

namespace shapewalk {

// sum over i in [0, n) of floor((a i + b) / m), for m > 0 (the standard Euclid-like reduction).
inline unsigned __int128 FloorSum(unsigned __int128 n, unsigned __int128 m, unsigned __int128 a,
                                  unsigned __int128 b) {
    unsigned __int128 sum = 0;
    while (true) {
        if (a >= m) {
            sum += (n % 2 == 0 ? n / 2 * (n - 1) : (n - 1) / 2 * n) * (a / m);
            a %= m;
        }
        if (b >= m) {
            sum += n * (b / m);
            b %= m;
        }
        const unsigned __int128 top = a * n + b;
        if (top < m) break;
        n = top / m;
        b = top % m;
        std::swap(m, a);
    }
    return sum;
}

// The state of the ellipse walk and its step. Order A (rx >= ry) moves on a lattice of columns x
// and row attempts t, the row being j = floor(t ry / U); order B (rx < ry) on rows j and column
// attempts s, the half-width being x = rx - floor(s rx / U). Every other part of the state
// (the accumulator, both decisions) is a closed form of the lattice point, so the walk can be
// placed anywhere on its lattice.
class EllipseWalker {
  public:
    int64_t x = 0, j = 0, acc = 0, d1 = 0, d2 = 0;

    EllipseWalker(int64_t rx, int64_t ry, bool countDrops, const Offsets* columns)
        : rx_(rx),
          ry_(ry),
          countDrops_(countDrops),
          columns_(columns),
          orderA_(rx >= ry),
          U_(orderA_ ? rx * rx / ry : ry * ry / rx) {
        x = rx, d1 = 3 - 2 * rx, d2 = 3 - 4 * rx;
    }
    bool OrderA() const { return orderA_; }
    int64_t U() const { return U_; }

    // One step; true when it changed what is drawn (j grew, or for outlines x dropped).
    bool Step() {
        if (ColumnRun()) return false;
        if (const int64_t m = QuietRun(); m > 0) {
            if (orderA_) {
                acc += ry_ * m;
                d1 += (4 * j + 2) * m;
                d2 += 4 * j * m;
            } else {
                acc += rx_ * m;
                d1 -= 4 * x * m;
                d2 += (2 - 4 * x) * m;
            }
            return false;
        }
        const int64_t j0 = j, x0 = x;
        if (orderA_) {
            if (d1 < 0) {
                acc += ry_;
                if (acc >= U_) j++, acc -= U_;
                d1 += 4 * j + 2;
                d2 += 4 * j;
            } else {
                x--;
                if (d2 >= 0) {
                    d1 -= 4 * x;
                    d2 += 2 - 4 * x;
                } else {
                    acc += ry_;
                    if (acc >= U_) j++, acc -= U_;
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
                acc += rx_;
                if (acc >= U_) x--, acc -= U_;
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
        return j != j0 || (countDrops_ && x != x0);
    }
    // Steps until the row grows or the walk ends; false when it ended first.
    bool NextRow() {
        const int64_t row = j;
        while (x > 0) {
            Step();
            if (j != row) return true;
        }
        return false;
    }
    bool SameState(const EllipseWalker& o) const {
        return x == o.x && j == o.j && acc == o.acc && d1 == o.d1 && d2 == o.d2;
    }

    // Order A: the walk at column x after t row attempts. D1 gathers 4 j + 2 for each attempt
    // (j after it) and loses 4 x for each drop (x after it); D2 - D1 is -2 (x + t).
    __int128 DecisionA(int64_t col, __int128 t, __int128 rowSum) const {
        return __int128(3) - 2 * rx_ - __int128(2) * (rx_ - col) * (rx_ + col - 1) + 2 * t + 4 * rowSum;
    }
    // The sum of the rows after each of the first t attempts.
    __int128 RowSumA(__int128 t) const { return __int128(FloorSum(t, U_, ry_, ry_)); }
    // Order A: the last column from 1 up at which D1 < 0 after t attempts (second: D2 < 0), or
    // 0 for none. Both grow with x from column 1 up.
    int64_t LastColumnBelowA(__int128 t, bool second) const {
        const __int128 sum = RowSumA(t);
        int64_t lo = 0, hi = rx_;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo + 1) / 2;
            __int128 d = DecisionA(mid, t, sum);
            if (second) d -= 2 * (mid + t);
            if (d < 0)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }
    void PlaceA(int64_t col, __int128 t) {
        const __int128 rows = t * ry_ / U_, f = DecisionA(col, t, RowSumA(t));
        x = col, j = int64_t(rows), acc = int64_t(t * ry_ - rows * U_);
        d1 = int64_t(f), d2 = int64_t(f - 2 * (col + t));
    }
    // Order B: the walk at row j after s column attempts. D1 gathers 4 j + 2 for each row and
    // loses 4 x for each attempt (x after it); D2 - D1 is 2 (s - j) - 2 rx.
    __int128 DecisionB(__int128 s, int64_t row) const {
        const __int128 drops = __int128(FloorSum(s, U_, rx_, rx_));
        return __int128(3) - 2 * rx_ + __int128(2) * row * row + 4 * __int128(row) - 4 * (s * rx_ - drops);
    }
    void PlaceB(__int128 s, int64_t row) {
        const __int128 drops = s * rx_ / U_, f = DecisionB(s, row);
        x = int64_t(rx_ - drops), j = row, acc = int64_t(s * rx_ - drops * U_);
        d1 = int64_t(f), d2 = int64_t(f - 2 * rx_ + 2 * (s - row));
    }

  private:
    // Runs of steps that change neither x nor j are taken at once: a long flat or tall ellipse
    // spends most of its steps there, growing only the accumulator and the decisions.
    int64_t QuietRun() const {
        if (orderA_) {
            if (d1 >= 0 || acc + ry_ >= U_) return 0;
            const int64_t rise = 4 * j + 2;
            return std::min((-d1 + rise - 1) / rise, (U_ - 1 - acc) / ry_);
        }
        if (d1 < 0 || d2 < 0 || acc + rx_ >= U_) return 0;
        return std::min({d1 / (4 * x) + 1, d2 / (4 * x - 2) + 1, (U_ - 1 - acc) / rx_});
    }
    // A flat ellipse (the wider order) spends most of its steps on columns: below the diagonal
    // (x > j) each column takes at least one row attempt, so with j unchanged the walk leaves
    // column c at the least attempt count T*(c) where d1 >= 0, and d1 there has a closed form.
    // Runs of such columns are taken at once, up to the attempt that would change j and, for
    // outlines, stopping above the next column that shows (columns, when given).
    bool ColumnRun() {
        if (!orderA_ || d1 < 0 || x - j < 64) return false;
        const __int128 s = 4 * j + 2;
        // d1 after t more attempts at column c: base + s t + 2c^2 - 2c.
        const __int128 base = __int128(d1) - __int128(2) * x * x + __int128(2) * x;
        auto attempts = [&](int64_t c) -> __int128 {
            const __int128 v = -(base + __int128(2) * c * c - __int128(2) * c);
            return v <= 0 ? 0 : (v + s - 1) / s;
        };
        // The attempt that changes j is the first with acc >= U.
        const __int128 allowed = (__int128(U_) - acc + ry_ - 1) / ry_ - 1;
        if (attempts(x - 1) < 1 || attempts(x - 1) > allowed) return false;
        int64_t low = j + 1;
        if (countDrops_) {
            if (!columns_) return false;
            low = std::max(low, columns_->Prev(x - 1) + 1);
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
        acc += ry_ * t;
        d1 = int64_t(base + s * t + __int128(2) * c * c - __int128(2) * c);
        d2 = int64_t(d1 + b);
        x = c;
        return true;
    }

    int64_t rx_, ry_;
    bool countDrops_;
    const Offsets* columns_;
    bool orderA_;
    int64_t U_;
};

// The last rows of a filled walk in order A, each in closed form, once the walk follows D2's
// zero: when x > N(t), the last column with D2 < 0 after t attempts, the walk drops to N(t)
// and leaves attempt t diagonally (or at N(t) when D1 < 0 there too), so it enters attempt
// t + 1 at N(t) - 1 or N(t). From j >= 2 N(t) - 2 on, N falls by two or more an attempt, so
// this repeats to the end. Returns false, the walk untouched, when the walk is not there yet.
template <class State, class Last>
bool FinishFilledWalkA(EllipseWalker& w, int64_t ry, int64_t lastRow, State& state, Last& last) {
    const __int128 t = (__int128(w.j) * w.U() + w.acc) / ry;  // the walk has just entered row j
    const int64_t n = w.LastColumnBelowA(t, true);
    if (w.x <= n || w.j < 2 * n - 2) return false;
    for (int64_t row = w.j + 1;; row++) {
        const __int128 before = (__int128(row) * w.U() + ry - 1) / ry - 1;  // the attempt entering row
        const int64_t nb = w.LastColumnBelowA(before, true);
        if (nb <= 0) {
            last(row - 1);  // dropped to 0 on the row before
            return true;
        }
        const int64_t x = nb > w.LastColumnBelowA(before, false) ? nb - 1 : nb;
        if (x == 0) {
            last(row);  // the diagonal step from column 1 ended the walk on this row
            return true;
        }
        if (row > lastRow) return true;
        state(x, row);
    }
}

// What a jump towards the first row that shows found.
enum class EllipseJump { kNone, kPlaced, kNothingShows };

// Order B: the least count of column attempts at which D1 < 0 on the given row (second: D1 < 0
// or D2 < 0), or U when there is none before the walk's end. Both decisions fall as the count grows.
inline __int128 FirstAttemptBelow(const EllipseWalker& w, int64_t rx, int64_t row, bool second) {
    __int128 lo = 0, hi = w.U();
    while (lo < hi) {
        const __int128 mid = lo + (hi - lo) / 2;
        const __int128 d1 = w.DecisionB(mid, row), d2 = d1 - 2 * rx + 2 * (mid - row);
        if (mid >= w.U() || d1 < 0 || (second && d2 < 0))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Places the walk on its own path at or before firstRow without walking the rows before it.
// Per row attempt (order A) or row (order B), the walk's step is a nondecreasing map of its
// position on the lattice, and where the walk enters a given row lies between two closed-form
// bounds; two walks from those bounds that meet again before firstRow have met the true walk.
// Walks started too near firstRow to meet are tried again from further back.
inline EllipseJump JumpTowardsRow(EllipseWalker& w, int64_t rx, int64_t ry, int64_t firstRow) {
    // A tall ellipse reaches a little past ry, how far only its walk says: when it would enter
    // the row two before firstRow having made its last attempt, it ends before firstRow.
    if (!w.OrderA() && FirstAttemptBelow(w, rx, firstRow - 2, true) >= w.U())
        return EllipseJump::kNothingShows;
    for (int64_t margin = 32; margin < firstRow; margin *= 8) {
        const int64_t from = firstRow - margin;
        EllipseWalker low = w, high = w;
        if (w.OrderA()) {
            // The walk enters attempt t0 at a column between the last with D1 < 0 and the last
            // with D2 < 0 at attempt t0 - 1 (both grow with x from column 1 up).
            const __int128 t0 = (__int128(from) * w.U() + ry - 1) / ry;
            const int64_t a = w.LastColumnBelowA(t0 - 1, false), b = w.LastColumnBelowA(t0 - 1, true);
            if (a < 1) return EllipseJump::kNone;  // the walk may have ended before
            low.PlaceA(a, t0);
            high.PlaceA(std::max(a, b), t0);
        } else {
            // The walk enters row j0 after a count of attempts between the first with D1 < 0 or
            // D2 < 0 and the first with D1 < 0 on row j0 - 1 (both fall as the count grows).
            const __int128 a = FirstAttemptBelow(w, rx, from - 1, false),
                           b = FirstAttemptBelow(w, rx, from - 1, true);
            if (a >= w.U()) return EllipseJump::kNone;  // the walk may have ended before
            low.PlaceB(std::min(a, b), from);
            high.PlaceB(a, from);
        }
        // Ordered as the walk goes: in order A a higher column is behind, in order B fewer attempts.
        EllipseWalker& behind = w.OrderA() ? high : low;
        EllipseWalker& ahead = w.OrderA() ? low : high;
        while (!behind.SameState(ahead) && behind.j < firstRow) {
            const bool aheadOn = ahead.x > 0 && ahead.NextRow();
            const bool behindOn = behind.x > 0 && behind.NextRow();
            if (!behindOn) {
                // Both ended apart: the true walk ends between them, its last row at most one past
                // the later one's.
                if (!aheadOn && behind.j + 1 < firstRow) return EllipseJump::kNothingShows;
                break;
            }
            if (!aheadOn) break;
        }
        if (behind.SameState(ahead) && behind.x > 0 && behind.j <= firstRow) {
            w = behind;
            return EllipseJump::kPlaced;
        }
    }
    return EllipseJump::kNone;
}

// The walk of an axis-aligned ellipse in integers, shared by the software renderer (drawing and
// the reach query) and the 3D device, so that both cover the same pixels. centre() is called first, then
// state(x, j) for each changed state, and last(j) at the end; a change is a growth of j, or
// for outlines (countDrops) also a drop of x. firstRow and lastRow (the least and greatest row
// offsets that show) and columns (offsets from the centre that show; null: all) let the walk
// skip what cannot be seen: rows before firstRow are jumped over, not walked.
template <class Centre, class State, class Last>
void WalkEllipse(int64_t rx, int64_t ry, bool countDrops, Centre centre, State state, Last last,
                 int64_t lastRow = INT64_MAX, const Offsets* columns = nullptr, int64_t firstRow = 0) {
    rx = std::llabs(rx);
    ry = std::llabs(ry);
    if (rx == 0 || ry == 0) return;
    EllipseWalker w(rx, ry, countDrops, columns);
    bool changed;
    // Jumps pay from a few dozen rows on.
    const EllipseJump jump = firstRow >= 64 ? JumpTowardsRow(w, rx, ry, firstRow) : EllipseJump::kNone;
    if (jump == EllipseJump::kNothingShows) return;
    if (jump == EllipseJump::kPlaced) {
        changed = true;  // the step that grew j to where the walk was placed
    } else {
        centre(rx);
        changed = w.Step();
    }
    // Rows only move away from the centre: past the last row that shows, nothing more does.
    // Near its end a filled flat walk drops many columns a row one step at a time; there its
    // rows are taken in closed form (tried where x <= j / 2, again every 64 rows if too early).
    int64_t tryFinishAt = 0;
    while (w.x > 0) {
        if (w.j > lastRow) return;
        if (changed) {
            state(w.x, w.j);
            if (!countDrops && w.OrderA() && w.j >= tryFinishAt && 2 * w.x <= w.j) {
                if (FinishFilledWalkA(w, ry, lastRow, state, last)) return;
                tryFinishAt = w.j + 64;
            }
        }
        changed = w.Step();
    }
    last(w.j);
}

}  // namespace shapewalk
