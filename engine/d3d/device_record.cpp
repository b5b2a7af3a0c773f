// The device records: every state sent to a device is cached so that it is sent again only
// when it changes, and vertices collect in one of three batches (untextured, textured, textured
// with a blend texture) that reach the device only at a state or texture change, a full batch,
// a flush or the end of the scene.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/message_loop.h"
#include "base/log.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "screen/screen.h"

using namespace d3d;
namespace p3 = plat::d3d;

namespace {

// Gate for the functions below: they get null when the library is not up, when the index lies
// outside 0 to kRecordCount - 1, or when the slot holds no device. So an index of -1 from a failed
// creation is harmless to pass on.
D3DDeviceData* Record(int index) {
    if (!Up() || index < 0 || index >= kRecordCount) return nullptr;
    D3DDeviceData* r = &State().records[index];
    return r->inUse ? r : nullptr;
}

int Current() {
    return State().currentDevice;
}

// The device's answer is dropped here, so a setter built on this reports success once the state
// has been handed over.
void Send(D3DDeviceData* r, p3::RenderState s, int32_t v) {
    p3::SetRenderState(r->device, s, uint32_t(v));
}

// The common shape of the cached setters: nothing when unchanged (unless forced), else flush,
// send and store.
template <class SendFn>
int CachedSet(int index, int32_t D3DDeviceData::*field, int32_t value, SendFn send) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    if (r->*field == value && !r->force) return 0;
    // The batch goes out first because its vertices were written under the old state. The field is
    // stored last, so inside send the record still holds the old value.
    G_D3D_FlushDeviceVertexBatch(index);
    send(r);
    r->*field = value;
    return 0;
}

}  // namespace

// Takes the first free slot and returns its index, or -1 when none is free or the device cannot be
// created. inUse is set only near the end, so a failed attempt leaves the slot free for the next
// call.
int G_D3D_CreateDeviceRecord(plat::dd::Surface* target) {
    if (!Up()) return -1;
    int index = -1;
    for (int i = 0; i < kRecordCount; ++i)
        if (!State().records[i].inUse) {
            index = i;
            break;
        }
    if (index < 0) return -1;
    D3DDeviceData* r = &State().records[index];
    // A slot may have served an earlier device: clearing it puts each cached state, pointer and
    // count at zero, and the assignments further down set just the fields that must start
    // otherwise.
    memset(r, 0, sizeof *r);
    WriteLogText("３Ｄデバイスを作成します... ");
    if (p3::CreateDevice(State().object, State().deviceDesc.guid, target, r->device) != p3::kOk) {
        WriteLogText("３Ｄデバイスの作成に失敗しました\n");
        r->device = nullptr;
        return -1;
    }
    // Fields that stay the same from vertex to vertex are written once into each batch slot: z 0
    // at byte 8 and rhw 1 at byte 12, behind x and y, and for type 2 a white specular at byte 20.
    // Flushing only rewinds the batch, so these bytes survive it until a writer overwrites them.
    for (int t = 0; t < kVertexTypes; ++t) {
        r->bufferStart[t] = r->buffers[t];
        for (int v = 0; v < kBatchCapacity[t]; ++v) {
            uint8_t* p = r->buffers[t] + size_t(v) * size_t(kVertexStride[t]);
            const float z = 0.0f, rhw = 1.0f;
            const uint32_t specular = 0xFFFFFFFFu;
            memcpy(p + 8, &z, 4);
            memcpy(p + 12, &rhw, 4);
            if (t == 2) memcpy(p + 20, &specular, 4);
        }
    }
    p3::Device* d = r->device;
    for (int s = 0; s < p3::kStageCount; ++s) {
        p3::SetTextureStageState(d, s, p3::kTssAddress, p3::kAddressClamp);
        p3::SetTextureStageState(d, s, p3::kTssMagFilter, p3::kFilterPoint);
        p3::SetTextureStageState(d, s, p3::kTssMinFilter, p3::kFilterPoint);
    }
    p3::SetRenderState(d, p3::kRsColorKeyBlendEnable, 0);
    p3::SetRenderState(d, p3::kRsCullMode, p3::kCullNone);
    p3::SetRenderState(d, p3::kRsLighting, 0);
    p3::SetRenderState(d, p3::kRsTexturePerspective, 0);
    p3::SetRenderState(d, p3::kRsShadeMode, p3::kShadeFlat);
    p3::SetRenderState(d, p3::kRsColorKeyEnable, 0);
    p3::SetRenderState(d, p3::kRsDitherEnable, 0);
    for (StageCache& s : r->stages)
        s = StageCache{nullptr,         p3::kArgTexture, p3::kArgDiffuse, p3::kOpDisable,
                       p3::kArgTexture, p3::kArgDiffuse, p3::kOpDisable};
    r->addressMode = p3::kAddressClamp;
    r->shadeMode = p3::kShadeFlat;
    r->zEnable = 1;
    r->zFunc = p3::kCmpLessEqual;
    // In G_D3D_SetBlendTexture a ratio of -1 means "keep the cached one", so -1 stays here until a
    // caller names a real ratio.
    r->blendRatio = -1;
    r->programDirty = 1;
    r->defaultTarget = target;
    // The vertex type picks buffer, stride, format and capacity together, so writePos has to start
    // in the buffer of the same type.
    r->vertexType = 1;
    r->writePos = r->bufferStart[1];
    // Must come before the states are reapplied: Record returns null for a slot not in use, and
    // each setter would give up with -1.
    r->inUse = 1;
    G_D3D_ReapplyDeviceStates(index);
    WriteLogText("３Ｄデバイスの作成に成功しました\n");
    return index;
}

