// The steps every shape, vertex list and billboard of the front end runs around its one
// back-end call: the early out, the inactive wait and the software front buffer's memory image.
#pragma once

#include "QvLib.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "graphics/draw_settings.h"
#include "screen/screen.h"
#include "screen/screen_state.h"

namespace drawframe {

constexpr int kFrontBuffer = -4;
constexpr int kUntextured = -5;

// Drawing is suspended while the screen is locked; an empty draw area has nothing to draw on.
inline bool NothingToDraw() {
    const DrawSettings& ds = GetDrawSettings();
    return ds.screenLocked || ds.drawAreaEmpty;
}

inline void WaitIfInactive() {
    if (!IsApplicationActive_NoLock()) WaitWhileInactive();
}

// Software rendering draws on the front buffer's memory image, which must hold what the display
// shows before the draw and be shown after it.
inline bool DrawsOnSoftwareFront() {
    return screen::GetSoftRenderFlag_NoLock() && screen::Screen().bits != 8 &&
           GetDrawSettings().drawTarget == kFrontBuffer;
}

// The 3D back end: no device exists to draw with.
inline int NoDevice() {
    return -1;
}

// The front-buffer brackets around draw(); affected says what to present. The mask has no screen
// of its own, so there is nothing to bracket for it.
template <class Draw>
int Bracketed(const Rect& affected, Draw draw) {
    const bool softFront = DrawsOnSoftwareFront();
    if (softFront && screen::Screen().frontStale) screen::ReadFrontIntoMemImg();
    const int result = draw();
    if (softFront) screen::PresentPrimaryMemImgRect(&affected);
    return result;
}

}  // namespace drawframe
