// The process-wide draw state: what is drawn on and where, how it blends, the Z states, the
// options new graphs take and the transform matrices. Every drawing back end reads the record;
// its setters tell the 3D back end and the 2D back end of real changes through tables of
// operations those back ends install here.
#pragma once

#include <cstdint>

#include "QvLib.h"

// ---------------------------------------------------------------- the record

struct DrawSettings {
    int32_t drawTarget;           // -4 front buffer, -2 back buffer, -3 work surface, else a graph handle
    int32_t targetInVideoMemory;  // the 2D draw-target surface lies in video memory
    int32_t targetRect[4];        // placement on the target: x, y origin and two further values,
                                  // each within +-kMaxTargetPlacement
    Rect drawArea;                // clip rectangle, right and bottom exclusive
    float drawAreaF[4];
    int32_t targetWidth, targetHeight;
    int32_t zEnable;
    int32_t zWrite;
    int32_t zCompare;  // 4 less-or-equal, 8 always
    int32_t cullBack;
    float draw2DZ;
    int32_t samplingMode;  // 0 nearest point, 1 bilinear
    int32_t blendMode;     // 0 none, 1 alpha, 2 add, 3 subtract, 4 multiply (5 and 8 engine-internal)
    int32_t blendParam;    // 0..255
    int32_t blendGraph;    // graph handle or -1
    int32_t blendGraphBorder;
    int32_t blendGraphRange;
    uint32_t drawColor;  // 0x00RRGGBB; 0xFFFFFF means no tint
    int32_t maskEnable;
    int32_t maskSurfaceInVideoMemory;
    int32_t maskActive;
    int32_t createColorBitDepth;  // 0: the screen's requested depth
    int32_t useTextureGraphs;
    int32_t createDrawValid;
    int32_t createDrawValidAlpha;
    int32_t blendParamAlphaInNoBlend;
    int32_t createDefaultAlpha;
    int32_t createAlphaTest;
    int32_t createMemImgBody;
    int32_t createBlendGraph;
    uint32_t transColor;  // 0x00RRGGBB
    int32_t transColorAlphaOff;
    int32_t imageTransferFlag;  // dither mode of transfers into graphs and DIBs
    int32_t screenLocked;
    int32_t drawAreaEmpty;
    Matrix4 worldMatrix;
    Matrix4 viewMatrix;
    Matrix4 projectionMatrix;
    Matrix4 viewportMatrix;
    Matrix4 combinedMatrix;   // world x view x projection x viewport
    Matrix4 billboardMatrix;  // transposed rotation part of the view matrix
};

// Read by every drawing back end, many times a draw: in place, through a view that only reads.
namespace drawsettings_detail {
extern const DrawSettings* const g_view;
}
inline const DrawSettings& GetDrawSettings() {
    return *drawsettings_detail::g_view;
}
// Written only by the owners of the fields this file does not set: the draw-target selection
// (target, its size and placement, the matrices), the mask module and the 2D target choice.
DrawSettings& MutableDrawSettings();

// The graph-system settings kept beside the mask state, each with its own lifetime.
struct GraphSystemSettings {
    int32_t useDirect3DForLinesOff;  // survives every reset
    int32_t createDIB24Bit;          // cleared with the graph-management state
    int32_t topLeftPixelTransColor;  // cleared with the graph-management state
    int32_t movieGraphAlpha;         // never reset
};
const GraphSystemSettings& GetGraphSystemSettings();

// ---------------------------------------------------------------- back ends told of changes

// The 3D back end installs this table. An empty slot (or no table) tells nothing; deviceExists
// empty means there is no device.
struct DrawState3DOps {
    int (*deviceExists)();
    int (*setTextureFilter)(int mode);
    int (*onZEnableChange)(int flag);
    int (*onZWriteChange)(int flag);
    int (*onZFuncChange)(int compare);
    int (*updateDiffuseColorForBlend)(int mode, int param);
    int (*updateDiffuseColorForBright)();
    int (*setBlendGraph)(void* graphRecord, int border, int range);
    int (*setViewportFromDrawArea)(const Rect* area);  // negative on failure
    int (*fillBoxWhite)(const Rect* box);              // through the current blend mode
};

// The screen installs this table: its 2D back end's hooks and the render modes the setters
// read. Empty slots behave as no screen: no hook runs, no GDI output, no software rendering,
// nothing to turn the 3D back end off in. (The requested screen mode and the DirectDraw
// object come through the window layer's screen hooks.)
struct DrawStateScreenOps {
    int (*onZEnableChange2D)(int flag);
    int (*onZWriteChange2D)(int flag);
    int (*onZFuncChange2D)(int compare);
    int (*setBlendGraphRamp2D)(void* graphRecord, int border, int range);
    int (*setViewportFromDrawArea2D)(const Rect* area);
    int (*gdiOutputMode)();
    int (*softwareRenderMode)();
    int (*setNoDirect3DFlag)(int flag);
};

