// Platform layer, window module on SDL2. Window records, classes and per-thread queues live
// here under one mutex, since any thread may post; everything that touches SDL video runs on
// the video thread. Outer rectangles follow a fixed frame model of the style words, so a
// window's geometry is the same under any window manager and under the dummy driver.
#include "platform/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/system.h"
#include "platform/text_encoding.h"
#include "platform/window_record.h"
#include "platform/window_shape_x11.h"

namespace {

// The files of one drop, handed to the window procedure as the message's wParam.
struct DropRecord {
    // Names that passed the exact conversion on arrival, so each one converts back to the name on
    // disk.
    std::vector<std::string> names;  // Shift-JIS
};

}  // namespace

struct QvRegion {
    std::vector<plat::Rect> rects;
};

namespace plat {
namespace {

// ---------------------------------------------------------------- tables

// Runs of SDL scan codes and the key codes they give, one row per run.
struct KeyRun {
    // A run pairs scan codes and key codes that rise together, so count may exceed 1 only where
    // both sides are consecutive.
    SDL_Scancode first;
    uint32_t firstKey;
    int count;
};
// Row order matters when reading the table backwards, because several keys share one code: 0x0D is
// listed for Return before the keypad's Enter and 0x11 for the left Ctrl before the right. The
// digit 0 has its own row because SDL numbers it after 9 while its key code comes before that of
// 1.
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

// Offsets into the matching run: the C key lies two codes after SDL_SCANCODE_A, so it gives 0x41 +
// 2 = 0x43. A scan code outside the table gives 0, which TranslateDesktopEvent takes as a reason
// to drop the key event.
uint32_t KeyFromScancode(SDL_Scancode code) {
    for (const KeyRun& r : kKeyRuns)
        if (code >= r.first && code < r.first + r.count) return r.firstKey + uint32_t(code - r.first);
    return 0;
}
// The reverse lookup used by InjectKey. The first matching row wins, so a code shared by two keys
// always gives the earlier one: 0x10 becomes the left Shift, never the right.
SDL_Scancode ScancodeFromKey(uint32_t key) {
    for (const KeyRun& r : kKeyRuns)
        if (key >= r.firstKey && key < r.firstKey + uint32_t(r.count))
            return SDL_Scancode(r.first + int(key - r.firstKey));
    return SDL_SCANCODE_UNKNOWN;
}

// Characters that key-down messages of control keys give.
struct ControlChar {
    uint32_t key;
    uint8_t character;
};
// SDL sends no text event for these keys, so TranslateMessage makes their characters from this
// table.
const ControlChar kControlChars[] = {{kKeyBack, 8}, {kKeyTab, 9}, {kKeyReturn, 13}, {kKeyEscape, 27}};

// Frame thickness of the style words: the layer's own model of a window frame.
struct FrameModel {
    int sizingBorder = 4;
    int dialogBorder = 3;
    int thinBorder = 1;
    int caption = 19;
    int toolCaption = 15;
    int clientEdge = 2;
    int menuBar = 19;
};
constexpr FrameModel kFrame{};

// ---------------------------------------------------------------- state

struct LayerState {
    std::mutex mutex;  // guards the lists below; never held while a procedure runs
    // Being in this list is what makes a window handle valid. DestroyWindow takes the record out
    // before deleting it, so a pointer found here under the mutex has not been freed.
    std::vector<QvWindow*> windows;
    // The procedure is copied into each window at creation, so removing a class leaves its
    // existing windows working.
    std::map<std::string, WindowProc> classes;
    // Keyed by thread id. A queue comes into being with the first message posted to that thread.
    std::map<uint32_t, std::deque<Message>> queues;
    bool videoStarted = false;
    uint32_t videoThread = 0;
    std::string desktopScope;
    // Tells a scope that was set to an empty name (a private desktop) from one never set, for
    // which DesktopScope goes on to the environment.
    bool desktopScopeSet = false;
    // The pointer shows while this is 0 or more. Hide and show calls must balance, because the
    // count is not clamped.
    int cursorCount = 0;
    // Names gathered between SDL's drop-begin and drop-complete events, before any message exists
    // for them.
    std::vector<std::string> pendingDrop;
    Point cursor{0, 0};  // the last mouse position reported or set, screen coordinates
    // Regions handed out by CreateRegion and not yet deleted. DeleteRegion frees only what it
    // finds here.
    std::vector<QvRegion*> regions;
    std::vector<SDL_Window*> orphans;  // destroyed off the video thread; closed on it later
};

LayerState g_layer;

// ---------------------------------------------------------------- helpers

QvWindow* Live(Window* window);

}  // namespace

// Gives code outside this source file the same check, since Live itself has internal linkage.
QvWindow* LiveWindow(Window* window) {
    return Live(window);
}

namespace {

// Turns a caller's handle into a record by comparing addresses only, so a stale handle is never
// dereferenced and gives null. The lock ends with the call, so ask again after anything that may
// run a window procedure. The mutex is not recursive: calling this while holding it would
// deadlock.
QvWindow* Live(Window* window) {
    if (!window) return nullptr;
    std::lock_guard<std::mutex> g(g_layer.mutex);
    for (QvWindow* w : g_layer.windows)
        if (w == window) return w;
    return nullptr;
}

// SDL events carry a window id rather than a pointer. An event still queued for a destroyed window
// finds no record here, and the callers then ignore it.
QvWindow* FindBySdlId(uint32_t id) {
    std::lock_guard<std::mutex> g(g_layer.mutex);
    for (QvWindow* w : g_layer.windows)
        if (w->sdlId == id) return w;
    return nullptr;
}

// False for every thread while video is stopped, so callers need no separate test of videoStarted
// before they touch SDL.
bool OnVideoThread() {
    return g_layer.videoStarted && CurrentThreadId() == g_layer.videoThread;
}

// Packs x into the low 16 bits and y into the high 16, each as a signed 16-bit value. For (-5, 10)
// the halves are 0xFFFB and 0x000A, giving 0x000AFFFB. The step through uint16_t keeps the sign
// bits of a negative x out of y's half.
LParam PackPoint(int x, int y) {
    return LParam(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}

// Lossy: characters without a counterpart are dropped. Good for titles and typed text, but file
// names go through the exact conversion instead.
std::string ToUtf8(const std::string& sjis) {
    return ShiftJisToUtf8ForDisplay(sjis);
}
std::string ToSjis(const std::string& utf8) {
    return Utf8ToShiftJisForDisplay(utf8);
}

// Returns the four thicknesses in a Rect, not a position. Only the thickest border named by the
// style counts, and the caption needs every bit of kStyleCaption. A thick frame with caption and
// client edge gives 4 + 2 = 6 at the sides and bottom and 6 + 19 = 25 at the top, or 44 with a
// menu bar.
Rect FrameInsets(uint32_t style, uint32_t exStyle, bool hasMenu) {
    int border = 0;
    if (style & kStyleThickFrame)
        border = kFrame.sizingBorder;
    else if (style & kStyleDialogFrame)
        border = kFrame.dialogBorder;
    else if (style & kStyleBorder)
        border = kFrame.thinBorder;
    int caption = 0;
    if ((style & kStyleCaption) == kStyleCaption)
        caption = (exStyle & kExStyleToolWindow) ? kFrame.toolCaption : kFrame.caption;
    int edge = (exStyle & kExStyleClientEdge) ? kFrame.clientEdge : 0;
    int side = border + edge;
    return Rect{side, side + caption + (hasMenu ? kFrame.menuBar : 0), side, side};
}

// The client rectangle is the stored truth and the outer one is derived on demand. With a thick
// frame and caption, a client of {100, 100, 740, 580} gives {96, 77, 744, 584}.
Rect OuterRect(const QvWindow* w) {
    Rect in = FrameInsets(w->style, w->exStyle, false);
    return Rect{w->client.left - in.left, w->client.top - in.top, w->client.right + in.right,
                w->client.bottom + in.bottom};
}

int ClientWidth(const QvWindow* w) {
    return w->client.right - w->client.left;
}
int ClientHeight(const QvWindow* w) {
    return w->client.bottom - w->client.top;
}

// Where the client pixels show inside a desktop window of outerW by outerH: all of it when
// windowed; in full screen the largest centred area of the client's proportions.
SDL_Rect ShownArea(const QvWindow* w, int outerW, int outerH) {
    // At least 1 by 1, so the divisions here and in the callers never meet a zero.
    int cw = std::max(ClientWidth(w), 1), ch = std::max(ClientHeight(w), 1);
    if (!w->fullScreen || outerW <= 0 || outerH <= 0) return SDL_Rect{0, 0, cw, ch};
    int aw = outerW, ah = outerH;
    // Compares the proportions by cross-multiplying in 64 bits, which avoids rounding and
    // overflow. A 640x480 client on 1920x1080 compares 921600 with 691200 and takes the else
    // branch: full height, width 640 * 1080 / 480 = 1440, and bars of (1920 - 1440) / 2 = 240 on
    // each side.
    if (int64_t(outerW) * ch <= int64_t(outerH) * cw)
        ah = std::max(1, int(int64_t(ch) * outerW / cw));
    else
        aw = std::max(1, int(int64_t(cw) * outerH / ch));
    return SDL_Rect{(outerW - aw) / 2, (outerH - ah) / 2, aw, ah};
}
SDL_Rect ShownArea(const QvWindow* w) {
    return ShownArea(w, w->desktopArea.w, w->desktopArea.h);
}

// Rounds towards minus infinity, where C++ division rounds towards zero. Without it a pixel just
// left of the shown area would count as client column 0 rather than -1. The divisor b must be
// positive.
int FloorDiv(int64_t a, int64_t b) {
    return int(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// A position in the desktop window's own pixels as a client position; in full screen through
// the scale, held inside the client area (the bars belong to the nearest edge).
Point DesktopToClient(const QvWindow* w, int x, int y) {
    if (!w->fullScreen) return Point{x, y};
    SDL_Rect a = ShownArea(w);
    int cw = std::max(ClientWidth(w), 1), ch = std::max(ClientHeight(w), 1);
    // With 640x480 shown at {240, 0, 1440, 1080}, desktop (960, 540) gives (960 - 240) * 640 /
    // 1440 = 320 and 540 * 480 / 1080 = 240. Desktop x = 100 lies in the left bar, gives -63 and
    // is clamped to 0.
    int cx = FloorDiv(int64_t(x - a.x) * cw, a.w), cy = FloorDiv(int64_t(y - a.y) * ch, a.h);
    return Point{std::clamp(cx, 0, cw - 1), std::clamp(cy, 0, ch - 1)};
}

// A client position as the centre of the desktop pixels that show it.
Point ClientToDesktop(const QvWindow* w, int x, int y) {
    if (!w->fullScreen) return Point{x, y};
    SDL_Rect a = ShownArea(w);
    int cw = std::max(ClientWidth(w), 1), ch = std::max(ClientHeight(w), 1);
    // Doubling both sides puts the half pixel into integers. With the same 640x480 example, client
    // x = 320 gives 240 + 641 * 1440 / 1280 = 961, and DesktopToClient turns 961 back into 320.
    return Point{a.x + FloorDiv(int64_t(2 * x + 1) * a.w, 2 * int64_t(cw)),
                 a.y + FloorDiv(int64_t(2 * y + 1) * a.h, 2 * int64_t(ch))};
}

// Keeps the pixel buffer the size of the client area. The overlap with the old picture stays at
// the top left and new pixels start black. Rows are copied one by one because the old and new
// buffers differ in row length.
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

// True (and the echo forgotten) when the desktop reports what the layer itself asked for.
bool IsEcho(std::vector<Point>& pending, int a, int b) {
    // Erases the match together with everything older, since those requests were overtaken. With
    // 800x600 and 1024x768 pending, a report of 1024x768 clears both, and a later 800x600 counts
    // as the desktop's own change.
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].x != a || pending[i].y != b) continue;
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(i) + 1);
        return true;
    }
    return false;
}

// Records the size so that OnResizedByDesktop can tell the coming report from a resize by the
// user. Not every request is answered, so the list is held to 16 entries by dropping the oldest.
void RequestDesktopSize(QvWindow* w, int width, int height) {
    w->pendingSizes.push_back(Point{width, height});
    if (w->pendingSizes.size() > 16) w->pendingSizes.erase(w->pendingSizes.begin());
    SDL_SetWindowSize(w->sdl, width, height);
}

// The counterpart for positions, matched when SDL reports a move. The position is that of the
// client area, as SDL counts it, not of the outer rectangle.
void RequestDesktopMove(QvWindow* w, int x, int y) {
    w->pendingMoves.push_back(Point{x, y});
    if (w->pendingMoves.size() > 16) w->pendingMoves.erase(w->pendingMoves.begin());
    SDL_SetWindowPosition(w->sdl, x, y);
}

// Carries the stored style words over to SDL. Callers change style or exStyle first. Topmost is
// applied in full screen too, while border and resizability wait until LeaveFullScreen calls this
// again.
void ApplyFrameToDesktop(QvWindow* w) {
    if (!w->sdl) return;
    SDL_SetWindowAlwaysOnTop(w->sdl, (w->exStyle & kExStyleTopmost) ? SDL_TRUE : SDL_FALSE);
    // A full-screen window has no frame whatever its style words say.
    if (w->fullScreen) return;
    SDL_SetWindowBordered(w->sdl, (w->style & kStyleCaption) == kStyleCaption ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w->sdl, (w->style & kStyleThickFrame) ? SDL_TRUE : SDL_FALSE);
}

// Must be called without the mutex held, since it takes it. With front set the message overtakes
// everything queued, which TranslateMessage uses to place a character right behind its key.
void PostTo(uint32_t thread, const Message& m, bool front = false) {
    std::lock_guard<std::mutex> g(g_layer.mutex);
    auto& q = g_layer.queues[thread];
    if (front)
        q.push_front(m);
    else
        q.push_back(m);
}

// Stamps the message with the time it is made. A null window marks a thread message, which
// DispatchMessage delivers to no procedure.
Message MakeMessage(Window* window, uint32_t message, WParam wParam, LParam lParam, uint32_t modifiers = 0) {
    return Message{window, message, wParam, lParam, MilliClock(), modifiers};
}

// Goes to the queue of the thread that created the window, whichever thread calls, so the
// procedure meets it in its owner's message loop.
void PostWindowMessage(QvWindow* w, uint32_t message, WParam wParam, LParam lParam, uint32_t modifiers = 0) {
    PostTo(w->owner, MakeMessage(w, message, wParam, lParam, modifiers));
}

// ---------------------------------------------------------------- the double-start lock

// A file-name form of any text. A long one keeps a readable start and a hash of the whole,
// so that the lock file's name stays within the file system's limit.
std::string EncodeName(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned because isalnum is undefined for negative values and the shift
    // below needs 0 to 255. A percent sign is escaped as well, so two short names never share a
    // form: "a b" becomes "a%20b".
    for (unsigned char c : name) {
        if (isalnum(c) || c == '_' || c == '-') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    constexpr size_t kReadable = 60;
    // 17 is the "~" and 16 hash digits, so a shortened name is exactly 77 characters and nothing
    // longer is returned. As "~" is otherwise escaped, a shortened form cannot equal an
    // unshortened one.
    if (out.size() <= kReadable + 17) return out;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    // Hashes the original bytes rather than the cut form, so names that share their first 60
    // encoded characters still differ.
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    out.resize(kReadable);
    out += '~';
    for (int shift = 60; shift >= 0; shift -= 4) out += hex[(hash >> shift) & 15];
    return out;
}

// Empty when the desktop belongs to this process alone.
std::string DesktopScope() {
    // The order of precedence is SetDesktopScope, then QV_DESKTOP, then the display of the running
    // driver: x11 with DISPLAY ":0" gives "x11:0". Other drivers, the dummy one among them, leave
    // the scope empty, and then no lock file is used.
    if (g_layer.desktopScopeSet) return g_layer.desktopScope;
    if (const char* env = getenv("QV_DESKTOP"); env && *env) return env;
    std::string driver = VideoDriverName();
    if (driver == "x11") {
        if (const char* d = getenv("DISPLAY")) return std::string("x11") + d;
    } else if (driver == "wayland") {
        if (const char* d = getenv("WAYLAND_DISPLAY")) return std::string("wayland") + d;
    }
    return std::string();
}

// Both parts are encoded because they may hold characters such as ":" or "/". Scope "x11:0" and
// class "Main" without a runtime directory give /tmp/qvlib-x11%3A0-Main.lock.
std::string LockPath(const std::string& scope, const std::string& className) {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    std::string path = (dir && *dir) ? dir : "/tmp";
    return path + "/qvlib-" + EncodeName(scope) + "-" + EncodeName(className) + ".lock";
}

// Holds the class's lock for the life of the window; -1 when the desktop is private or the
// lock is held elsewhere (a permitted second instance).
int TakeClassLock(const std::string& className) {
    std::string scope = DesktopScope();
    if (scope.empty()) return -1;
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which would hold
    // the lock after the window is gone. O_NOFOLLOW makes the open fail on a symbolic link.
    int fd = open(LockPath(scope, className).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    // LOCK_NB makes a second instance go on without the lock instead of waiting for the first to
    // end.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    // The caller owns the descriptor, and closing it releases the lock. The file stays on disk,
    // but only the lock counts, and the kernel drops that when a process dies.
    return fd;
}

bool ClassLockedElsewhere(const std::string& className) {
    std::string scope = DesktopScope();
    if (scope.empty()) return false;
    int fd = open(LockPath(scope, className).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Only EWOULDBLOCK means that somebody holds the lock. Another error counts as not held, so a
    // file system without locks does not stop the program from starting.
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // also drops the lock if this probe took it
    return held;
}

// ---------------------------------------------------------------- desktop events

void OnResizedByDesktop(QvWindow* w, int width, int height) {
    // SDL may report one resize as both SIZE_CHANGED and RESIZED. The first uses up the echo or
    // changes the client, and the second then ends at the comparison with the current size.
    if (IsEcho(w->pendingSizes, width, height)) return;
    if (width == ClientWidth(w) && height == ClientHeight(w)) return;
    // The window procedure sees the proposed outer rectangle first and may correct it, as it
    // would while the user drags an edge.
    int edge = kSizingBottomRight;
    if (width == ClientWidth(w)) edge = kSizingBottom;
    if (height == ClientHeight(w)) edge = kSizingRight;
    // Turns SDL's client size into the outer rectangle that kMsgSizing carries. With a thick frame
    // and caption, 800x600 is proposed as 808x627, with the top left corner where it was.
    Rect outer = OuterRect(w);
    Rect in = FrameInsets(w->style, w->exStyle, false);
    Rect proposed{outer.left, outer.top, outer.left + in.left + width + in.right,
                  outer.top + in.top + height + in.bottom};
    // Sent, not posted: the message points at a local variable, and the corrected rectangle is
    // needed on the next lines.
    SendMessage(w, kMsgSizing, WParam(edge), LParam(reinterpret_cast<intptr_t>(&proposed)));
    // The procedure may have destroyed the window, and w would then be freed memory.
    if (!Live(w)) return;
    int cw = std::max(1, proposed.right - proposed.left - in.left - in.right);
    int ch = std::max(1, proposed.bottom - proposed.top - in.top - in.bottom);
    w->client.right = w->client.left + cw;
    w->client.bottom = w->client.top + ch;
    // The desktop already has the reported size, so it is asked again only when the procedure
    // changed it. The answer comes back as an echo.
    if (cw != width || ch != height) RequestDesktopSize(w, cw, ch);
    ResizePixels(w);
    w->invalid = true;
    // Posted, so the size message reaches the procedure through its owner's queue, after the
    // buffer already has the new size.
    PostWindowMessage(w, kMsgSize, kSizeRestored, PackPoint(cw, ch));
}

// Brings the record up to date at once and mostly posts what the procedure should learn. The one
// message sent directly is the sizing proposal, which needs its answer.
void OnWindowEvent(QvWindow* w, const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            w->invalid = true;
            break;
        case SDL_WINDOWEVENT_MOVED:
            // In full screen the desktop's geometry is the layer's own; the client stays put.
            if (w->fullScreen) break;
            if (IsEcho(w->pendingMoves, e.data1, e.data2)) break;
            if (e.data1 != w->client.left || e.data2 != w->client.top) {
                int cw = ClientWidth(w), ch = ClientHeight(w);
                w->client = Rect{e.data1, e.data2, e.data1 + cw, e.data2 + ch};
                PostWindowMessage(w, kMsgMove, 0, PackPoint(e.data1, e.data2));
            }
            break;
        // While maximised or minimised, the desktop's sizes are not taken over: the client area
        // and pixel buffer keep their size, and PresentWindow copies the part that fits.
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
            // ShowWindow and SetWindowPos clear these flags themselves, so the report that follows
            // their own restore posts no second size message.
            if (w->minimized || w->maximized) {
                w->minimized = false;
                w->maximized = false;
                w->invalid = true;
                PostWindowMessage(w, kMsgSize, kSizeRestored, PackPoint(ClientWidth(w), ClientHeight(w)));
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            PostWindowMessage(w, kMsgActivateApp, 1, 0);
            // The high word is 1 when the window is minimised, the low word is the activation
            // state.
            PostWindowMessage(w, kMsgActivate, kActivateActive | (w->minimized ? 0x10000u : 0u), 0);
            PostWindowMessage(w, kMsgSetFocus, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // On loss the window is deactivated before the application, the reverse of the order
            // on gain.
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

// The SDL masks cover both sides, so left and right Shift give the same bit.
uint32_t ModifiersOf(uint16_t mod) {
    return ((mod & KMOD_SHIFT) ? kModShift : 0) | ((mod & KMOD_CTRL) ? kModControl : 0) |
           ((mod & KMOD_ALT) ? kModAlt : 0);
}

// Builds the key word of a mouse message from buttons and modifiers. The left button with Ctrl
// held gives 0x0001 | 0x0008 = 0x0009.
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
    {
        // The cursor is read by GetCursorPos on any thread, so it is written under the mutex. The
        // inner block ends the lock before PostWindowMessage takes it again.
        std::lock_guard<std::mutex> g(g_layer.mutex);
        g_layer.cursor = Point{w->client.left + x, w->client.top + y};
    }
    // Comes before the mouse message itself, so the procedure can choose the cursor first. The low
    // word holds the hit code and the high word the mouse message that caused it.
    PostWindowMessage(w, kMsgSetCursor, WParam(reinterpret_cast<uintptr_t>(w)),
                      LParam(kHitClient | (message << 16)));
    PostWindowMessage(w, message, keys, PackPoint(x, y));
}

// Turns one SDL event into posted messages or record changes. Events for unknown windows are
// dropped. Injected events take this same way, so tests exercise the code that real input does.
void TranslateDesktopEvent(SDL_Event& e) {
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
            // F10 counts as a system key even without Alt, so TranslateMessage tests for Alt again
            // before it makes a system character.
            bool system = (mods & kModAlt) || key == kKeyF10;
            uint32_t message =
                down ? (system ? kMsgSysKeyDown : kMsgKeyDown) : (system ? kMsgSysKeyUp : kMsgKeyUp);
            // Bit 0 is a repeat count of 1, and bits 16 to 23 take the low byte of SDL's scan
            // code. The A key, scan code 4, gives 0x00040001 when pressed and, with bits 30 and 31
            // added, 0xC0040001 when released.
            uint32_t lp = 1u | (uint32_t(e.key.keysym.scancode & 0xFF) << 16);
            // DefWindowProc reads this bit to recognise Alt+F4.
            if (mods & kModAlt) lp |= 1u << 29;
            if (e.key.repeat) lp |= 1u << 30;
            if (!down) lp |= 3u << 30;
            PostWindowMessage(w, message, key, LParam(int32_t(lp)), mods);
            break;
        }
        // SDL delivers finished text here, separate from the key events. One character may give
        // two messages: "あ" arrives as 0x82 and then 0xA0.
        case SDL_TEXTINPUT: {
            QvWindow* w = FindBySdlId(e.text.windowID);
            if (!w) break;
            // One character message per Shift-JIS byte, as the engine's typed-character ring takes them.
            for (unsigned char c : ToSjis(e.text.text)) PostWindowMessage(w, kMsgChar, c, 1);
            break;
        }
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
            // Buttons other than left, right and middle leave the message at 0 and are ignored.
            if (message)
                PostMouse(w, message, MouseKeyState(SDL_GetMouseState(nullptr, nullptr), 0), e.button.x,
                          e.button.y);
            break;
        }
        case SDL_MOUSEWHEEL: {
            QvWindow* w = FindBySdlId(e.wheel.windowID);
            // A purely horizontal turn has y = 0 and gives no message.
            if (!w || e.wheel.y == 0) break;
            int steps = e.wheel.y * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            // The wheel event is placed at the pointer. Unlike other mouse messages, the posted
            // position is in screen coordinates, hence the client origin added below.
            Point p = DesktopToClient(w, mx, my);
            // One message per notch: a program counts the messages, not their deltas.
            WParam wp = WParam(uint16_t(int16_t(steps > 0 ? 120 : -120))) << 16;
            // Three notches towards the user, y = -3, give three messages with -120 in the high
            // word. The sign lies in wp, so only the magnitude is counted here.
            for (int i = 0; i < std::abs(steps); ++i)
                PostWindowMessage(w, kMsgMouseWheel, wp,
                                  PackPoint(w->client.left + p.x, w->client.top + p.y));
            break;
        }
        case SDL_DROPBEGIN:
            g_layer.pendingDrop.clear();
            break;
        case SDL_DROPFILE:
            if (e.drop.file) {
                // A name with no exact Shift-JIS form could not be opened again; it is left out.
                std::string name;
                if (Utf8ToShiftJis(e.drop.file, name)) g_layer.pendingDrop.push_back(name);
                // SDL hands over ownership of the string with the event, so it is freed whether or
                // not the name could be converted.
                SDL_free(e.drop.file);
            }
            break;
        case SDL_DROPCOMPLETE: {
            QvWindow* w = FindBySdlId(e.drop.windowID);
            if (w && w->acceptDrops && !g_layer.pendingDrop.empty()) {
                // The message owns this record through its wParam. FinishDrop frees it after
                // delivery, and DropQueuedMessages frees it when the window goes before the
                // message is read.
                auto* drop = new DropRecord{std::move(g_layer.pendingDrop)};
                PostWindowMessage(w, kMsgDropFiles, WParam(reinterpret_cast<uintptr_t>(drop)), 0);
            }
            // Also clears the names of a drop that no window took, and brings the moved-from list
            // back to a known state.
            g_layer.pendingDrop.clear();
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
        std::lock_guard<std::mutex> g(g_layer.mutex);
        // Swapping the list out keeps the lock short, so SDL is not called while the mutex is
        // held.
        orphans.swap(g_layer.orphans);
    }
    for (SDL_Window* sdl : orphans) SDL_DestroyWindow(sdl);
}

// Called at the start of each Peek. On other threads it does nothing: they find in their queues
// what the video thread has already translated.
void PumpDesktopEvents() {
    if (!OnVideoThread()) return;
    CloseOrphanedSdlWindows();
    SDL_Event e;
    while (SDL_PollEvent(&e)) TranslateDesktopEvent(e);
}

// Without this a later dispatch would carry a freed window pointer, or reach a new window that
// happens to get the same address. All queues are searched, because TranslateMessage posts to the
// calling thread's queue, which need not be the owner's.
void DropQueuedMessages(QvWindow* w) {
    std::lock_guard<std::mutex> g(g_layer.mutex);
    for (auto& [thread, q] : g_layer.queues) {
        for (auto it = q.begin(); it != q.end();) {
            if (it->window != w) {
                ++it;
                continue;
            }
            if (it->message == kMsgDropFiles) delete reinterpret_cast<DropRecord*>(it->wParam);
            it = q.erase(it);
        }
    }
}

// SDL_PushEvent returns 1 when queued, 0 when a filter removed the event and a negative value on
// failure, so only 1 is success.
bool PushEvent(SDL_Event& e) {
    return g_layer.videoStarted && SDL_PushEvent(&e) == 1;
}

// The event is only queued. Its effect shows after the video thread's next pump.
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

// ---------------------------------------------------------------- video and the desktop

bool InitVideo() {
    if (g_layer.videoStarted) return true;
    // Must come before SDL starts. Otherwise SDL would install its own SIGINT and SIGTERM handlers
    // and turn those signals into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // No display: the dummy driver gives windows that live in memory.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        int r = SDL_InitSubSystem(SDL_INIT_VIDEO);
        // Takes the forced driver back out, so the hint does not decide a later start.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
        if (r != 0) return false;
    }
    g_layer.videoStarted = true;
    // Whoever calls InitVideo first becomes the video thread, and event pumping then works on that
    // thread alone.
    g_layer.videoThread = CurrentThreadId();
    return true;
}

void QuitVideo() {
    // SDL video belongs to the thread that started it; another thread leaves it running.
    if (!OnVideoThread()) return;
    // Must run before the subsystem quits, while the SDL windows can still be destroyed properly.
    CloseOrphanedSdlWindows();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_layer.videoStarted = false;
    g_layer.videoThread = 0;
    g_layer.pendingDrop.clear();
}

bool IsVideoStarted() {
    return g_layer.videoStarted;
}

std::string VideoDriverName() {
    if (!g_layer.videoStarted) return std::string();
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

DesktopMode GetDesktopMode() {
    // The answer when video is not running or SDL cannot tell the mode. Otherwise the first
    // display counts.
    DesktopMode mode{640, 480, 32};
    SDL_DisplayMode m;
    if (g_layer.videoStarted && SDL_GetDesktopDisplayMode(0, &m) == 0) {
        mode.width = m.w;
        mode.height = m.h;
        // Four bytes per pixel is a 32-bit desktop even where SDL counts 24 colour bits.
        mode.bitsPerPixel = SDL_BYTESPERPIXEL(m.format) * 8;
    }
    return mode;
}

// ---------------------------------------------------------------- classes and windows

bool RegisterWindowClass(const char* className, WindowProc proc) {
    if (!className || !*className || !proc) return false;
    std::lock_guard<std::mutex> g(g_layer.mutex);
    // emplace does not replace: registering a name twice returns false and keeps the first
    // procedure.
    return g_layer.classes.emplace(className, proc).second;
}

bool UnregisterWindowClass(const char* className) {
    if (!className) return false;
    std::lock_guard<std::mutex> g(g_layer.mutex);
    return g_layer.classes.erase(className) == 1;
}

bool FindWindowOfClass(const char* className) {
    if (!className) return false;
    {
        // Looks among this process's own windows first, which also works on a private desktop
        // where no lock exists. The block ends the lock before the file system is touched.
        std::lock_guard<std::mutex> g(g_layer.mutex);
        for (QvWindow* w : g_layer.windows)
            if (w->className == className && !w->destroying) return true;
    }
    return ClassLockedElsewhere(className);
}

// Takes effect for locks taken afterwards, so it belongs before CreateWindow. Null goes back to
// the environment.
void SetDesktopScope(const char* name) {
    g_layer.desktopScope = name ? name : "";
    g_layer.desktopScopeSet = name != nullptr;
}

// Grows a client rectangle to the outer one that CreateWindow expects. With a thick frame and
// caption, 640x480 becomes 648x507.
void AdjustWindowRect(Rect& rect, uint32_t style, uint32_t exStyle, bool hasMenu) {
    Rect in = FrameInsets(style, exStyle, hasMenu);
    rect.left -= in.left;
    rect.top -= in.top;
    rect.right += in.right;
    rect.bottom += in.bottom;
}

// Takes an outer rectangle and returns a window that has already had its create, size and move
// messages. Null means an unknown class, video not running, an SDL failure, or a procedure that
// refused or destroyed the window.
Window* CreateWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height) {
    if (!className || !g_layer.videoStarted) return nullptr;
    WindowProc proc = nullptr;
    {
        std::lock_guard<std::mutex> g(g_layer.mutex);
        auto it = g_layer.classes.find(className);
        if (it == g_layer.classes.end()) return nullptr;
        // Copied out under the lock, because the procedure itself must run without it.
        proc = it->second;
    }
    auto* w = new QvWindow;
    w->className = className;
    w->title = title ? title : "";
    w->proc = proc;
    // Visibility lives in the shown field alone. The flag from the caller is used at the very end,
    // when the window is ready to appear.
    w->style = style & ~kStyleVisible;
    w->exStyle = exStyle;
    w->owner = CurrentThreadId();
    Rect in = FrameInsets(style, exStyle, false);
    // The inverse of AdjustWindowRect: 648x507 with a thick frame and caption gives a 640x480
    // client. A rectangle smaller than its frame still gets one pixel.
    int cw = std::max(1, width - in.left - in.right), ch = std::max(1, height - in.top - in.bottom);
    w->client = Rect{x + in.left, y + in.top, x + in.left + cw, y + in.top + ch};
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if ((style & kStyleCaption) != kStyleCaption) flags |= SDL_WINDOW_BORDERLESS;
    if (style & kStyleThickFrame) flags |= SDL_WINDOW_RESIZABLE;
    if (exStyle & kExStyleTopmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (exStyle & kExStyleToolWindow) flags |= SDL_WINDOW_UTILITY;
    w->sdl = SDL_CreateWindow(ToUtf8(w->title).c_str(), w->client.left, w->client.top, cw, ch, flags);
    if (!w->sdl) {
        // Neither the list nor a lock knows the record yet, so a plain delete is enough here.
        // After the window is listed, DestroyWindow has to do it.
        delete w;
        return nullptr;
    }
    w->sdlId = SDL_GetWindowID(w->sdl);
    ResizePixels(w);
    // A value of -1 is no failure: the window is created without holding the lock.
    w->lockFd = TakeClassLock(w->className);
    {
        std::lock_guard<std::mutex> g(g_layer.mutex);
        // Must come before the first message, since calls that the procedure makes on its window
        // go through Live.
        g_layer.windows.push_back(w);
    }
    if (proc(w, kMsgCreate, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    // Each message lets the procedure destroy its window, so the record is looked up again before
    // every further use.
    if (!Live(w)) return nullptr;
    proc(w, kMsgSize, kSizeRestored, PackPoint(cw, ch));
    if (!Live(w)) return nullptr;
    proc(w, kMsgMove, 0, PackPoint(w->client.left, w->client.top));
    if (!Live(w)) return nullptr;
    if (style & kStyleVisible) ShowWindow(w, ShowCommand::Show);
    return w;
}

bool DestroyWindow(Window* window) {
    QvWindow* w = Live(window);
    if (!w || w->destroying) return false;
    // Stops a second destruction when the procedure calls DestroyWindow while handling
    // kMsgDestroy. The window is still listed then, so the procedure can go on querying it.
    w->destroying = true;
    w->proc(w, kMsgDestroy, 0, 0);
    {
        std::lock_guard<std::mutex> g(g_layer.mutex);
        // Leaves the list before the queues are cleared. In the other order another thread could
        // post in between and leave a message for a freed window.
        g_layer.windows.erase(std::find(g_layer.windows.begin(), g_layer.windows.end(), w));
    }
    DropQueuedMessages(w);
    if (w->sdl && OnVideoThread()) {
        SDL_DestroyWindow(w->sdl);
    } else if (w->sdl) {
        std::lock_guard<std::mutex> g(g_layer.mutex);
        // SDL video calls belong to the video thread, so the SDL window waits here until that
        // thread next pumps events or quits video.
        g_layer.orphans.push_back(w->sdl);
    }
    if (w->lockFd >= 0) close(w->lockFd);
    delete w;
    return true;
}

bool IsWindow(Window* window) {
    return Live(window) != nullptr;
}

// Returns whether the window was shown before, not whether the call worked, so false is also the
// normal answer when a hidden window is first shown.
bool ShowWindow(Window* window, ShowCommand command) {
    QvWindow* w = Live(window);
    if (!w) return false;
    bool wasShown = w->shown;
    switch (command) {
        case ShowCommand::Hide:
            SDL_HideWindow(w->sdl);
            w->shown = false;
            break;
        case ShowCommand::Show:
        case ShowCommand::ShowNoActivate:
            SDL_ShowWindow(w->sdl);
            w->shown = true;
            w->invalid = true;
            break;
        case ShowCommand::Minimize:
            SDL_ShowWindow(w->sdl);
            SDL_MinimizeWindow(w->sdl);
            w->shown = true;
            if (!w->minimized) {
                // Set before the message goes out, so a procedure that asks IsWindowMinimized gets
                // the new state.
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
            // The maximized flag and the size message follow later, when SDL reports the change. A
            // desktop that ignores the request leaves the record as it was.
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
    // Paints at once instead of waiting for the message loop to run empty. BeginPaint clears the
    // invalid flag, so the loop does not paint the same change again.
    if (w->shown && w->invalid) SendMessage(w, kMsgPaint, 0, 0);
    return true;
}

bool BringWindowToTop(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // A hidden window is left alone, yet the call still reports success.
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
    // The visible bit is put together from the shown field, since the stored style never contains
    // it.
    return w ? (w->style | (w->shown ? kStyleVisible : 0)) : 0;
}
uint32_t GetWindowExStyle(Window* window) {
    QvWindow* w = Live(window);
    return w ? w->exStyle : 0;
}

bool SetWindowStyle(Window* window, uint32_t style) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // The client rectangle stays as it is, so a new border or caption grows outwards and
    // GetWindowRect changes with it. The visible bit is ignored: only ShowWindow changes
    // visibility.
    w->style = style & ~kStyleVisible;
    ApplyFrameToDesktop(w);
    return true;
}

bool SetWindowExStyle(Window* window, uint32_t exStyle) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->exStyle = exStyle;
    // Topmost takes effect here. The tool-window look is given to SDL only at creation, though the
    // caption height in the frame model follows at once.
    ApplyFrameToDesktop(w);
    return true;
}

// Takes outer coordinates like CreateWindow and works in steps: stacking order, new client
// rectangle, SDL requests, then messages to the procedure. It returns true for any live window,
// even when nothing changed.
bool SetWindowPos(Window* window, ZOrder order, int x, int y, int width, int height, uint32_t flags) {
    QvWindow* w = Live(window);
    if (!w) return false;
    if (order == ZOrder::Topmost) w->exStyle |= kExStyleTopmost;
    if (order == ZOrder::NoTopmost) w->exStyle &= ~kExStyleTopmost;
    if (order == ZOrder::Topmost || order == ZOrder::NoTopmost) ApplyFrameToDesktop(w);
    if (order != ZOrder::Keep && !(flags & kPosNoActivate) && w->shown) SDL_RaiseWindow(w->sdl);

    Rect in = FrameInsets(w->style, w->exStyle, false);
    Rect outer = OuterRect(w);
    // A part excluded by the flags is filled in from the current outer rectangle, so the
    // calculation below returns the same client values and the part counts as unchanged.
    int nx = (flags & kPosNoMove) ? outer.left : x;
    int ny = (flags & kPosNoMove) ? outer.top : y;
    int nw = (flags & kPosNoSize) ? outer.right - outer.left : width;
    int nh = (flags & kPosNoSize) ? outer.bottom - outer.top : height;
    int cw = std::max(1, nw - in.left - in.right), ch = std::max(1, nh - in.top - in.bottom);
    // With a thick frame and caption, x = 100, y = 50, 648x507 gives a client of {104, 73, 744,
    // 553}.
    Rect next{nx + in.left, ny + in.top, nx + in.left + cw, ny + in.top + ch};
    bool moved = next.left != w->client.left || next.top != w->client.top;
    bool sized = cw != ClientWidth(w) || ch != ClientHeight(w);
    // A maximised window is given back its own size even when the size asked for is the same.
    if (!moved && !sized && !w->maximized) return true;
    if (w->maximized || w->minimized) {
        SDL_RestoreWindow(w->sdl);
        // Cleared here so that SDL's later restore report does not post a size message of its own.
        w->maximized = w->minimized = false;
    }
    // Stored before the requests and messages, so the procedure already reads the new geometry
    // when it is told of it.
    w->client = next;
    // In full screen the desktop window keeps covering the desktop; only the client changes.
    if (moved && !w->fullScreen) RequestDesktopMove(w, next.left, next.top);
    if (sized) {
        if (!w->fullScreen) RequestDesktopSize(w, cw, ch);
        ResizePixels(w);
        if (!(flags & kPosNoRedraw)) w->invalid = true;
    }
    if (moved) SendMessage(w, kMsgMove, 0, PackPoint(next.left, next.top));
    // The move message may have destroyed the window, hence the check before w is used again.
    if (sized && Live(w)) SendMessage(w, kMsgSize, kSizeRestored, PackPoint(cw, ch));
    return true;
}

bool MoveWindow(Window* window, int x, int y, int width, int height, bool repaint) {
    return SetWindowPos(window, ZOrder::Keep, x, y, width, height,
                        kPosNoActivate | (repaint ? 0 : kPosNoRedraw));
}

bool GetWindowRect(Window* window, Rect& out) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // Follows the layer's frame model, not the frame the window manager really draws, so it agrees
    // with AdjustWindowRect everywhere.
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
    // In full screen the client origin is (0, 0), so screen coordinates there are those of the
    // program's own screen and not of the desktop.
    point.x += w->client.left;
    point.y += w->client.top;
    return true;
}

// ---------------------------------------------------------------- full screen

namespace {
// Sets the client rectangle and tells the procedure what changed, as a move and size would.
void SetClientRect(QvWindow* w, const Rect& next) {
    // Both comparisons need the old rectangle, so they come before the assignment.
    bool moved = next.left != w->client.left || next.top != w->client.top;
    bool sized = next.right - next.left != ClientWidth(w) || next.bottom - next.top != ClientHeight(w);
    w->client = next;
    ResizePixels(w);
    w->invalid = true;
    if (moved) SendMessage(w, kMsgMove, 0, PackPoint(next.left, next.top));
    if (sized && Live(w)) SendMessage(w, kMsgSize, kSizeRestored, PackPoint(ClientWidth(w), ClientHeight(w)));
}
}  // namespace

bool EnterFullScreen(Window* window, int width, int height) {
    QvWindow* w = Live(window);
    if (!w || width <= 0 || height <= 0) return false;
    // A call while already in full screen changes only the client size. The saved windowed
    // rectangle and the desktop window are left alone, so leaving still returns to the original
    // place.
    if (!w->fullScreen) {
        w->windowedClient = w->client;
        int display = std::max(SDL_GetWindowDisplayIndex(w->sdl), 0);
        // The bounds of the display that the window is on, so on a second monitor the area need
        // not start at (0, 0). The fallback assumes it does.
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
        if (!w->desktopFullScreen) {
            // No full-screen state on this desktop: a borderless window as large as the desktop.
            SDL_SetWindowBordered(w->sdl, SDL_FALSE);
            // SDL is called directly instead of through the request helpers: moves and sizes
            // reported in full screen are not compared with the pending lists, so entries would
            // only be left over.
            SDL_SetWindowResizable(w->sdl, SDL_FALSE);
            SDL_SetWindowPosition(w->sdl, w->desktopArea.x, w->desktopArea.y);
            SDL_SetWindowSize(w->sdl, w->desktopArea.w, w->desktopArea.h);
        }
    }
    // The program sees a screen of the size it asked for, starting at (0, 0). The scaling to the
    // real desktop happens in PresentWindow and the mouse conversions.
    SetClientRect(w, Rect{0, 0, width, height});
    return true;
}

bool LeaveFullScreen(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return false;
    if (!w->fullScreen) return true;
    // Must be cleared first, since ApplyFrameToDesktop skips border and resizability while it is
    // set.
    w->fullScreen = false;
    // The desktop still reports the full-screen geometry once; that is not the user's doing.
    w->pendingSizes.push_back(Point{w->desktopArea.w, w->desktopArea.h});
    w->pendingMoves.push_back(Point{w->desktopArea.x, w->desktopArea.y});
    if (w->desktopFullScreen) SDL_SetWindowFullscreen(w->sdl, 0);
    w->desktopFullScreen = false;
    ApplyFrameToDesktop(w);
    Rect back = w->windowedClient;
    // Uses the helpers again, so the reports of the windowed geometry are recognised as the
    // layer's own.
    RequestDesktopSize(w, back.right - back.left, back.bottom - back.top);
    RequestDesktopMove(w, back.left, back.top);
    SetClientRect(w, back);
    return true;
}

bool IsFullScreen(Window* window) {
    QvWindow* w = Live(window);
    return w && w->fullScreen;
}

bool GetShownClientRect(Window* window, Rect& out) {
    QvWindow* w = Live(window);
    if (!w) return false;
    if (!w->fullScreen) {
        out = w->client;
        return true;
    }
    // The shown area is relative to the desktop window, so the display's origin is added. On a
    // display at {1920, 0} of 1920x1080, a 640x480 client gives {2160, 0, 3600, 1080}.
    SDL_Rect a = ShownArea(w);
    out = Rect{w->desktopArea.x + a.x, w->desktopArea.y + a.y, w->desktopArea.x + a.x + a.w,
               w->desktopArea.y + a.y + a.h};
    return true;
}

bool SetWindowIcon(Window* window, const uint32_t* argb, int width, int height) {
    QvWindow* w = Live(window);
    if (!w || !argb || width <= 0 || height <= 0) return false;
    // The surface only borrows the caller's pixels, at four bytes each. SDL keeps its own copy of
    // the icon, so the surface can go right after the call.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return false;
    SDL_SetWindowIcon(w->sdl, icon);
    SDL_FreeSurface(icon);
    // Kept so that GetWindowIcon can return it, which SDL offers no call for.
    w->icon.assign(argb, argb + size_t(width) * size_t(height));
    w->iconWidth = width;
    w->iconHeight = height;
    return true;
}

bool GetWindowIcon(Window* window, std::vector<uint32_t>& argb, int& width, int& height) {
    QvWindow* w = Live(window);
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
    // The record keeps the Shift-JIS text unchanged, while SDL gets the converted form.
    // GetWindowTitle returns the first and GetShownTitle the second, so they can differ by dropped
    // characters.
    SDL_SetWindowTitle(w->sdl, ToUtf8(w->title).c_str());
    return true;
}

std::string GetWindowTitle(Window* window) {
    QvWindow* w = Live(window);
    return w ? w->title : std::string();
}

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
    w->imeEnabled = enabled;
    return true;
}

bool IsImeEnabled(Window* window) {
    QvWindow* w = Live(window);
    return w && w->imeEnabled;
}

// ---------------------------------------------------------------- messages

bool PostMessage(Window* window, uint32_t message, WParam wParam, LParam lParam) {
    // Search and post share one lock, so the window cannot be destroyed in between by another
    // thread. This is also why PostTo, which takes the mutex itself, is not used.
    std::lock_guard<std::mutex> g(g_layer.mutex);
    for (QvWindow* w : g_layer.windows) {
        if (w != window) continue;
        g_layer.queues[w->owner].push_back(MakeMessage(w, message, wParam, lParam));
        return true;
    }
    return false;
}

void PostThreadMessage(uint32_t message, WParam wParam, LParam lParam) {
    PostTo(CurrentThreadId(), MakeMessage(nullptr, message, wParam, lParam));
}

void PostQuitMessage(int exitCode) {
    // Queued like any other thread message, so whatever was posted earlier is still delivered
    // first. The exit code travels in wParam.
    PostThreadMessage(kMsgQuit, WParam(exitCode), 0);
}

// Calls the procedure directly on the calling thread, whichever thread owns the window, and holds
// no lock meanwhile. A dead handle gives 0, which looks the same as a procedure that returned 0.
intptr_t SendMessage(Window* window, uint32_t message, WParam wParam, LParam lParam) {
    QvWindow* w = Live(window);
    if (!w) return 0;
    return w->proc(w, message, wParam, lParam);
}

namespace {
enum class Filter { AnyOfThread, ThreadOnly, OneWindow };

bool Matches(const Message& m, Filter filter, Window* window) {
    switch (filter) {
        case Filter::AnyOfThread:
            return true;
        case Filter::ThreadOnly:
            return m.window == nullptr;
        case Filter::OneWindow:
            // Thread messages have a null window, so a loop that asks for one window does not see
            // the quit message.
            return m.window == window;
    }
    return false;
}

// Fetches the next message in a fixed order: queued messages, then painting, then timers. Desktop
// events are pumped first, so fresh input is already in the queue when it is searched.
bool Peek(Message& out, Filter filter, Window* window, bool remove) {
    PumpDesktopEvents();
    uint32_t self = CurrentThreadId();
    std::vector<QvWindow*> mine;
    {
        std::lock_guard<std::mutex> g(g_layer.mutex);
        auto it = g_layer.queues.find(self);
        if (it != g_layer.queues.end()) {
            auto& q = it->second;
            for (auto m = q.begin(); m != q.end(); ++m) {
                if (!Matches(*m, filter, window)) continue;
                out = *m;
                // Erasing ends the use of the iterator, which is why the function returns straight
                // after. Messages that the filter skipped keep their order.
                if (remove) q.erase(m);
                return true;
            }
        }
        if (filter == Filter::ThreadOnly) return false;
        for (QvWindow* w : g_layer.windows)
            if (w->owner == self && (filter == Filter::AnyOfThread || w == window)) mine.push_back(w);
    }
    // Painting and timers come only when nothing was posted; they stay until served.
    for (QvWindow* w : mine) {
        // Paint messages are made on the spot and are not stored. Even with remove set, the next
        // call returns one again until BeginPaint clears the flag.
        if (w->shown && w->invalid && !w->destroying) {
            out = MakeMessage(w, kMsgPaint, 0, 0);
            return true;
        }
    }
    uint32_t now = MilliClock();
    for (QvWindow* w : mine) {
        for (TimerEntry& t : w->timers) {
            // The signed difference survives the wrap of the 32-bit clock: with due = 5 and now =
            // 0xFFFFFFFB it is -10, so the timer is not yet due.
            if (int32_t(now - t.due) < 0) continue;
            out = MakeMessage(w, kMsgTimer, t.id, 0);
            // Counts from now and not from the missed time, so delays do not pile up. An interval
            // of 50 due at 100 but served at 230 comes next at 280, with one message instead of
            // three.
            if (remove) t.due = now + t.interval;
            return true;
        }
    }
    return false;
}
}  // namespace

bool PeekMessage(Message& out, Window* window, bool remove) {
    return Peek(out, window ? Filter::OneWindow : Filter::AnyOfThread, window, remove);
}

bool PeekThreadMessage(Message& out, bool remove) {
    return Peek(out, Filter::ThreadOnly, nullptr, remove);
}

// Makes character messages for keys that SDL gives no text for. The result says whether m was a
// key message, not whether a character was posted.
bool TranslateMessage(const Message& m) {
    if (m.message == kMsgKeyDown) {
        uint32_t ch = 0;
        for (const ControlChar& c : kControlChars)
            if (c.key == m.wParam) ch = c.character;
        // Ctrl+A gives 0x41 - 0x40 = 1 and Ctrl+Z gives 26. Letters without Ctrl are left out,
        // since their characters already arrive through SDL's text event.
        if ((m.modifiers & kModControl) && m.wParam >= 'A' && m.wParam <= 'Z') ch = uint32_t(m.wParam) - 0x40;
        if (ch && m.window)
            PostTo(CurrentThreadId(), MakeMessage(m.window, kMsgChar, ch, m.lParam, m.modifiers), true);
        return true;
    }
    if (m.message == kMsgSysKeyDown) {
        uint32_t ch = 0;
        if (m.wParam == kKeyReturn) ch = 13;
        if (m.wParam >= '0' && m.wParam <= '9') ch = uint32_t(m.wParam);
        // Key codes of letters are upper case, so without Shift 0x20 is added: Alt+F gives 0x66,
        // "f", and Alt+Shift+F gives 0x46.
        if (m.wParam >= 'A' && m.wParam <= 'Z')
            ch = uint32_t(m.wParam) + ((m.modifiers & kModShift) ? 0 : 0x20);
        if (ch && m.window && (m.modifiers & kModAlt))
            PostTo(CurrentThreadId(), MakeMessage(m.window, kMsgSysChar, ch, m.lParam, m.modifiers), true);
        return true;
    }
    return m.message == kMsgKeyUp || m.message == kMsgSysKeyUp;
}

intptr_t DispatchMessage(const Message& m) {
    if (!m.window) return 0;
    return SendMessage(m.window, m.message, m.wParam, m.lParam);
}

// Carries a close request through its stages: the system command becomes kMsgClose, and kMsgClose
// destroys the window. A procedure can stop it at either stage by not passing the message on.
intptr_t DefWindowProc(Window* window, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
        case kMsgClose:
            DestroyWindow(window);
            return 0;
        case kMsgSysCommand:
            // The mask leaves out the bits of wParam that do not belong to the command.
            if ((wParam & kSysCommandMask) == kSysCommandClose) SendMessage(window, kMsgClose, 0, 0);
            return 0;
        case kMsgSysKeyDown:
            // Alt+F4 asks to close the window.
            if (wParam == kKeyF4 && (uint32_t(lParam) & (1u << 29)))
                PostMessage(window, kMsgSysCommand, kSysCommandClose, 0);
            return 0;
        case kMsgPaint: {
            // Validates a window that its procedure left unpainted.
            QvWindow* w = Live(window);
            PaintInfo info;
            // Shows the pixel buffer as it is. Were the invalid flag left set, Peek would return
            // paint messages without end and timers would never get their turn.
            if (w && w->invalid && BeginPaint(window, info)) EndPaint(window, info);
            return 0;
        }
        default:
            return 0;
    }
}

// The layer has no dialog controls: a message of the dialog window goes to its procedure, so
// that a message taken for the dialog is never lost.
bool IsDialogMessage(Window* dialog, const Message& m) {
    // Messages of other windows and of the thread give false, so the caller's loop still has to
    // handle them.
    if (!dialog || m.window != dialog || !Live(dialog)) return false;
    TranslateMessage(m);
    DispatchMessage(m);
    return true;
}

// ---------------------------------------------------------------- timers and painting

bool SetTimer(Window* window, uint32_t id, uint32_t milliseconds) {
    QvWindow* w = Live(window);
    if (!w) return false;
    uint32_t due = MilliClock() + milliseconds;
    // Setting an id that exists re-arms that timer with the new interval instead of adding a
    // second one.
    for (TimerEntry& t : w->timers) {
        if (t.id != id) continue;
        t.interval = milliseconds;
        t.due = due;
        return true;
    }
    w->timers.push_back(TimerEntry{id, milliseconds, due});
    return true;
}

bool KillTimer(Window* window, uint32_t id) {
    QvWindow* w = Live(window);
    if (!w) return false;
    auto it =
        std::find_if(w->timers.begin(), w->timers.end(), [&](const TimerEntry& t) { return t.id == id; });
    if (it == w->timers.end()) return false;
    // Timer messages are made in Peek and never wait in a queue, so none is left over for a timer
    // that has been removed.
    w->timers.erase(it);
    return true;
}

bool InvalidateWindow(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->invalid = true;
    return true;
}

bool BeginPaint(Window* window, PaintInfo& info) {
    QvWindow* w = Live(window);
    if (!w) return false;
    info.area = Rect{0, 0, ClientWidth(w), ClientHeight(w)};
    // Cleared before the painting starts, so an InvalidateWindow call during it leads to another
    // paint message.
    w->invalid = false;
    return true;
}

bool EndPaint(Window* window, const PaintInfo&) {
    return PresentWindow(window);
}

bool FillClientRect(Window* window, const Rect& rect, uint32_t color) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // Clips to the pixel buffer, with right and bottom exclusive. {-10, 5, 20, 10} fills 20 pixels
    // in each of the rows 5 to 9, and an empty or inverted rectangle fills nothing.
    int x0 = std::max(rect.left, 0), y0 = std::max(rect.top, 0);
    int x1 = std::min(rect.right, w->pixelWidth), y1 = std::min(rect.bottom, w->pixelHeight);
    for (int y = y0; y < y1; ++y)
        std::fill_n(w->pixels.begin() + ptrdiff_t(size_t(y) * w->pixelWidth + x0), std::max(0, x1 - x0),
                    color & 0xFFFFFFu);
    return true;
}

bool PresentWindow(Window* window) {
    QvWindow* w = Live(window);
    if (!w || !w->shown || w->pixels.empty()) return false;
    // Fetched anew each time, since SDL discards the old surface when the window changes size.
    SDL_Surface* s = SDL_GetWindowSurface(w->sdl);
    if (!s) return false;
    if (w->fullScreen) {
        // Scaled to the desktop with its proportions kept; the bars are black.
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
            w->pixels.data(), w->pixelWidth, w->pixelHeight, 32, w->pixelWidth * 4, SDL_PIXELFORMAT_XRGB8888);
        if (!src) return false;
        // Uses the surface's real size and not desktopArea, so the picture fits even if the
        // desktop gave the window another size than expected.
        SDL_Rect area = ShownArea(w, s->w, s->h);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        int r = SDL_BlitScaled(src, nullptr, s, &area);
        SDL_FreeSurface(src);
        if (r != 0) return false;
    } else {
        // The surface and the pixel buffer can differ in size, for instance while maximised, so
        // only the part common to both is copied.
        int cw = std::min(w->pixelWidth, s->w), ch = std::min(w->pixelHeight, s->h);
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        int r = SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_XRGB8888, w->pixels.data(), w->pixelWidth * 4,
                                  s->format->format, s->pixels, s->pitch);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (r != 0) return false;
    }
    SDL_UpdateWindowSurface(w->sdl);
    // Allows ReadWindowPixel, which refuses to read a surface nothing has been drawn to.
    w->presented = true;
    return true;
}

