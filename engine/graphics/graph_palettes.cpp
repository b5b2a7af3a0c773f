// Graph palettes: the entries of a palette memory image, as 16-bit values for 16-bit images
// and 32-bit values for 32-bit ones, in the image's own format. Screen colour values given
// for an entry are split through the screen's table of operations.
#include "graphics/graph_palettes.h"

#include <cstring>

#include "graphics/graph_screen_ops.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "image/color_format.h"

namespace {

// The palette memory image behind a graph, or null.
MEMIMG* PaletteImageOf(int graph) {
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g || g->options[0] == 1 || g->tileCount < 1) return nullptr;
    Surface2DRecord* t = GetSurface2DRecord(g->tiles[0]);
    ImageBody* b = t ? GetImageBodyRecord(t->body) : nullptr;
    if (!b || !b->memImgForm || b->image.magic != kMemImgMagic || !b->image.paletteFlag) return nullptr;
    return &b->image;
}

uint32_t EntryOf(const MEMIMG* img, const uint32_t* table, int index) {
    return img->pixelType == kMemImg565 ? reinterpret_cast<const uint16_t*>(table)[index] : table[index];
}

int ReadEntry(int graph, int index, bool original, int* r, int* g, int* b) {
    if (index < 0 || index > 255) return -1;
    MEMIMG* img = PaletteImageOf(graph);
    if (!img) return -1;
    int a;
    SplitColorValue_NoLock(img->format, EntryOf(img, original ? img->paletteCopy : img->palette, index), r, g,
                           b, &a);
    return 0;
}

}  // namespace

int GetGraphPaletteEntry_NoLock(int graph, int index, int* r, int* g, int* b) {
    return ReadEntry(graph, index, false, r, g, b);
}

int GetGraphOriginalPaletteEntry_NoLock(int graph, int index, int* r, int* g, int* b) {
    return ReadEntry(graph, index, true, r, g, b);
}

int SetGraphPaletteEntry_NoLock(int graph, int index, uint32_t screenColor) {
    if (index < 0 || index > 255) return -1;
    MEMIMG* img = PaletteImageOf(graph);
    if (!img) return -1;
    const GraphScreenOps& ops = ScreenOps();
    int r = int(screenColor >> 16 & 0xFF), g = int(screenColor >> 8 & 0xFF), b = int(screenColor & 0xFF);
    if (ops.splitScreenColorValue && ops.splitScreenColorValue(screenColor, &r, &g, &b) != 0) return -1;
    uint32_t value = ComposeColorValue_NoLock(img->format, r, g, b, 255);
    if (img->pixelType == kMemImg565)
        reinterpret_cast<uint16_t*>(img->palette)[index] = uint16_t(value);
    else
        img->palette[index] = value;
    img->premultipliedValid = img->runCodesValid = 0;
    return 0;
}

int RestoreGraphPaletteEntries_NoLock(int graph) {
    MEMIMG* img = PaletteImageOf(graph);
    if (!img) return -1;
    memcpy(img->palette, img->paletteCopy,
           size_t(img->paletteCount) * (img->pixelType == kMemImg565 ? 2 : 4));
    img->premultipliedValid = img->runCodesValid = 0;
    return 0;
}
