// Platform layer, window module: the parts its files share and nothing outside them sees. The
// window record, the one lock over the layer's lists, and the helpers several of its files
// call, each defined in the file of its subject (named at each group).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace plat {
namespace menu {
struct Menu;
}
namespace toolbar {
struct Toolbar;
}

struct TimerEntry {
    uint32_t id;
    uint32_t interval;
    uint32_t due;
};

// ---------------------------------------------------------------- menu bar and toolbar
// (menu_bar.cpp, toolbar.cpp)

// Pixels 0x00RRGGBB that a window's frame is composed in before it reaches the desktop.
struct Canvas {
    uint32_t* pixels;
    int width, height, pitch;  // pitch in pixels
};
// The rows of the desktop window above the client area that the menu bar takes (0 in full
// screen, where the bar is drawn over the client area).
int TopStrip(const QvWindow* w);
// Draws the bar and its open popups; the canvas holds the strip (if any) and the client area
// below it, so the bar's top row is the canvas's top row.
void DrawMenuOverlay(QvWindow* w, const Canvas& canvas);
// A mouse message at canvas coordinates: true when the bar or a popup took it.
bool MenuTakesMouse(QvWindow* w, uint32_t message, int x, int y);
// The toolbar strip at the top of the client area (client rows from clientTop on the canvas).
void DrawToolbarOverlay(QvWindow* w, const Canvas& canvas, int clientTop);
// A mouse message at client coordinates: true when the toolbar took it.
bool ToolbarTakesMouse(QvWindow* w, uint32_t message, int x, int y);

}  // namespace plat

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
    std::atomic<bool> takesAltEnter{false};  // read where the desktop's events are taken in
    bool acceptDrops = false;
    bool destroying = false;
    bool presented = false;
    // Client pixels changed since the desktop last saw them, to be shown soon; when the last
    // soon showing was (the caller's clock).
    bool presentPending = false;
    uint64_t lastSoonPresentMicros = 0;
    std::vector<uint32_t> pixels;  // client pixels, 0x00RRGGBB
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::vector<plat::TimerEntry> timers;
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
    // The menu bar (a strip above the client area while windowed, over its top in full
    // screen), the positions of its open popup chain (bar item first), and the toolbar child.
    plat::menu::Menu* menu = nullptr;
    std::vector<int> menuOpen;
    plat::toolbar::Toolbar* toolbar = nullptr;
};

namespace plat {

// ---------------------------------------------------------------- the lock and the windows
// (window_objects.cpp)

// Guards the layer's lists (windows, classes, message queues, regions, the cursor position);
// never held while a procedure runs. One lock, so that a message is never queued for a window
// that is being taken off the list.
std::mutex& LayerMutex();
// The live windows; read them only while holding LayerMutex. Only window_objects.cpp changes it.
const std::vector<QvWindow*>& LiveWindowsLocked();
// The record of a live window, or null.
QvWindow* Live(Window* window);
QvWindow* FindBySdlId(uint32_t id);

// ---------------------------------------------------------------- geometry (window_objects.cpp)

inline int ClientWidth(const QvWindow* w) {
    return w->client.right - w->client.left;
}
inline int ClientHeight(const QvWindow* w) {
    return w->client.bottom - w->client.top;
}
inline LParam PackPoint(int x, int y) {
    return LParam(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}

// The frame around the client area for these styles, as distances from each client edge.
Rect FrameInsets(uint32_t style, uint32_t exStyle, bool hasMenu);
Rect OuterRect(const QvWindow* w);
// Where the client pixels show inside a desktop window of outerW by outerH, and inside the
// window's own desktop area.
SDL_Rect ShownArea(const QvWindow* w, int outerW, int outerH);
SDL_Rect ShownArea(const QvWindow* w);
// Between the desktop window's own pixels and client positions (they differ in full screen).
Point DesktopToClient(const QvWindow* w, int x, int y);
Point ClientToDesktop(const QvWindow* w, int x, int y);
// Fits the client pixels to the client size, keeping what still fits.
void ResizePixels(QvWindow* w);
// Asks the desktop for a client size, remembering it so that its echo is not taken for the user's.
void RequestDesktopSize(QvWindow* w, int width, int height);

// ---------------------------------------------------------------- video and desktop events
// (window_desktop_events.cpp)

bool OnVideoThread();
// Takes the desktop's pending events in as messages; does nothing off the video thread.
void PumpDesktopEvents();
// Closes a desktop window now on the video thread, else the next time that thread pumps.
void CloseSdlWindow(SDL_Window* sdl);
// The scan code of a key code; SDL_SCANCODE_UNKNOWN for a key the layer does not know.
SDL_Scancode ScancodeFromKey(uint32_t key);

// ---------------------------------------------------------------- messages (window_messages.cpp)

void PostWindowMessage(QvWindow* w, uint32_t message, WParam wParam, LParam lParam, uint32_t modifiers = 0);
// Removes the window's messages from every queue (a destroyed window gets none).
void DropQueuedMessages(QvWindow* w);

// ---------------------------------------------------------------- cursor (window_cursor.cpp)

// Records the mouse position a desktop event reported, in screen coordinates.
void NoteCursorPos(Point screen);
// A window was made, shown, moved or resized, or went in or out of full screen: the position
// last recorded no longer says where the pointer is, which is asked of the desktop until a
// desktop event reports it again.
void ForgetCursorPos();

// ---------------------------------------------------------------- dropped files
// (window_dropped_files.cpp)

// A drop arrives from the desktop as its files one by one, then its end. Video thread only.
void ForgetPendingDrop();
void AddDroppedFile(const char* utf8Name);
// The files gathered so far as a drop handed out in a message's wParam; 0 when there are none.
// Either way the gathering starts over.
WParam TakePendingDrop();

// ---------------------------------------------------------------- the input method (ime.cpp)

// A composition as the desktop reports it: text, cursor and selection in characters.
void TakeInTextEditing(QvWindow* w, const char* utf8, int start, int length);
// Text the desktop committed: true when it ended an open composition (and was sent as its
// result), false when it is plain typing.
bool TakeInCommittedText(QvWindow* w, const char* utf8);
// The input method switched off: the composition and candidates are gone.
void DropImeComposition(QvWindow* w);
void ForgetImeContext(QvWindow* w);

}  // namespace plat
