// 2D surface records: the tile table of 2D graphs, tiles for new, divided and derived graphs,
// transfers of pictures into tiles (memory-image bodies through the memory-image transfer,
// surface bodies through the converting blitter on the locked surface), restore, colour keys,
// Z buffers and the blend-graph ramp.
#include "graphics/surfaces_2d.h"

#include <algorithm>
#include <cstdint>

#include "base/log.h"
#include "base/memory.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"
#include "graphics/handle_table.h"
#include "graphics/image_bodies.h"
#include "graphics/prepared_pixels.h"
#include "graphics/rectangles.h"
#include "image/color_format.h"
#include "image/convert_blt.h"

namespace {

// Shared by the whole module. A slot holds a record allocated in AddSurface2D and freed in
// DeleteSurface2D. The low 16 bits of a tile handle are its slot number.
HandleTable<Surface2DRecord, kSurface2DCapacity, kSurface2DHandleType> g_tiles;
// Holds zeros until SetBlendGraphRamp2D fills it.
uint8_t g_ramp[256];

// The 8-bit display takes pictures as GDI put them there: each colour becomes the display
// palette's nearest entry. The rectangle goes through 32-bit colours first; a small cache keeps
// the palette search to the distinct colours of the picture. False when the picture cannot be
// converted or memory runs out.
bool TransferToPaletteSurface(uint8_t* pixels, int pitch, const GraphImage* image, const Rect& r) {
    const GraphScreenOps& ops = ScreenOps();
    if (!ops.makeScreenColorValue) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    ColorFormat xrgb{};
    MakeColorFormatXRGB8_NoLock(&xrgb);
    // The byte count has to fit an int: 23170 x 23170 at 4 bytes is 2,147,395,600 and passes,
    // while 23171 x 23171 is refused. The same bound keeps width * 4 within the int pitch passed
    // below.
    if (int64_t(width) * height * 4 > INT32_MAX) return false;
    auto* colours = static_cast<uint32_t*>(QvAlloc(size_t(width) * size_t(height) * 4));
    if (!colours) return false;
    bool done =
        ConvertBltImage_NoLock(colours, width * 4, &xrgb, image->pixels, int(image->pitch), &image->format,
                               nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0) >= 0;
    constexpr int kCacheSize = 4096;
    struct Slot {
        uint32_t colour;  // bit 31 set: filled
        uint8_t index;
    };
    // Zeroed slots have bit 31 clear, so an unused slot cannot pass for black: colour 0 is looked
    // up as 0x80000000.
    auto* cache = static_cast<Slot*>(QvAllocZero(sizeof(Slot) * kCacheSize));
    // A failed conversion or cache allocation skips the loop but still reaches the frees below.
    done = done && cache;
    for (int y = 0; done && y < height; ++y) {
        const uint32_t* in = colours + ptrdiff_t(y) * width;
        uint8_t* out = pixels + ptrdiff_t(y) * pitch;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = in[x] & 0xFFFFFF;
            // Folds the upper 12 bits of the colour onto the lower 12 to pick a slot: 0x123456
            // gives 0x456 ^ 0x123 = 0x575. Two colours that meet in a slot replace each other,
            // which costs another palette search but never gives a wrong index, since the full
            // colour is compared.
            Slot& slot = cache[(c ^ c >> 12) & (kCacheSize - 1)];
            if (slot.colour != (c | 0x80000000u)) {
                slot.colour = c | 0x80000000u;
                slot.index =
                    uint8_t(ops.makeScreenColorValue(int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF)));
            }
            out[x] = slot.index;
        }
    }
    if (cache) QvFree(cache);
    QvFree(colours);
    return done;
}

}  // namespace

Surface2DRecord* GetSurface2DRecord(int tile) {
    return g_tiles.Find(tile);
}

MEMIMG* TileMemImg(const Surface2DRecord* tile, ImageBody* body, MEMIMG* view) {
    if (!tile || !body || !MemImgHasPixels(&body->image)) return nullptr;
    // When the tile is the whole body, view is left unwritten, so callers must use the returned
    // pointer and not view itself.
    if (tile->xInBody == 0 && tile->yInBody == 0 && tile->width == body->image.width &&
        tile->height == body->image.height)
        return &body->image;
    return MakeSubMemImg(view, &body->image, tile->xInBody, tile->yInBody, tile->width, tile->height);
}

int GetSurface2DCount() {
    return g_tiles.count;
}

void ForgetAllSurfaces2D() {
    g_tiles.Clear();
}

