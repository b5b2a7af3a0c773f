// The device's render target follows the program's draw target: the front buffer (each call's
// drawing shown at once), the back buffer or a render-target graph (batches span calls). A
// graph held in a memory image cannot be drawn on by the device: the back end then leaves the
// drawing to the software renderer.
#include "app/engine_settings.h"
#include "d3d/d3d_primitives.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "image/color_format.h"
#include "screen/screen.h"
#include "screen/screen_masks.h"

using namespace d3d;

namespace {

// No graph texture stays bound while the device may draw into it.
void UnbindTexture(D3DDeviceData* r) {
    if (!r || !(r->texture || r->force)) return;
    G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    r->textureChanged = 1;
    if (r->texture) r->programDirty = 1;
    r->texture = nullptr;
}

// part: the graph's own pixels on the surface (null for a screen), which the device then draws
// on as a target of their own, so that a piece of a graph is drawn into at its own place.
int Retarget(plat::dd::Surface* surface, uint32_t endEachCall, const plat::Rect* part = nullptr) {
    G_D3D_SetRenderTarget(State().currentDevice, surface, part);
    State().endSceneEachCall = endEachCall;
    State().softwareDrawing = 0;
    return 0;
}

}  // namespace

int G_D3D_SetDrawTarget(int target) {
    if (!Up()) return 0;
    const int index = State().currentDevice;
    G_D3D_FlushDeviceVertexBatch(index);
    G_D3D_EndDeviceScene(index);
    D3DDeviceData* r = d3dshapes::CurrentRecord();
    if (r && r->renderTarget) {
        G_D3D_FlushDeviceVertexBatch(index);
        G_D3D_SetRenderTarget(index, r->defaultTarget);
    }
    UnbindTexture(r);
    if (target == -4) return Retarget(screen::GetScreenFrontSurface_NoLock(), 1);
    if (target == -2) return Retarget(screen::GetScreenBackSurface_NoLock(), 0);
    const GraphRecord* g = GetGraphRecord_NoLock(target);
    if (!g) return -1;
    // The device draws into one texture: a texture graph of several pieces would leave it drawing
    // on the previous surface while the program believes it draws on the graph.
    if (g->tileCount != 1) return g->options[0] ? -1 : 0;
    if (g->options[0]) {
        const Surface3DData* piece = GetSurface3DData(g->tiles[0]);
        const ImageBody* body = piece ? GetImageBodyRecord(piece->body) : nullptr;
        if (!body || body->options[2] != 1 || !body->surface) return -1;
        const plat::Rect part{piece->u, piece->v, piece->u + piece->width, piece->v + piece->height};
        return Retarget(body->surface, 0, &part);
    }
    const Surface2DRecord* tile = GetSurface2DRecord(g->tiles[0]);
    const ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!body) return -1;
    if (body->memImgForm || !body->surface) {
        State().softwareDrawing = 1;
        return -1;
    }
    const plat::Rect part{tile->xInBody, tile->yInBody, tile->xInBody + tile->width,
                          tile->yInBody + tile->height};
    return Retarget(body->surface, 0, &part);
}

int G_D3D_ClearDrawTarget() {
    if (!Up()) return -1;
    const DrawSettings& ds = GetDrawSettings();
    if (ds.screenLocked) return 0;
    G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    G_D3D_EndDeviceScene(State().currentDevice);
    if (ds.drawTarget >= -4 && ds.drawTarget <= -2) return 0;
    const GraphRecord* g = GetGraphRecord_NoLock(ds.drawTarget);
    if (!g || !g->options[0]) return 0;
    const Surface3DData* piece = g->tileCount > 0 ? GetSurface3DData(g->tiles[0]) : nullptr;
    if (!piece) return -1;
    const ImageBody* body = GetImageBodyRecord(piece->body);
    if (!body || !body->surface) return -1;
    // The whole texture, beyond the graph's own area too, when it is the graph's alone; else the
    // graph's own pixels. The depth surface is cleared whole, as the device takes every fill.
    const Rect own{piece->u, piece->v, piece->u + piece->width, piece->v + piece->height};
    const Rect* area = PieceAreaInBody(piece->body, own);
    const plat::Rect place =
        area ? plat::Rect{area->left, area->top, area->right, area->bottom} : plat::Rect{};
    if (body->zSurface) plat::dd::BltDepthFill(body->zSurface, nullptr, 0xFFFF);
    const EngineSettings& e = Settings();
    const int red = e.backgroundColorSet ? e.backgroundRed : 0;
    const int green = e.backgroundColorSet ? e.backgroundGreen : 0;
    const int blue = e.backgroundColorSet ? e.backgroundBlue : 0;
    const ColorFormat& f = State().slots[body->formatIndex].format;
    plat::dd::BltColorFill(body->surface, area ? &place : nullptr,
                           ComposeColorValue_NoLock(&f, red, green, blue, 0));
    return 0;
}

int G_D3D_ResetRenderTargetAndViewport() {
    return G_D3D_ResetRenderTargetAndViewport(GetDrawSettings().maskActive);
}

// While masked drawing is active the device draws into the mask canvas, which the mask's
// brackets copy onto the target through the mask; after, on the target again. A target with an
// alpha channel is drawn on itself all along (the brackets put back what the mask blocks). A
// target the device cannot draw on stays with the software renderer, which finds the canvas itself.
int G_D3D_ResetRenderTargetAndViewport(int maskActive) {
    if (!Up()) return -1;
    const DrawSettings& ds = GetDrawSettings();
    if (!maskActive || !screen::MaskedDrawsUseCanvas()) {
        State().softwareDrawing = 0;
        G_D3D_SetDrawTarget(ds.drawTarget);
    } else {
        plat::dd::Surface* canvas = screen::GetMaskSurface_NoLock();
        if (State().softwareDrawing || !canvas) return 0;
        G_D3D_FlushDeviceVertexBatch(State().currentDevice);
        UnbindTexture(d3dshapes::CurrentRecord());
        G_D3D_SetRenderTarget(State().currentDevice, canvas);
    }
    if (State().softwareDrawing) return 0;
    return G_D3D_SetViewportFromDrawArea(&ds.drawArea) < 0 ? -1 : 0;
}
