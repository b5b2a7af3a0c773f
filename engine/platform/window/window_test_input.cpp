// Platform layer, window module: desktop events made up for tests. Each goes onto SDL's event
// queue as the desktop would put it there, so it takes the same path into messages.
#include <SDL.h>

#include <cstdio>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {

// Turns made-up input into SDL events and queues them under the window's SDL id. The injectors
// look the window up first and give false when it is gone. What they build goes through PushEvent,
// which also gives false before video is started or when SDL filters out or refuses the event.
// True therefore means queued, not handled. SDL copies the event into its queue, so each one can
// live on the stack.
bool PushEvent(SDL_Event& e) {
    return IsVideoStarted() && SDL_PushEvent(&e) == 1;
}

bool PushWindowEvent(Window* window, SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
    QvWindow* w = Live(window);
    if (!w) return false;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = w->sdlId;
    e.window.event = uint8_t(id);
    e.window.data1 = data1;
    e.window.data2 = data2;
    return PushEvent(e);
}

}  // namespace

bool InjectKey(Window* window, uint32_t keyCode, bool down, uint32_t modifiers) {
    QvWindow* w = Live(window);
    SDL_Scancode code = ScancodeFromKey(keyCode);
    if (!w || code == SDL_SCANCODE_UNKNOWN) return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = w->sdlId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    // This is the scancode with bit 30 set, not the character of the keyboard layout: scancode 4
    // gives 0x40000004.
    e.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(code);
    e.key.keysym.mod =
        uint16_t(((modifiers & kModShift) ? KMOD_LSHIFT : 0) | ((modifiers & kModControl) ? KMOD_LCTRL : 0) |
                 ((modifiers & kModAlt) ? KMOD_LALT : 0));
    return PushEvent(e);
}

bool InjectText(Window* window, const char* utf8) {
    QvWindow* w = Live(window);
    if (!w || !utf8) return false;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = w->sdlId;
    // Text longer than the fixed buffer inside the event is cut off, not spread over several
    // events.
    snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    return PushEvent(e);
}

bool InjectTextEditing(Window* window, const char* utf8, int start, int length) {
    QvWindow* w = Live(window);
    if (!w || !utf8) return false;
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = w->sdlId;
    snprintf(e.edit.text, sizeof e.edit.text, "%s", utf8);
    e.edit.start = start;
    e.edit.length = length;
    return PushEvent(e);
}

bool InjectMouseMove(Window* window, int x, int y) {
    QvWindow* w = Live(window);
    if (!w) return false;
    Point at = ClientToDesktop(w, x, y);
    if (w->shown && OnVideoThread() && VideoDriverName() == "x11") {
        // The X pointer goes there too, so that asking X where it is agrees; SDL reports the
        // warp as a motion of its own.
        SDL_WarpMouseInWindow(w->sdl, at.x, at.y);
        // Peeking leaves the motions queued for the normal path. If the warp's own motion is among
        // the first 64, pushing another would report the move twice; if not, as when the pointer
        // was already there, the event below is made by hand.
        SDL_Event seen[64];
        SDL_PumpEvents();
        int n = SDL_PeepEvents(seen, 64, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
        for (int i = 0; i < n; ++i)
            if (seen[i].motion.windowID == w->sdlId && seen[i].motion.x == at.x && seen[i].motion.y == at.y)
                return true;
    }
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = w->sdlId;
    e.motion.x = at.x;
    e.motion.y = at.y;
    return PushEvent(e);
}

bool InjectMouseButton(Window* window, int button, bool down, int x, int y) {
    QvWindow* w = Live(window);
    if (!w) return false;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = w->sdlId;
    e.button.button = uint8_t(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    Point at = ClientToDesktop(w, x, y);
    e.button.x = at.x;
    e.button.y = at.y;
    return PushEvent(e);
}

bool InjectMouseWheel(Window* window, int steps) {
    QvWindow* w = Live(window);
    if (!w) return false;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = w->sdlId;
    e.wheel.y = steps;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return PushEvent(e);
}

bool InjectCloseRequest(Window* window) {
    return PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
}

bool InjectFocus(Window* window, bool gained) {
    return PushWindowEvent(window, gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

bool InjectExpose(Window* window) {
    return PushWindowEvent(window, SDL_WINDOWEVENT_EXPOSED);
}

// Only reports a size; the SDL window itself is not resized here.
bool InjectResize(Window* window, int clientWidth, int clientHeight) {
    return PushWindowEvent(window, SDL_WINDOWEVENT_RESIZED, clientWidth, clientHeight);
}

bool InjectMaximize(Window* window) {
    return PushWindowEvent(window, SDL_WINDOWEVENT_MAXIMIZED);
}

// One drop is a run of events: two names give begin, file, file, complete. A failed push does not
// stop the run, but makes the result false.
bool InjectDropFiles(Window* window, const std::vector<std::string>& utf8Names) {
    QvWindow* w = Live(window);
    if (!w) return false;
    SDL_Event e{};
    e.drop.windowID = w->sdlId;
    e.type = SDL_DROPBEGIN;
    bool ok = PushEvent(e);
    for (const std::string& name : utf8Names) {
        e.type = SDL_DROPFILE;
        // The receiver of a file drop event frees the name with SDL_free, so each event needs its
        // own SDL copy.
        e.drop.file = SDL_strdup(name.c_str());
        ok = PushEvent(e) && ok;
    }
    e.type = SDL_DROPCOMPLETE;
    // The event is reused, so without this the closing event would carry the last name's pointer a
    // second time.
    e.drop.file = nullptr;
    return PushEvent(e) && ok;
}

}  // namespace plat
