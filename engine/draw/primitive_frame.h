// The steps every shape, vertex list and billboard of the front end runs around its one
// back-end call: the early out, the inactive wait, the mask and the software front buffer's
// memory image.
#pragma once

#include <algorithm>
#include <utility>

#include "QvLib.h"
#include "base/text_routines.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "draw/draw_frame.h"
#include "graphics/draw_settings.h"
#include "graphics/matrix_math.h"
#include "screen/screen.h"
#include "screen/soft_blit_bridge.h"
#include "screen/screen_masks.h"
#include "screen/screen_state.h"
#include "softrender/triangles_3d.h"

namespace drawframe {

constexpr int kFrontBuffer = -4;
constexpr int kUntextured = -5;

inline void WaitIfInactive() {
    if (!IsApplicationActive_NoLock()) WaitWhileInactive();
}

// Software rendering draws on the front buffer's memory image, which must hold what the display
// shows before the draw and be shown after it.
inline bool DrawsOnSoftwareFront() {
    return screen::GetSoftRenderFlag_NoLock() && screen::Screen().bits != 8 &&
           GetDrawSettings().drawTarget == kFrontBuffer;
}

// The 3D device's call; in blend mode 3 between the inversions of the affected rectangle that
// make the device's additive mode subtract.
template <class Device>
int OnDeviceInBlendMode(const Rect& affected, Device device) {
    if (GetDrawSettings().blendMode != 3) return device();
    BeginSubtractBlendEmulation(&affected);
    const int result = device();
    EndSubtractBlendEmulation(&affected);
    return result;
}

// Whether a bracket needs the affected rectangle: the mask's, the software front buffer's, or the
// subtract emulation of a textured draw.
inline bool AffectedRectNeeded(bool texture) {
    const DrawSettings& ds = GetDrawSettings();
    return (ds.blendMode == 3 && texture) || ds.maskActive || DrawsOnSoftwareFront();
}

// The brackets around draw(): the mask's (the target's pixels saved into the mask canvas, where
// the draw lands, and put back through the mask after it) and the software front buffer's (read
// in when stale, the affected rectangle presented after).
template <class Draw>
int Bracketed(const Rect& affected, Draw draw) {
    const bool masked = GetDrawSettings().maskActive;
    const bool softFront = DrawsOnSoftwareFront();
    if (masked) screen::PrepareMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
    if (softFront && screen::Screen().frontStale) screen::ReadFrontIntoMemImg();
    const int result = draw();
    if (masked) screen::FinishMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
    if (softFront) screen::PresentPlacedPrimaryRect(&affected);
    return result;
}

// The target origin as the vertices of a list or a billboard carry it to their back end. The
// device draws them where they stand; the 2D roads place every draw on the target themselves, as
// they place boxes and graphs, so there they stay in draw-target pixels (placed twice, a list
// would land off where the other shapes of its frame land).
struct VertexOrigin {
    int x, y;
};
inline VertexOrigin VertexOriginFor(bool texture) {
    const DrawSettings& ds = GetDrawSettings();
    if (!texture) return VertexOrigin{0, 0};
    return VertexOrigin{ds.targetRect[0], ds.targetRect[1]};
}

// The combined matrix, moved by the origin in target pixels.
inline Matrix4 TargetCombinedMatrix(const VertexOrigin& origin) {
    const DrawSettings& ds = GetDrawSettings();
    Matrix4 m = ds.combinedMatrix;
    if (origin.x != 0 || origin.y != 0) {
        Matrix4 move;
        BuildTranslationMatrix_NoLock(&move, float(origin.x), float(origin.y), 0.0f);
        BuildMatrixProduct_NoLock(&m, &ds.combinedMatrix, &move);
    }
    return m;
}

// A world point in target pixels and depth, with 1 / w; colour and texture left 0.
inline softrender::TransformedVertex ProjectPoint(const Matrix4& m, const Vector3& p) {
    const float one = 1.0f;
    Vector3 t;
    float w = 0;
    TransformVector4ByMatrix_NoLock(&t, &w, &p, &one, &m);
    const float rhw = 1.0f / w;
    return softrender::TransformedVertex{t.x * rhw, t.y * rhw, t.z * rhw, rhw, 0, 0, 0, 0, 0, 0};
}

// The box a list can touch: its points widened by one pixel, truncated toward zero.
template <class Points>
inline Rect WidenedBounds(int count, Points point) {
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (int i = 0; i < count; i++) {
        const auto [x, y] = point(i);
        minX = std::min(minX, x - 1), maxX = std::max(maxX, x + 1);
        minY = std::min(minY, y - 1), maxY = std::max(maxY, y + 1);
    }
    return Rect{FloatToInt(minX), FloatToInt(minY), FloatToInt(maxX), FloatToInt(maxY)};
}

}  // namespace drawframe
