// The table of 3D graphics: each one a rectangle of a graph's image in part of one texture,
// with its template quad. Textures are image bodies, shared by reference count between the
// graphics cut from one texture.
#include <cstring>

#include "base/handle_check.h"
#include "base/log.h"
#include "base/memory.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "screen/screen.h"

using namespace d3d;

namespace {

constexpr uint32_t kHandleBase = 0x30000000u;

struct Table {
    Surface3DData* slots[kSurface3DCapacity];
    int count;
    HandleCheckCounter serials;
    int end;
};

Table& Tab() {
    static Table* t = new Table();  // large: kept off the stack, never freed
    return *t;
}

int SlotOf(int handle) {
    return handle & 0xFFFF;
}

}  // namespace

Surface3DData* GetSurface3DData(int handle) {
    if ((uint32_t(handle) & 0xF8000000u) != kHandleBase) return nullptr;
    Surface3DData* r = Tab().slots[SlotOf(handle)];
    if (!r || r->serial != ((uint32_t(handle) >> 16) & 0x7FF)) return nullptr;
    return r;
}

int GetSurface3DCount() {
    return Tab().count;
}

int Surface3DEndIndex() {
    return Tab().end;
}

Surface3DData* Surface3DInSlot(int slot) {
    return slot >= 0 && slot < kSurface3DCapacity ? Tab().slots[slot] : nullptr;
}

// The template quad from the rectangle and the texture's size; coordinates are the integers
// times the single-precision reciprocal of the texture's side.
static void FillQuad(Surface3DData* r, int texWidth, int texHeight) {
    const float iw = 1.0f / float(texWidth), ih = 1.0f / float(texHeight);
    const float x0 = r->x, y0 = r->y, x1 = float(r->x + r->width), y1 = float(r->y + r->height);
    const float u0 = float(r->u) * iw, v0 = float(r->v) * ih;
    const float u1 = float(r->u + r->width) * iw, v1 = float(r->v + r->height) * ih;
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) r->quad[i] = TexVertex{xs[i], ys[i], 0.0f, 1.0f, 0xFFFFFFFFu, us[i], vs[i]};
}

void SetSurface3DCornerFlags(Surface3DData* r, int gw, int gh) {
    const double ratio = double(gh) / double(gw);
    for (int i = 0; i < 4; ++i)
        r->cornerFlags[i] = double(gh) - ratio * double(r->quad[i].x) >= double(r->quad[i].y) ? 1 : 0;
}

// A free slot: the end index, or once that has reached the top, the first empty one.
static int TakeSlot() {
    Table& t = Tab();
    if (t.end < kSurface3DCapacity) return t.end;
    for (int i = 0; i < kSurface3DCapacity; ++i)
        if (!t.slots[i]) return i;
    return -1;
}

// A free slot and a zeroed record for it; null, with the line logged, when the table is full
// or memory runs out.
static Surface3DData* NewRecord(int& slot) {
    if (Tab().count >= kSurface3DCapacity || (slot = TakeSlot()) < 0) {
        WriteLogText("３Ｄグラフィックの数が許容量を越えました。\n");
        return nullptr;
    }
    auto* r =
        static_cast<Surface3DData*>(AllocTrackedZero_NoLock(int(sizeof(Surface3DData)), __FILE__, __LINE__));
    if (!r) WriteLogText("メモリの確保に失敗しました in AddSurface3DData \n");
    return r;
}

static int Enter(int slot, Surface3DData* r) {
    Table& t = Tab();
    r->serial = t.serials.Take();
    t.slots[slot] = r;
    ++t.count;
    if (slot == t.end) ++t.end;
    return int(kHandleBase | r->serial << 16 | uint32_t(slot));
}

int AddSurface3DData(int texWidth, int texHeight, int x, int y, int width, int height, int sourceX,
                     int sourceY, int owner, const Surface3DData* parent, int u, int v,
                     const uint8_t* options) {
    if (!Up()) return WriteLogText("３Ｄグラフィックエンジンが初期化されていません\n");
    int slot = -1;
    Surface3DData* r = NewRecord(slot);
    if (!r) return -1;
    if (parent) {
        r->body = parent->body;
        IncImageBodyRefCount(r->body);
    } else {
        r->body = AddImageBody(1, texWidth, texHeight, GetDrawSettings().transColor & 0xFFFFFF, options);
        if (r->body == -1) {
            FreeTracked_NoLock(r);
            return -1;
        }
    }
    r->x = uint16_t(x);
    r->y = uint16_t(y);
    r->u = uint16_t(u);
    r->v = uint16_t(v);
    r->sourceX = uint16_t(sourceX);
    r->sourceY = uint16_t(sourceY);
    r->width = uint16_t(width);
    r->height = uint16_t(height);
    r->owner = owner;
    if (parent) {
        r->u = uint16_t(r->u + parent->u);
        r->v = uint16_t(r->v + parent->v);
        r->sourceX = uint16_t(r->sourceX + parent->sourceX);
        r->sourceY = uint16_t(r->sourceY + parent->sourceY);
    }
    const ImageBody* b = GetImageBodyRecord(r->body);
    FillQuad(r, b ? b->width : texWidth, b ? b->height : texHeight);
    return Enter(slot, r);
}