plat::d3d::Device* GetCurrentDirect3DDevice_NoLock() {
    D3DDeviceData* r = Record(Current());
    return r ? r->device : nullptr;
}

// ---------------------------------------------------------------- scenes and batches

int G_D3D_BeginSceneIfNeeded() {
    // May be called before each drawing call: the device hears of it only when no scene is open,
    // as inScene remembers.
    D3DDeviceData* r = Record(Current());
    if (!r) return -1;
    if (!r->inScene) p3::BeginScene(r->device);
    r->inScene = 1;
    return 0;
}

int G_D3D_EndDeviceScene(int index) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    if (r->inScene) {
        // Direct3D draws only between BeginScene and EndScene, so what is pending has to go out
        // while the scene is still open.
        G_D3D_FlushDeviceVertexBatch(index);
        p3::EndScene(r->device);
        r->inScene = 0;
    }
    return 0;
}

int G_D3D_EndScene() {
    return G_D3D_EndDeviceScene(Current());
}

// Only notes the window; G_D3D_SendTextureWindow hands it to the device. The filter is read as it
// stands now, so a new filter must be set before the window is chosen.
void G_D3D_SetTextureWindow(int index, plat::dd::Surface* texture, const plat::Rect& window) {
    D3DDeviceData* r = Record(index);
    if (!r) return;
    // Point sampling reads the texels the coordinates name: no window is needed.
    r->windowTexture = r->filter ? texture : nullptr;
    // Without a texture the window is zeroed, so that two "no window" states compare equal when it
    // is sent and cause no flush.
    r->window = r->windowTexture ? window : plat::Rect{};
}

// Limits sampling to one piece's texels: a piece at u 64, v 0 of 32 by 16 gives the window 64, 0,
// 96, 16. A null piece, or one without an image body, lifts the limit.
void G_D3D_SampleInsidePiece(int index, const Surface3DData* piece) {
    const ImageBody* body = piece ? GetImageBodyRecord(piece->body) : nullptr;
    if (!body) return G_D3D_SetTextureWindow(index, nullptr, plat::Rect{});
    G_D3D_SetTextureWindow(index, body->surface,
                           plat::Rect{piece->u, piece->v, piece->u + piece->width, piece->v + piece->height});
}

