// Platform layer, window module: video start-up and the desktop (its mode, its screen saver),
// and the desktop's events taken in as messages on the video thread, with the table of SDL
// scan codes and the key codes they give.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/input/input_internal.h"
#include "platform/system/system.h"
#include "platform/system/text_encoding.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {

// ---------------------------------------------------------------- tables

// Runs of SDL scan codes and the key codes they give, one row per run.
struct KeyRun {
    SDL_Scancode first;
    uint32_t firstKey;
    int count;
};
const KeyRun kKeyRuns[] = {
    {SDL_SCANCODE_A, 0x41, 26},
    {SDL_SCANCODE_1, 0x31, 9},
    {SDL_SCANCODE_0, 0x30, 1},
    {SDL_SCANCODE_F1, 0x70, 12},
    {SDL_SCANCODE_RETURN, 0x0D, 1},
    {SDL_SCANCODE_ESCAPE, 0x1B, 1},
    {SDL_SCANCODE_BACKSPACE, 0x08, 1},
    {SDL_SCANCODE_TAB, 0x09, 1},
    {SDL_SCANCODE_SPACE, 0x20, 1},
    {SDL_SCANCODE_MINUS, 0xBD, 1},
    {SDL_SCANCODE_EQUALS, 0xBB, 1},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, 1},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 1},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 1},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 1},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 1},
    {SDL_SCANCODE_GRAVE, 0xC0, 1},
    {SDL_SCANCODE_COMMA, 0xBC, 1},
    {SDL_SCANCODE_PERIOD, 0xBE, 1},
    {SDL_SCANCODE_SLASH, 0xBF, 1},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 1},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 1},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 1},
    {SDL_SCANCODE_PAUSE, 0x13, 1},
    {SDL_SCANCODE_INSERT, 0x2D, 1},
    {SDL_SCANCODE_HOME, 0x24, 1},
    {SDL_SCANCODE_PAGEUP, 0x21, 1},
    {SDL_SCANCODE_DELETE, 0x2E, 1},
    {SDL_SCANCODE_END, 0x23, 1},
    {SDL_SCANCODE_PAGEDOWN, 0x22, 1},
    {SDL_SCANCODE_RIGHT, 0x27, 1},
    {SDL_SCANCODE_LEFT, 0x25, 1},
    {SDL_SCANCODE_DOWN, 0x28, 1},
    {SDL_SCANCODE_UP, 0x26, 1},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 1},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, 1},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 1},
    {SDL_SCANCODE_KP_MINUS, 0x6D, 1},
    {SDL_SCANCODE_KP_PLUS, 0x6B, 1},
    {SDL_SCANCODE_KP_ENTER, 0x0D, 1},
    {SDL_SCANCODE_KP_1, 0x61, 9},
    {SDL_SCANCODE_KP_0, 0x60, 1},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 1},
    {SDL_SCANCODE_APPLICATION, 0x5D, 1},
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2, 1},
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC, 1},
    {SDL_SCANCODE_LCTRL, 0x11, 1},
    {SDL_SCANCODE_LSHIFT, 0x10, 1},
    {SDL_SCANCODE_LALT, 0x12, 1},
    {SDL_SCANCODE_LGUI, 0x5B, 1},
    {SDL_SCANCODE_RCTRL, 0x11, 1},
    {SDL_SCANCODE_RSHIFT, 0x10, 1},
    {SDL_SCANCODE_RALT, 0x12, 1},
    {SDL_SCANCODE_RGUI, 0x5C, 1},
};

uint32_t KeyFromScancode(SDL_Scancode code) {
    for (const KeyRun& r : kKeyRuns)
        if (code >= r.first && code < r.first + r.count) return r.firstKey + uint32_t(code - r.first);
    return 0;
}

// ---------------------------------------------------------------- state

struct VideoState {
    bool started = false;
    int users = 0;  // InitVideo calls not yet matched by QuitVideo: the program's and the engine's
    uint32_t thread = 0;
    std::vector<SDL_Window*> orphans;  // destroyed off the video thread; closed on it later (LayerMutex)
};

VideoState& g_video = *new VideoState;  // never destroyed: see the window objects

// ---------------------------------------------------------------- helpers

std::string ToSjis(const std::string& utf8) {
    return Utf8ToShiftJisForDisplay(utf8);
}

// True (and the echo forgotten) when the desktop reports what the layer itself asked for.
bool IsEcho(std::vector<Point>& pending, int a, int b) {
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].x != a || pending[i].y != b) continue;
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(i) + 1);
        return true;
    }
    return false;
}

