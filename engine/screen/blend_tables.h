// The lookup tables of the software pixel pipeline, built once per start of the screen:
// products scaled by 255, signed differences scaled by 255, and 6-bit blends.
#pragma once

#include <cstdint>

namespace screen {

extern int32_t Mul255Table[256][256];    // [i][j] = floor(i * j / 255)
extern int32_t SDiffTable[256][512];     // [i][j] = i * (j - 255) / 255, truncated; column 511 stays 0
extern uint8_t Blend6Table[64][64][64];  // [a][s][d] = floor((s * a + d * (63 - a)) / 63)

void BuildBlendTables();

}  // namespace screen
