// The graph table: handles and records, and the operations on whole graphs. A 2D graph's tiles
// are 2D surface records; a texture graph's are the 3D back end's pieces, reached through its
// table of operations; the screen's parts (its locks, clearing it) come through the screen's.
#include "graphics/graph_table.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "app/message_loop.h"
#include "app/subsystem_hooks.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/stream.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_locks.h"
#include "graphics/graph_screen_ops.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/handle_table.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "image/dib_convert.h"
#include "image/graph_image.h"

namespace {

HandleTable<GraphRecord, kGraphCapacity, kGraphHandleType> g_graphs;
int g_graphSystemUp;

bool ScreenLocked() {
    return GetDrawSettings().screenLocked != 0;
}

bool IsTexture(const GraphRecord* g) {
    return g->options[0] != 0;
}

// Copies text into a field of the given size, cut to fit.
void CopyField(char* field, int size, const char* text) {
    size_t n = text ? strnlen(text, size_t(size) - 1) : 0;
    if (n) memcpy(field, text, n);
    field[n] = 0;
}

// The file a graph's pixels came from, with the current directory, both cut to their fields.
void RecordFile(GraphRecord* g, const char* fileName) {
    char dir[kGraphDirectoryBytes * 2] = {};
    FileAccessGetDir(dir);
    CopyField(g->directory, kGraphDirectoryBytes, dir);
    CopyField(g->fileName, kGraphFileNameBytes, fileName);
}

// The reload source of a transfer: file, place and mirroring.
void RecordSource(GraphRecord* g, const char* fileName, int x, int y, int mirror) {
    RecordFile(g, fileName);
    g->sourceX = x;
    g->sourceY = y;
    g->mirror = mirror;
}

// A transfer's source as pictures. Bitmaps (mode 1) are the DIB sections this engine hands
// out; each is read as its own header describes it, which must agree with the format the
// caller gives for it. Copies made on the way are freed with the source.
class PictureSourceOf {
  public:
    explicit PictureSourceOf(const ImageSource& src) : source_(src) {
        // Only pictures (0) and DIB sections (1) are sources; any other mode is refused on every road.
        if (src.mode != 0 && src.mode != 1) {
            WriteLogLineFmt("転送元の指定が不正です(mode %d)", src.mode);
            failed_ = true;
            return;
        }
        if (src.mode != 1) return;
        source_.mode = 0;
        source_.image = source_.alphaImage = nullptr;
        if (!Read(static_cast<const DibSection*>(src.bitmap), src.format, &image_, &imageCopied_)) {
            failed_ = true;
            return;
        }
        source_.image = &image_;
        // An alpha bitmap that cannot be read leaves the picture without alpha.
        if (Read(static_cast<const DibSection*>(src.alphaBitmap), nullptr, &alpha_, &alphaCopied_))
            source_.alphaImage = &alpha_;
    }
    ~PictureSourceOf() {
        if (imageCopied_) FreeGraphImage_NoLock(&image_);
        if (alphaCopied_) FreeGraphImage_NoLock(&alpha_);
    }
    PictureSourceOf(const PictureSourceOf&) = delete;
    PictureSourceOf& operator=(const PictureSourceOf&) = delete;
    // Null when a bitmap was given and could not be read.
    const ImageSource* get() const { return failed_ ? nullptr : &source_; }

  private:
    static bool Read(const DibSection* bitmap, const ColorFormat* format, GraphImage* image, bool* copied) {
        if (!bitmap || !bitmap->bits) return false;
        if (format && format->bitDepth != bitmap->bitCount) {
            WriteLogLineFmt("ビットマップの形式が指定と異なります(%dbit / %dbit)", bitmap->bitCount,
                            format->bitDepth);
            return false;
        }
        const int result = ConvertDibToGraphImage_NoLock(bitmap->info, bitmap->bits, image, 0);
        *copied = result == 1;
        return result >= 0;
    }

    ImageSource source_;
    GraphImage image_{};
    GraphImage alpha_{};
    bool imageCopied_ = false;
    bool alphaCopied_ = false;
    bool failed_ = false;
};

}  // namespace

int GetGraphSystemUpFlag() {
    return g_graphSystemUp;
}

void SetGraphSystemUpFlag(int flag) {
    g_graphSystemUp = flag;
}

void ForgetAllGraphs() {
    g_graphs.Clear();
}

int GraphHighWater() {
    return g_graphs.highWater;
}

GraphRecord* GraphInSlot(int slot) {
    return slot >= 0 && slot < kGraphCapacity ? g_graphs.slots[slot] : nullptr;
}

GraphRecord* GetGraphRecord_NoLock(int graph) {
    return g_graphs.Find(graph);
}