void OnResizedByDesktop(QvWindow* w, int width, int height) {
    if (IsEcho(w->pendingSizes, width, height)) return;
    height = std::max(1, height - TopStrip(w));
    if (width == ClientWidth(w) && height == ClientHeight(w)) return;
    // The window procedure sees the proposed outer rectangle first and may correct it, as it
    // would while the user drags an edge.
    int edge = kSizingBottomRight;
    if (width == ClientWidth(w)) edge = kSizingBottom;
    if (height == ClientHeight(w)) edge = kSizingRight;
    Rect outer = OuterRect(w);
    Rect in = FrameInsets(w->style, w->exStyle, TopStrip(w) > 0);
    Rect proposed{outer.left, outer.top, outer.left + in.left + width + in.right,
                  outer.top + in.top + height + in.bottom};
    SendMessage(w, kMsgSizing, WParam(edge), LParam(reinterpret_cast<intptr_t>(&proposed)));
    if (!Live(w)) return;
    int cw = std::max(1, proposed.right - proposed.left - in.left - in.right);
    int ch = std::max(1, proposed.bottom - proposed.top - in.top - in.bottom);
    w->client.right = w->client.left + cw;
    w->client.bottom = w->client.top + ch;
    if (cw != width || ch != height) RequestDesktopSize(w, cw, ch);
    ResizePixels(w);
    w->invalid = true;
    PostWindowMessage(w, kMsgSize, kSizeRestored, PackPoint(cw, ch));
}