// With share, the tile joins that tile's body and takes one more reference on it, and options is
// not read. Without it, a new body of width x height is made. Places and sizes are stored in 16
// bits, so they must lie in 0 to 65535.
int AddSurface2D(int width, int height, int xInGraph, int yInGraph, int owner, const Surface2DRecord* share,
                 int xInBody, int yInBody, const uint8_t* options) {
    if (!ScreenOutputReady()) return WriteLogText("ＱＶライブラリが初期化されていません\n");
    if (g_tiles.Full()) return WriteLogText("２Ｄグラフィックの量が許容量を越えました\n");
    // The slot is only chosen here and is filled by Insert at the very end, so a failure in
    // between has just the record to free and leaves the table as it was.
    int slot = g_tiles.NextSlot();
    auto* t = static_cast<Surface2DRecord*>(
        AllocTrackedZero_NoLock(int(sizeof(Surface2DRecord)), __FILE__, __LINE__));
    if (!t) return WriteLogText("メモリの確保に失敗しました in AddSurface2D \n");
    if (share) {
        t->body = share->body;
        IncImageBodyRefCount(t->body);
    } else {
        t->body = AddImageBody(1, width, height, GetDrawSettings().transColor, options);
        if (t->body == -1) {
            WriteLogText("メモリの確保に失敗しました in AddSurface2D \n");
            FreeTracked_NoLock(t);
            return -1;
        }
    }
    t->xInGraph = uint16_t(xInGraph);
    t->yInGraph = uint16_t(yInGraph);
    t->xInBody = uint16_t(xInBody);
    t->yInBody = uint16_t(yInBody);
    t->width = uint16_t(width);
    t->height = uint16_t(height);
    t->owner = owner;
    return g_tiles.Insert(slot, t);
}

// The tile keeps the pointer and DeleteSurface2D writes 1 through it, so the int must outlive the
// tile or be detached first by passing null. An unknown tile is ignored and still returns 0.
int SetSurface2DDeleteFlagPointer(int tile, int* flag) {
    if (Surface2DRecord* t = GetSurface2DRecord(tile)) {
        t->deleteFlag = flag;
        if (flag) *flag = 0;
    }
    return 0;
}

int AddSurface2DForGraph(GraphRecord* graph) {
    graph->tileCount = 1;
    graph->tiles[0] =
        AddSurface2D(graph->width, graph->height, 0, 0, graph->handle, nullptr, 0, 0, graph->options);
    if (graph->tiles[0] == -1) {
        // With a count of 0, later loops over the graph's tiles do not meet the -1 left in
        // tiles[0].
        graph->tileCount = 0;
        return -1;
    }
    return 0;
}

// Stops at the first failure. Graphs before it keep their tiles, and removing them is left to the
// caller.
int AddSurface2DForGraphs(GraphRecord** graphs, int count) {
    for (int i = 0; i < count; ++i)
        if (AddSurface2DForGraph(graphs[i]) != 0) return -1;
    return 0;
}

// Makes a tile onto the source's body without copying pixels. A source tile at x 32 in its body
// and a derived x of 16 give 48 in the body. The new tile holds its own reference, so the pixels
// stay when the source graph is deleted. The graph's tile fields change only on success.
int AddSurface2DForDerivedGraph(GraphRecord* graph, int x, int y, int width, int height,
                                const GraphRecord* source) {
    const Surface2DRecord* share = source->tileCount > 0 ? GetSurface2DRecord(source->tiles[0]) : nullptr;
    if (!share) return -1;
    // The place is within the source tile, which may itself sit inside the body (a derived
    // graph of a derived graph).
    int tile = AddSurface2D(width, height, 0, 0, graph->handle, share, share->xInBody + x, share->yInBody + y,
                            graph->options);
    if (tile == -1) return -1;
    graph->tiles[0] = tile;
    graph->tileCount = 1;
    return 0;
}

int DeleteSurface2D(int tile) {
    Surface2DRecord* t = GetSurface2DRecord(tile);
    if (!t) return 0;
    // Derived graphs may still use the body, so it goes only with the last tile that refers to it.
    if (DecImageBodyRefCount(t->body) == 0) DeleteImageBody(t->body);
    if (t->deleteFlag) *t->deleteFlag = 1;
    FreeTracked_NoLock(t);
    g_tiles.Remove(tile & 0xFFFF);
    return 0;
}

int DeleteGraphSurfaces2D(GraphRecord* graph) {
    for (int i = 0; i < graph->tileCount; ++i) DeleteSurface2D(graph->tiles[i]);
    graph->tileCount = 0;
    return 0;
}