// Compares the wanted window with the one last sent, not with the one last noted.
// G_D3D_SetupDrawStates clears the noted window on each call, and a caller that then names the
// same piece again costs no flush.
void G_D3D_SendTextureWindow(int index) {
    D3DDeviceData* r = Record(index);
    if (!r) return;
    const plat::Rect& a = r->window;
    const plat::Rect& b = r->sentWindow;
    if (r->windowTexture == r->sentWindowTexture && a.left == b.left && a.top == b.top &&
        a.right == b.right && a.bottom == b.bottom)
        return;
    // The pending vertices were meant for the window still on the device, so they are drawn before
    // it changes.
    G_D3D_FlushDeviceVertexBatch(index);
    p3::SetTextureWindow(r->device, r->windowTexture, r->window);
    r->sentWindowTexture = r->windowTexture;
    r->sentWindow = r->window;
}

// Returns the place to write count vertices, with the window and blend program brought up to date
// first. Nothing is counted yet: until a commit moves writePos, another reserve hands out the same
// place.
void* G_D3D_ReserveTriangleListVertices(int index, int count) {
    D3DDeviceData* r = Record(index);
    if (!r) return nullptr;
    G_D3D_SendTextureWindow(index);
    if (r->programDirty || r->textureChanged) G_D3D_ApplyBlendProgram(Current());
    // Read after the steps above, not before: they may flush, which rewinds writePos.
    int t = r->vertexType;
    if (r->primitiveType == p3::kTriangleList && r->pending + count <= kBatchCapacity[t]) return r->writePos;
    // No room, or a batch of another primitive type: what has collected is drawn and the buffer
    // starts over as a triangle list.
    if (r->pending > 0)
        p3::DrawPrimitive(r->device, p3::PrimitiveType(r->primitiveType), kVertexFvf[t], r->bufferStart[t],
                          r->pending);
    r->pending = 0;
    r->writePos = r->bufferStart[t];
    r->primitiveType = p3::kTriangleList;
    return r->writePos;
}

// Counts one written quad, two triangles of 6 vertices, into the batch. writePos and pending move
// together, so writePos stays at bufferStart plus pending times the stride.
void G_D3D_CommitQuadVertices(int index) {
    D3DDeviceData* r = Record(index);
    if (!r) return;
    int t = r->vertexType;
    // Never past the batch's end, whatever a caller committed without reserving.
    if (r->pending + 6 > kBatchCapacity[t]) return;
    r->writePos += 6 * kVertexStride[t];
    r->pending += 6;
}

// Draws what is pending and rewinds the batch. After a quit request or with skipDraw set the
// vertices are thrown away instead, so the batch cannot fill up. Buffer and format come from the
// current vertexType, which therefore must not change while vertices are pending.
int G_D3D_FlushDeviceVertexBatch(int index) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    int t = r->vertexType;
    if (r->pending > 0 && !GetQuitRequestFlag() && !r->skipDraw)
        p3::DrawPrimitive(r->device, p3::PrimitiveType(r->primitiveType), kVertexFvf[t], r->bufferStart[t],
                          r->pending);
    r->pending = 0;
    r->writePos = r->bufferStart[t];
    return 0;
}

int FlushVertexBatch3D_NoLock() {
    return G_D3D_FlushDeviceVertexBatch(Current());
}

// First half of a pair: the caller writes 6 vertices at the returned place, then calls
// CommitQuadVertices3D_NoLock. Null means there is no current device and nothing may be written.
void* ReserveQuadVertices3D_NoLock() {
    return G_D3D_ReserveTriangleListVertices(Current(), 6);
}

void CommitQuadVertices3D_NoLock() {
    G_D3D_CommitQuadVertices(Current());
}

// The texture of the graph's first piece becomes the one quads written by hand are drawn with.
void SetTextureFromGraph3D_NoLock(int graph) {
    const GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g || !g->options[0] || g->tileCount < 1 || !Up()) return;
    const Surface3DData* piece = GetSurface3DData(g->tiles[0]);
    const ImageBody* body = piece ? GetImageBodyRecord(piece->body) : nullptr;
    // A graph that leads to no surface changes nothing: the texture set before stays selected.
    if (body && body->surface) G_D3D_SetDeviceTexture(Current(), body->surface);
}