// Reads what was really put on the window's surface. Here x and y are surface pixels, so in full
// screen they include the bars and the scaling.
bool ReadWindowPixel(Window* window, int x, int y, uint32_t& color) {
    QvWindow* w = Live(window);
    if (!w || !w->presented) return false;
    SDL_Surface* s = SDL_GetWindowSurface(w->sdl);
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return false;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    const uint8_t* p =
        static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch + size_t(x) * s->format->BytesPerPixel;
    uint32_t value = 0;
    // Copies just the bytes one pixel has in the surface's format. SDL_GetRGB then turns them into
    // 0xRRGGBB, whatever that format is.
    memcpy(&value, p, s->format->BytesPerPixel);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(value, s->format, &r, &g, &b);
    color = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    return true;
}

// ---------------------------------------------------------------- cursor and screen saver

int ShowCursor(bool show) {
    // Calls add up: after two hides the count is -2, one show gives -1 and the pointer stays
    // hidden, and a second show gives 0 and brings it back.
    g_layer.cursorCount += show ? 1 : -1;
    if (g_layer.videoStarted) SDL_ShowCursor(g_layer.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_layer.cursorCount;
}

void SetCursorImage(bool arrow) {
    if (!g_layer.videoStarted) return;
    if (!arrow)
        SDL_ShowCursor(SDL_DISABLE);
    else if (g_layer.cursorCount >= 0)
        SDL_ShowCursor(SDL_ENABLE);
}

void SetScreenSaverEnabled(bool enabled) {
    if (!g_layer.videoStarted) return;
    if (enabled)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

// ---------------------------------------------------------------- dropped files

bool AcceptDroppedFiles(Window* window, bool accept) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // Read when a drop completes, so a change made while files are still arriving applies to that
    // drop.
    w->acceptDrops = accept;
    return true;
}

int DropFileCount(WParam drop) {
    auto* d = reinterpret_cast<DropRecord*>(drop);
    return d ? int(d->names.size()) : 0;
}

std::string DropFileName(WParam drop, int index) {
    auto* d = reinterpret_cast<DropRecord*>(drop);
    if (!d || index < 0 || index >= int(d->names.size())) return std::string();
    return d->names[size_t(index)];
}

// Ends the life of the record from kMsgDropFiles. Call it once, after the last DropFileCount or
// DropFileName; zero is accepted and does nothing.
void FinishDrop(WParam drop) {
    delete reinterpret_cast<DropRecord*>(drop);
}

// ---------------------------------------------------------------- desktop events for tests

bool InjectKey(Window* window, uint32_t keyCode, bool down, uint32_t modifiers) {
    QvWindow* w = Live(window);
    // Only keys in the table can be injected. For codes shared by two keys the first row decides,
    // so 0x0D is Return and not the keypad's Enter.
    SDL_Scancode code = ScancodeFromKey(keyCode);
    if (!w || code == SDL_SCANCODE_UNKNOWN) return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = w->sdlId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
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
    // SDL's event has a fixed-size text buffer, so longer text is cut to what fits.
    snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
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
        SDL_Event seen[64];
        // Lets SDL fetch the motion that the warp caused. It is only peeked at, so it stays queued
        // for the normal pump. If it is there, a second event would give the program two moves for
        // one; otherwise one is made below.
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
    // Uses SDL's numbering: 1 is left, 2 is middle and 3 is right.
    e.button.button = uint8_t(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    // Callers give client coordinates, while SDL events carry desktop-window pixels.
    // DesktopToClient converts them back when the event is translated.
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
    // No position is carried: the translation takes the pointer's place from SDL at that time.
    // Negative steps turn towards the user.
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

bool InjectResize(Window* window, int clientWidth, int clientHeight) {
    // Imitates the desktop's report without resizing the SDL window itself. The procedure gets its
    // sizing message as it would for a real drag.
    return PushWindowEvent(window, SDL_WINDOWEVENT_RESIZED, clientWidth, clientHeight);
}

bool InjectMaximize(Window* window) {
    return PushWindowEvent(window, SDL_WINDOWEVENT_MAXIMIZED);
}

bool InjectDropFiles(Window* window, const std::vector<std::string>& utf8Names) {
    QvWindow* w = Live(window);
    if (!w) return false;
    SDL_Event e{};
    e.drop.windowID = w->sdlId;
    e.type = SDL_DROPBEGIN;
    bool ok = PushEvent(e);
    for (const std::string& name : utf8Names) {
        e.type = SDL_DROPFILE;
        // Allocated by SDL because the event's receiver frees it with SDL_free.
        e.drop.file = SDL_strdup(name.c_str());
        // A failed push does not end the loop, so the complete event still follows and closes the
        // drop, but the result is then false.
        ok = PushEvent(e) && ok;
    }
    e.type = SDL_DROPCOMPLETE;
    e.drop.file = nullptr;
    return PushEvent(e) && ok;
}

// ---------------------------------------------------------------- mouse position, keyboard grab, regions,
// window shape

namespace {
// Only X11 tells where the pointer is outside the layer's own windows.
bool DesktopKnowsPointer() {
    return OnVideoThread() && VideoDriverName() == "x11";
}

// A shown full-screen window: the program's screen is its client area.
QvWindow* FullScreenWindow() {
    std::lock_guard<std::mutex> g(g_layer.mutex);
    for (QvWindow* w : g_layer.windows)
        if (w->fullScreen && w->shown && !w->destroying) return w;
    return nullptr;
}
}  // namespace

bool GetCursorPos(Point& out) {
    if (DesktopKnowsPointer()) {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        if (QvWindow* full = FullScreenWindow()) {
            // The desktop position is made relative to the display and scaled back to the
            // program's screen. On a display at {1920, 0} of 1920x1080 with a 640x480 client,
            // (2880, 540) becomes (320, 240).
            Point p = DesktopToClient(full, x - full->desktopArea.x, y - full->desktopArea.y);
            x = full->client.left + p.x;
            y = full->client.top + p.y;
        }
        // Taken only now because FullScreenWindow locks the same mutex. This guard ends with the
        // block, before the next one is made.
        std::lock_guard<std::mutex> g(g_layer.mutex);
        g_layer.cursor = Point{x, y};
    }
    std::lock_guard<std::mutex> g(g_layer.mutex);
    out = g_layer.cursor;
    return true;
}

bool SetCursorPos(int x, int y) {
    QvWindow* over = nullptr;
    {
        std::lock_guard<std::mutex> g(g_layer.mutex);
        // Recorded whatever the driver can do, so GetCursorPos returns the new position even where
        // the pointer cannot be moved.
        g_layer.cursor = Point{x, y};
        for (QvWindow* w : g_layer.windows)
            if (w->shown && !w->destroying && x >= w->client.left && x < w->client.right &&
                y >= w->client.top && y < w->client.bottom)
                over = w;
    }
    QvWindow* full = FullScreenWindow();
    // Full screen comes first because its coordinates need scaling. After that X11 can move the
    // pointer anywhere on the desktop, and other drivers only within one of the layer's windows.
    if (full && OnVideoThread()) {
        Point at = ClientToDesktop(full, x - full->client.left, y - full->client.top);
        SDL_WarpMouseInWindow(full->sdl, at.x, at.y);
    } else if (DesktopKnowsPointer()) {
        SDL_WarpMouseGlobal(x, y);
    } else if (over && OnVideoThread()) {
        SDL_WarpMouseInWindow(over->sdl, x - over->client.left, y - over->client.top);
    }
    return true;
}

bool SetKeyboardGrab(Window* window, bool grab) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // Recorded even when called off the video thread, where SDL itself is not asked.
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

Region* CreateRegion(const Rect* rects, int count) {
    auto* r = new QvRegion;
    // Null rectangles or a count of zero give an empty region, which is still a valid handle that
    // must be deleted.
    if (rects && count > 0) r->rects.assign(rects, rects + count);
    std::lock_guard<std::mutex> g(g_layer.mutex);
    g_layer.regions.push_back(r);
    return r;
}

bool DeleteRegion(Region* region) {
    {
        std::lock_guard<std::mutex> g(g_layer.mutex);
        // Looks the pointer up before using it, so an unknown or already deleted handle gives
        // false.
        auto it = std::find(g_layer.regions.begin(), g_layer.regions.end(), region);
        if (it == g_layer.regions.end()) return false;
        g_layer.regions.erase(it);
    }
    delete region;
    return true;
}

std::vector<Rect> RegionRects(const Region* region) {
    return region ? region->rects : std::vector<Rect>();
}

bool SetWindowRegion(Window* window, const Region* region, bool redraw) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // The rectangles are copied into the window, so the caller keeps the region and may delete it
    // right away. A null region takes the shape off again.
    w->hasShape = region != nullptr;
    if (region)
        w->shape = region->rects;
    else
        w->shape.clear();
    // Stays false when X11 did not take the shape or when there is none. GetWindowShape still
    // returns the wanted shape, so the two answers can differ.
    w->shapeApplied = false;
    if (OnVideoThread() && w->sdl)
        w->shapeApplied =
            ApplyX11WindowShape(w->sdl, w->hasShape ? w->shape.data() : nullptr, int(w->shape.size())) &&
            w->hasShape;
    if (redraw) w->invalid = true;
    return true;
}

bool GetWindowShape(Window* window, std::vector<Rect>& out) {
    QvWindow* w = Live(window);
    if (!w || !w->hasShape) return false;
    out = w->shape;
    return true;
}

bool IsWindowShapeApplied(Window* window) {
    QvWindow* w = Live(window);
    return w && w->shapeApplied;
}

}  // namespace plat