// Walks the slots downwards from a bound read once, so a high-water mark that changes as tiles are
// removed does not disturb the loop.
int DeleteAllSurfaces2D() {
    for (int slot = g_tiles.highWater - 1; slot >= 0; --slot)
        if (g_tiles.slots[slot]) DeleteSurface2D(g_tiles.HandleOf(slot));
    return 0;
}

int DeleteAllSurfaces2DIfReady() {
    if (!ScreenOutputReady()) return -1;
    return DeleteAllSurfaces2D();
}

int TransferImageToSurface2D(const ImageSource& src, const Rect* srcRect, int destX, int destY, int tile,
                             int blendGraphFlag) {
    // While the screen is locked nothing is copied, yet the caller is told of success.
    if (GetDrawSettings().screenLocked) return 0;
    Surface2DRecord* t = GetSurface2DRecord(tile);
    ImageBody* b = t ? GetImageBodyRecord(t->body) : nullptr;
    // Bitmap handles of the desktop's kind do not exist here: only pictures are transferred.
    if (!b || src.mode != 0 || !src.image) return -1;
    const GraphImage* image = src.image;
    const GraphImage* alpha = src.alphaImage;
    // The picture may not cover the rectangle (a file changed on disk, a caller's size):
    // transfer what both the picture and the body hold.
    Rect r = *srcRect;
    // With an alpha picture, only the area both pictures cover is used, so no pixel is read
    // without its alpha: a 64 x 64 picture with a 64 x 32 alpha gives 64 x 32.
    const int pictureWidth = alpha ? std::min(image->width, alpha->width) : image->width;
    const int pictureHeight = alpha ? std::min(image->height, alpha->height) : image->height;
    // The cut is against the body and not the tile. On a shared body a rectangle larger than the
    // tile would overwrite the pixels of its neighbours, so callers must size it to the tile.
    if (!ClipTransferRect(&r, &destX, &destY, pictureWidth, pictureHeight, b->width, b->height)) return -1;
    int width = r.right - r.left, height = r.bottom - r.top;

    if (b->memImgForm) {
        const MemImgTransferInputs inputs = CurrentMemImgTransferInputs();
        if (TransferGraphImageToMemImg(image, inputs.useAlphaPicture ? alpha : nullptr, &b->image, r.left,
                                       r.top, width, height, destX, destY, inputs.keyToAlpha) != 0)
            return -1;
        // A palette image's key is the entry of the transparent colour in the palette just loaded.
        if (b->options[7]) b->colorKey = GetDrawSettings().transColor & 0xFFFFFF;
    } else {
        // The lock covers just this rectangle, in body coordinates. The converters write from the
        // start of pixels, which is therefore taken as the rectangle's top-left corner.
        Rect dest{destX, destY, destX + width, destY + height};
        int pitch = 0;
        uint8_t* pixels = nullptr;
        const ColorFormat* format = nullptr;
        if (LockImageBody(t->body, &pitch, &pixels, 1, &dest, &format) != 0 || !format) {
            return WriteLogText("２Ｄサーフェスのロックに失敗しました");
        }
        bool converted;
        if (format->bitDepth == 8) {
            converted = TransferToPaletteSurface(pixels, pitch, image, r);  // the alpha picture is not used
        } else {
            converted = ConvertPictureToSurfacePixels(pixels, pitch, format, image, alpha, r, blendGraphFlag);
        }
        // Unlocked before the result is looked at, so a failed conversion does not leave the body
        // locked.
        UnlockImageBody(t->body, &dest);
        if (!converted) return -1;
    }
    // Comes after both branches because the palette case above may just have changed the body's
    // key.
    ApplyImageBodyColorKey(t->body);
    return 0;
}

// Read both by the transfer itself and by PreparedPixelsOffer, so pixels made ahead are judged by
// the same settings a transfer would use.
MemImgTransferInputs CurrentMemImgTransferInputs() {
    return MemImgTransferInputs{GetDrawSettings().transColorAlphaOff ? 0 : 1,
                                ScreenDisplayBits() == 8 ? 0 : 1};
}

PreparedPixelsOffer::PreparedPixelsOffer(PreparedGraphPixels* prepared) {
    if (!prepared) return;
    const MemImgTransferInputs now = CurrentMemImgTransferInputs();
    const MemImgForecast& image = prepared->Shape();
    // Everything a transfer's result depends on besides the picture and the body's shape.
    const bool same = prepared->Ready()
                          ? now.keyToAlpha == image.keyToAlpha && now.useAlphaPicture == image.useAlphaPicture
                          : prepared->SurfaceReady() &&
                                GetDrawSettings().createBlendGraph == prepared->SurfaceShape().blendGraph;
    if (!same) return;
    OfferPreparedPixels(prepared);
    offered_ = true;
}

