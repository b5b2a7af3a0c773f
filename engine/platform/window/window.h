// Platform layer, window module: top-level windows on SDL2 with the message model the engine
// is written against: window classes, style words, client and window rectangles, per-thread
// message queues with peek, post, send and dispatch, a default procedure, window timers and
// painting. Desktop events become messages on the thread that started video, inside peek.
// With no display SDL's dummy driver is used, and a test can inject desktop events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The native window record; the engine hands it out as its window handle.
struct QvWindow;
// The native region record (a window shape).
struct QvRegion;

namespace plat {

using Window = QvWindow;
using WParam = uintptr_t;
using LParam = intptr_t;
using WindowProc = intptr_t (*)(Window* window, uint32_t message, WParam wParam, LParam lParam);

struct Rect {
    int left, top, right, bottom;
};
struct Point {
    int x, y;
};

struct Message {
    Window* window;  // null for a message posted to the thread
    uint32_t message;
    WParam wParam;
    LParam lParam;
    uint32_t time;       // millisecond clock when posted
    uint32_t modifiers;  // keyboard modifiers when posted (kModShift...)
};

// ---------------------------------------------------------------- message numbers
// The numbers are those a Windows program knows, since a program's message hook sees them.
constexpr uint32_t kMsgCreate = 0x0001;
constexpr uint32_t kMsgDestroy = 0x0002;
constexpr uint32_t kMsgMove = 0x0003;
constexpr uint32_t kMsgSize = 0x0005;
constexpr uint32_t kMsgActivate = 0x0006;
constexpr uint32_t kMsgSetFocus = 0x0007;
constexpr uint32_t kMsgKillFocus = 0x0008;
constexpr uint32_t kMsgPaint = 0x000F;
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgQuit = 0x0012;
constexpr uint32_t kMsgActivateApp = 0x001C;
constexpr uint32_t kMsgSetCursor = 0x0020;
constexpr uint32_t kMsgDisplayChange = 0x007E;
constexpr uint32_t kMsgKeyDown = 0x0100;
constexpr uint32_t kMsgKeyUp = 0x0101;
constexpr uint32_t kMsgChar = 0x0102;
constexpr uint32_t kMsgSysKeyDown = 0x0104;
constexpr uint32_t kMsgSysKeyUp = 0x0105;
constexpr uint32_t kMsgSysChar = 0x0106;
constexpr uint32_t kMsgImeStartComposition = 0x010D;
constexpr uint32_t kMsgImeEndComposition = 0x010E;
constexpr uint32_t kMsgImeComposition = 0x010F;
constexpr uint32_t kMsgCommand = 0x0111;
constexpr uint32_t kMsgSysCommand = 0x0112;
constexpr uint32_t kMsgTimer = 0x0113;
constexpr uint32_t kMsgMouseMove = 0x0200;
constexpr uint32_t kMsgLButtonDown = 0x0201;
constexpr uint32_t kMsgLButtonUp = 0x0202;
constexpr uint32_t kMsgRButtonDown = 0x0204;
constexpr uint32_t kMsgRButtonUp = 0x0205;
constexpr uint32_t kMsgMButtonDown = 0x0207;
constexpr uint32_t kMsgMButtonUp = 0x0208;
constexpr uint32_t kMsgMouseWheel = 0x020A;
constexpr uint32_t kMsgSizing = 0x0214;
constexpr uint32_t kMsgMoving = 0x0216;
constexpr uint32_t kMsgDropFiles = 0x0233;
constexpr uint32_t kMsgImeSetContext = 0x0281;
constexpr uint32_t kMsgImeNotify = 0x0282;
constexpr uint32_t kMsgMciNotify = 0x03B9;
constexpr uint32_t kMsgUser = 0x0400;
constexpr uint32_t kMsgHookF10Key = 0x046F;
constexpr uint32_t kMsgHookFlag = 0x0470;
constexpr uint32_t kMsgSocketEvent = 0x0505;

// Message parameters.
constexpr uint32_t kActivateInactive = 0;
constexpr uint32_t kActivateActive = 1;
constexpr uint32_t kSizeRestored = 0;
constexpr uint32_t kSizeMinimized = 1;
constexpr uint32_t kSizeMaximized = 2;
constexpr uint32_t kSysCommandMask = 0xFFF0;
constexpr uint32_t kSysCommandClose = 0xF060;
constexpr uint32_t kSysCommandScreenSave = 0xF140;
constexpr int kSizingLeft = 1, kSizingRight = 2, kSizingTop = 3, kSizingTopLeft = 4, kSizingTopRight = 5,
              kSizingBottom = 6, kSizingBottomLeft = 7, kSizingBottomRight = 8;
constexpr uint32_t kHitClient = 1;

// Key codes of key messages (the virtual-key numbering).
constexpr uint32_t kKeyBack = 0x08, kKeyTab = 0x09, kKeyReturn = 0x0D, kKeyShift = 0x10, kKeyControl = 0x11,
                   kKeyAlt = 0x12, kKeyEscape = 0x1B, kKeySpace = 0x20, kKeyLeft = 0x25, kKeyUp = 0x26,
                   kKeyRight = 0x27, kKeyDown = 0x28, kKeyDelete = 0x2E, kKeyF4 = 0x73, kKeyF10 = 0x79;

// Keyboard modifiers carried by a message.
constexpr uint32_t kModShift = 1, kModControl = 2, kModAlt = 4;

// ---------------------------------------------------------------- style words
constexpr uint32_t kStylePopup = 0x80000000u;
constexpr uint32_t kStyleChild = 0x40000000u;
constexpr uint32_t kStyleVisible = 0x10000000u;
constexpr uint32_t kStyleCaption = 0x00C00000u;  // border and dialog frame together
constexpr uint32_t kStyleBorder = 0x00800000u;
constexpr uint32_t kStyleDialogFrame = 0x00400000u;
constexpr uint32_t kStyleSysMenu = 0x00080000u;
constexpr uint32_t kStyleThickFrame = 0x00040000u;
constexpr uint32_t kStyleMinimizeBox = 0x00020000u;
constexpr uint32_t kStyleMaximizeBox = 0x00010000u;
constexpr uint32_t kExStyleTopmost = 0x00000008u;
constexpr uint32_t kExStyleTransparent = 0x00000020u;
constexpr uint32_t kExStyleToolWindow = 0x00000080u;
constexpr uint32_t kExStyleWindowEdge = 0x00000100u;
constexpr uint32_t kExStyleClientEdge = 0x00000200u;

// ---------------------------------------------------------------- video and the desktop

// Starts video on the calling thread, which becomes the one that receives desktop events.
// Falls back to SDL's dummy driver when no display can be opened. False when even that fails.
// Calls are counted: video ends at the QuitVideo that matches the first InitVideo, so a
// program's own windows outlive the engine's shut-down.
bool InitVideo();
void QuitVideo();
bool IsVideoStarted();
// The name of the video driver in use ("x11", "dummy", ...), empty before InitVideo.
std::string VideoDriverName();

struct DesktopMode {
    int width, height, bitsPerPixel;  // 4 bytes per pixel count as 32 bits
};
// The primary display's mode; 640 by 480 by 32 when video has not started.
DesktopMode GetDesktopMode();

// ---------------------------------------------------------------- classes and windows

// A class names a window procedure. False when the name is taken or empty.
bool RegisterWindowClass(const char* className, WindowProc proc);
bool UnregisterWindowClass(const char* className);
// True when a top-level window of the class exists on this desktop, in this process or in
// another one (the second found through an advisory lock named after the class).
bool FindWindowOfClass(const char* className);
// The desktop that the double-start lock is scoped to: QV_DESKTOP when set, else the X or
// Wayland display; with the dummy driver a desktop of this process alone. A test may name one.
void SetDesktopScope(const char* name);

// The outer rectangle of a client rectangle for these styles (left and top grow outwards).
void AdjustWindowRect(Rect& rect, uint32_t style, uint32_t exStyle, bool hasMenu);

// Creates a top-level window; x, y, width, height are its outer rectangle. Sends kMsgCreate
// (a result of -1 refuses the window), then kMsgSize and kMsgMove. Null on failure.
Window* CreateWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height);
// Sends kMsgDestroy, then removes the window and its queued messages and timers.
bool DestroyWindow(Window* window);
bool IsWindow(Window* window);

