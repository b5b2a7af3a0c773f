// Palettes of graphs whose body is a palette memory image: the palette in use and the copy
// kept of it, read, changed entry by entry and reset.
#pragma once

#include <cstdint>

int GetGraphPaletteEntry_NoLock(int graph, int index, int* r, int* g, int* b);
int GetGraphOriginalPaletteEntry_NoLock(int graph, int index, int* r, int* g, int* b);
int SetGraphPaletteEntry_NoLock(int graph, int index, uint32_t screenColor);
int RestoreGraphPaletteEntries_NoLock(int graph);
