// Graph triangles and quads: one triangle textured from a graph's first tile (or filled with a
// colour) onto the current draw target, straight into its memory image in software rendering or
// through the surface bridge otherwise, and a whole graph onto four corners as two triangles.
#include <algorithm>
#include <cstdint>

#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "graphics/rectangles.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "screen/screen_state.h"
#include "screen/soft_blit_bridge.h"
#include "softrender/soft_dispatch.h"
#include "softrender/triangles.h"

namespace softrender {
namespace {}  // namespace

int SoftDrawTriangleGraph(const SoftTriangleVertex vertices[3], const GraphRecord* graph, int transparent,
                          uint32_t colour) {
    const screen::ScreenState& s = screen::Screen();
    if (!s.gdiOutput && !s.object) return -1;
    Surface2DRecord* tile = nullptr;
    const MEMIMG* blendGraph = nullptr;
    if (graph) {
        tile = graph->tileCount > 0 ? GetSurface2DRecord(graph->tiles[0]) : nullptr;
        if (!tile) return -1;
        blendGraph = GetBlendGraphMemImg();
    }
    const screen::PlacedDrawArea placed;
    if (!placed.Lands()) return 0;

    if (screen::ScreensAreMemImgs()) {
        MEMIMG view;
        const MEMIMG* texture = tile ? TileMemImg(tile, GetImageBodyRecord(tile->body), &view) : nullptr;
        MEMIMG* dest = SoftTargetMemImg();
        if (dest && (texture || !tile))
            DrawMemImgTriangle(dest, texture, vertices, transparent, blendGraph, colour);
        return 0;
    }

    // The bridge presents the triangle's bounding boxes on the target and in the tile.
    Rect destBox{1000000, 1000000, -1000000, -1000000}, texBox = destBox;
    for (int i = 0; i < 3; i++) {
        destBox.left = std::min(destBox.left, vertices[i].x),
        destBox.right = std::max(destBox.right, vertices[i].x);
        destBox.top = std::min(destBox.top, vertices[i].y),
        destBox.bottom = std::max(destBox.bottom, vertices[i].y);
        texBox.left = std::min(texBox.left, vertices[i].u),
        texBox.right = std::max(texBox.right, vertices[i].u);
        texBox.top = std::min(texBox.top, vertices[i].v),
        texBox.bottom = std::max(texBox.bottom, vertices[i].v);
    }
    // Spans reach one column past the largest x, and truncation toward zero moves corners left
    // of or above the origin one pixel further, so the presented area is widened by two; the
    // draw is held inside it, the only memory the bridge presents.
    // Corners at the range's end stay there: past it lies no target.
    destBox.right = destBox.right > INT32_MAX - 2 ? INT32_MAX : destBox.right + 2;
    destBox.bottom = destBox.bottom > INT32_MAX - 2 ? INT32_MAX : destBox.bottom + 2;
    DrawSettings& ds = MutableDrawSettings();
    const Rect noted = ds.drawArea;
    Rect shown = destBox;
    ClipRectToRect_NoLock(&shown, &noted);
    // Wholly outside the draw area: nothing to lock or draw, 0 as on the other roads.
    if (shown.right <= shown.left || shown.bottom <= shown.top || screen::BlitShowsNothing(&destBox))
        return 0;
    if (screen::BeginSoftwareBlit(tile, 0, &texBox, &destBox, 0, &colour) < 0) return -1;
    const screen::SoftBlitBridge& b = screen::Bridge();
    destBox = shown;
    ds.drawArea = destBox;
    DrawMemImgTriangle(b.dest, tile ? b.source : nullptr, vertices, transparent, blendGraph, colour);
    ds.drawArea = noted;
    screen::EndSoftwareBlit();
    return 0;
}

int SoftDrawQuadGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                      const GraphRecord* graph, int transparent) {
    if (!graph) return 0;
    // Texture coordinates run to the whole graph's size while the texture is its first tile.
    const int w = graph->width, h = graph->height;
    const SoftTriangleVertex first[3] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}};
    const SoftTriangleVertex second[3] = {{x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
    SoftDrawTriangleGraph(first, graph, transparent, 0);
    SoftDrawTriangleGraph(second, graph, transparent, 0);
    return 0;
}

int SoftDrawQuadGraphF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       const GraphRecord* graph, int transparent) {
    return SoftDrawQuadGraph(FloatToInt(x1), FloatToInt(y1), FloatToInt(x2), FloatToInt(y2), FloatToInt(x3),
                             FloatToInt(y3), FloatToInt(x4), FloatToInt(y4), graph, transparent);
}

}  // namespace softrender