// A surface whose graph is gone is forgotten by every record that names it, as a mode change
// forgets them all: the record holds no reference, and a later surface may take the same place.
// Quads written by hand afterwards draw untextured. Called while the surface still exists, so
// what is pending is drawn as it was written.
void G_D3D_ForgetSurface(plat::dd::Surface* surface) {
    if (!surface) return;
    for (int i = 0; i < kRecordCount; ++i) {
        D3DDeviceData* r = Record(i);
        // A surface can be the texture, the blend texture or both at once, so the two are tested
        // apart and a record naming it in neither place keeps its batch.
        if (!r || (r->texture != surface && r->blendTexture != surface)) continue;
        G_D3D_FlushDeviceVertexBatch(i);
        if (r->texture == surface) {
            r->texture = nullptr;
            r->textureChanged = 1;
        }
        if (r->blendTexture == surface) r->blendTexture = nullptr;
        // Losing either texture changes how pixels are put together, so the program is applied
        // again before the next batched vertices are reserved.
        r->programDirty = 1;
    }
}

// ---------------------------------------------------------------- cached setters

int G_D3D_SetRenderTarget(int index, plat::dd::Surface* surface, const plat::Rect* part) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    // Null asks for the default target given at creation. A record whose target was never set has
    // nothing to go back from.
    if (!surface) {
        if (!r->renderTarget) return 0;
        surface = r->defaultTarget;
    }
    // An empty or reversed part counts as the whole surface and is cached as a zero rectangle.
    // G_D3D_SetViewportFromDrawArea relies on this: it takes right > left as the sign of a real
    // part.
    const bool whole = !part || part->right <= part->left || part->bottom <= part->top;
    const plat::Rect wanted = whole ? plat::Rect{} : *part;
    const plat::Rect& had = r->renderPart;
    const bool samePart = wanted.left == had.left && wanted.top == had.top && wanted.right == had.right &&
                          wanted.bottom == had.bottom;
    if (surface == r->renderTarget && samePart && !r->force) return 0;
    G_D3D_FlushDeviceVertexBatch(index);
    p3::SetRenderTarget(r->device, surface, whole ? nullptr : &wanted);
    r->renderTarget = surface;
    r->renderPart = wanted;
    // The device's viewport is now the whole target: the cache says so, or a later viewport
    // equal to the cached one would never be sent.
    p3::GetViewport(r->device, r->viewport);
    return 0;
}

int G_D3D_SetViewport(int index, const plat::d3d::Viewport* v) {
    D3DDeviceData* r = Record(index);
    if (!r || !v || !r->renderTarget) return -1;
    const p3::Viewport& c = r->viewport;
    if (c.x == v->x && c.y == v->y && c.width == v->width && c.height == v->height && !r->force) return 0;
    G_D3D_FlushDeviceVertexBatch(index);
    // The viewport is changed outside a scene, and the scene is not opened again here: whoever
    // draws next has to call G_D3D_BeginSceneIfNeeded first.
    G_D3D_EndDeviceScene(index);
    int result = p3::SetViewport(r->device, *v);
    // On refusal the cache keeps the old viewport, so the same request is sent again next time
    // instead of being taken as done.
    if (result != p3::kOk) {
        WriteLogLineFmt("ビューポートのセットに失敗しました ErrorCode %x\n", unsigned(result));
        return -1;
    }
    r->viewport = *v;
    return 0;
}

// The program's alpha test follows the Z enable (fully transparent texels write no depth), so
// a change makes the program due again: a stale test would drop texels of alpha 0 with Z off.
int G_D3D_SetZEnable(int index, int value) {
    return CachedSet(index, &D3DDeviceData::zEnable, value, [&](D3DDeviceData* r) {
        // Only 1 turns the depth test on: a value of 2 is cached as 2 but sent as 0.
        Send(r, p3::kRsZEnable, value == 1 ? 1 : 0);
        r->programDirty = 1;
    });
}

int G_D3D_SetZWriteEnable(int index, int value) {
    return CachedSet(index, &D3DDeviceData::zWrite, value,
                     [&](D3DDeviceData* r) { Send(r, p3::kRsZWriteEnable, value); });
}