int GetGraphCount_NoLock() {
    return g_graphs.count;
}

int AddGraphHandle(int width, int height, int textureAsked, GraphRecord** out, int alpha, int palette) {
    if (ScreenLocked()) return 0;
    // A full table refuses the graph: the program keeps the ones it has.
    if (g_graphs.Full()) {
        WriteLogText("グラフィックの数が許容量を越えました\n");
        return -1;
    }
    int slot = g_graphs.NextSlot();
    auto* g =
        static_cast<GraphRecord*>(AllocTrackedZero_NoLock(int(sizeof(GraphRecord)), __FILE__, __LINE__));
    if (!g) AbortLibrary("メモリの確保に失敗しました");
    g->width = width;
    g->height = height;
    g->movie = -1;
    g->blendGraph = GetDrawSettings().createBlendGraph;
    g->handle = g_graphs.Insert(slot, g);
    NewGraphOptions_NoLock(textureAsked, alpha, palette, g->options);
    if (out) *out = g;
    return g->handle;
}

namespace {

// What a new graph's body would be, when it is a memory image or a display surface the
// transfer fills whole.
BodyForecast ForecastBody(int textureAsked, int alpha) {
    BodyForecast f;
    uint8_t options[8] = {};
    NewGraphOptions_NoLock(textureAsked, alpha, 0, options);
    if (options[0] || options[6] == 1) return f;
    if (!SettleImageBodyOptions(options)) {
        // A surface's pixels are the picture's in the screen's format; the key stays beside them.
        const ColorFormat* format = ScreenOps().screenColorFormat ? ScreenOps().screenColorFormat() : nullptr;
        if (!format || format->bitDepth == 8 || !ScreenObject()) return f;
        f.surface.format = *format;
        f.surface.blendGraph = GetDrawSettings().createBlendGraph;
        f.surface.known = true;
        return f;
    }
    // The key would be each picture's top-left pixel.
    if (GetGraphSystemSettings().topLeftPixelTransColor) return f;
    MemImgForecast& m = f.memImg;
    MemImgBodyShape(options, &m.pixelType, &m.alphaFlag, &m.key);
    const MemImgTransferInputs inputs = CurrentMemImgTransferInputs();
    m.keyToAlpha = inputs.keyToAlpha;
    m.useAlphaPicture = inputs.useAlphaPicture;
    m.known = true;
    return f;
}

}  // namespace

NewGraphForecast ForecastNewGraph_NoLock(int textureAsked) {
    return NewGraphForecast{ForecastBody(textureAsked, 0), ForecastBody(textureAsked, 1)};
}

void NewGraphOptions_NoLock(int textureAsked, int alpha, int palette, uint8_t* o) {
    const DrawSettings& ds = GetDrawSettings();
    const int blendGraph = ds.createBlendGraph;
    int requestedBits = 0;
    QueryRequestedScreenMode(nullptr, nullptr, &requestedBits);
    o[0] = textureAsked && ds.useTextureGraphs && GetDirect3DInUseFlag_NoLock() && !ScreenSoftwareRender() &&
           TextureDeviceUp();
    o[7] = 0;
    if (ds.createDrawValid == 1) {
        o[6] = 0;
        o[4] = 0;
        o[2] = 1;
        o[1] = ds.createDrawValidAlpha == 1;
    } else {
        o[1] = uint8_t(alpha);
        o[2] = 0;
        o[4] = uint8_t(ds.createAlphaTest);
        o[6] = uint8_t(blendGraph & 0xFF);
    }
    if (o[0]) {
        o[5] = uint8_t(ds.createColorBitDepth ? ds.createColorBitDepth
                       : alpha == 1           ? 32
                       : requestedBits        ? requestedBits
                                              : 16);
        o[3] = 0;
        if (blendGraph == 1) o[5] = 32, o[4] = 0, o[1] = 1, o[2] = 0;
    } else {
        o[5] = uint8_t(ds.createColorBitDepth ? ds.createColorBitDepth : requestedBits ? requestedBits : 16);
        o[3] = uint8_t(ds.createMemImgBody);
        o[7] = uint8_t(palette);
    }
}

int CreateGraphWithFlags(int width, int height, int textureAsked, int alpha, int palette) {
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return -1;
    GraphRecord* g = nullptr;
    int handle = AddGraphHandle(width, height, textureAsked, &g, alpha, palette);
    if (handle == -1 || handle == 0 || !g) return handle;
    if ((IsTexture(g) ? TextureOps().addGraph(g) : AddSurface2DForGraph(g)) != 0) {
        WriteLogText("グラフィックの作成に失敗しました\n");
        // A record without tiles is reachable by no handle the caller holds.
        DeleteGraphHandle_NoLock(handle, 0);
        return -1;
    }
    return handle;
}