// The graph table installs this: the record in a valid handle's slot and its size, or null
// when the handle names no graph. Without it no graph exists.
struct DrawStateGraphOps {
    void* (*findGraph)(int handle, int* width, int* height);
};

// Null uninstalls. The tables are copied.
void InstallDrawState3DOps(const DrawState3DOps* ops);
void InstallDrawStateScreenOps(const DrawStateScreenOps* ops);
void InstallDrawStateGraphOps(const DrawStateGraphOps* ops);

// The Direct3D-in-use flag, set by graphics start-up from the 3D probe.
void SetDirect3DInUseFlag_NoLock(int flag);
int GetDirect3DInUseFlag_NoLock();

// The requested screen size and depth, as the screen reports them.
void QueryRequestedScreenMode(int* width, int* height, int* bits);

// ---------------------------------------------------------------- start-up

// The draw-state part of graph-management start: clears the record (keeping screenLocked) and
// the graph-system settings that do not survive, sets the defaults, tells the 3D back end of
// the white draw colour and names the back buffer as the target. keepTransColor keeps the
// transparent colour (a screen-mode change after the first start). The caller then selects the
// draw target, which sets the draw area, and clears screenLocked with SetDrawTargetLockedFlag.
int ResetDrawSettings_NoLock(int keepTransColor);

// ---------------------------------------------------------------- bodies

int SetDrawSamplingMode_NoLock(int mode);
int SetBlendModeAndParam_NoLock(int mode, int param);
int SelectBlendGraph_NoLock(int graph, int border, int range);
// Called as a graph is deleted: the blend graph becomes none when it was that graph.
void ForgetBlendGraph_NoLock(int graph);
int SetDrawColorRGB_NoLock(int red, int green, int blue);
int SetDrawClipRect_NoLock(int left, int top, int right, int bottom);
int SetUseTextureGraphs_NoLock(int flag);
int SetDefaultTransColor_NoLock(int red, int green, int blue);
int SetZBufferEnable_NoLock(int flag);
int SetZBufferWrite_NoLock(int flag);
int SetZBufferCompare_NoLock(int compare);
int SetBackFaceCulling_NoLock(int flag);
int SetTopLeftPixelTransColorFlag_NoLock(int flag);
int SetCreateGraphAlphaFlag_NoLock(int flag);
int SetCreateGraphAlphaTestFlag_NoLock(int flag);
int SetCreateGraphDrawValidFlag_NoLock(int flag);
int SetCreateDrawValidGraphAlphaFlag_NoLock(int flag);
int SetUseBlendParamInNoBlend_NoLock(int flag);
int SetCreateSoftImageGraphFlag_NoLock(int flag);
int SetCreateBlendGraphFlag_NoLock(int flag);
int SetCreateSurfaceGraphFlag_NoLock(int flag);
int SetMovieGraphAlphaFlag_NoLock(int flag);
int SetNewGraphColorDepth_NoLock(int bits);
int SetImageTransferFlag_NoLock(int mode);
int SetUseDirect3DForLines_NoLock(int flag);
// The placement's values are held within +-kMaxTargetPlacement: the back ends add the origin to
// places on the target, and such sums stay far inside the int range. Far beyond any surface, and
// exact as a float.
inline constexpr int kMaxTargetPlacement = 1 << 24;
int SetDrawTargetRect_NoLock(const Rect* rect);
// The program's placement (SetDrawTargetRect): on the target as the program draws on it.
int PlaceOnDrawTarget_NoLock(const Rect* rect);
int SetDraw2DZ_NoLock(float z);
int SetTransColorAlphaOffFlag_NoLock(int flag);
int SetUseDIBBitFieldsFlag_NoLock(int flag);
int GetDefaultTransColor_NoLock(int* red, int* green, int* blue);
int GetDrawTarget_NoLock();
int GetDrawClipRect_NoLock(Rect* rect);
int IsUsingTextureGraphs_NoLock();
int GetBlendModeAndParam_NoLock(int* mode, int* param);
int GetDrawSamplingMode_NoLock();
int GetDrawColorRGB_NoLock(int* red, int* green, int* blue);
int GetNewGraphColorDepth_NoLock();
int GetImageTransferFlag_NoLock();
int GetCreateSoftImageGraphFlag_NoLock();
int GetCreateBlendGraphFlag_NoLock();
int GetCreateSurfaceGraphFlag_NoLock();
int GetCreateGraphAlphaTestFlag_NoLock();
int GetCreateGraphAlphaFlag_NoLock();
int GetCreateGraphDrawValidFlag_NoLock();

// Engine-internal operations.
int SetDrawColorPacked(uint32_t value);
int SetDrawTargetLockedFlag(int flag);
// Bracket around one drawing of shapes into the Z buffer (one level, no nesting).
int BeginZBufferShapeDraw(int flag);
int EndZBufferShapeDraw();
// Subtraction on the 3D device, around one draw in blend mode 3: the box is inverted before and
// after a draw in the additive mode 5, which leaves destination minus source.
void BeginSubtractBlendEmulation(const Rect* box);
void EndSubtractBlendEmulation(const Rect* box);