void OnWindowEvent(QvWindow* w, const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            w->invalid = true;
            break;
        case SDL_WINDOWEVENT_MOVED:
            // In full screen the desktop's geometry is the layer's own; the client stays put.
            if (w->fullScreen) break;
            if (IsEcho(w->pendingMoves, e.data1, e.data2)) break;
            if (int top = e.data2 + TopStrip(w); e.data1 != w->client.left || top != w->client.top) {
                int cw = ClientWidth(w), ch = ClientHeight(w);
                w->client = Rect{e.data1, top, e.data1 + cw, top + ch};
                ForgetCursorPos();
                PostWindowMessage(w, kMsgMove, 0, PackPoint(e.data1, top));
            }
            break;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (w->fullScreen)
                w->invalid = true;
            else if (!w->maximized && !w->minimized)
                OnResizedByDesktop(w, e.data1, e.data2);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            w->minimized = true;
            PostWindowMessage(w, kMsgSize, kSizeMinimized, 0);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (w->fullScreen) break;
            w->maximized = true;
            PostWindowMessage(w, kMsgSize, kSizeMaximized, PackPoint(ClientWidth(w), ClientHeight(w)));
            break;
        case SDL_WINDOWEVENT_RESTORED:
            if (w->minimized || w->maximized) {
                w->minimized = false;
                w->maximized = false;
                w->invalid = true;
                PostWindowMessage(w, kMsgSize, kSizeRestored, PackPoint(ClientWidth(w), ClientHeight(w)));
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            PostWindowMessage(w, kMsgActivateApp, 1, 0);
            PostWindowMessage(w, kMsgActivate, kActivateActive | (w->minimized ? 0x10000u : 0u), 0);
            PostWindowMessage(w, kMsgSetFocus, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            PostWindowMessage(w, kMsgActivate, kActivateInactive | (w->minimized ? 0x10000u : 0u), 0);
            PostWindowMessage(w, kMsgActivateApp, 0, 0);
            PostWindowMessage(w, kMsgKillFocus, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // The close box is a system command first, so a procedure can refuse it there.
            PostWindowMessage(w, kMsgSysCommand, kSysCommandClose, 0);
            break;
        default:
            break;
    }
}

uint32_t ModifiersOf(uint16_t mod) {
    return ((mod & KMOD_SHIFT) ? kModShift : 0) | ((mod & KMOD_CTRL) ? kModControl : 0) |
           ((mod & KMOD_ALT) ? kModAlt : 0);
}

WParam MouseKeyState(uint32_t buttons, uint32_t modifiers) {
    WParam s = 0;
    if (buttons & SDL_BUTTON_LMASK) s |= 0x0001;
    if (buttons & SDL_BUTTON_RMASK) s |= 0x0002;
    if (modifiers & kModShift) s |= 0x0004;
    if (modifiers & kModControl) s |= 0x0008;
    if (buttons & SDL_BUTTON_MMASK) s |= 0x0010;
    return s;
}

// x and y are in the desktop window's pixels.
void PostMouse(QvWindow* w, uint32_t message, WParam keys, int desktopX, int desktopY) {
    Point p = DesktopToClient(w, desktopX, desktopY);
    int x = p.x, y = p.y;
    // The menu bar and its popups take the mouse first (the bar's top row is the frame's top
    // row: above the client area, or over it in full screen), then the toolbar.
    NoteCursorPos(Point{w->client.left + x, w->client.top + y});
    if (MenuTakesMouse(w, message, x, y + TopStrip(w))) return;
    if (ToolbarTakesMouse(w, message, x, y)) return;
    PostWindowMessage(w, kMsgSetCursor, WParam(reinterpret_cast<uintptr_t>(w)),
                      LParam(kHitClient | (message << 16)));
    PostWindowMessage(w, message, keys, PackPoint(x, y));
}

// Whether the window of a key event takes Alt+Enter for itself.
bool TakesAltEnter(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
    const QvWindow* w = FindBySdlId(e.key.windowID);
    return w && w->takesAltEnter;
}

void TranslateDesktopEvent(SDL_Event& e) {
    if (!TakeInInputEvent(e, TakesAltEnter(e))) return;
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (QvWindow* w = FindBySdlId(e.window.windowID)) OnWindowEvent(w, e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            QvWindow* w = FindBySdlId(e.key.windowID);
            uint32_t key = KeyFromScancode(e.key.keysym.scancode);
            if (!w || !key) break;
            uint32_t mods = ModifiersOf(e.key.keysym.mod);
            bool down = e.type == SDL_KEYDOWN;
            bool system = (mods & kModAlt) || key == kKeyF10;
            uint32_t message =
                down ? (system ? kMsgSysKeyDown : kMsgKeyDown) : (system ? kMsgSysKeyUp : kMsgKeyUp);
            uint32_t lp = 1u | (uint32_t(e.key.keysym.scancode & 0xFF) << 16);
            if (mods & kModAlt) lp |= 1u << 29;
            if (e.key.repeat) lp |= 1u << 30;
            if (!down) lp |= 3u << 30;
            PostWindowMessage(w, message, key, LParam(int32_t(lp)), mods);
            break;
        }
        case SDL_TEXTINPUT: {
            QvWindow* w = FindBySdlId(e.text.windowID);
            if (!w || TakeInCommittedText(w, e.text.text)) break;
            // One character message per Shift-JIS byte, as the engine's typed-character ring takes them.
            for (unsigned char c : ToSjis(e.text.text)) PostWindowMessage(w, kMsgChar, c, 1);
            break;
        }
        case SDL_TEXTEDITING:
            if (QvWindow* w = FindBySdlId(e.edit.windowID))
                TakeInTextEditing(w, e.edit.text, e.edit.start, e.edit.length);
            break;
        case SDL_TEXTEDITING_EXT:
            if (QvWindow* w = FindBySdlId(e.editExt.windowID); w && e.editExt.text)
                TakeInTextEditing(w, e.editExt.text, e.editExt.start, e.editExt.length);
            SDL_free(e.editExt.text);
            break;
        case SDL_MOUSEMOTION:
            if (QvWindow* w = FindBySdlId(e.motion.windowID))
                PostMouse(w, kMsgMouseMove, MouseKeyState(e.motion.state, ModifiersOf(SDL_GetModState())),
                          e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            QvWindow* w = FindBySdlId(e.button.windowID);
            if (!w) break;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            uint32_t message = 0;
            if (e.button.button == SDL_BUTTON_LEFT) message = down ? kMsgLButtonDown : kMsgLButtonUp;
            if (e.button.button == SDL_BUTTON_RIGHT) message = down ? kMsgRButtonDown : kMsgRButtonUp;
            if (e.button.button == SDL_BUTTON_MIDDLE) message = down ? kMsgMButtonDown : kMsgMButtonUp;
            if (message)
                PostMouse(w, message, MouseKeyState(SDL_GetMouseState(nullptr, nullptr), 0), e.button.x,
                          e.button.y);
            break;
        }
        case SDL_MOUSEWHEEL: {
            QvWindow* w = FindBySdlId(e.wheel.windowID);
            if (!w || e.wheel.y == 0) break;
            int steps = e.wheel.y * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            Point p = DesktopToClient(w, mx, my);
            // One message per notch: a program counts the messages, not their deltas.
            WParam wp = WParam(uint16_t(int16_t(steps > 0 ? 120 : -120))) << 16;
            for (int i = 0; i < std::abs(steps); ++i)
                PostWindowMessage(w, kMsgMouseWheel, wp,
                                  PackPoint(w->client.left + p.x, w->client.top + p.y));
            break;
        }
        case SDL_DROPBEGIN:
            ForgetPendingDrop();
            break;
        case SDL_DROPFILE:
            if (e.drop.file) {
                AddDroppedFile(e.drop.file);
                SDL_free(e.drop.file);
            }
            break;
        case SDL_DROPCOMPLETE: {
            QvWindow* w = FindBySdlId(e.drop.windowID);
            if (w && w->acceptDrops)
                if (WParam drop = TakePendingDrop()) PostWindowMessage(w, kMsgDropFiles, drop, 0);
            ForgetPendingDrop();
            break;
        }
        default:
            break;
    }
}

// Closes the SDL windows whose records another thread destroyed (a shut-down or abort off the
// main thread). Video thread only.
void CloseOrphanedSdlWindows() {
    std::vector<SDL_Window*> orphans;
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        orphans.swap(g_video.orphans);
    }
    for (SDL_Window* sdl : orphans) SDL_DestroyWindow(sdl);
}

}  // namespace