enum class ShowCommand { Hide, Show, ShowNoActivate, Minimize, Restore, Maximize };
bool ShowWindow(Window* window, ShowCommand command);
bool IsWindowShown(Window* window);
bool IsWindowMinimized(Window* window);
// Sends kMsgPaint now when the window has an area to paint.
bool UpdateWindow(Window* window);
bool BringWindowToTop(Window* window);
bool SetActiveWindow(Window* window);
bool SetForegroundWindow(Window* window);

uint32_t GetWindowStyle(Window* window);
uint32_t GetWindowExStyle(Window* window);
// Stores the style word and applies what the desktop can show (frame, sizing, topmost); the
// visible bit always follows the window's shown state.
bool SetWindowStyle(Window* window, uint32_t style);
bool SetWindowExStyle(Window* window, uint32_t exStyle);

enum class ZOrder { Keep, Top, Topmost, NoTopmost };
constexpr uint32_t kPosNoMove = 1, kPosNoSize = 2, kPosNoRedraw = 4, kPosNoActivate = 8;
// Moves and sizes by the outer rectangle; sends kMsgMove and kMsgSize when they change.
bool SetWindowPos(Window* window, ZOrder order, int x, int y, int width, int height, uint32_t flags);
bool MoveWindow(Window* window, int x, int y, int width, int height, bool repaint);
bool GetWindowRect(Window* window, Rect& out);  // screen coordinates
bool GetClientRect(Window* window, Rect& out);  // 0, 0, width, height
bool ClientToScreen(Window* window, Point& point);

