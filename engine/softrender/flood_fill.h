// Flood fill of a region of a plain 16- or 32-bit memory image from a seed point, inside the
// draw area. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "graphics/mem_img.h"

namespace softrender {

// borderColour 0xFFFFFFFF: the region is the 4-connected area of the seed's colour. Any other
// value: the region is everything up to pixels of the border colour (tested on a copy, so the
// fill colour may be anything). Nothing is drawn for palette or alpha images, other pixel
// types, a seed outside the draw area, or when memory runs out before the fill starts.
void FloodFillMemImg(MEMIMG* image, int x, int y, uint32_t fillColour, uint32_t borderColour);

}  // namespace softrender