PreparedPixelsOffer::~PreparedPixelsOffer() {
    // Withdraws only an offer this object made. Without this, a body made later could be given
    // these pixels.
    if (offered_) OfferPreparedPixels(nullptr);
}

// A true result means the transfer can be skipped. That holds only if the graph's single tile
// covers the whole of the very body that took the pixels.
bool TakePreparedPixels2D(GraphRecord* graph, PreparedGraphPixels* prepared) {
    if (!prepared->TakenBy() || graph->tileCount != 1) return false;
    Surface2DRecord* t = GetSurface2DRecord(graph->tiles[0]);
    ImageBody* b = t ? GetImageBodyRecord(t->body) : nullptr;
    return b && t->body == prepared->TakenBy() && t->xInBody == 0 && t->yInBody == 0 &&
           t->width == b->width && t->height == b->height;
}

// The picture's point (imageX, imageY) lands on the tile's top-left corner. For (10, 20) and a 32
// x 32 tile at (64, 0) in its body, the rectangle (10, 20, 42, 52) goes to (64, 0).
int BltImageToSurface2DAt(const ImageSource& src, int imageX, int imageY, int tile, int blendGraphFlag) {
    Surface2DRecord* t = GetSurface2DRecord(tile);
    if (!t) return -1;
    Rect r{imageX, imageY, SaturatedSum(imageX, t->width), SaturatedSum(imageY, t->height)};
    return TransferImageToSurface2D(src, &r, t->xInBody, t->yInBody, tile, blendGraphFlag);
}

// Here x and y are a place in the picture, the one that lands on the graph's origin. In
// BltImageRectToGraphSurface2D they are a place in the graph.
int BltImageToGraphSurface2D(const ImageSource& src, int x, int y, GraphRecord* graph) {
    for (int i = 0; i < graph->tileCount; ++i) {
        Surface2DRecord* t = GetSurface2DRecord(graph->tiles[i]);
        if (!t) return -1;
        if (BltImageToSurface2DAt(src, SaturatedSum(x, t->xInGraph), SaturatedSum(y, t->yInGraph),
                                  graph->tiles[i], graph->blendGraph) != 0)
            return -1;
    }
    return 0;
}

int BltMovieFrameToGraphSurface2D(const ImageSource& src, int x, int y, GraphRecord* graph) {
    for (int i = 0; i < graph->tileCount; ++i) {
        Surface2DRecord* t = GetSurface2DRecord(graph->tiles[i]);
        ImageBody* b = t ? GetImageBodyRecord(t->body) : nullptr;
        // A locked body keeps its derived data. A missing tile is passed over here, and the
        // transfer below then returns -1 for it.
        if (b && b->memImgForm && b->lockCount == 0) DropMemImgDerived(&b->image);
    }
    return BltImageToGraphSurface2D(src, x, y, graph);
}

// Cuts one picture into many graphs, each reading from its own sourceX and sourceY. A failure
// stops the loop and leaves the graphs already filled as they are.
int BltImageToDivGraphSurface2D(const ImageSource& src, GraphRecord** graphs, int count) {
    for (int i = 0; i < count; ++i) {
        GraphRecord* g = graphs[i];
        for (int j = 0; j < g->tileCount; ++j) {
            Surface2DRecord* t = GetSurface2DRecord(g->tiles[j]);
            if (!t) return -1;
            if (BltImageToSurface2DAt(src, SaturatedSum(g->sourceX, t->xInGraph),
                                      SaturatedSum(g->sourceY, t->yInGraph), g->tiles[j], 0) != 0)
                return -1;
        }
    }
    return 0;
}

// Places rect of the picture at (x, y) of the graph, tile by tile. For rect (0, 0, 100, 50) at
// (-20, 10) on a 64 x 64 tile at the origin, offX of -20 moves left to 20 and becomes 0. Right is
// min(100, 84) and bottom min(50, 54), so (20, 0, 84, 50) goes to (0, 10) of the tile.
int BltImageRectToGraphSurface2D(const ImageSource& src, const Rect* rect, int x, int y, GraphRecord* graph) {
    // In 64 bits: a rectangle may span the whole int range and lie anywhere in it.
    const int64_t rw = int64_t(rect->right) - rect->left, rh = int64_t(rect->bottom) - rect->top;
    for (int i = 0; i < graph->tileCount; ++i) {
        Surface2DRecord* t = GetSurface2DRecord(graph->tiles[i]);
        if (!t) return -1;
        const int64_t tx = t->xInGraph, ty = t->yInGraph;
        // Edges are exclusive, so a tile the rectangle only touches is skipped, and that is not a
        // failure.
        if (!(tx < x + rw && x < tx + t->width && ty < y + rh && y < ty + t->height)) continue;
        // The part on the tile starts inside the rectangle and ends inside the tile: ints again.
        int64_t left = rect->left, top = rect->top, offX = x - tx, offY = y - ty;
        if (offX < 0) left -= offX, offX = 0;
        if (offY < 0) top -= offY, offY = 0;
        const Rect part{int32_t(left), int32_t(top),
                        int32_t(std::min<int64_t>(rect->right, left + t->width - offX)),
                        int32_t(std::min<int64_t>(rect->bottom, top + t->height - offY))};
        if (TransferImageToSurface2D(src, &part, t->xInBody + int(offX), t->yInBody + int(offY),
                                     graph->tiles[i], 0) != 0)
            return -1;
    }
    return 0;
}

