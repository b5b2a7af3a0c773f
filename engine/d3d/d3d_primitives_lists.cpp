// Triangle lists from the drawing front end's vertex lists, drawn at once outside the batch.
#include "d3d/d3d_primitives.h"
#include "d3d/direct3d.h"

using namespace d3d;
using namespace d3dshapes;
namespace p3 = plat::d3d;

int G_D3D_DrawTexturedTriangles(void* vertices, int triangles, const GraphRecord* graph, int transparent,
                                int quadFill, int zFlag) {
    if (!Up()) return -1;
    if (State().softwareDrawing) return 0;
    D3DDeviceData* r = CurrentRecord();
    if (!r) return -1;
    const int index = State().currentDevice;
    G_D3D_BeginSceneIfNeeded();
    // The list draws without a blend texture, until the blend graph is set again.
    if (r->blendTexture || r->force) {
        G_D3D_FlushDeviceVertexBatch(index);
        r->blendTexture = nullptr;
        r->programDirty = 1;
    }
    // A graph's first piece would give the texture; graphs have no texture pieces yet.
    if (graph) return -1;
    G_D3D_SetDeviceTexture(index, nullptr);
    int flags = transparent ? kDrawTransparent : 0;
    if (zFlag == 1) flags |= kDrawUseZ;
    if (quadFill != 1) flags |= kDrawGouraud | kDrawPerspective | kDrawModulateColor | kDrawModulateAlpha;
    G_D3D_SetupDrawStates(nullptr, flags);
    G_D3D_FlushDeviceVertexBatch(index);
    if (vertices && triangles > 0 && !r->skipDraw)
        p3::DrawPrimitive(r->device, p3::kTriangleList, p3::kFvfTex1, vertices, triangles * 3);
    EndStep();
    return 0;
}
