// Platform layer, window module: the native window record, shared by the files of the window
// module (the window itself, presenting pixels). Nothing outside engine/platform/ sees it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

struct TimerEntry {
    uint32_t id;
    uint32_t interval;
    uint32_t due;
};

struct QvWindow {
    SDL_Window* sdl = nullptr;
    uint32_t sdlId = 0;
    uint32_t owner = 0;
    std::string className;
    std::string title;  // Shift-JIS
    plat::WindowProc proc = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    plat::Rect client{};  // screen coordinates
    bool shown = false;
    bool minimized = false;
    bool maximized = false;
    bool invalid = false;
    bool imeEnabled = true;
    bool acceptDrops = false;
    bool destroying = false;
    bool presented = false;
    std::vector<uint32_t> pixels;  // client pixels, 0x00RRGGBB
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::vector<TimerEntry> timers;
    int lockFd = -1;
    // Sizes and positions the layer asked the desktop for; their echoes are not user changes.
    std::vector<plat::Point> pendingSizes;
    std::vector<plat::Point> pendingMoves;
    // The keyboard kept from the desktop's shortcuts while focused, and the window's shape.
    bool keyboardGrab = false;
    bool hasShape = false;
    bool shapeApplied = false;
    std::vector<plat::Rect> shape;  // client coordinates
    // Full screen: the window covers desktopArea while the client rectangle stays the
    // program's screen at 0, 0; windowedClient is where the client was before.
    bool fullScreen = false;
    bool desktopFullScreen = false;  // the desktop's own state, not a desktop-sized window
    SDL_Rect desktopArea{};
    plat::Rect windowedClient{};
    std::vector<uint32_t> icon;  // 0xAARRGGBB
    int iconWidth = 0;
    int iconHeight = 0;
};

namespace plat {
// The record of a window that still exists, else null.
QvWindow* LiveWindow(Window* window);
}  // namespace plat