// A record over a body already made (the shared div textures): the body's count is the
// caller's.
int AddSurface3DDataOnBody(int body, int texWidth, int texHeight, int u, int v, int width, int height,
                           int owner) {
    int slot = -1;
    Surface3DData* r = NewRecord(slot);
    if (!r) return -1;
    r->body = body;
    r->u = uint16_t(u);
    r->v = uint16_t(v);
    r->width = uint16_t(width);
    r->height = uint16_t(height);
    r->owner = owner;
    FillQuad(r, texWidth, texHeight);
    SetSurface3DCornerFlags(r, width, height);
    return Enter(slot, r);
}

int DeleteSurface3DData(int handle) {
    Surface3DData* r = GetSurface3DData(handle);
    if (!r) return -1;
    if (DecImageBodyRefCount(r->body) <= 0) {
        if (const ImageBody* body = GetImageBodyRecord(r->body)) G_D3D_ForgetSurface(body->surface);
        DeleteImageBody(r->body);
    }
    Table& t = Tab();
    const int slot = SlotOf(handle);
    t.slots[slot] = nullptr;
    --t.count;
    if (slot == t.end - 1) {
        int e = slot;
        while (e > 0 && !t.slots[e - 1]) --e;
        t.end = t.count == 0 ? 0 : e;
    }
    if (r->deleteFlag) *r->deleteFlag = 1;
    FreeTracked_NoLock(r);
    return 0;
}

int DeleteGraphSurface3DData(GraphRecord* graph) {
    if (!Up() || !graph) return -1;
    for (int i = 0; i < graph->tileCount && i < kMaxPieces; ++i) DeleteSurface3DData(graph->tiles[i]);
    return 0;
}

// Every record goes, whether the device is up or not: a shut-down that kept them would leave
// bodies without an owner.
static int DeleteAll() {
    Table& t = Tab();
    for (int slot = t.end - 1; slot >= 0; --slot)
        if (Surface3DData* r = t.slots[slot])
            DeleteSurface3DData(int(kHandleBase | r->serial << 16 | uint32_t(slot)));
    t.end = 0;
    return 0;
}

int DeleteAllSurface3DData() {
    if (!Up()) return -1;
    return DeleteAll();
}

int DeleteAllSurface3DDataIfReady() {
    return DeleteAllSurface3DData();
}

int LockSurface3DData(int handle, int* pitch, uint8_t** pixels, int writeOnly, const Rect* rect,
                      const ColorFormat** format) {
    Surface3DData* r = GetSurface3DData(handle);
    if (!r) return -1;
    return LockImageBody(r->body, pitch, pixels, writeOnly, rect, format);
}

int UnlockSurface3DData(int handle, const Rect* rect) {
    Surface3DData* r = GetSurface3DData(handle);
    if (!r) return -1;
    return UnlockImageBody(r->body, rect);
}

int SetSurface3DDataDeleteFlag(int handle, int* flag) {
    Surface3DData* r = GetSurface3DData(handle);
    if (!r) return -1;
    r->deleteFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

int CreateTextureStorage3D(ImageBody* b) {
    if (!Up() || !b) return -1;
    GraphCreateOptions o{};
    o.alphaChannel = b->options[1];
    o.drawValid = b->options[2];
    o.alphaTest = b->options[4];
    o.bitDepth = b->options[5];
    const int slot = GetTextureFormatIndex3D_NoLock(&o);
    const ColorFormat& f = State().slots[slot].format;
    plat::dd::SurfaceDesc desc{};
    desc.caps = plat::dd::kCapsOffscreen | plat::dd::kCapsVideoMemory | plat::dd::kCaps3DDevice;
    desc.width = b->width;
    desc.height = b->height;
    desc.hasFormat = true;
    desc.format = plat::dd::PixelFormat{f.bitDepth, f.redMask, f.greenMask, f.blueMask, f.alphaMask, 0};
    if (plat::dd::CreateSurface(screen::GetDirectDrawObject_NoLock(), desc, b->surface) != plat::dd::kOk) {
        b->surface = nullptr;
        return -1;
    }
    b->formatIndex = slot;
    // New textures hold nothing: black, and transparent where there is alpha.
    plat::dd::BltColorFill(b->surface, nullptr, 0);
    return 0;
}