int G_D3D_SetZFunc(int index, int value) {
    return CachedSet(index, &D3DDeviceData::zFunc, value,
                     [&](D3DDeviceData* r) { Send(r, p3::kRsZFunc, value); });
}

int G_D3D_SetCullMode(int index, int value) {
    return CachedSet(index, &D3DDeviceData::culling, value, [&](D3DDeviceData* r) {
        Send(r, p3::kRsCullMode, value ? p3::kCullCcw : p3::kCullNone);
    });
}

// Unlike the setters built on CachedSet, this one passes the device's refusal on to the caller as
// -1.
int G_D3D_SetShadeMode(int index, int value) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    if (r->shadeMode == value && !r->force) return 0;
    r->shadeMode = value;
    G_D3D_FlushDeviceVertexBatch(index);
    return p3::SetRenderState(r->device, p3::kRsShadeMode, uint32_t(value)) == p3::kOk ? 0 : -1;
}

int G_D3D_SetTexturePerspective(int index, int value) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    if (r->perspective == value && !r->force) return 0;
    r->perspective = value;
    return p3::SetRenderState(r->device, p3::kRsTexturePerspective, uint32_t(value)) == p3::kOk ? 0 : -1;
}

int G_D3D_SetColorKeyEnable(int index, int value) {
    return CachedSet(index, &D3DDeviceData::colorKey, value,
                     [&](D3DDeviceData* r) { Send(r, p3::kRsColorKeyEnable, value); });
}

int G_D3D_SetFilterOnDevice(int index, int mode) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    if (r->filter == mode && !r->force) return 0;
    G_D3D_FlushDeviceVertexBatch(index);
    // Only 0 (point) and 1 (linear) are known; with another value the cached filter stays as it
    // was.
    if (mode != 0 && mode != 1) return -1;
    uint32_t f = mode ? p3::kFilterLinear : p3::kFilterPoint;
    for (int s = 0; s < r->stageCount && s < p3::kStageCount; ++s) {
        p3::SetTextureStageState(r->device, s, p3::kTssMagFilter, f);
        p3::SetTextureStageState(r->device, s, p3::kTssMinFilter, f);
    }
    r->filter = mode;
    return 0;
}

int G_D3D_SetDeviceTexture(int index, plat::dd::Surface* surface) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    if (r->texture == surface && !r->force) return 0;
    G_D3D_FlushDeviceVertexBatch(index);
    // The program depends on whether there is a texture, not on which one. Going from none to one
    // or back makes it due; swapping one surface for another sets only textureChanged.
    if ((r->texture == nullptr) != (surface == nullptr)) r->programDirty = 1;
    r->texture = surface;
    // The surface is not sent from here: the mark makes G_D3D_SetupDrawStates or the next reserve
    // call G_D3D_ApplyBlendProgram.
    r->textureChanged = 1;
    return 0;
}

int G_D3D_SetBlendTexture(int index, plat::dd::Surface* surface, int ratio, int border) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    // -1 keeps the cached ratio or border. With a ratio of 128 cached, the same surface with -1
    // and -1 compares equal and the batch goes on.
    int newRatio = ratio == -1 ? r->blendRatio : ratio;
    int newBorder = border == -1 ? r->blendBorder : border;
    // Without a blend texture before and after, ratio and border have no effect, so a difference
    // in them counts as no change and is not stored.
    bool same = (r->blendTexture == surface && r->blendRatio == newRatio && r->blendBorder == newBorder) ||
                (!r->blendTexture && !surface);
    if (same && !r->force) return 0;
    G_D3D_FlushDeviceVertexBatch(index);
    r->blendTexture = surface;
    r->blendRatio = newRatio;
    r->blendBorder = newBorder;
    r->programDirty = 1;
    return 0;
}

int G_D3D_SetModulateColor(int index, int flag) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    // The flags are compared as numbers, not as truth values, so callers should keep to 0 and 1:
    // going from 1 to 2 would flush the batch for nothing.
    if (r->modulateColor == uint32_t(flag) && !r->force) return 0;
    G_D3D_FlushDeviceVertexBatch(index);
    r->modulateColor = uint32_t(flag);
    r->programDirty = 1;
    return 0;
}

