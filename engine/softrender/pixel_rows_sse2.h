// Vector twins of the hottest pipeline rows (plain key-colour copies and plain alpha draws),
// pixel for pixel the same as the general rows; scalar where SSE2 is missing.
#pragma once

#include <cstdint>

#include "softrender/pixel_pipeline.h"

namespace softrender {

// Mode 0, no tint or blend graph, 32-bit alpha source: alpha 0 skipped and 255 copied whole
// (Test), or every pixel weighed by its alpha (All); byte 3 of blended pixels unchanged.
void AlphaRowTest32(const PipeCtx& ctx, uint8_t* dst, const uint8_t* src, const uint8_t* bg, int count);
void AlphaRowAll32(const PipeCtx& ctx, uint8_t* dst, const uint8_t* src, const uint8_t* bg, int count);
// Mode 0, no tint or blend graph, direct source: every pixel but the key copied.
void KeyRow32(const PipeCtx& ctx, uint8_t* dst, const uint8_t* src, const uint8_t* bg, int count);
void KeyRow16(const PipeCtx& ctx, uint8_t* dst, const uint8_t* src, const uint8_t* bg, int count);

}  // namespace softrender