// ---------------------------------------------------------------- full screen

// Makes the window cover the whole desktop (the desktop's own full-screen state, or a
// borderless desktop-sized window where it has none) while its client area stays width by
// height at 0, 0: the program's screen is that size, as if the display had taken that mode.
// What the window shows is scaled to the desktop keeping its proportions, with black bars
// where they differ, and mouse positions come back as client positions. While full screen,
// moving and sizing change the client area only.
bool EnterFullScreen(Window* window, int width, int height);
// Gives the window back its place and size from before full screen.
bool LeaveFullScreen(Window* window);
bool IsFullScreen(Window* window);
// Where the desktop shows the window's client area, in screen pixels: the client rectangle
// when windowed, the scaled area inside the desktop in full screen.
bool GetShownClientRect(Window* window, Rect& out);

// The window's icon: 32-bit pixels 0xAARRGGBB, top row first. False when the desktop refused it.
bool SetWindowIcon(Window* window, const uint32_t* argb, int width, int height);
// The icon last given; false when the window has none.
bool GetWindowIcon(Window* window, std::vector<uint32_t>& argb, int& width, int& height);

// Titles and class names are Shift-JIS; the desktop shows titles converted to Unicode.
bool SetWindowTitle(Window* window, const char* title);
std::string GetWindowTitle(Window* window);
// The title as the desktop shows it, in UTF-8.
std::string GetShownTitle(Window* window);
std::string GetWindowClassName(Window* window);

// The input-method state of the window; the layer only records it (composition is ignored
// while it is off).
bool SetImeEnabled(Window* window, bool enabled);
bool IsImeEnabled(Window* window);
// Alt+Enter is the window's own shortcut (off when made): an Enter pressed while Alt is held
// still gives the window its system key and character messages, but no key state reports it,
// held or tapped, until it is let go, and its repeats give no messages.
bool SetWindowTakesAltEnter(Window* window, bool takes);

// ---------------------------------------------------------------- messages

// Posts to the queue of the thread that owns the window. False for a window that is gone.
bool PostMessage(Window* window, uint32_t message, WParam wParam, LParam lParam);
// Posts to the calling thread's own queue, as a message without a window.
void PostThreadMessage(uint32_t message, WParam wParam, LParam lParam);
void PostQuitMessage(int exitCode);
// Calls the window's procedure now. 0 for a window that is gone.
intptr_t SendMessage(Window* window, uint32_t message, WParam wParam, LParam lParam);
// The next message of the calling thread: of any of its windows or the thread (window null),
// or of that window alone. Desktop events are taken in first on the video thread; a window
// that needs painting gives kMsgPaint and a due timer kMsgTimer when nothing else waits.
bool PeekMessage(Message& out, Window* window, bool remove);
// The next message posted to the calling thread itself (no window).
bool PeekThreadMessage(Message& out, bool remove);
// Key-down messages of control keys give character messages; Alt keys give system ones.
bool TranslateMessage(const Message& message);
intptr_t DispatchMessage(const Message& message);
// Closing destroys, the close command sends kMsgClose, Alt+F4 asks to close, painting
// validates; everything else gives 0.
intptr_t DefWindowProc(Window* window, uint32_t message, WParam wParam, LParam lParam);
// A modeless dialog's message filter: takes (dispatches to the dialog's procedure) the
// messages of the dialog window itself and no others.
bool IsDialogMessage(Window* dialog, const Message& message);

// ---------------------------------------------------------------- timers and painting

bool SetTimer(Window* window, uint32_t id, uint32_t milliseconds);
bool KillTimer(Window* window, uint32_t id);

struct PaintInfo {
    Rect area;  // client coordinates of the area to paint
};
bool InvalidateWindow(Window* window);
bool BeginPaint(Window* window, PaintInfo& info);
// Shows what was painted.
bool EndPaint(Window* window, const PaintInfo& info);
// Fills client pixels with 0x00RRGGBB; they reach the desktop at the end of the paint.
bool FillClientRect(Window* window, const Rect& rect, uint32_t color);
// Shows the client pixels now.
bool PresentWindow(Window* window);
// Copies 0x00RRGGBB pixels (rows pitch pixels apart) into the client pixels at x, y, clipped
// to the client area, and shows the client area. False for a window that is gone or hidden.
bool ShowClientPixels(Window* window, int x, int y, const uint32_t* pixels, int width, int height, int pitch);
// The same copy, shown within one display refresh instead: at once when the window's last
// showing of this kind is periodMicros old (nowMicros and periodMicros on the caller's clock),
// else with the next showing or the next pump of desktop events. Many small changes in quick
// succession cost one showing; ReadClientPixels sees each at once.
bool ShowClientPixelsSoon(Window* window, int x, int y, const uint32_t* pixels, int width, int height,
                          int pitch, uint64_t nowMicros, uint64_t periodMicros);
