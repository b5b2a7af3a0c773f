// The 3D back end: start-up on the display object (device choice, Z and texture formats, edge
// limits), the device records with their state caches and vertex batches, and the blend and
// stage programs that turn the draw settings into device states.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "platform/d3d/d3d.h"
#include "platform/display/display.h"

struct ImageBody;

namespace d3d {

constexpr int kRecordCount = 4;
constexpr int kSlotCount = 9;
constexpr int kVertexTypes = 3;
constexpr int kBatchBytes = 65536;
constexpr int kBatchCapacity[kVertexTypes] = {3225, 2340, 1638};
constexpr int kVertexStride[kVertexTypes] = {20, 28, 40};
constexpr uint32_t kVertexFvf[kVertexTypes] = {plat::d3d::kFvfColor, plat::d3d::kFvfTex1,
                                               plat::d3d::kFvfBlend};

struct TextureFormatData {
    DDPixelFormat pixelFormat;
    ColorFormat format;  // empty slot: bit depth 0
};

struct StageCache {
    plat::dd::Surface* texture;
    int16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;
};

struct D3DDeviceData {
    uint32_t inUse;
    plat::d3d::Device* device;
    plat::dd::Surface* defaultTarget;
    plat::dd::Surface* renderTarget;
    plat::Rect renderPart;  // the part of the render target drawn into; empty: all of it
    plat::dd::Surface* texture;
    plat::dd::Surface* blendTexture;
    uint32_t modulateColor, modulateAlpha;
    int32_t blendMode, blendRatio, blendBorder;
    uint32_t alphaChannel, alphaTest;
    uint32_t programDirty, textureChanged, skipDraw, force;
    int32_t alphaTestEnable, alphaRef, alphaFunc, alphaBlendEnable, textureFactor, srcBlend, destBlend;
    int32_t fadeToWhite;     // multiply: translucent pixels fade toward leaving the destination
    int32_t alphaTestStage;  // the stage whose alpha the test reads, 0 the last
    // Nonzero while composed glyphs are drawn: the texel's grey chooses between the diffuse
    // colour (the body's) and this edge colour (RGB).
    uint32_t glyphEdge, glyphEdgeColour;
    // The texture window bilinear sampling keeps inside: wanted by the draw being built, and
    // the one the device has.
    plat::dd::Surface* windowTexture;
    plat::Rect window;
    plat::dd::Surface* sentWindowTexture;
    plat::Rect sentWindow;
    int32_t stageCount;
    StageCache stages[plat::d3d::kStageCount];
    uint32_t inScene;
    int32_t filter, zEnable, zWrite, zFunc, shadeMode, culling, addressMode, perspective, lighting, colorKey;
    uint8_t* writePos;
    int32_t pending;
    int32_t vertexType;
    int32_t primitiveType;  // 0 until the first reserve
    plat::d3d::Viewport viewport;
    uint8_t* bufferStart[kVertexTypes];
    alignas(16) uint8_t buffers[kVertexTypes][kBatchBytes];
};

struct Direct3DState {
    plat::d3d::Direct3D* object;  // null: the back end is down
    int32_t currentDevice;
    plat::d3d::DeviceDesc deviceDesc;
    int32_t minEdge, maxEdge, forcedDivisionEdge;
    int32_t maxTargetEdge;  // the largest side of a drawable graph's one texture
    uint32_t diffuse;
    float blendWidth, blendHeight, blendInvWidth, blendInvHeight;
    TextureFormatData slots[kSlotCount];
    uint32_t endSceneEachCall;
    uint32_t softwareDrawing;
    DDPixelFormat zFormat;
    int32_t captureMethodPlain, captureMethodAlpha;
    uint32_t onePerImage, fourCornerSubdivision;
    uint32_t initialised;
    D3DDeviceData records[kRecordCount];
};

Direct3DState& State();
inline bool Up() {
    return State().object != nullptr;
}

}  // namespace d3d

// ---------------------------------------------------------------- start-up and formats
int G_D3D_Initialize();
// Releases the devices and the 3D object (what start-up's failures undo).
int G_D3D_DeleteAllDeviceRecords();
int G_D3D_Terminate();
int GetTextureFormatIndex3D_NoLock(const GraphCreateOptions* options);
const DDPixelFormat* GetTexturePixelFormat3D_NoLock(const GraphCreateOptions* options);
const ColorFormat* GetTextureColorFormat3D_NoLock(const GraphCreateOptions* options);
const DDPixelFormat* GetTexturePixelFormatByIndex3D_NoLock(int slot);
const ColorFormat* GetTextureColorFormatByIndex3D_NoLock(int slot);
const DDPixelFormat* GetTexturePixelFormatFromFlags3D_NoLock(int alphaChannel, int alphaTest, int is32Bit,
                                                             int renderTarget);
