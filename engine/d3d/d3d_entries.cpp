// The 3D back end's public entries: each takes the library lock around its body.
#include "base/entry.h"
#include "d3d/direct3d.h"

const DDPixelFormat* GetTexturePixelFormatFromFlags3D(int alphaChannel, int alphaTest, int is32Bit,
                                                      int renderTarget) {
    // The lambda captures by reference, which is sound because LockedCall runs it before these
    // parameters go out of scope; the pointer it returns is used by the caller after the lock is
    // released.
    return LockedCall([&] {
        return GetTexturePixelFormatFromFlags3D_NoLock(alphaChannel, alphaTest, is32Bit, renderTarget);
    });
}
const ColorFormat* GetTextureColorFormatFromFlags3D(int alphaChannel, int alphaTest, int is32Bit,
                                                    int renderTarget) {
    return LockedCall([&] {
        return GetTextureColorFormatFromFlags3D_NoLock(alphaChannel, alphaTest, is32Bit, renderTarget);
    });
}
const DDPixelFormat* GetTexturePixelFormat3D(const GraphCreateOptions* options) {
    return LockedCall([&] { return GetTexturePixelFormat3D_NoLock(options); });
}
const ColorFormat* GetTextureColorFormat3D(const GraphCreateOptions* options) {
    return LockedCall([&] { return GetTextureColorFormat3D_NoLock(options); });
}
const DDPixelFormat* GetTexturePixelFormatByIndex3D(int slot) {
    // The range test needs no lock, since it reads only the argument and a constant; valid slots
    // run from 0 to kSlotCount - 1, so -1 and kSlotCount both give null without reaching the
    // _NoLock lookup.
    if (slot < 0 || slot >= d3d::kSlotCount) return nullptr;
    return LockedCall([&] { return GetTexturePixelFormatByIndex3D_NoLock(slot); });
}
const ColorFormat* GetTextureColorFormatByIndex3D(int slot) {
    if (slot < 0 || slot >= d3d::kSlotCount) return nullptr;
    return LockedCall([&] { return GetTextureColorFormatByIndex3D_NoLock(slot); });
}
int GetTextureFormatIndex3D(const GraphCreateOptions* options) {
    return LockedCall([&] { return GetTextureFormatIndex3D_NoLock(options); });
}
const DDPixelFormat* GetZBufferPixelFormat3D() {
    return LockedCall([&] { return GetZBufferPixelFormat3D_NoLock(); });
}
void* GetCurrentDirect3DDevice() {
    // The cast sits inside the lambda so that the locked body itself yields the untyped pointer
    // this entry returns.
    return LockedCall([&] { return static_cast<void*>(GetCurrentDirect3DDevice_NoLock()); });
}
int FlushVertexBatch3D() {
    return LockedCall([&] { return FlushVertexBatch3D_NoLock(); });
}
void* ReserveQuadVertices3D() {
    // The lock covers the reservation alone: the caller fills the vertices after it is released,
    // and CommitQuadVertices3D takes it afresh.
    return LockedCall([&] { return ReserveQuadVertices3D_NoLock(); });
}
void CommitQuadVertices3D() {
    // The lambda returns nothing, so LockedCall has to accept void bodies too.
    LockedCall([&] { CommitQuadVertices3D_NoLock(); });
}
void SetTextureFromGraph3D(int graph) {
    LockedCall([&] { SetTextureFromGraph3D_NoLock(graph); });
}