int CreateEmptyGraph_NoLock(int width, int height, int noTexture) {
    return CreateGraphWithFlags(width, height, noTexture == 0, GetDrawSettings().createDefaultAlpha, 0);
}

int MakeDrawableGraph_NoLock(int width, int height) {
    int kept = GetDrawSettings().createDrawValid;
    SetCreateGraphDrawValidFlag_NoLock(1);
    int handle = CreateGraphWithFlags(width, height, 1, GetDrawSettings().createDefaultAlpha, 0);
    SetCreateGraphDrawValidFlag_NoLock(kept);
    return handle;
}

int SetGraphDeleteFlagPointer_NoLock(int graph, int* flag) {
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return -1;
    g->deleteFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

int DeriveGraphFromRect_NoLock(int x, int y, int width, int height, int source) {
    if (ScreenLocked()) return 0;
    GraphRecord* src = GetGraphRecord_NoLock(source);
    if (!src) return -1;
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return -1;
    if (x >= src->width || y >= src->height) return -1;
    // Compared as room left, so that sizes up to the int range are cut and never overflow.
    if (width > src->width - x) width = src->width - x;
    if (height > src->height - y) height = src->height - y;
    GraphRecord* g = nullptr;
    int handle = AddGraphHandle(width, height, src->options[0], &g, src->options[1], src->options[7]);
    if (handle == -1 || !g) return handle;
    g->movie = src->movie;
    memcpy(g->fileName, src->fileName, sizeof g->fileName);
    memcpy(g->directory, src->directory, sizeof g->directory);
    memcpy(g->options, src->options, 8);
    g->mirror = src->mirror;
    g->sourceX = src->sourceX + x;
    g->sourceY = src->sourceY + y;
    const int made = IsTexture(g) ? TextureOps().addDerived(g, x, y, width, height, src)
                                  : AddSurface2DForDerivedGraph(g, x, y, width, height, src);
    if (made != 0) {
        WriteLogText("グラフィックの派生に失敗しました終了します");
        DeleteGraphHandle_NoLock(handle, 0);
        return -1;
    }
    return handle;
}

int DeleteGraphHandle_NoLock(int graph, int logFlag) {
    if (ScreenLocked()) return 0;
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return -1;
    hook::ForgetDrawTarget_NoLock(graph);
    hook::CloseMovieOfGraph(graph);
    ForgetBlendGraph_NoLock(graph);
    ReleaseGraphLocks(g);
    if (!IsTexture(g))
        DeleteGraphSurfaces2D(g);
    else if (TextureOps().deleteGraph)
        TextureOps().deleteGraph(g);
    if (logFlag) WriteLogLineFmt("グラフィック %s の削除", g->fileName);
    if (g->framePixels) FreeTracked_NoLock(g->framePixels);
    if (g->deleteFlag) *g->deleteFlag = 1;
    g_graphs.Remove(graph & 0xFFFF);
    FreeTracked_NoLock(g);
    return 0;
}

int DeleteAllGraphHandles_NoLock(int logFlag) {
    if (!g_graphSystemUp || ScreenLocked()) return 0;
    for (int slot = g_graphs.highWater - 1; slot >= 0; --slot)
        if (g_graphs.slots[slot]) DeleteGraphHandle_NoLock(g_graphs.HandleOf(slot), logFlag);
    return 0;
}

int BltImageToGraph_NoLock(const ImageSource& src, const Rect* rect, int x, int y, int graph, int mirror) {
    if (ScreenLocked()) return 0;
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g || !rect) return -1;
    const PictureSourceOf picture(src);
    if (!picture.get()) return -1;
    RecordSource(g, src.fileName, int16_t(rect->left), int16_t(rect->top), mirror);
    if (IsTexture(g)) {
        const ImageSource& p = *picture.get();
        return TextureOps().bltImageRect ? TextureOps().bltImageRect(p.image, p.alphaImage, rect, x, y, g)
                                         : -1;
    }
    return BltImageRectToGraphSurface2D(*picture.get(), rect, x, y, g);
}

int BltImagePointToGraph_NoLock(const ImageSource& src, int x, int y, int graph, int mirror,
                                PreparedGraphPixels* prepared) {
    if (ScreenLocked()) return 0;
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return -1;
    const PictureSourceOf picture(src);
    if (!picture.get()) return -1;
    RecordSource(g, src.fileName, x, y, mirror);
    if (IsTexture(g)) {
        const ImageSource& p = *picture.get();
        return TextureOps().bltImage ? TextureOps().bltImage(p.image, p.alphaImage, x, y, g) : -1;
    }
    if (prepared && x == 0 && y == 0 && TakePreparedPixels2D(g, prepared)) return 0;
    return BltImageToGraphSurface2D(*picture.get(), x, y, g);
}