const ColorFormat* GetTextureColorFormatFromFlags3D_NoLock(int alphaChannel, int alphaTest, int is32Bit,
                                                           int renderTarget);
const DDPixelFormat* GetZBufferPixelFormat3D_NoLock();
int CopyTextureColorFormat3D(ColorFormat* dest, const GraphCreateOptions* options);
int GetTextureEdgeLimits3D_NoLock(int* minEdge, int* maxEdge);

// ---------------------------------------------------------------- device records
int G_D3D_CreateDeviceRecord(plat::dd::Surface* target);
plat::d3d::Device* GetCurrentDirect3DDevice_NoLock();
int G_D3D_BeginSceneIfNeeded();
int G_D3D_EndDeviceScene(int index);
int G_D3D_EndScene();
// The texels of the texture the next vertices sample (a graph's piece): bilinear sampling keeps
// inside them. A null texture: no window. The draw-state set-up starts each draw without one.
void G_D3D_SetTextureWindow(int index, plat::dd::Surface* texture, const plat::Rect& window);
// Gives the device the wanted window before vertices go to it outside the batch (the batch's
// reserve does it itself); the batch drawn with the last one goes first.
void G_D3D_SendTextureWindow(int index);
void* G_D3D_ReserveTriangleListVertices(int index, int count);
void G_D3D_CommitQuadVertices(int index);
int G_D3D_FlushDeviceVertexBatch(int index);
int FlushVertexBatch3D_NoLock();
void* ReserveQuadVertices3D_NoLock();
void CommitQuadVertices3D_NoLock();
void SetTextureFromGraph3D_NoLock(int graph);
void G_D3D_ForgetSurface(plat::dd::Surface* surface);
// The device draws on the surface (null: the default target), in part of it when part is given
// and not empty: positions and the viewport then start at the part's top-left.
int G_D3D_SetRenderTarget(int index, plat::dd::Surface* surface, const plat::Rect* part = nullptr);
int G_D3D_SetViewport(int index, const plat::d3d::Viewport* viewport);
int G_D3D_SetZEnable(int index, int value);
int G_D3D_SetZWriteEnable(int index, int value);
int G_D3D_SetZFunc(int index, int value);
int G_D3D_SetCullMode(int index, int value);
int G_D3D_SetShadeMode(int index, int value);
int G_D3D_SetTexturePerspective(int index, int value);
int G_D3D_SetColorKeyEnable(int index, int value);
int G_D3D_SetFilterOnDevice(int index, int mode);
int G_D3D_SetDeviceTexture(int index, plat::dd::Surface* surface);
int G_D3D_SetBlendTexture(int index, plat::dd::Surface* surface, int ratio, int border);
int G_D3D_SetModulateColor(int index, int flag);
int G_D3D_SetModulateAlpha(int index, int flag);
int G_D3D_SetBlendModeAndAlphaKind(int index, int mode, int alphaChannel, int alphaTest);
int G_D3D_ApplyBaseStates(int index);
int G_D3D_ReapplyDeviceStates(int index);
int G_D3D_SetWorldTransform(const float* matrix);
int G_D3D_SetViewTransform(const float* matrix);
int G_D3D_SetProjectionTransform(const float* matrix);
int G_D3D_OnZEnableChange(int flag);
int G_D3D_OnZWriteChange(int flag);
int G_D3D_OnZFuncChange(int compare);
int G_D3D_SetTextureFilter(int mode);
int G_D3D_SetViewportFromDrawArea(const Rect* area);
int G_D3D_DrawIndexedGridStrip(int index, int columns, int rows, const void* vertices);
// Flag bits of the draw-state set-up.
constexpr int kDrawTransparent = 0x1, kDrawKeepAlphaTestBilinear = 0x2, kDrawUseZ = 0x4, kDrawGouraud = 0x8,
              kDrawPerspective = 0x10, kDrawModulateColor = 0x20, kDrawModulateAlpha = 0x40;
// body: the image body of the texture drawn, null for untextured drawing.
int G_D3D_SetupDrawStates(const ImageBody* body, int flags);

// ---------------------------------------------------------------- blend programs
int G_D3D_ApplyBlendProgram(int index);
int G_D3D_UpdateDiffuseColorForBlend();
int G_D3D_UpdateDiffuseColorForBright();
uint32_t G_D3D_GetDiffuseColor();
int G_D3D_CopyBlendStateToDevice(int from, int to);
// Textures drawn on the current record until turned off are glyphs composed over their edges:
// each texel's grey is the body's share, the rest takes the edge colour (RGB); on 0 ends it.
int G_D3D_SetGlyphEdgeColour(int on, uint32_t edgeColour);
// The blend texture of the current record (null clears it) with its ratio and border range.
int G_D3D_SetBlendTextureSurface(plat::dd::Surface* surface, int width, int height, int ratio, int border);
