// The draw state: the one DrawSettings record, its defaults and reset, and the setters and
// getters. A setter compares first and does nothing when the value is unchanged; a real change
// is told to the 3D back end (while it is in use) and then to the 2D back end's hook.
#include "graphics/draw_settings.h"

#include <algorithm>

#include "app/engine_settings.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/subsystem_hooks.h"
#include "base/log.h"
#include "base/text_routines.h"
#include "graphics/rectangles.h"

namespace {

// ---------------------------------------------------------------- constants

constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kZCompareLessEqual = 4;
constexpr int kZCompareAlways = 8;
constexpr int kBlendZBufferOnly = 8;
constexpr int kBlendSubtract = 3;
constexpr int kBlendSubtractAddStep = 5;  // the additive step of the 3D device's subtraction

DrawSettings DefaultDrawSettings() {
    DrawSettings d{};
    d.drawTarget = -2;
    d.drawArea = Rect{0, 0, kDefaultScreenWidth, kDefaultScreenHeight};
    d.drawAreaF[2] = float(kDefaultScreenWidth);
    d.drawAreaF[3] = float(kDefaultScreenHeight);
    d.zCompare = kZCompareLessEqual;
    d.draw2DZ = 0.2f;
    d.blendGraph = -1;
    d.drawColor = kWhite;
    d.maskEnable = 1;
    d.useTextureGraphs = 1;
    d.createAlphaTest = 1;
    return d;
}

// ---------------------------------------------------------------- state

DrawSettings g_draw = DefaultDrawSettings();
GraphSystemSettings g_graphSystem{};
DrawState3DOps g_3d{};
DrawStateScreenOps g_screen{};
DrawStateGraphOps g_graphOps{};
int g_direct3DInUse = 0;

// One level of the Z-buffer shape bracket.
struct ZShapeSave {
    int zWrite, zCompare, blendMode, blendParam;
    float draw2DZ;
};
ZShapeSave g_zShapeSave{};

// ---------------------------------------------------------------- internal helpers

int Clamp255(int v) {
    return std::clamp(v, 0, 255);
}

// Drawing state changes wait for an inactive main window to come back; before start-up there
// is no window and the setters only store.
void WaitIfWindowInactive() {
    if (Settings().mainWindow && !QueryWindowActiveFlag_NoLock()) WaitWhileInactive();
}

void* FindGraph(int handle, int* width, int* height) {
    if (handle < 0 || !g_graphOps.findGraph) return nullptr;
    return g_graphOps.findGraph(handle, width, height);
}

bool DirectDrawObjectExists() {
    return hook::GetDirectDrawObject_NoLock() != nullptr;
}
bool GdiOutputMode() {
    return g_screen.gdiOutputMode && g_screen.gdiOutputMode();
}
bool SoftwareRenderMode() {
    return g_screen.softwareRenderMode && g_screen.softwareRenderMode();
}

// A Z state change: stored, told to the 3D back end while it is in use, then to the 2D hook.
int SetZState(int32_t& field, int value, int (*d3d)(int), int (*hook2D)(int)) {
    if (field == value) return 0;
    field = value;
    if (g_direct3DInUse && d3d) d3d(value);
    if (hook2D) hook2D(value);
    return 0;
}

void TellBrightColor() {
    if (g_direct3DInUse && g_3d.updateDiffuseColorForBright) g_3d.updateDiffuseColorForBright();
}

// The target's size and its name for the log; false when the target is a graph slot that
// holds nothing.
bool DrawTargetSize(int* width, int* height, const char** name) {
    int bits = 0;
    switch (g_draw.drawTarget) {
        case -4:
            *name = "Front Buffer";
            QueryRequestedScreenMode(width, height, &bits);
            return true;
        case -2:
            *name = "Back Buffer";
            QueryRequestedScreenMode(width, height, &bits);
            return true;
        default:
            *name = "Image Buffer";
            return FindGraph(g_draw.drawTarget, width, height) != nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------- record access and back ends

const DrawSettings* const drawsettings_detail::g_view = &g_draw;

DrawSettings& MutableDrawSettings() {
    return g_draw;
}
const GraphSystemSettings& GetGraphSystemSettings() {
    return g_graphSystem;
}

void InstallDrawState3DOps(const DrawState3DOps* ops) {
    g_3d = ops ? *ops : DrawState3DOps{};
}
void InstallDrawStateScreenOps(const DrawStateScreenOps* ops) {
    g_screen = ops ? *ops : DrawStateScreenOps{};
}
void InstallDrawStateGraphOps(const DrawStateGraphOps* ops) {
    g_graphOps = ops ? *ops : DrawStateGraphOps{};
}

void SetDirect3DInUseFlag_NoLock(int flag) {
    g_direct3DInUse = flag;
}
int GetDirect3DInUseFlag_NoLock() {
    return g_direct3DInUse;
}

void QueryRequestedScreenMode(int* width, int* height, int* bits) {
    int w = kDefaultScreenWidth, h = kDefaultScreenHeight, b = 0;
    hook::GetScreenSizeAndDepth_NoLock(&w, &h, &b);
    if (width) *width = w;
    if (height) *height = h;
    if (bits) *bits = b;
}

// ---------------------------------------------------------------- reset

int ResetDrawSettings_NoLock(int keepTransColor) {
    int screenLocked = g_draw.screenLocked;
    uint32_t transColor = g_draw.transColor;
    g_draw = DefaultDrawSettings();
    g_draw.screenLocked = screenLocked;
    if (keepTransColor) g_draw.transColor = transColor;
    int w, h;
    QueryRequestedScreenMode(&w, &h, nullptr);
    g_draw.drawArea = Rect{0, 0, w, h};
    g_draw.drawAreaF[2] = float(w);
    g_draw.drawAreaF[3] = float(h);
    g_graphSystem.createDIB24Bit = 0;
    g_graphSystem.topLeftPixelTransColor = 0;
    g_zShapeSave = ZShapeSave{};
    // The vertex colour starts white whatever the probe that follows decides.
    if (g_3d.updateDiffuseColorForBright) g_3d.updateDiffuseColorForBright();
    return 0;
}

// ---------------------------------------------------------------- notifying setters

int SetDrawSamplingMode_NoLock(int mode) {
    if (g_draw.screenLocked || g_draw.samplingMode == mode) return 0;
    g_draw.samplingMode = mode;
    if (g_direct3DInUse && g_3d.setTextureFilter) g_3d.setTextureFilter(mode);
    return 0;
}

int SetZBufferEnable_NoLock(int flag) {
    return SetZState(g_draw.zEnable, flag, g_3d.onZEnableChange, g_screen.onZEnableChange2D);
}
int SetZBufferWrite_NoLock(int flag) {
    return SetZState(g_draw.zWrite, flag, g_3d.onZWriteChange, g_screen.onZWriteChange2D);
}
int SetZBufferCompare_NoLock(int compare) {
    return SetZState(g_draw.zCompare, compare, g_3d.onZFuncChange, g_screen.onZFuncChange2D);
}

int SetBlendModeAndParam_NoLock(int mode, int param) {
    if (g_draw.screenLocked) return 0;
    if (g_draw.blendMode == mode && g_draw.blendParam == param) return 0;
    WaitIfWindowInactive();
    g_draw.blendMode = mode;
    g_draw.blendParam = Clamp255(param);
    // The vertex colour carries the parameter whether or not the 3D back end draws.
    if (g_3d.updateDiffuseColorForBlend) g_3d.updateDiffuseColorForBlend(mode, g_draw.blendParam);
    return 0;
}

int SelectBlendGraph_NoLock(int graph, int border, int range) {
    if (g_draw.screenLocked) return 0;
    if (g_draw.blendGraph == graph && g_draw.blendGraphBorder == border && g_draw.blendGraphRange == range)
        return 0;
    void* record = nullptr;
    if (graph != -1) {
        int w, h;
        record = FindGraph(graph, &w, &h);
        if (!record) return -1;
    }
    g_draw.blendGraph = graph;
    WaitIfWindowInactive();
    g_draw.blendGraphBorder = Clamp255(border);
    g_draw.blendGraphRange = Clamp255(range);
    if (g_direct3DInUse && g_3d.setBlendGraph)
        g_3d.setBlendGraph(record, g_draw.blendGraphBorder, g_draw.blendGraphRange);
    if (g_screen.setBlendGraphRamp2D)
        g_screen.setBlendGraphRamp2D(record, g_draw.blendGraphBorder, g_draw.blendGraphRange);
    return 0;
}

// A deleted graph does not stay the blend graph: every later draw would refuse for want of it.
// Its border and range stay, as when the program selects none.
void ForgetBlendGraph_NoLock(int graph) {
    if (graph == -1 || g_draw.blendGraph != graph) return;
    g_draw.blendGraph = -1;
    if (g_direct3DInUse && g_3d.setBlendGraph)
        g_3d.setBlendGraph(nullptr, g_draw.blendGraphBorder, g_draw.blendGraphRange);
}

int SetDrawColorRGB_NoLock(int red, int green, int blue) {
    uint32_t c = g_draw.drawColor;
    if (int(c >> 16 & 0xFF) == red && int(c >> 8 & 0xFF) == green && int(c & 0xFF) == blue) return 0;
    g_draw.drawColor =
        uint32_t(Clamp255(red)) << 16 | uint32_t(Clamp255(green)) << 8 | uint32_t(Clamp255(blue));
    TellBrightColor();
    return 0;
}

int SetDrawColorPacked(uint32_t value) {
    value &= 0xFFFFFF;
    if (g_draw.drawColor == value) return 0;
    g_draw.drawColor = value;
    TellBrightColor();
    return 0;
}

int SetDrawClipRect_NoLock(int left, int top, int right, int bottom) {
    if (g_draw.screenLocked) return 0;
    Rect given{left, top, right, bottom};
    StoreDrawAreaCopy(&given);
    int w = 0, h = 0;
    const char* name = "";
    if (!DrawTargetSize(&w, &h, &name)) return 0;
    if (g_draw.drawTarget == -4) {
        // The front buffer is the desktop's: keep the area on the part of the window the
        // desktop shows.
        Rect client{};
        GetDrawClientRect_NoLock(&client);
        int deskW = 0, deskH = 0;
        GetDesktopMode_NoLock(&deskW, &deskH, nullptr);
        if (client.left < 0) left = -client.left;
        if (client.top < 0) top = -client.top;
        if (client.left + w >= deskW) w = deskW - client.left;
        if (client.top + h >= deskH) h = deskH - client.top;
    }
    Rect area{left, top, right, bottom};
    OrderRectCorners(&area);
    area.left = std::clamp(area.left, 0, std::max(w, 0));
    area.right = std::clamp(area.right, 0, std::max(w, 0));
    area.top = std::clamp(area.top, 0, std::max(h, 0));
    area.bottom = std::clamp(area.bottom, 0, std::max(h, 0));
    g_draw.drawArea = area;
    g_draw.drawAreaF[0] = float(area.left);
    g_draw.drawAreaF[1] = float(area.top);
    g_draw.drawAreaF[2] = float(area.right);
    g_draw.drawAreaF[3] = float(area.bottom);
    if (area.left == area.right || area.top == area.bottom) {
        g_draw.drawAreaEmpty = 1;
        return 0;
    }
    g_draw.drawAreaEmpty = 0;
    if (g_direct3DInUse && g_3d.setViewportFromDrawArea && g_3d.setViewportFromDrawArea(&area) < 0)
        WriteLogLineFmt("ビューポートの設定に失敗しました %s", name);
    if (g_screen.setViewportFromDrawArea2D) g_screen.setViewportFromDrawArea2D(&area);
    return 0;
}

int SetUseTextureGraphs_NoLock(int flag) {
    if (!DirectDrawObjectExists() && g_screen.setNoDirect3DFlag) g_screen.setNoDirect3DFlag(flag == 0);
    g_draw.useTextureGraphs = flag;
    return 0;
}

int SetBackFaceCulling_NoLock(int flag) {
    // Read by the 3D back end when it draws; nobody is told.
    if (g_draw.cullBack != flag) g_draw.cullBack = flag;
    return 0;
}

int SetDrawTargetLockedFlag(int flag) {
    g_draw.screenLocked = flag;
    return 0;
}

// ---------------------------------------------------------------- plain setters

int SetDefaultTransColor_NoLock(int red, int green, int blue) {
    int bits;
    QueryRequestedScreenMode(nullptr, nullptr, &bits);
    if (bits == 8) return 0;
    g_draw.transColor = uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
    return 0;
}

int SetTopLeftPixelTransColorFlag_NoLock(int flag) {
    g_graphSystem.topLeftPixelTransColor = flag;
    return 0;
}
int SetCreateGraphAlphaFlag_NoLock(int flag) {
    g_draw.createDefaultAlpha = flag;
    return 0;
}
int SetCreateGraphAlphaTestFlag_NoLock(int flag) {
    g_draw.createAlphaTest = flag;
    return 0;
}
int SetCreateGraphDrawValidFlag_NoLock(int flag) {
    g_draw.createDrawValid = flag;
    return 0;
}
int SetCreateDrawValidGraphAlphaFlag_NoLock(int flag) {
    g_draw.createDrawValidAlpha = flag;
    return 0;
}
int SetUseBlendParamInNoBlend_NoLock(int flag) {
    g_draw.blendParamAlphaInNoBlend = flag;
    return 0;
}
// Without DirectDraw every graph keeps its pixels in memory, whatever is asked.
int SetCreateSoftImageGraphFlag_NoLock(int flag) {
    g_draw.createMemImgBody = GdiOutputMode() ? 1 : flag;
    return 0;
}
int SetCreateSurfaceGraphFlag_NoLock(int flag) {
    g_draw.createMemImgBody = GdiOutputMode() ? 1 : (flag != 1);
    return 0;
}
int SetCreateBlendGraphFlag_NoLock(int flag) {
    g_draw.createBlendGraph = flag;
    return 0;
}
int SetMovieGraphAlphaFlag_NoLock(int flag) {
    g_graphSystem.movieGraphAlpha = flag;
    return 1;
}
int SetNewGraphColorDepth_NoLock(int bits) {
    g_draw.createColorBitDepth = bits;
    return 0;
}
int SetImageTransferFlag_NoLock(int mode) {
    g_draw.imageTransferFlag = mode;
    return 0;
}
int SetUseDirect3DForLines_NoLock(int flag) {
    g_graphSystem.useDirect3DForLinesOff = flag == 0;
    return 0;
}
int SetDrawTargetRect_NoLock(const Rect* rect) {
    if (!rect) return -1;
    const int values[4] = {rect->left, rect->top, rect->right, rect->bottom};
    for (int i = 0; i < 4; ++i)
        g_draw.targetRect[i] = std::clamp(values[i], -kMaxTargetPlacement, kMaxTargetPlacement);
    // The device's clip is the area where it draws: it moves with the placement.
    if (g_direct3DInUse && !g_draw.drawAreaEmpty && g_3d.setViewportFromDrawArea)
        g_3d.setViewportFromDrawArea(&g_draw.drawArea);
    return 0;
}
int PlaceOnDrawTarget_NoLock(const Rect* rect) {
    if (!rect) return -1;
    // The front buffer's own placement puts the window's client area where it lies on the
    // desktop's surface; the program places its drawing in the window, as on any other target.
    Rect own{};
    if (g_draw.drawTarget == -4 && !g_draw.maskActive) hook::GetFrontBufferPlacement_NoLock(&own);
    const auto moved = [](int v, int by) {
        return int(std::clamp<int64_t>(int64_t(v) + by, -kMaxTargetPlacement, kMaxTargetPlacement));
    };
    const Rect placed{moved(rect->left, own.left), moved(rect->top, own.top), moved(rect->right, own.left),
                      moved(rect->bottom, own.top)};
    return SetDrawTargetRect_NoLock(&placed);
}
int SetDraw2DZ_NoLock(float z) {
    g_draw.draw2DZ = z;
    return 0;
}
int SetTransColorAlphaOffFlag_NoLock(int flag) {
    g_draw.transColorAlphaOff = flag;
    return 0;
}
int SetUseDIBBitFieldsFlag_NoLock(int flag) {
    g_graphSystem.createDIB24Bit = flag != 1;
    return 0;
}

// ---------------------------------------------------------------- getters

int GetDefaultTransColor_NoLock(int* red, int* green, int* blue) {
    int bits;
    QueryRequestedScreenMode(nullptr, nullptr, &bits);
    if (bits == 8 || !red || !green || !blue) return -1;
    *red = int(g_draw.transColor >> 16 & 0xFF);
    *green = int(g_draw.transColor >> 8 & 0xFF);
    *blue = int(g_draw.transColor & 0xFF);
    return 0;
}
int GetDrawTarget_NoLock() {
    return g_draw.drawTarget;
}
int GetDrawClipRect_NoLock(Rect* rect) {
    if (!rect) return -1;
    *rect = g_draw.drawArea;
    return 0;
}
int IsUsingTextureGraphs_NoLock() {
    return g_draw.useTextureGraphs == 1 && g_direct3DInUse && !SoftwareRenderMode() && g_3d.deviceExists &&
                   g_3d.deviceExists()
               ? 1
               : 0;
}
int GetBlendModeAndParam_NoLock(int* mode, int* param) {
    if (mode) *mode = g_draw.blendMode;
    if (param) *param = g_draw.blendParam;
    return 0;
}
int GetDrawSamplingMode_NoLock() {
    return g_draw.samplingMode;
}
int GetDrawColorRGB_NoLock(int* red, int* green, int* blue) {
    if (red) *red = int(g_draw.drawColor >> 16 & 0xFF);
    if (green) *green = int(g_draw.drawColor >> 8 & 0xFF);
    if (blue) *blue = int(g_draw.drawColor & 0xFF);
    return 0;
}
int GetNewGraphColorDepth_NoLock() {
    return g_draw.createColorBitDepth;
}
int GetImageTransferFlag_NoLock() {
    return g_draw.imageTransferFlag;
}
int GetCreateSoftImageGraphFlag_NoLock() {
    return g_draw.createMemImgBody;
}
int GetCreateBlendGraphFlag_NoLock() {
    return g_draw.createBlendGraph;
}
int GetCreateSurfaceGraphFlag_NoLock() {
    return g_draw.createMemImgBody != 1 ? 1 : 0;
}
int GetCreateGraphAlphaTestFlag_NoLock() {
    return g_draw.createAlphaTest;
}
int GetCreateGraphAlphaFlag_NoLock() {
    return g_draw.createDefaultAlpha;
}
int GetCreateGraphDrawValidFlag_NoLock() {
    return g_draw.createDrawValid;
}

// ---------------------------------------------------------------- subtract emulation

namespace {

// Turns every colour c in the box into 255 - c (a white fill in mode 3 at 255 on the device),
// the draw colour left as it was; returns the blend parameter the caller had.
int InvertBox(const Rect* box) {
    const uint32_t colour = g_draw.drawColor;
    const int param = g_draw.blendParam;
    SetDrawColorPacked(kWhite);
    if (!g_draw.screenLocked && !(g_draw.blendMode == kBlendSubtract && g_draw.blendParam == 255)) {
        WaitIfWindowInactive();
        g_draw.blendMode = kBlendSubtract;
        g_draw.blendParam = 255;
        if (g_3d.updateDiffuseColorForBlend) g_3d.updateDiffuseColorForBlend(kBlendSubtract, 255);
    }
    if (box && g_3d.fillBoxWhite) g_3d.fillBoxWhite(box);
    SetDrawColorPacked(colour);
    return param;
}

}  // namespace

void BeginSubtractBlendEmulation(const Rect* box) {
    SetBlendModeAndParam_NoLock(kBlendSubtractAddStep, InvertBox(box));
}

void EndSubtractBlendEmulation(const Rect* box) {
    SetBlendModeAndParam_NoLock(kBlendSubtract, InvertBox(box));
}

// ---------------------------------------------------------------- Z-buffer shape bracket

int BeginZBufferShapeDraw(int flag) {
    g_zShapeSave =
        ZShapeSave{g_draw.zWrite, g_draw.zCompare, g_draw.blendMode, g_draw.blendParam, g_draw.draw2DZ};
    g_draw.draw2DZ = flag ? 1.0f : 0.0f;
    if (!g_draw.screenLocked && !(g_draw.blendMode == kBlendZBufferOnly && g_draw.blendParam == 255)) {
        WaitIfWindowInactive();
        g_draw.blendMode = kBlendZBufferOnly;
        g_draw.blendParam = 255;
        if (g_3d.updateDiffuseColorForBlend) g_3d.updateDiffuseColorForBlend(kBlendZBufferOnly, 255);
    }
    SetZBufferWrite_NoLock(1);
    SetZBufferCompare_NoLock(kZCompareAlways);
    return 0;
}

int EndZBufferShapeDraw() {
    SetZBufferCompare_NoLock(g_zShapeSave.zCompare);
    SetZBufferWrite_NoLock(g_zShapeSave.zWrite);
    int result = SetBlendModeAndParam_NoLock(g_zShapeSave.blendMode, g_zShapeSave.blendParam);
    g_draw.draw2DZ = g_zShapeSave.draw2DZ;
    return result;
}