// Every piece takes some of the picture: one placed wholly past it has nothing to take, on any road.
static bool PiecesMeetPicture(const ImageSource& p, GraphRecord* const* list, int count) {
    if (!p.image) return false;
    for (int i = 0; i < count; ++i) {
        const int64_t x = list[i]->sourceX, y = list[i]->sourceY;
        if (x >= p.image->width || y >= p.image->height || x + list[i]->width <= 0 ||
            y + list[i]->height <= 0)
            return false;
    }
    return true;
}

int BltBmpToDivGraph_NoLock(const ImageSource& src, int allNum, int xNum, int, int xSize, int ySize,
                            const int* handles, int mirror) {
    if (ScreenLocked()) return 0;
    if (allNum <= 0 || xNum <= 0 || !handles) return -1;
    // Every piece's place in the picture must be one: no negative size, no grid past the int range.
    const int64_t lastRow = (int64_t(allNum) - 1) / xNum;
    if (xSize < 0 || ySize < 0 || int64_t(xSize) * (xNum - 1) > INT_MAX || ySize * lastRow > INT_MAX)
        return WriteLogText("指定のサイズで分割できません in BltBmpToDivGraph\n");
    for (int i = 0; i < allNum; ++i) {
        GraphRecord* g = GetGraphRecord_NoLock(handles[i]);
        if (!g) return -1;
        const int column = i % xNum, row = i / xNum;
        RecordSource(g, src.fileName, xSize * (mirror == 1 ? xNum - column - 1 : column),
                     int(ySize * int64_t(row)), mirror);
    }
    // The list is made once every handle has proved valid: a count beyond them allocates nothing.
    auto** list = static_cast<GraphRecord**>(QvAlloc(sizeof(GraphRecord*) * size_t(allNum)));
    if (!list) return WriteLogText("メモリの確保に失敗しました in BltBmpToDivGraph \n");
    for (int i = 0; i < allNum; ++i) list[i] = GetGraphRecord_NoLock(handles[i]);
    const PictureSourceOf picture(src);
    int result = -1;
    if (picture.get() && !PiecesMeetPicture(*picture.get(), list, allNum))
        WriteLogText("分割位置が画像の外にあります in BltBmpToDivGraph\n");
    else if (picture.get() && IsTexture(list[0]))
        result = TextureOps().bltImageDiv
                     ? TextureOps().bltImageDiv(picture.get()->image, picture.get()->alphaImage, list, allNum)
                     : -1;
    else if (picture.get())
        result = BltImageToDivGraphSurface2D(*picture.get(), list, allNum);
    FreeTracked_NoLock(list);
    return result;
}

int FillGraphWithColor_NoLock(int graph, int r, int g, int b, int a) {
    GraphRecord* rec = GetGraphRecord_NoLock(graph);
    if (!rec || !ScreenOutputReady()) return -1;
    if (IsTexture(rec)) {
        for (int i = 0; i < rec->tileCount; ++i) {
            const int body = TextureOps().pieceBody ? TextureOps().pieceBody(rec, i) : -1;
            Rect piece{}, inGraph{};
            if (body == -1 || !PieceInTexture(rec, i, &piece, &inGraph)) return -1;
            FillImageBody(body, r, g, b, a, PieceAreaInBody(body, piece));
        }
        return 0;
    }
    for (int i = 0; i < rec->tileCount; ++i) {
        Surface2DRecord* t = GetSurface2DRecord(rec->tiles[i]);
        if (!t) return -1;
        const Rect piece{t->xInBody, t->yInBody, t->xInBody + t->width, t->yInBody + t->height};
        FillImageBody(t->body, r, g, b, a, PieceAreaInBody(t->body, piece));
    }
    return 0;
}

int SetGraphTransColor_NoLock(int graph, int r, int g, int b) {
    GraphRecord* rec = GetGraphRecord_NoLock(graph);
    if (!rec) return -1;
    if (IsTexture(rec)) {
        for (int i = 0; i < rec->tileCount; ++i) {
            ImageBody* body =
                TextureOps().pieceBody ? GetImageBodyRecord(TextureOps().pieceBody(rec, i)) : nullptr;
            if (!body) return -1;
            body->colorKey = uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
            ApplyImageBodyColorKey(TextureOps().pieceBody(rec, i));
            // Pieces of one body share it: each rekeys the same pixels alike.
            RekeyImageBodyAlpha(TextureOps().pieceBody(rec, i));
        }
        return 0;
    }
    return SetGraphTransColor2D(rec, r, g, b);
}

