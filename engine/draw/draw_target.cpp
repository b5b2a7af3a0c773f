// The draw target: the front buffer, the back buffer or a graph, with everything that hangs
// on its size (its offset, the draw area, the viewport) and the default camera under which 3D
// drawing fills the target as 2D drawing does.
#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/subsystem_hooks.h"
#include "base/text_routines.h"
#include "d3d/graph3d.h"
#include "draw/draw.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/matrix_math.h"
#include "graphics/surfaces_2d.h"
#include "screen/screen.h"
#include "screen/soft_blit_bridge.h"

namespace {

constexpr int kFrontBuffer = -4;
constexpr int kBackBuffer = -2;
constexpr float kFieldOfView = 1.0471976f;
// The eye distance per half target height at which the field of view spans the target.
constexpr float kCameraDistance = 1.9098593f;
constexpr double kCameraDistanceExact = 1.9098593171027438;
// The target selection's eye stands this much nearer the plane z = 0 than the reset's.
constexpr float kTargetEyeNearer = 43.0f;

// In a window the front buffer is the desktop's: drawing lands on the client area.
Rect TargetOffset(int target) {
    Rect offset{};
    if (target == kFrontBuffer) screen::GetFrontBufferPlacement_NoLock(&offset);
    return offset;
}

void SetViewportFor(int width, int height) {
    Matrix4 viewport;
    BuildViewportMatrix_NoLock(&viewport, float(width) * 0.5f, float(height) * 0.5f, float(width),
                               float(height));
    LoadViewportMatrix_NoLock(&viewport);
}

// World identity, a camera at eyeZ looking along +z at the target's centre, and a projection
// from distance / 10 to distance + 1000.
void SetCamera(int width, int height, float eyeZ, double distance) {
    Matrix4 world, view, projection;
    BuildIdentityMatrix_NoLock(&world);
    const Vector3 eye{float(width) * 0.5f, float(height) * 0.5f, eyeZ};
    const Vector3 at{eye.x, eye.y, eye.z + 1.0f};
    const Vector3 up{0.0f, 1.0f, 0.0f};
    MakeLookAtViewMatrix_NoLock(&view, &eye, &at, &up);
    BuildPerspectiveMatrix_NoLock(&projection, kFieldOfView, float(distance * 0.1), float(distance + 1000.0));
    LoadWorldMatrix_NoLock(&world);
    LoadViewMatrix_NoLock(&view);
    LoadProjectionMatrix_NoLock(&projection);
}

// The selection once masking is off. A refused target selects the previous one again, and when
// that is refused too, the back buffer; the recovery itself never recovers.
int SelectTarget(int target, bool recover) {
    DrawSettings& ds = MutableDrawSettings();
    if (target >= 0 && target < kGraphCapacity && !GraphInSlot(target)) return -1;
    const int previous = ds.drawTarget;
    ds.drawTarget = target;
    const Rect offset = TargetOffset(target);
    SetDrawTargetRect_NoLock(&offset);
    // The device follows; only a texture graph it cannot draw on refuses the target (a graph in
    // memory leaves its drawing to the software renderer).
    const GraphRecord* graph = GetGraphRecord_NoLock(target);
    const bool textureGraph = graph && graph->options[0];
    if (screen::SetDrawTarget2D(target, previous) != 0 ||
        (G_D3D_SetDrawTarget(target) != 0 && textureGraph)) {
        if (recover && SelectTarget(previous, false) != 0 && previous != kBackBuffer)
            SelectTarget(kBackBuffer, false);
        return -1;
    }
    int width = 0, height = 0;
    GetGraphWidthHeight_NoLock(target, &width, &height);
    const bool sameSize = width == ds.targetWidth && height == ds.targetHeight;
    ds.targetWidth = width;
    ds.targetHeight = height;
    if (sameSize) {
        // The area as the caller gave it: the front buffer's own cut to the part of the window
        // the desktop shows is no part of another target's.
        const Rect area = GetDrawAreaCopy();
        SetDrawClipRect_NoLock(area.left, area.top, area.right, area.bottom);
    } else {
        SetDrawClipRect_NoLock(0, 0, width, height);
    }
    SetViewportFor(width, height);
    const float distance = float(height / 2) * kCameraDistance;
    SetCamera(width, height, kTargetEyeNearer - distance, distance);
    return 0;
}

int SetDrawTargetMasked(int target) {
    if (!GetGraphSystemUpFlag()) return -1;
    if (GetDrawSettings().screenLocked) return 0;
    if (!IsApplicationActive_NoLock()) {
        WaitWhileInactive();
        // The wait let other threads in: the graphs may have ended, or the screen been locked.
        if (!GetGraphSystemUpFlag()) return -1;
        if (GetDrawSettings().screenLocked) return 0;
    }
    const int mask = hook::GetMaskEnable_NoLock();
    hook::SetMaskEnable_NoLock(0);
    const int result = SelectTarget(target, true);
    hook::SetMaskEnable_NoLock(mask);
    return result;
}

// The front buffer, the target a mode change leaves; should it be refused, the back buffer, and
// failing that the front buffer's id alone.
void SelectAScreen() {
    if (SelectTarget(kFrontBuffer, false) != 0 && SelectTarget(kBackBuffer, false) != 0)
        MutableDrawSettings().drawTarget = kFrontBuffer;
}

}  // namespace

int SetDrawTarget_NoLock(int target) {
    return SetDrawTargetMasked(target);
}

// Selected while the graph still stands, so that the back ends let go of it before its pixels
// go; without the inactive wait, as a delete draws nothing. A screen takes its place, so that
// no dead handle stays the target.
int ForgetDrawTarget_NoLock(int graph) {
    if (graph < 0 || GetDrawSettings().drawTarget != graph || !GetGraphSystemUpFlag()) return 0;
    const int mask = hook::GetMaskEnable_NoLock();
    hook::SetMaskEnable_NoLock(0);
    SelectAScreen();
    hook::SetMaskEnable_NoLock(mask);
    return 0;
}

int ResetTransformsToDefault_NoLock() {
    const DrawSettings& ds = GetDrawSettings();
    const int width = ds.targetWidth, height = ds.targetHeight;
    SetViewportFor(width, height);
    const double distance = double(height / 2) * kCameraDistanceExact;
    SetCamera(width, height, float(-distance), distance);
    return 0;
}
