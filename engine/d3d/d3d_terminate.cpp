// The 3D back end going down: wholly at a mode change or the end of the program, partly when
// the display surfaces are lost. Then the device and the 3D object go, but every 3D graphic,
// the texture formats and the cached device states stay, so that the device comes back on the
// new surfaces with the same handles and empty textures the graph layer refills.
#include <cstring>

#include "base/log.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "screen/screen.h"

using namespace d3d;
namespace p3 = plat::d3d;

namespace {

D3DDeviceData* InUse(int index) {
    if (index < 0 || index >= kRecordCount) return nullptr;
    D3DDeviceData* r = &State().records[index];
    return r->inUse ? r : nullptr;
}

void ForEachSurface3D(void (*fn)(int body)) {
    int seen = 0;
    const int live = GetSurface3DCount();
    for (int slot = 0; slot < Surface3DEndIndex() && seen < live; ++slot)
        if (const Surface3DData* r = Surface3DInSlot(slot)) {
            ++seen;
            fn(r->body);
        }
}

}  // namespace

int G_D3D_Terminate() {
    Direct3DState& st = State();
    if (!Up()) return -1;
    WriteLogText("Direct3D 関連の終了処理を行います\n");
    G_D3D_EndDeviceScene(st.currentDevice);
    st.endSceneEachCall = 0;
    if (D3DDeviceData* r = InUse(st.currentDevice); r && (r->texture || r->force)) {
        G_D3D_FlushDeviceVertexBatch(st.currentDevice);
        r->textureChanged = 1;
        if (r->texture) r->programDirty = 1;
        r->texture = nullptr;
    }
    DeleteAllSurface3DData();
    G_D3D_DeleteAllDeviceRecords();
    p3::ReleaseDirect3D(st.object);
    st.object = nullptr;
    WriteLogText("Direct3D 関連の終了処理は正常に終了しました\n");
    st.initialised = 0;
    return 0;
}

int G_D3D_ReleaseDeviceInterface(int index) {
    if (!Up()) return -1;
    D3DDeviceData* r = InUse(index);
    if (!r) return -1;
    if (!r->device) return 0;
    ForEachSurface3D([](int body) { ReleaseImageBodyStorage(body); });
    p3::ReleaseDevice(r->device);
    r->device = nullptr;
    // The device's batch goes with it; the cached states stay.
    r->pending = 0;
    r->inScene = 0;
    r->texture = nullptr;
    WriteLogText("Ｄｉｒｅｃｔ３Ｄデバイスを削除しました\n");
    return 0;
}

int G_D3D_ReleaseObject() {
    Direct3DState& st = State();
    if (!st.initialised) return -1;
    G_D3D_ReleaseDeviceInterface(st.currentDevice);
    WriteLogText("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放します\n");
    if (st.object) {
        p3::ReleaseDirect3D(st.object);
        st.object = nullptr;
        WriteLogText("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました\n");
    } else {
        WriteLogText("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に解放されています\n");
    }
    return 0;
}

int G_D3D_RecreateDevice(int index) {
    if (!Up()) return -1;
    D3DDeviceData* r = InUse(index);
    if (!r) return -1;
    if (r->device) return 0;
    WriteLogText("３Ｄデバイスを作成します... ");
    if (p3::CreateDevice(State().object, State().deviceDesc.guid, r->defaultTarget, r->device) != p3::kOk) {
        r->device = nullptr;
        WriteLogText("３Ｄデバイスの作成に失敗しました\n");
        return -1;
    }
    p3::SetRenderState(r->device, p3::kRsDitherEnable, 0);
    WriteLogText("３Ｄデバイスの作成に成功しました\n");
    r->force = 1;
    // The new device draws on its default target until told otherwise.
    plat::dd::Surface* target = r->renderTarget;
    const plat::Rect part = r->renderPart;
    r->renderTarget = r->defaultTarget;
    r->renderPart = plat::Rect{};
    if (target && (target != r->defaultTarget || part.right > part.left))
        G_D3D_SetRenderTarget(index, target, &part);
    r->texture = nullptr;
    r->pending = 0;
    r->primitiveType = 0;
    for (int t = 0; t < kVertexTypes; ++t) r->bufferStart[t] = r->buffers[t];
    r->writePos = r->bufferStart[r->vertexType];
    G_D3D_SetBlendModeAndAlphaKind(index, r->blendMode, int(r->alphaChannel), int(r->alphaTest));
    G_D3D_SetCullMode(index, r->culling);
    G_D3D_SetFilterOnDevice(index, r->filter);
    G_D3D_SetColorKeyEnable(index, r->colorKey);
    G_D3D_SetViewportFromDrawArea(&GetDrawSettings().drawArea);
    G_D3D_ReapplyDeviceStates(index);
    r->force = 1;
    G_D3D_ApplyBlendProgram(index);
    ForEachSurface3D([](int body) {
        CreateImageBodyStorage(body);
        ApplyImageBodyColorKey(body);
    });
    r->force = 0;
    return 0;
}

int G_D3D_ReacquireObject() {
    Direct3DState& st = State();
    if (!st.initialised) return 0;
    WriteLogText("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    if (st.object) {
        // The line ends as the system has always written it.
        WriteLogText("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に取得されていますn");
        return 0;
    }
    st.object = p3::CreateDirect3D(screen::GetDirectDrawObject_NoLock());
    if (!st.object) {
        WriteLogText("Direct3Dオブジェクトの作成に失敗しました\n");
        return -1;
    }
    WriteLogText("Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました\n");
    if (D3DDeviceData* r = InUse(st.currentDevice)) {
        r->defaultTarget = screen::GetScreenFrontSurface_NoLock();
        const int target = GetDrawSettings().drawTarget;
        r->renderTarget = target == -2 ? screen::GetScreenBackSurface_NoLock() : r->defaultTarget;
    }
    G_D3D_RecreateDevice(st.currentDevice);
    return 0;
}

int G_D3D_EmptyHook() {
    return 0;
}