int SetGraphZBufferFlag_NoLock(int target, int flag) {
    if (target == -2) return -2;
    if (target == -4 || target == -3) return -1;
    GraphRecord* g = GetGraphRecord_NoLock(target);
    if (!g) return -1;
    if (IsTexture(g)) return TextureOps().setZBuffer ? TextureOps().setZBuffer(g, flag) : -1;
    return SetGraphZBuffer2D(g, flag);
}

int LockGraphPixels_NoLock(int target, int* pitch, void** pixels, const ColorFormat** format) {
    // The device's pending draws land first: the pixels handed out show every draw made.
    if (const GraphTextureOps& ops = TextureOps(); ops.flushBatch) ops.flushBatch();
    if (target >= -4 && target <= -2) {
        const GraphScreenOps& ops = ScreenOps();
        return ops.lockScreen ? ops.lockScreen(target, pitch, pixels, format) : -1;
    }
    GraphRecord* g = GetGraphRecord_NoLock(target);
    if (!g) return -1;
    // Pixels shared with a graph of several texture pieces are handed out in a block laid out as
    // the widest such graph, where every graph sharing them finds its own rows.
    const GraphRecord* root = nullptr;
    const bool shared = LockMaySpanOtherGraphs(g);
    for (int slot = 0; shared && slot < g_graphs.highWater; ++slot)
        if (const GraphRecord* h = g_graphs.slots[slot];
            h && LockSpans(h, g) &&
            (!root || int64_t(h->width) * h->height > int64_t(root->width) * root->height))
            root = h;
    return LockGraphRecordPixels(g, root, pitch, pixels, format);
}

int UnlockGraphPixels_NoLock(int target) {
    if (target >= -4 && target <= -2) {
        const GraphScreenOps& ops = ScreenOps();
        return ops.unlockScreen ? ops.unlockScreen(target) : -1;
    }
    GraphRecord* g = GetGraphRecord_NoLock(target);
    return g ? UnlockGraphRecordPixels(g) : -1;
}

int GetGraphWidthHeight_NoLock(int target, int* width, int* height) {
    int w, h;
    if (target == -4 || target == -2) {
        QueryRequestedScreenMode(&w, &h, nullptr);
        if (w <= 0 || h <= 0) w = 640, h = 480;
    } else {
        GraphRecord* g = GetGraphRecord_NoLock(target);
        if (!g) return -1;
        w = g->width;
        h = g->height;
    }
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int RestoreGraph_NoLock(int graph) {
    if (ScreenLocked()) return 0;
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return -1;
    if (IsTexture(g)) {
        if (TextureOps().restoreGraph) TextureOps().restoreGraph(g);
        return 0;
    }
    RestoreGraphSurfaces2D(g);
    return 0;
}

int RestoreAllGraphSurfaces_NoLock() {
    if (!g_graphSystemUp || ScreenLocked()) return 0;
    const GraphScreenOps& ops = ScreenOps();
    if (ops.restoreLostScreenSurfaces) ops.restoreLostScreenSurfaces();
    for (int slot = 0; slot < g_graphs.highWater; ++slot)
        if (g_graphs.slots[slot]) RestoreGraph_NoLock(g_graphs.HandleOf(slot));
    return 0;
}

int ClearDrawTargetAndPresent() {
    if (ScreenLocked()) return 0;
    WaitWhileInactive();
    const GraphScreenOps& ops = ScreenOps();
    // The device's side goes first: what its batch holds was drawn before the clear.
    if (TextureOps().clearDrawTarget) TextureOps().clearDrawTarget();
    if (ops.clearDrawTarget2D) ops.clearDrawTarget2D();
    // Software drawing on the front buffer is shown as it is made.
    if (ScreenSoftwareRender() && ScreenDisplayBits() != 8 && GetDrawSettings().drawTarget == -4 &&
        ops.presentWholeFront)
        ops.presentWholeFront();
    return 0;
}

int SetGraphFileName_NoLock(int graph, const char* fileName) {
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return -1;
    RecordFile(g, fileName);
    return 0;
}

// No 3D device is driven, so every new graph is made of 2D surfaces and takes their format.
int GetCreateGraphColorFormat_NoLock(ColorFormat* format, const uint8_t*) {
    if (!format) return -1;
    const GraphScreenOps& ops = ScreenOps();
    if (!ops.surface2DColorFormat) return -1;
    return ops.surface2DColorFormat(format);
}
