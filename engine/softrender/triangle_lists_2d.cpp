// Lists of screen-space triangles onto the current 2D draw target: straight into its memory
// image in software rendering, or through the surface bridge over the vertices' bounding box,
// each triangle by the perspective rasteriser.
#include <algorithm>
#include <climits>

#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "graphics/rectangles.h"
#include "graphics/surfaces_2d.h"
#include "screen/screen_state.h"
#include "screen/soft_blit_bridge.h"
#include "softrender/soft_dispatch.h"
#include "softrender/triangles_3d.h"

namespace softrender {

int DrawTexturedTriangles2D(const TransformedVertex* vertices, int count, const GraphRecord* graph,
                            int transparent, int plain, int useZ) {
    const screen::ScreenState& s = screen::Screen();
    if (!s.gdiOutput && !s.object) return -1;
    if (!vertices || count <= 0) return 0;
    Surface2DRecord* tile = nullptr;
    ImageBody* body = nullptr;
    if (graph) {
        tile = graph->tileCount > 0 ? GetSurface2DRecord(graph->tiles[0]) : nullptr;
        body = tile ? GetImageBodyRecord(tile->body) : nullptr;
        if (!body) return -1;
    }
    const MEMIMG* blendGraph = GetBlendGraphMemImg();
    const screen::PlacedDrawArea placed;
    if (!placed.Lands()) return 0;
    // A target's depths in a memory image move with its colours.
    MEMIMG zView;
    MEMIMG* zImage = useZ == 1 ? screen::PlacedImage(screen::CurrentTarget2D().zImage, &zView) : nullptr;
    const int zWriteSetting = GetDrawSettings().zWrite;

    if (screen::ScreensAreMemImgs()) {
        MEMIMG view;
        const MEMIMG* texture = body ? TileMemImg(tile, body, &view) : nullptr;
        if (body && !texture) return 0;
        MEMIMG* dest = SoftTargetMemImg();
        if (!dest) return 0;
        for (int i = 0; i < count; i++)
            DrawMemImgTriangle3D(dest, zImage, texture, vertices + 3 * i, transparent, blendGraph,
                                 plain == 1 ? 0 : zWriteSetting, plain == 1 ? 0 : 1, plain == 1 ? 0 : 1, 0);
        return 0;
    }

    // The bridge presents the vertices' bounding box, one pixel wider each way; the draw is held
    // inside it, the only memory the bridge presents.
    float minX = vertices[0].x, minY = vertices[0].y, maxX = minX, maxY = minY;
    for (int i = 1; i < count * 3; i++) {
        minX = std::min(minX, vertices[i].x), maxX = std::max(maxX, vertices[i].x);
        minY = std::min(minY, vertices[i].y), maxY = std::max(maxY, vertices[i].y);
    }
    const int left = FloatToInt(minX), top = FloatToInt(minY), right = FloatToInt(maxX),
              bottom = FloatToInt(maxY);
    // Corners that are not numbers (or lie past the int range) place nothing: nothing is drawn, as
    // on the other roads.
    if (left == INT_MIN || top == INT_MIN || right == INT_MIN || bottom == INT_MIN) return 0;
    Rect destBox{left - 1, top - 1, right + 1, bottom + 1};
    const Rect sourceBox{0, 0, tile ? tile->width : 0, tile ? tile->height : 0};
    // Wholly outside the draw area, or placed off the target: nothing to draw.
    if (screen::BlitShowsNothing(&destBox)) return 0;
    if (screen::BeginSoftwareBlit(tile, 0, &sourceBox, &destBox, 0) < 0) return -1;
    const screen::SoftBlitBridge& b = screen::Bridge();
    // The depths of the target's surfaces, read and written in place as the colours are.
    if (useZ == 1 && !zImage && b.dest) zImage = screen::BeginTargetZImage(b.dest->width, b.dest->height);
    // Depths are written as the draw settings say, as on the software screens: a frame that is
    // not cleared keeps no stale depths in front of what it draws.
    const int zWrite = plain == 1 ? 0 : zWriteSetting;
    // The rasteriser, not the draw state, is held to the box: the draw area stays the program's.
    ClipRectToRect_NoLock(&destBox, &GetDrawSettings().drawArea);
    // Lists keep their vertex colours here as on the memory screen; a billboard takes the draw
    // colour.
    for (int i = 0; i < count; i++)
        DrawMemImgTriangle3D(b.dest, zImage, tile ? b.source : nullptr, vertices + 3 * i, transparent,
                             blendGraph, zWrite, zWrite, plain == 1 ? 0 : 1, 1, &destBox);
    screen::EndTargetZImage();
    screen::EndSoftwareBlit();
    return 0;
}

}  // namespace softrender