// Shows the windows whose changes given to be shown soon still wait, at nowMicros (the same
// clock): the pump of desktop events does, and the engine's pump thread under the engine's lock,
// so that the last change of a burst reaches the desktop within a refresh while the program
// computes without calling the engine.
void PresentPendingWindows(uint64_t nowMicros);
// The client pixels last given to the window, 0x00RRGGBB, rows width apart.
bool ReadClientPixels(Window* window, std::vector<uint32_t>& out, int& width, int& height);
// What the desktop shows at a position of the window as the desktop shows it (the client
// position when windowed, where negative rows reach the menu bar above the client area; a
// position on the whole desktop in full screen), 0x00RRGGBB; false outside or with no frame yet.
bool ReadWindowPixel(Window* window, int x, int y, uint32_t& color);

// ---------------------------------------------------------------- cursor and screen saver

// Raises or lowers the cursor display count; the cursor shows while it is 0 or more.
int ShowCursor(bool show);
// Removes the cursor image (show false) or gives back the arrow.
void SetCursorImage(bool arrow);
void SetScreenSaverEnabled(bool enabled);

// ---------------------------------------------------------------- dropped files

// Whether the window takes dropped files; a drop arrives as one kMsgDropFiles whose wParam is
// the drop, read with these and released with FinishDrop.
bool AcceptDroppedFiles(Window* window, bool accept);
int DropFileCount(WParam drop);
// The Shift-JIS name of file index; empty when there is none.
std::string DropFileName(WParam drop, int index);
void FinishDrop(WParam drop);

// ---------------------------------------------------------------- desktop events for tests
// Each puts an event on the desktop's queue as if the desktop had sent it; they may be called
// from any thread once video runs. Keys are key codes of the virtual-key numbering. Mouse
// positions are client positions; the event carries where they show on the desktop, and on
// X11 the pointer is moved there too (from the video thread), so the desktop agrees.

bool InjectKey(Window* window, uint32_t keyCode, bool down, uint32_t modifiers);
bool InjectText(Window* window, const char* utf8);
// A composition of the desktop's input method: start and length select characters.
bool InjectTextEditing(Window* window, const char* utf8, int start, int length);
bool InjectMouseMove(Window* window, int x, int y);
bool InjectMouseButton(Window* window, int button, bool down, int x, int y);  // 1 left, 2 middle, 3 right
bool InjectMouseWheel(Window* window, int steps);
bool InjectCloseRequest(Window* window);
bool InjectFocus(Window* window, bool gained);
bool InjectExpose(Window* window);
// Sizes the client area as a user's drag would.
bool InjectResize(Window* window, int clientWidth, int clientHeight);
bool InjectMaximize(Window* window);
bool InjectDropFiles(Window* window, const std::vector<std::string>& utf8Names);

// ---------------------------------------------------------------- mouse position, keyboard grab, regions,
// window shape

// The mouse position in screen coordinates: the last position reported over a window of the
// layer or set, or, while the pointer is over none of them, where the desktop says it is when
// it can say (X11).
bool GetCursorPos(Point& out);
// Moves the mouse to a screen position; the desktop's pointer follows where it can.
bool SetCursorPos(int x, int y);
// Whether a Shift key is down now on the desktop's keyboard, whatever window has the focus
// (X11); false where the desktop cannot say (SDL's dummy driver: no keyboard).
bool IsShiftKeyDownOnDesktop();

// Keeps the desktop's shortcut keys (task switching among them) for the window while it has
// the focus; what the desktop allows decides the rest.
bool SetKeyboardGrab(Window* window, bool grab);
bool IsKeyboardGrabbed(Window* window);

// A region: a set of pixels held as rectangles (right and bottom exclusive). The one who
// created it deletes it; a window given a region keeps its own copy.
using Region = QvRegion;
Region* CreateRegion(const Rect* rects, int count);
bool DeleteRegion(Region* region);  // false for a region that is not one of the layer's
std::vector<Rect> RegionRects(const Region* region);

// Gives the window the shape of the region (client coordinates; an empty region shows
// nothing of the window), or with region null its whole rectangle again. The shape is kept in
// any case and applied where the desktop can (X11 with its shape extension).
bool SetWindowRegion(Window* window, const Region* region, bool redraw);
// The shape kept for the window; false when it has none.
bool GetWindowShape(Window* window, std::vector<Rect>& out);
// True when the desktop shows the kept shape.
bool IsWindowShapeApplied(Window* window);

}  // namespace plat
