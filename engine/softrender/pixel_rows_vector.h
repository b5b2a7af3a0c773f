// Vector twins of the hottest pipeline rows (plain key-colour copies and plain alpha draws),
// pixel for pixel the same as the general rows, at the machine's vector level: SSE2 or AVX2.
#pragma once

#include <cstdint>

#include "softrender/pipe_rows.h"

namespace softrender {

struct VectorRows {
    // Mode 0, no tint or blend graph, 32-bit alpha source: alpha 0 skipped and 255 copied whole
    // (test), or every pixel weighed by its alpha (all); byte 3 of blended pixels unchanged.
    RowFn alphaTest32;
    RowFn alphaAll32;
    // Mode 0, no tint or blend graph, direct source: every pixel but the key copied.
    RowFn key32;
    RowFn key16;
    // The same draws over the source's run codes, whole rows or clipped: a 32-bit alpha source,
    // and 32-bit and 16-bit keyed sources.
    RunsFn alphaRuns32;
    RunsFn keyRuns32;
    RunsFn keyRuns16;
};

// The twins of one level, null where the build has none.
const VectorRows* VectorRowsSse2();
const VectorRows* VectorRowsAvx2();

// The twins in use: the machine's best level (2 AVX2, 1 SSE2), or the level a test asked for;
// null at level 0, where the general rows run.
const VectorRows* CurrentVectorRows();
// Tests: run at the given level (capped by the machine); -1 goes back to the machine's best.
// Returns the level now in use.
int SetVectorLevelForTests(int level);

}  // namespace softrender