int G_D3D_SetModulateAlpha(int index, int flag) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    if (r->modulateAlpha == uint32_t(flag) && !r->force) return 0;
    G_D3D_FlushDeviceVertexBatch(index);
    r->modulateAlpha = uint32_t(flag);
    r->programDirty = 1;
    return 0;
}

int G_D3D_SetBlendModeAndAlphaKind(int index, int mode, int alphaChannel, int alphaTest) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    // The three values feed one program, so they are compared and stored together: a call that
    // changes all of them costs a single flush.
    if (r->blendMode == mode && r->alphaChannel == uint32_t(alphaChannel) &&
        r->alphaTest == uint32_t(alphaTest) && !r->force)
        return 0;
    G_D3D_FlushDeviceVertexBatch(index);
    r->blendMode = mode;
    r->alphaChannel = uint32_t(alphaChannel);
    r->alphaTest = uint32_t(alphaTest);
    r->programDirty = 1;
    return 0;
}

// Sends the cached values without comparing them, for a device whose real states cannot be relied
// on to match the record.
int G_D3D_ApplyBaseStates(int index) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    G_D3D_FlushDeviceVertexBatch(index);
    // Stages 0 and 3 read the first set of texture coordinates, stages 1 and 2 the second.
    static const uint32_t kCoordSet[p3::kStageCount] = {0, 1, 1, 0};
    for (int s = 0; s < p3::kStageCount; ++s) {
        p3::SetTextureStageState(r->device, s, p3::kTssAddress, uint32_t(r->addressMode));
        p3::SetTextureStageState(r->device, s, p3::kTssTexCoordIndex, kCoordSet[s]);
    }
    Send(r, p3::kRsTexturePerspective, r->perspective);
    Send(r, p3::kRsShadeMode, r->shadeMode);
    Send(r, p3::kRsColorKeyEnable, r->colorKey);
    Send(r, p3::kRsLighting, r->lighting);
    // Culling is sent as off while the cached mode is left alone; G_D3D_ReapplyDeviceStates sends
    // the cached mode afterwards, so its order matters.
    Send(r, p3::kRsCullMode, p3::kCullNone);
    Send(r, p3::kRsDitherEnable, 0);
    return 0;
}

int G_D3D_ReapplyDeviceStates(int index) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    // With force set, the setters below skip their "unchanged" test and send the values already
    // cached.
    r->force = 1;
    p3::Viewport v = r->viewport;
    // A record just created has no render target yet: the call then returns -1 and sends no
    // viewport.
    G_D3D_SetViewport(index, &v);
    G_D3D_SetColorKeyEnable(index, r->colorKey);
    // The colour key ends up off, on the device and in the cache. G_D3D_SetupDrawStates turns it
    // on again for an image that needs it.
    G_D3D_SetColorKeyEnable(index, 0);
    G_D3D_ApplyBaseStates(index);
    G_D3D_SetFilterOnDevice(index, r->filter);
    G_D3D_ApplyBlendProgram(index);
    G_D3D_SetZEnable(index, r->zEnable);
    G_D3D_SetZWriteEnable(index, r->zWrite);
    G_D3D_SetZFunc(index, r->zFunc);
    G_D3D_SetCullMode(index, r->culling);
    G_D3D_SetTexturePerspective(index, r->perspective);
    G_D3D_SetShadeMode(index, r->shadeMode);
    // Left set, it would make each later setter call flush and send, and batches would no longer
    // build up.
    r->force = 0;
    return 0;
}

// ---------------------------------------------------------------- current-record operations

namespace {
// Returns -1 without a current device, without a matrix, or when the device refuses. Nothing is
// flushed: batched vertices carry screen positions with rhw, which Direct3D does not transform.
int Transform(p3::TransformKind kind, const float* m) {
    D3DDeviceData* r = Record(Current());
    if (!r || !m) return -1;
    return p3::SetTransform(r->device, kind, m) == p3::kOk ? 0 : -1;
}
}  // namespace

