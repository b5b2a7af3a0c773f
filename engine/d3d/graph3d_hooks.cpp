// What the texture road installs in the graph layer: texture storage for bodies, the pieces of
// graphs, transfers into them, their restore, Z buffers and screen grabs.
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/image_bodies.h"
#include "screen/screen_neighbours.h"

namespace {

// Connects the graph layer to the texture code by filling a table of function pointers and
// installing it, so callers reach textures without naming the functions behind them. The three
// piece queries look up the 3D record behind a graph's piece number and answer from it.
// Registration only stores pointers; the device is tested when an operation runs, not here.
int DeviceUp() {
    return d3d::Up() && d3d::State().initialised ? 1 : 0;
}

// The index is checked against tileCount before tiles is read, and the handle lookup rejects a
// serial that no longer matches its slot, so a deleted piece gives -1.
int PieceBody(const GraphRecord* g, int i) {
    const d3d::Surface3DData* p = g && i >= 0 && i < g->tileCount ? GetSurface3DData(g->tiles[i]) : nullptr;
    return p ? p->body : -1;
}

// On -1 the outputs stay unwritten.
int PiecePlace(const GraphRecord* g, int i, int* u, int* v) {
    const d3d::Surface3DData* p = g && i >= 0 && i < g->tileCount ? GetSurface3DData(g->tiles[i]) : nullptr;
    if (!p) return -1;
    *u = p->u;
    *v = p->v;
    return 0;
}

// Right and bottom are exclusive: a piece at x 256 and 44 wide gives 256 to 300.
int PieceInGraph(const GraphRecord* g, int i, Rect* rect) {
    const d3d::Surface3DData* p = g && i >= 0 && i < g->tileCount ? GetSurface3DData(g->tiles[i]) : nullptr;
    if (!p) return -1;
    *rect = Rect{p->x, p->y, p->x + p->width, p->y + p->height};
    return 0;
}

}  // namespace

void RegisterGraph3DSubsystem() {
    GraphTextureOps ops{};
    ops.deviceUp = &DeviceUp;
    ops.createStorage = &CreateTextureStorage3D;
    ops.colorFormat = [](int slot) {
        return slot >= 0 && slot < d3d::kSlotCount ? GetTextureColorFormatByIndex3D_NoLock(slot) : nullptr;
    };
    ops.addGraph = &AddGraphSurface3DData;
    ops.addDerived = &AddDerivedGraphSurface3DData;
    ops.addDivGraphs = &AddDivGraphSurface3DData;
    ops.deleteGraph = &DeleteGraphSurface3DData;
    ops.deleteAll = &DeleteAllSurface3DDataIfReady;
    ops.pieceBody = &PieceBody;
    ops.piecePlace = &PiecePlace;
    ops.pieceInGraph = &PieceInGraph;
    ops.flushBatch = &FlushVertexBatch3D_NoLock;
    ops.bltImage = &BltImageToGraphSurface3D;
    ops.bltImageRect = &BltImageRectToGraphSurface3D;
    ops.bltImageDiv = &BltImageToDivGraphSurface3D;
    ops.restoreGraph = &RestoreGraphSurface3D;
    ops.setZBuffer = &SetGraphZBuffer3D;
    ops.clearDrawTarget = [] { return d3d::Up() ? G_D3D_ClearDrawTarget() : 0; };
    ops.grabScreen = &G_D3D_GetDrawScreenGraph;
    InstallGraphTextureOps(&ops);

    // Masked drawing moves the device onto the mask canvas and back.
    screen::ScreenNeighbourOps n = screen::Neighbours();
    // Starting from the neighbours already set keeps their other entries; only this one is
    // replaced.
    n.resetRenderTarget = [](int maskActive) { return G_D3D_ResetRenderTargetAndViewport(maskActive); };
    screen::SetScreenNeighbourOps(&n);
}
