// Platform layer, window module: window classes, the windows themselves and their geometry,
// full screen, icons, titles and the input-method and keyboard-grab flags. Outer rectangles
// follow a fixed frame model of the style words, so a window's geometry is the same under any
// window manager and under the dummy driver.
#include <SDL.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/input/input_internal.h"
#include "platform/menu/menu.h"
#include "platform/system/system.h"
#include "platform/system/text_encoding.h"
#include "platform/menu/toolbar.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_shape_x11.h"

namespace plat {
namespace {

// Frame thickness of the style words: the layer's own model of a window frame.
struct FrameModel {
    // The three border widths exclude one another: FrameInsets takes the first that the style asks
    // for, in the order sizing, dialog, thin.
    int sizingBorder = 4;
    int dialogBorder = 3;
    int thinBorder = 1;
    int caption = 19;
    int toolCaption = 15;
    // Added on top of the chosen border on all four sides, so a sizing border with a client edge
    // is 4 + 2 = 6 thick.
    int clientEdge = 2;
    int menuBar = 19;
};
constexpr FrameModel kFrame{};

// ---------------------------------------------------------------- state

struct ObjectState {
    std::mutex mutex;  // the layer's one lock (see LayerMutex)
    // In order of creation. The list owns its entries: CreateWindow appends a window and
    // DestroyWindow takes it off before deleting it.
    std::vector<QvWindow*> windows;
    // CreateWindow copies the procedure into the window, so removing a class leaves its existing
    // windows working.
    std::map<std::string, WindowProc> classes;
};

// Never destroyed: a program that returns from main without shutting the engine down leaves
// the message pump thread running while the statics are destroyed.
ObjectState& g_objects = *new ObjectState;

// ---------------------------------------------------------------- helpers

std::string ToUtf8(const std::string& sjis) {
    return ShiftJisToUtf8ForDisplay(sjis);
}

// Rounds towards minus infinity, where plain division rounds towards zero: -1 / 4 gives -((1 + 3)
// / 4) = -1, not 0. Positions just left of or above an area thus stay negative instead of falling
// on its first pixel. b must be positive.
int FloorDiv(int64_t a, int64_t b) {
    return int(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// Takes the client's position, not the outer one. With a strip of 19, a client top of 100 puts the
// desktop window at 81.
void RequestDesktopMove(QvWindow* w, int x, int y) {
    // The desktop window starts at the menu bar's strip above the client area.
    y -= TopStrip(w);
    // Recorded before SDL is asked, so the entry is there by the time an event about the move can
    // be handled. The oldest entry goes once there are more than 16, which bounds the list when
    // the desktop never answers.
    w->pendingMoves.push_back(Point{x, y});
    if (w->pendingMoves.size() > 16) w->pendingMoves.erase(w->pendingMoves.begin());
    SDL_SetWindowPosition(w->sdl, x, y);
}

// Brings the desktop window in line with the style words. Always-on-top is applied in full screen
// too; border and resizing wait until LeaveFullScreen, which clears the flag and calls this again.
void ApplyFrameToDesktop(QvWindow* w) {
    if (!w->sdl) return;
    SDL_SetWindowAlwaysOnTop(w->sdl, (w->exStyle & kExStyleTopmost) ? SDL_TRUE : SDL_FALSE);
    // A full-screen window has no frame whatever its style words say.
    if (w->fullScreen) return;
    SDL_SetWindowBordered(w->sdl, (w->style & kStyleCaption) == kStyleCaption ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w->sdl, (w->style & kStyleThickFrame) ? SDL_TRUE : SDL_FALSE);
}

// Sets the client rectangle and tells the procedure what changed, as a move and size would.
void SetClientRect(QvWindow* w, const Rect& next) {
    // Both comparisons need the old rectangle, so they come before the assignment.
    bool moved = next.left != w->client.left || next.top != w->client.top;
    bool sized = next.right - next.left != ClientWidth(w) || next.bottom - next.top != ClientHeight(w);
    w->client = next;
    ForgetCursorPos();
    ResizePixels(w);
    w->invalid = true;
    // The messages go out last, when rectangle and pixels already agree, so a handler that asks
    // for the geometry gets the new one. The handler of the move may destroy the window, hence the
    // Live check before the size message.
    if (moved) SendMessage(w, kMsgMove, 0, PackPoint(next.left, next.top));
    if (sized && Live(w)) SendMessage(w, kMsgSize, kSizeRestored, PackPoint(ClientWidth(w), ClientHeight(w)));
}

}  // namespace

// ---------------------------------------------------------------- shared with the module's files

std::mutex& LayerMutex() {
    // The mutex is not recursive and Live and FindBySdlId take it themselves: calling either while
    // holding it deadlocks. For the same reason no window procedure may be run under it.
    return g_objects.mutex;
}

// The caller must hold LayerMutex for as long as it uses the reference, as PresentPendingWindows
// does while it collects its list.
const std::vector<QvWindow*>& LiveWindowsLocked() {
    return g_objects.windows;
}

// Turns a caller's handle into a window, or null. The handle is only compared with the listed
// addresses and not dereferenced, so it may belong to a window that is already deleted. A window
// in the middle of DestroyWindow still counts until it leaves the list. The lock is released on
// return, so after anything that can run a window procedure the question has to be asked again.
QvWindow* Live(Window* window) {
    if (!window) return nullptr;
    std::lock_guard<std::mutex> g(g_objects.mutex);
    for (QvWindow* w : g_objects.windows)
        if (w == window) return w;
    return nullptr;
}

QvWindow* FindBySdlId(uint32_t id) {
    std::lock_guard<std::mutex> g(g_objects.mutex);
    for (QvWindow* w : g_objects.windows)
        if (w->sdlId == id) return w;
    return nullptr;
}

// Distances from the client area out to the outer edge, per side. A sizing border with a caption
// gives left, right and bottom 4 and top 4 + 19 = 23; a menu bar makes the top 42. A 640 by 480
// client without a menu is therefore 648 by 507 outside.
Rect FrameInsets(uint32_t style, uint32_t exStyle, bool hasMenu) {
    int border = 0;
    if (style & kStyleThickFrame)
        border = kFrame.sizingBorder;
    else if (style & kStyleDialogFrame)
        border = kFrame.dialogBorder;
    else if (style & kStyleBorder)
        border = kFrame.thinBorder;
    int caption = 0;
    // Compared with the whole mask: a style that has only some of the caption's bits gets no
    // caption height.
    if ((style & kStyleCaption) == kStyleCaption)
        caption = (exStyle & kExStyleToolWindow) ? kFrame.toolCaption : kFrame.caption;
    int edge = (exStyle & kExStyleClientEdge) ? kFrame.clientEdge : 0;
    int side = border + edge;
    return Rect{side, side + caption + (hasMenu ? kFrame.menuBar : 0), side, side};
}

// The outer rectangle is not stored but worked out from the client rectangle on each call, so a
// change of style or menu shows in it at once while the client stays where it is.
Rect OuterRect(const QvWindow* w) {
    Rect in = FrameInsets(w->style, w->exStyle, TopStrip(w) > 0);
    return Rect{w->client.left - in.left, w->client.top - in.top, w->client.right + in.right,
                w->client.bottom + in.bottom};
}

// Where the client pixels show inside a desktop window of outerW by outerH: all of it when
// windowed; in full screen the largest centred area of the client's proportions.
SDL_Rect ShownArea(const QvWindow* w, int outerW, int outerH) {
    // At least 1 each way, since these sizes are divisors here and in the two conversions below.
    int cw = std::max(ClientWidth(w), 1), ch = std::max(ClientHeight(w), 1);
    if (!w->fullScreen || outerW <= 0 || outerH <= 0) return SDL_Rect{0, 0, cw, ch};
    int aw = outerW, ah = outerH;
    // Compares the proportions by cross-multiplying in 64 bits, without rounding. For a 640 by 480
    // client on 1920 by 1080, 1920 * 480 exceeds 1080 * 640, so the height is the limit: the width
    // becomes 640 * 1080 / 480 = 1440 and the area starts at x = (1920 - 1440) / 2 = 240.
    if (int64_t(outerW) * ch <= int64_t(outerH) * cw)
        ah = std::max(1, int(int64_t(ch) * outerW / cw));
    else
        aw = std::max(1, int(int64_t(cw) * outerH / ch));
    return SDL_Rect{(outerW - aw) / 2, (outerH - ah) / 2, aw, ah};
}
SDL_Rect ShownArea(const QvWindow* w) {
    return ShownArea(w, w->desktopArea.w, w->desktopArea.h);
}

// A position in the desktop window's own pixels as a client position; in full screen through
// the scale, held inside the client area (the bars belong to the nearest edge).
Point DesktopToClient(const QvWindow* w, int x, int y) {
    if (!w->fullScreen) return Point{x, y - TopStrip(w)};
    SDL_Rect a = ShownArea(w);
    int cw = std::max(ClientWidth(w), 1), ch = std::max(ClientHeight(w), 1);
    // With the 1440 wide area at 240 and a 640 wide client, desktop x 1679 gives 1439 * 640 / 1440
    // = 639, and x 100 in the left bar gives -63, which the clamp turns into 0.
    int cx = FloorDiv(int64_t(x - a.x) * cw, a.w), cy = FloorDiv(int64_t(y - a.y) * ch, a.h);
    return Point{std::clamp(cx, 0, cw - 1), std::clamp(cy, 0, ch - 1)};
}

// A client position as the centre of the desktop pixels that show it.
Point ClientToDesktop(const QvWindow* w, int x, int y) {
    if (!w->fullScreen) return Point{x, y + TopStrip(w)};
    SDL_Rect a = ShownArea(w);
    int cw = std::max(ClientWidth(w), 1), ch = std::max(ClientHeight(w), 1);
    // The centre of client pixel x lies at (x + 1/2) / cw of the area; doubling both sides keeps
    // it in integers. In the same example x 0 gives 240 + 1440 / 1280 = 241, which DesktopToClient
    // maps back to 0.
    return Point{a.x + FloorDiv(int64_t(2 * x + 1) * a.w, 2 * int64_t(cw)),
                 a.y + FloorDiv(int64_t(2 * y + 1) * a.h, 2 * int64_t(ch))};
}

// Makes the pixel buffer match the client rectangle, so w->client has to be set first. Rows are
// packed at the buffer's width, so a new width moves every row and the overlap is copied pixel by
// pixel. Going from 4 by 3 to 6 by 2 keeps columns 0 to 3 of rows 0 and 1; columns 4 and 5 are
// zero.
void ResizePixels(QvWindow* w) {
    int cw = std::max(ClientWidth(w), 0), ch = std::max(ClientHeight(w), 0);
    if (cw == w->pixelWidth && ch == w->pixelHeight) return;
    std::vector<uint32_t> next(size_t(cw) * size_t(ch), 0);
    for (int y = 0; y < std::min(ch, w->pixelHeight); ++y)
        for (int x = 0; x < std::min(cw, w->pixelWidth); ++x)
            next[size_t(y) * cw + x] = w->pixels[size_t(y) * w->pixelWidth + x];
    w->pixels.swap(next);
    w->pixelWidth = cw;
    w->pixelHeight = ch;
}

// Takes the client's size and adds the menu bar's strip to the height. The request is recorded
// first and the list bounded, as in RequestDesktopMove.
void RequestDesktopSize(QvWindow* w, int width, int height) {
    height += TopStrip(w);
    w->pendingSizes.push_back(Point{width, height});
    if (w->pendingSizes.size() > 16) w->pendingSizes.erase(w->pendingSizes.begin());
    SDL_SetWindowSize(w->sdl, width, height);
}

// ---------------------------------------------------------------- classes and windows

bool RegisterWindowClass(const char* className, WindowProc proc) {
    if (!className || !*className || !proc) return false;
    std::lock_guard<std::mutex> g(g_objects.mutex);
    // emplace does not replace: registering a name a second time returns false and the first
    // procedure stays.
    return g_objects.classes.emplace(className, proc).second;
}

bool UnregisterWindowClass(const char* className) {
    if (!className) return false;
    std::lock_guard<std::mutex> g(g_objects.mutex);
    return g_objects.classes.erase(className) == 1;
}

// True when a window of the class exists here or its class lock is held elsewhere. Windows already
// being destroyed are passed over. The inner block ends the layer's lock before the lock query is
// made.
bool FindWindowOfClass(const char* className) {
    if (!className) return false;
    {
        std::lock_guard<std::mutex> g(g_objects.mutex);
        for (QvWindow* w : g_objects.windows)
            if (w->className == className && !w->destroying) return true;
    }
    return ClassLockedElsewhere(className, VideoDriverName());
}

void SetDesktopScope(const char* name) {
    SetClassLockScope(name);
}

// Turns a client rectangle into the outer one in place, the reverse of what CreateWindow does with
// its size. With a sizing border and caption, 0, 0, 640, 480 becomes -4, -23, 644, 484.
void AdjustWindowRect(Rect& rect, uint32_t style, uint32_t exStyle, bool hasMenu) {
    Rect in = FrameInsets(style, exStyle, hasMenu);
    rect.left -= in.left;
    rect.top -= in.top;
    rect.right += in.right;
    rect.bottom += in.bottom;
}

// Position and size are those of the outer rectangle. The window receives create, size and move in
// that order and is shown last. Null is returned for an unknown class, when video is not started,
// when SDL refuses the window, or when the procedure rejects or destroys it.
Window* CreateWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height) {
    if (!className || !IsVideoStarted()) return nullptr;
    WindowProc proc = nullptr;
    {
        std::lock_guard<std::mutex> g(g_objects.mutex);
        auto it = g_objects.classes.find(className);
        if (it == g_objects.classes.end()) return nullptr;
        proc = it->second;
    }
    auto* w = new QvWindow;
    w->className = className;
    w->title = title ? title : "";
    w->proc = proc;
    // Visibility is kept in w->shown alone; GetWindowStyle puts the bit back from there.
    w->style = style & ~kStyleVisible;
    w->exStyle = exStyle;
    w->owner = CurrentThreadId();
    // A new window has no menu yet, so none is counted. An outer size of 648 by 507 with sizing
    // border and caption yields a 640 by 480 client; a size smaller than the frame yields at least
    // 1 by 1.
    Rect in = FrameInsets(style, exStyle, false);
    int cw = std::max(1, width - in.left - in.right), ch = std::max(1, height - in.top - in.bottom);
    w->client = Rect{x + in.left, y + in.top, x + in.left + cw, y + in.top + ch};
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if ((style & kStyleCaption) != kStyleCaption) flags |= SDL_WINDOW_BORDERLESS;
    if (style & kStyleThickFrame) flags |= SDL_WINDOW_RESIZABLE;
    if (exStyle & kExStyleTopmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (exStyle & kExStyleToolWindow) flags |= SDL_WINDOW_UTILITY;
    // The title stays in Shift-JIS in w->title; only the desktop gets UTF-8. SDL is given the
    // client's corner and size, because its window has no part in the frame model.
    w->sdl = SDL_CreateWindow(ToUtf8(w->title).c_str(), w->client.left, w->client.top, cw, ch, flags);
    if (!w->sdl) {
        delete w;
        return nullptr;
    }
    w->sdlId = SDL_GetWindowID(w->sdl);
    ResizePixels(w);
    ForgetCursorPos();
    w->lockFd = TakeClassLock(w->className, VideoDriverName());
    {
        std::lock_guard<std::mutex> g(g_objects.mutex);
        // Listed before the first message: the calls a procedure makes on its window while
        // handling kMsgCreate go through Live and would fail otherwise.
        g_objects.windows.push_back(w);
    }
    if (proc(w, kMsgCreate, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    // Each message may lead the procedure to destroy its own window, so w is looked up again after
    // every one before it is used.
    if (!Live(w)) return nullptr;
    proc(w, kMsgSize, kSizeRestored, PackPoint(cw, ch));
    if (!Live(w)) return nullptr;
    proc(w, kMsgMove, 0, PackPoint(w->client.left, w->client.top));
    if (!Live(w)) return nullptr;
    if (style & kStyleVisible) ShowWindow(w, ShowCommand::Show);
    return w;
}

// Teardown runs from the window's procedure down to its memory. While kMsgDestroy, the menu and
// the toolbar are dealt with the window is still listed, so calls on it still work; after that it
// leaves the list, then its queued messages, desktop window and class lock go, and the object
// last.
bool DestroyWindow(Window* window) {
    QvWindow* w = Live(window);
    if (!w || w->destroying) return false;
    // Set before the message: a handler that calls DestroyWindow again gets false instead of a
    // second teardown.
    w->destroying = true;
    w->proc(w, kMsgDestroy, 0, 0);
    // The menu bar and the toolbar go with the window (the menu itself lives on).
    plat::menu::SetWindowMenu(w, nullptr);
    if (w->toolbar) plat::toolbar::DestroyToolbar(w->toolbar);
    {
        std::lock_guard<std::mutex> g(g_objects.mutex);
        g_objects.windows.erase(std::find(g_objects.windows.begin(), g_objects.windows.end(), w));
    }
    DropQueuedMessages(w);
    ForgetImeContext(w);
    if (w->sdl) CloseSdlWindow(w->sdl);
    ReleaseClassLock(w->lockFd);
    delete w;
    ForgetHeldInput();
    return true;
}

bool IsWindow(Window* window) {
    return Live(window) != nullptr;
}

// Returns whether the window was shown before the call, not whether the call worked; a dead window
// also gives false.
bool ShowWindow(Window* window, ShowCommand command) {
    QvWindow* w = Live(window);
    if (!w) return false;
    bool wasShown = w->shown;
    if (command != ShowCommand::Hide) ForgetCursorPos();
    switch (command) {
        case ShowCommand::Hide:
            SDL_HideWindow(w->sdl);
            w->shown = false;
            break;
        case ShowCommand::Show:
        case ShowCommand::ShowNoActivate:
            SDL_ShowWindow(w->sdl);
            w->shown = true;
            // Marks the content stale, so the next UpdateWindow sends a paint message.
            w->invalid = true;
            break;
        case ShowCommand::Minimize:
            SDL_ShowWindow(w->sdl);
            SDL_MinimizeWindow(w->sdl);
            w->shown = true;
            // The size message goes out only on the change to minimised, and the flag is set first
            // so that a handler asking IsWindowMinimized gets true. Nothing touches w after the
            // message, as the handler may have destroyed it.
            if (!w->minimized) {
                w->minimized = true;
                SendMessage(w, kMsgSize, kSizeMinimized, 0);
            }
            break;
        case ShowCommand::Restore:
            SDL_ShowWindow(w->sdl);
            SDL_RestoreWindow(w->sdl);
            w->shown = true;
            w->invalid = true;
            if (w->minimized || w->maximized) {
                w->minimized = w->maximized = false;
                SendMessage(w, kMsgSize, kSizeRestored, PackPoint(ClientWidth(w), ClientHeight(w)));
            }
            break;
        case ShowCommand::Maximize:
            SDL_ShowWindow(w->sdl);
            SDL_MaximizeWindow(w->sdl);
            w->shown = true;
            break;
    }
    return wasShown;
}

bool IsWindowShown(Window* window) {
    QvWindow* w = Live(window);
    return w && w->shown;
}

bool IsWindowMinimized(Window* window) {
    QvWindow* w = Live(window);
    return w && w->minimized;
}

bool UpdateWindow(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // The flag is cleared by BeginPaint, not here: a procedure that does not call it is asked to
    // paint again at the next update. A hidden window keeps its flag until it is shown.
    if (w->shown && w->invalid) SendMessage(w, kMsgPaint, 0, 0);
    return true;
}

bool BringWindowToTop(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // A hidden window is not raised, yet the call succeeds.
    if (w->shown) SDL_RaiseWindow(w->sdl);
    return true;
}
bool SetActiveWindow(Window* window) {
    return BringWindowToTop(window);
}
bool SetForegroundWindow(Window* window) {
    return BringWindowToTop(window);
}

uint32_t GetWindowStyle(Window* window) {
    QvWindow* w = Live(window);
    return w ? (w->style | (w->shown ? kStyleVisible : 0)) : 0;
}
uint32_t GetWindowExStyle(Window* window) {
    QvWindow* w = Live(window);
    return w ? w->exStyle : 0;
}

// The client rectangle stays put and the outer one changes around it: taking the caption away
// lowers the outer top by 19. The visible bit is ignored here; ShowWindow is the way to change
// that.
bool SetWindowStyle(Window* window, uint32_t style) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->style = style & ~kStyleVisible;
    ApplyFrameToDesktop(w);
    return true;
}

bool SetWindowExStyle(Window* window, uint32_t exStyle) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->exStyle = exStyle;
    ApplyFrameToDesktop(w);
    return true;
}

// Takes outer coordinates, works out the client rectangle from them and sends move and size only
// for what really changed.
bool SetWindowPos(Window* window, ZOrder order, int x, int y, int width, int height, uint32_t flags) {
    QvWindow* w = Live(window);
    if (!w) return false;
    if (order == ZOrder::Topmost) w->exStyle |= kExStyleTopmost;
    if (order == ZOrder::NoTopmost) w->exStyle &= ~kExStyleTopmost;
    if (order == ZOrder::Topmost || order == ZOrder::NoTopmost) ApplyFrameToDesktop(w);
    // Raising would also activate, so it is left out for kPosNoActivate, for an unchanged order
    // and for hidden windows.
    if (order != ZOrder::Keep && !(flags & kPosNoActivate) && w->shown) SDL_RaiseWindow(w->sdl);

    Rect in = FrameInsets(w->style, w->exStyle, TopStrip(w) > 0);
    Rect outer = OuterRect(w);
    // A part that is not to change is filled from the present outer rectangle. The insets taken
    // off below are the same ones OuterRect added, so it comes back to the present client value
    // exactly and does not count as a change.
    int nx = (flags & kPosNoMove) ? outer.left : x;
    int ny = (flags & kPosNoMove) ? outer.top : y;
    int nw = (flags & kPosNoSize) ? outer.right - outer.left : width;
    int nh = (flags & kPosNoSize) ? outer.bottom - outer.top : height;
    int cw = std::max(1, nw - in.left - in.right), ch = std::max(1, nh - in.top - in.bottom);
    Rect next{nx + in.left, ny + in.top, nx + in.left + cw, ny + in.top + ch};
    bool moved = next.left != w->client.left || next.top != w->client.top;
    bool sized = cw != ClientWidth(w) || ch != ClientHeight(w);
    // A maximised window is given back its own size even when the size asked for is the same.
    if (!moved && !sized && !w->maximized) return true;
    // The desktop window must leave the maximised or minimised state before the new position and
    // size are requested below.
    if (w->maximized || w->minimized) {
        SDL_RestoreWindow(w->sdl);
        w->maximized = w->minimized = false;
    }
    // Stored before the messages, whose handlers may ask for the geometry. The last message uses
    // the local cw and ch, not w.
    w->client = next;
    ForgetCursorPos();
    // In full screen the desktop window keeps covering the desktop; only the client changes.
    if (moved && !w->fullScreen) RequestDesktopMove(w, next.left, next.top);
    if (sized) {
        if (!w->fullScreen) RequestDesktopSize(w, cw, ch);
        ResizePixels(w);
        if (!(flags & kPosNoRedraw)) w->invalid = true;
    }
    if (moved) SendMessage(w, kMsgMove, 0, PackPoint(next.left, next.top));
    if (sized && Live(w)) SendMessage(w, kMsgSize, kSizeRestored, PackPoint(cw, ch));
    return true;
}

// ZOrder::Keep and kPosNoActivate leave the stacking alone. Without repaint only the stale mark is
// left out; the pixels are still resized and the messages still sent.
bool MoveWindow(Window* window, int x, int y, int width, int height, bool repaint) {
    return SetWindowPos(window, ZOrder::Keep, x, y, width, height,
                        kPosNoActivate | (repaint ? 0 : kPosNoRedraw));
}

bool GetWindowRect(Window* window, Rect& out) {
    QvWindow* w = Live(window);
    if (!w) return false;
    out = OuterRect(w);
    return true;
}

bool GetClientRect(Window* window, Rect& out) {
    QvWindow* w = Live(window);
    if (!w) return false;
    out = Rect{0, 0, ClientWidth(w), ClientHeight(w)};
    return true;
}

bool ClientToScreen(Window* window, Point& point) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // Adds the client's origin without any scaling. EnterFullScreen puts that origin at 0, 0, so
    // there the point comes back unchanged, in client pixels; ClientToDesktop is the one that
    // follows the scale.
    point.x += w->client.left;
    point.y += w->client.top;
    return true;
}

// ---------------------------------------------------------------- full screen

bool EnterFullScreen(Window* window, int width, int height) {
    QvWindow* w = Live(window);
    if (!w || width <= 0 || height <= 0) return false;
    if (!w->fullScreen) {
        // Saved on the way in only, so a later change of size in full screen does not overwrite
        // the rectangle that LeaveFullScreen returns to.
        w->windowedClient = w->client;
        // SDL gives a negative index when it fails; the first display is used then.
        int display = std::max(SDL_GetWindowDisplayIndex(w->sdl), 0);
        if (SDL_GetDisplayBounds(display, &w->desktopArea) != 0) {
            DesktopMode mode = GetDesktopMode();
            w->desktopArea = SDL_Rect{0, 0, mode.width, mode.height};
        }
        if (w->maximized || w->minimized) {
            SDL_RestoreWindow(w->sdl);
            w->maximized = w->minimized = false;
        }
        w->fullScreen = true;
        // SDL reports success on an X display without a window manager although nothing
        // changes there; such a display gets the desktop-sized window at once.
        w->desktopFullScreen = !X11LacksWindowManager(w->sdl) &&
                               SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
        // LeaveFullScreen reads this flag to know whether SDL's full-screen state has to be ended;
        // the borderless window needs only its frame, size and position back.
        if (!w->desktopFullScreen) {
            // No full-screen state on this desktop: a borderless window as large as the desktop.
            SDL_SetWindowBordered(w->sdl, SDL_FALSE);
            SDL_SetWindowResizable(w->sdl, SDL_FALSE);
            SDL_SetWindowPosition(w->sdl, w->desktopArea.x, w->desktopArea.y);
            SDL_SetWindowSize(w->sdl, w->desktopArea.w, w->desktopArea.h);
        }
    }
    SetClientRect(w, Rect{0, 0, width, height});
    return true;
}

bool LeaveFullScreen(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return false;
    if (!w->fullScreen) return true;
    // Cleared before the calls below: ApplyFrameToDesktop skips border and resizing while it is
    // set.
    w->fullScreen = false;
    // The desktop still reports the full-screen geometry once; that is not the user's doing.
    w->pendingSizes.push_back(Point{w->desktopArea.w, w->desktopArea.h});
    w->pendingMoves.push_back(Point{w->desktopArea.x, w->desktopArea.y});
    if (w->desktopFullScreen) SDL_SetWindowFullscreen(w->sdl, 0);
    w->desktopFullScreen = false;
    ApplyFrameToDesktop(w);
    // A copy, since SetClientRect runs the window's procedure. The desktop is asked for the old
    // geometry first and the procedure hears of it last.
    Rect back = w->windowedClient;
    RequestDesktopSize(w, back.right - back.left, back.bottom - back.top);
    RequestDesktopMove(w, back.left, back.top);
    SetClientRect(w, back);
    return true;
}

bool IsFullScreen(Window* window) {
    QvWindow* w = Live(window);
    return w && w->fullScreen;
}

// Where the client shows on the desktop, without the bars. ShownArea is relative to the display,
// so the display's corner is added: on one that starts at x 1920, an area at 240 of width 1440
// spans 2160 to 3600.
bool GetShownClientRect(Window* window, Rect& out) {
    QvWindow* w = Live(window);
    if (!w) return false;
    if (!w->fullScreen) {
        out = w->client;
        return true;
    }
    SDL_Rect a = ShownArea(w);
    out = Rect{w->desktopArea.x + a.x, w->desktopArea.y + a.y, w->desktopArea.x + a.x + a.w,
               w->desktopArea.y + a.y + a.h};
    return true;
}

// ---------------------------------------------------------------- icon, title, input method, keyboard grab

bool SetWindowIcon(Window* window, const uint32_t* argb, int width, int height) {
    QvWindow* w = Live(window);
    if (!w || !argb || width <= 0 || height <= 0) return false;
    // The surface only borrows the caller's pixels, four bytes each in packed rows, and is read
    // from, which is why the cast does no harm. SDL keeps its own copy of the icon, so the surface
    // can go at once.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return false;
    SDL_SetWindowIcon(w->sdl, icon);
    SDL_FreeSurface(icon);
    w->icon.assign(argb, argb + size_t(width) * size_t(height));
    w->iconWidth = width;
    w->iconHeight = height;
    return true;
}

bool GetWindowIcon(Window* window, std::vector<uint32_t>& argb, int& width, int& height) {
    QvWindow* w = Live(window);
    // Width 0 means that no icon was set, as SetWindowIcon accepts no empty one. The outputs are
    // left untouched then.
    if (!w || w->iconWidth == 0) return false;
    argb = w->icon;
    width = w->iconWidth;
    height = w->iconHeight;
    return true;
}

bool SetWindowTitle(Window* window, const char* title) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->title = title ? title : "";
    SDL_SetWindowTitle(w->sdl, ToUtf8(w->title).c_str());
    return true;
}

std::string GetWindowTitle(Window* window) {
    QvWindow* w = Live(window);
    return w ? w->title : std::string();
}

// The title as SDL holds it, in UTF-8, unlike GetWindowTitle, which returns the bytes the program
// gave.
std::string GetShownTitle(Window* window) {
    QvWindow* w = Live(window);
    if (!w || !w->sdl) return std::string();
    const char* t = SDL_GetWindowTitle(w->sdl);
    return t ? t : "";
}

std::string GetWindowClassName(Window* window) {
    QvWindow* w = Live(window);
    return w ? w->className : std::string();
}

bool SetImeEnabled(Window* window, bool enabled) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // A composition in progress is dropped before the flag goes off.
    if (!enabled) DropImeComposition(w);
    w->imeEnabled = enabled;
    return true;
}

bool IsImeEnabled(Window* window) {
    QvWindow* w = Live(window);
    return w && w->imeEnabled;
}

bool SetWindowTakesAltEnter(Window* window, bool takes) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->takesAltEnter = takes;
    return true;
}

// The wish is recorded on whatever thread calls, but SDL is asked only on the video thread. The
// result is true either way, and IsKeyboardGrabbed reports the wish, not what the desktop granted.
bool SetKeyboardGrab(Window* window, bool grab) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->keyboardGrab = grab;
    if (OnVideoThread() && w->sdl) {
        // Without this hint the desktop keeps its own shortcuts even while the keyboard is grabbed.
        SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "1");
        SDL_SetWindowKeyboardGrab(w->sdl, grab ? SDL_TRUE : SDL_FALSE);
    }
    return true;
}

bool IsKeyboardGrabbed(Window* window) {
    QvWindow* w = Live(window);
    return w && w->keyboardGrab;
}

}  // namespace plat