int G_D3D_SetWorldTransform(const float* m) {
    return Transform(p3::kTransformWorld, m);
}
int G_D3D_SetViewTransform(const float* m) {
    return Transform(p3::kTransformView, m);
}
int G_D3D_SetProjectionTransform(const float* m) {
    return Transform(p3::kTransformProjection, m);
}

// The new value is ignored here and in the two functions below: they only draw what was batched
// under the old setting. The device gets the value from the draw settings in
// G_D3D_SetupDrawStates, when a call uses Z.
int G_D3D_OnZEnableChange(int) {
    FlushVertexBatch3D_NoLock();
    return 0;
}
int G_D3D_OnZWriteChange(int) {
    FlushVertexBatch3D_NoLock();
    return 0;
}
int G_D3D_OnZFuncChange(int) {
    FlushVertexBatch3D_NoLock();
    return 0;
}

int G_D3D_SetTextureFilter(int mode) {
    return G_D3D_SetFilterOnDevice(Current(), mode);
}

// The device clips to the draw area where it draws the shapes: moved by the target's placement,
// as every 2D road moves the area with what it draws, and cut to the target's surface (or the
// part of it that is the target, a piece of a graph), which a placement may leave in part or
// whole (nothing is then drawn). A viewport the device refused would leave the clip where it
// was, letting through what the area keeps out.
int G_D3D_SetViewportFromDrawArea(const Rect* area) {
    if (!Up() || !area) return -1;
    if (State().softwareDrawing) return 0;
    if (area->right == area->left || area->bottom == area->top) return -1;
    const D3DDeviceData* r = Record(Current());
    if (!r || !r->renderTarget) return -1;
    const DrawSettings& ds = GetDrawSettings();
    const plat::Point origin = plat::dd::SurfaceOrigin(r->renderTarget);
    const plat::dd::SurfaceInfo surface = plat::dd::GetSurfaceInfo(r->renderTarget);
    // A part of the surface is all of the target there is.
    const plat::Rect& part = r->renderPart;
    const bool inPart = part.right > part.left;
    const int width = inPart ? part.right - part.left : surface.width;
    const int height = inPart ? part.bottom - part.top : surface.height;
    // Sums are made in 64 bits, so an area near the int limits cannot wrap when moved. The size is
    // held at 0 or more because std::clamp needs its lower bound not above its upper one.
    const auto onSurface = [](int64_t v, int64_t start, int64_t size) {
        return int(std::clamp(v, start, start + std::max<int64_t>(size, 0)));
    };
    // On a surface 640 wide with origin 0, an area from -20 to 700 without placement becomes 0 to
    // 640. An area from 100 to 200 placed at 600 has both edges clamped to 640: width 0, nothing
    // drawn.
    const int left = onSurface(int64_t(area->left) + ds.targetRect[0], origin.x, width);
    const int top = onSurface(int64_t(area->top) + ds.targetRect[1], origin.y, height);
    const int right = onSurface(int64_t(area->right) + ds.targetRect[0], origin.x, width);
    const int bottom = onSurface(int64_t(area->bottom) + ds.targetRect[1], origin.y, height);
    // A reversed area leaves right below left; the width or height is then 0, not negative.
    p3::Viewport v{left, top, std::max(right - left, 0), std::max(bottom - top, 0), 0.0f, 1.0f};
    return G_D3D_SetViewport(Current(), &v);
}

