// Shared pieces of the tests that work on the window layer directly, with a window of their
// own class: taking the thread's messages through dispatch, and closing the window again.
#pragma once

#include "platform/window/window.h"

namespace layertest {

// Takes every waiting message of this thread through translation and dispatch.
inline void DrainThreadMessages() {
    plat::Message m;
    for (int guard = 0; guard < 10000 && plat::PeekMessage(m, nullptr, true); ++guard) {
        plat::TranslateMessage(m);
        plat::DispatchMessage(m);
    }
}

// Destroys the window, drops what destroying posted, and gives the class and video back.
inline void CloseTestWindow(QvWindow* window, const char* className) {
    plat::DestroyWindow(window);
    plat::Message m;
    while (plat::PeekMessage(m, nullptr, true)) {
    }
    plat::UnregisterWindowClass(className);
    plat::QuitVideo();
}

}  // namespace layertest