// ---------------------------------------------------------------- shared with the module's files

bool OnVideoThread() {
    return g_video.started && CurrentThreadId() == g_video.thread;
}

SDL_Scancode ScancodeFromKey(uint32_t key) {
    for (const KeyRun& r : kKeyRuns)
        if (key >= r.firstKey && key < r.firstKey + uint32_t(r.count))
            return SDL_Scancode(r.first + int(key - r.firstKey));
    return SDL_SCANCODE_UNKNOWN;
}

void PumpDesktopEvents() {
    if (!OnVideoThread()) return;
    CloseOrphanedSdlWindows();
    // Changes given to be shown soon reach the desktop at the latest with the pump.
    PresentPendingWindows(MicroClock());
    SDL_Event e;
    while (SDL_PollEvent(&e)) TranslateDesktopEvent(e);
}

void CloseSdlWindow(SDL_Window* sdl) {
    if (OnVideoThread()) {
        SDL_DestroyWindow(sdl);
    } else {
        std::lock_guard<std::mutex> g(LayerMutex());
        g_video.orphans.push_back(sdl);
    }
}

// ---------------------------------------------------------------- video and the desktop

bool InitVideo() {
    if (g_video.started) {
        ++g_video.users;
        return true;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Compositions longer than SDL's fixed event text arrive whole.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // The window's picture goes up through the display's own framebuffer, not a GL renderer:
    // a GLX context current on the main thread would keep the 3D device's EGL context off it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // No display: the dummy driver gives windows that live in memory.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        int r = SDL_InitSubSystem(SDL_INIT_VIDEO);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
        if (r != 0) return false;
    }
    // Typing reaches the windows for the whole run; the engine's switching of its input
    // method only decides whether compositions count.
    SDL_StartTextInput();
    g_video.started = true;
    g_video.users = 1;
    g_video.thread = CurrentThreadId();
    return true;
}

void QuitVideo() {
    // SDL video belongs to the thread that started it; another thread leaves it running.
    if (!OnVideoThread()) return;
    // Video stays up while another user holds it: a program that made its own window before
    // the engine adopted it keeps that window after the engine shuts down.
    if (--g_video.users > 0) return;
    CloseOrphanedSdlWindows();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_video.started = false;
    g_video.thread = 0;
    ForgetPendingDrop();
}

bool IsVideoStarted() {
    return g_video.started;
}

std::string VideoDriverName() {
    if (!g_video.started) return std::string();
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

DesktopMode GetDesktopMode() {
    DesktopMode mode{640, 480, 32};
    SDL_DisplayMode m;
    if (g_video.started && SDL_GetDesktopDisplayMode(0, &m) == 0) {
        mode.width = m.w;
        mode.height = m.h;
        // Four bytes per pixel is a 32-bit desktop even where SDL counts 24 colour bits.
        mode.bitsPerPixel = SDL_BYTESPERPIXEL(m.format) * 8;
    }
    return mode;
}

void SetScreenSaverEnabled(bool enabled) {
    if (!g_video.started) return;
    if (enabled)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

}  // namespace plat