// Draws a grid of vertices stored row by row as triangle strips, outside the batch: the batch is
// flushed first to keep the drawing order, and the window is sent here because no reserve does it.
// The other states must already be set up.
int G_D3D_DrawIndexedGridStrip(int index, int columns, int rows, const void* vertices) {
    D3DDeviceData* r = Record(index);
    if (!r || columns < 2 || rows < 2 || !vertices) return -1;
    G_D3D_FlushDeviceVertexBatch(index);
    G_D3D_SendTextureWindow(index);
    uint16_t indices[1002];
    int n = 0;
    auto draw = [&] {
        if (n > 0)
            p3::DrawIndexedPrimitive(r->device, p3::kTriangleStrip, p3::kFvfTex1, vertices, columns * rows,
                                     indices, n);
        n = 0;
    };
    for (int row = 0; row + 1 < rows; ++row) {
        int pairCount = 2 * columns + (n > 0 ? 2 : 0);
        // A strip row takes 2 * columns indices, plus 2 to join it to the one before. With 100
        // columns the count runs 200, 402, 604, 806; the next row would reach 1008, so those four
        // go out and it starts a new strip.
        if (n + pairCount > 1000) draw();
        // With 3 columns and 3 rows the list is 3 0 4 1 5 2, then 2 6, then 6 3 7 4 8 5. The
        // triangles across the join repeat an index, so they have no area and draw nothing.
        if (n > 0) {  // join the pairs with a repeated last and first index
            indices[n] = indices[n - 1];
            ++n;
            indices[n++] = uint16_t((row + 1) * columns);
        }
        for (int c = 0; c < columns; ++c) {
            indices[n++] = uint16_t((row + 1) * columns + c);
            indices[n++] = uint16_t(row * columns + c);
        }
    }
    draw();
    return 0;
}

// ---------------------------------------------------------------- the states of one drawing call

int G_D3D_SetupDrawStates(const ImageBody* body, int flags) {
    int index = Current();
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    const DrawSettings& ds = GetDrawSettings();
    plat::dd::Surface* texture = nullptr;
    int colorKey = 0, alphaChannel = 0, alphaTest = 0;
    // The last call's window does not carry over: a drawing call that wants one names its piece
    // after this.
    G_D3D_SetTextureWindow(index, nullptr, plat::Rect{});
    if (body) {
        texture = body->surface;
        if (flags & kDrawTransparent) {
            int bodyAlpha = body->options[1], bodyTest = body->options[4];
            // An image with neither option set shows its transparency through the colour key; the
            // others use the program's alpha channel or alpha test.
            if (!bodyAlpha && !bodyTest) {
                colorKey = 1;
            } else if ((ds.blendMode != 0 && ds.blendMode != 8) ||
                       (!(flags & kDrawKeepAlphaTestBilinear) && ds.samplingMode == 1)) {
                alphaChannel = 1;
            } else {
                // Plain drawing follows the image's own options. Blend mode 1, say, takes the
                // branch above instead: alpha channel on and alpha test off, whichever of the two
                // options the image has.
                alphaChannel = bodyAlpha;
                alphaTest = bodyTest;
            }
        }
    }
    // Full white leaves colours as they are, so multiplying is skipped; the top byte is masked off
    // and plays no part.
    int modColor = (flags & kDrawModulateColor) || (ds.drawColor & 0xFFFFFF) != 0xFFFFFF;
    int modAlpha = (flags & kDrawModulateAlpha) || ds.blendMode != 0 || ds.blendParamAlphaInNoBlend != 0;
    G_D3D_SetTexturePerspective(index, (flags & kDrawPerspective) ? 1 : 0);
    G_D3D_SetModulateColor(index, modColor);
    G_D3D_SetModulateAlpha(index, modAlpha);
    G_D3D_SetDeviceTexture(index, texture);
    G_D3D_SetShadeMode(index, (flags & kDrawGouraud) ? p3::kShadeGouraud : p3::kShadeFlat);
    G_D3D_SetCullMode(index, ds.cullBack);
    G_D3D_SetBlendModeAndAlphaKind(index, ds.blendMode, alphaChannel, alphaTest);
    // Has to follow the setters above, which raise these marks, or the draw would start with the
    // previous call's program.
    if (r->programDirty || r->textureChanged) G_D3D_ApplyBlendProgram(index);
    G_D3D_SetColorKeyEnable(index, colorKey);
    if (flags & kDrawUseZ) {
        // A change here makes the program due again after it was just applied. A batched draw
        // picks that up in its reserve; one that bypasses the batch has to check programDirty
        // itself.
        G_D3D_SetZEnable(index, ds.zEnable);
        G_D3D_SetZWriteEnable(index, ds.zWrite);
        G_D3D_SetZFunc(index, ds.zCompare);
    } else if (r->zEnable || r->force) {
        G_D3D_FlushDeviceVertexBatch(index);
        Send(r, p3::kRsZEnable, 0);
        r->zEnable = 0;
    }
    return 0;
}