int RestoreGraphSurfaces2D(GraphRecord* graph) {
    int result = 0;
    for (int i = 0; i < graph->tileCount; ++i) {
        Surface2DRecord* t = GetSurface2DRecord(graph->tiles[i]);
        if (!t) return -1;
        // Results are combined with OR, so one failed body does not keep the rest from being tried
        // and still shows in the return value.
        result |= RestoreImageBodyIfLost(t->body);
    }
    return result;
}

int RestoreAllSurfaces2D() {
    if (!ScreenOutputReady()) return -1;
    const GraphScreenOps& ops = ScreenOps();
    // The screen's own surfaces come back before the tile bodies. The hook is optional.
    if (ops.restoreLostScreenSurfaces) ops.restoreLostScreenSurfaces();
    int result = 0;
    for (int slot = 0; slot < g_tiles.highWater; ++slot)
        if (g_tiles.slots[slot]) result |= RestoreImageBodyIfLost(g_tiles.slots[slot]->body);
    return result;
}

// The key is packed as 0xRRGGBB from the low 8 bits of each part: (255, 0, 255) gives 0xFF00FF,
// and 256 counts as 0. It belongs to the body, so graphs derived from this one, or the one it
// derives from, change with it.
int SetGraphTransColor2D(GraphRecord* graph, int r, int g, int b) {
    if (!ScreenOutputReady()) return -1;
    uint32_t key = uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
    for (int i = 0; i < graph->tileCount; ++i) {
        Surface2DRecord* t = GetSurface2DRecord(graph->tiles[i]);
        ImageBody* body = t ? GetImageBodyRecord(t->body) : nullptr;
        if (!body) return -1;
        body->colorKey = key;
        ApplyImageBodyColorKey(t->body);
    }
    return 0;
}

int SetGraphZBuffer2D(GraphRecord* graph, int flag) {
    Surface2DRecord* t = graph->tileCount > 0 ? GetSurface2DRecord(graph->tiles[0]) : nullptr;
    if (!t) return -1;
    // A Z buffer that could not be made is a failure the caller hears of.
    return SetImageBodyZBuffer(t->body, flag);
}

// Builds a clamped slope whose steepness comes from range and whose position comes from border.
// For border 128 and range 64, step is 1008 and base is -376: entries up to 95 are 0, 96 is 2, 160
// is 254 and 161 onwards are 255. A border of 0 makes every entry 255. Range must be 0 or more, as
// range + 1 is a divisor. Each call replaces the one shared table.
int SetBlendGraphRamp2D(void*, int border, int range) {
    int step = 65536 / (range + 1);
    int base = 256 - ((step + 256) * border) / 256;
    for (int i = 0; i < 256; ++i) g_ramp[i] = uint8_t(std::clamp((i * 256) / (range + 1) + base, 0, 255));
    return 0;
}

// Points at the live table, so a later SetBlendGraphRamp2D changes what the holder reads.
const uint8_t* BlendGraphRamp() {
    return g_ramp;
}

// Only the pixel storage goes. Records, handles and body numbers stay, which lets
// RecreateSurface2DImages_NoLock rebuild each body in place. A shared body is visited once for
// each of its tiles, here and there.
int ReleaseSurface2DImages_NoLock() {
    for (int slot = 0; slot < g_tiles.highWater; ++slot)
        if (g_tiles.slots[slot]) ReleaseImageBodyStorage(g_tiles.slots[slot]->body);
    return 0;
}

int RecreateSurface2DImages_NoLock() {
    for (int slot = 0; slot < g_tiles.highWater; ++slot)
        if (g_tiles.slots[slot]) {
            int body = g_tiles.slots[slot]->body;
            CreateImageBodyStorage(body);
            // The key is applied again once the new storage has been made.
            ApplyImageBodyColorKey(body);
        }
    return 0;
}
