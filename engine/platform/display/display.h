// Platform layer, display module: the display object, display devices and modes, surfaces in
// memory (lock, copy, stretch, fill, key-coloured copy, flip chain), clippers, palettes,
// device contexts over surfaces and the display's timing. The primary surface is what the
// window shows: every change to it is shown in the window's client area. The vertical blank
// and scan line come from a simulated display clock, which a test may replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace plat::dd {

// ---------------------------------------------------------------- results
constexpr int kOk = 0;
constexpr int kErrGeneric = -1;
constexpr int kErrSurfaceLost = -2;
constexpr int kErrVerticalBlankInProgress = -3;
constexpr int kErrExclusiveModeAlreadySet = -4;
constexpr int kErrWindowAlreadySet = -5;
constexpr int kErrInvalidRect = -6;
constexpr int kErrSurfaceBusy = -7;
constexpr int kErrInvalidParams = -8;
constexpr int kErrOutOfMemory = -9;
constexpr int kErrUnsupported = -10;
constexpr int kErrInvalidPixelFormat = -11;
constexpr int kErrNotLocked = -12;
constexpr int kErrModeRefused = -13;

// ---------------------------------------------------------------- surface capabilities
constexpr uint32_t kCapsBackBuffer = 0x4;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsFlip = 0x10;
constexpr uint32_t kCapsOffscreen = 0x40;
constexpr uint32_t kCapsOverlay = 0x80;
constexpr uint32_t kCapsPrimary = 0x200;
constexpr uint32_t kCapsSystemMemory = 0x800;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCaps3DDevice = 0x2000;
constexpr uint32_t kCapsVideoMemory = 0x4000;
constexpr uint32_t kCapsZBuffer = 0x20000;

// ---------------------------------------------------------------- cooperative levels
constexpr uint32_t kLevelFullScreen = 0x1;
constexpr uint32_t kLevelNormal = 0x8;
constexpr uint32_t kLevelExclusive = 0x10;
constexpr uint32_t kLevelMultithreaded = 0x400;

// A pixel layout: depth and channel masks; 8 bits is a palette index; a depth format has
// only its depth mask.
struct PixelFormat {
    int bits;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t depthMask;  // non-zero for a depth (Z) format
};
PixelFormat FormatForBits(int bits);  // 8 palette, 16 565, 32 XRGB; 24 packed RGB
bool SameFormat(const PixelFormat& a, const PixelFormat& b);

struct Object;
struct Surface;
struct Clipper;
struct Palette;
struct DeviceContext;

// ---------------------------------------------------------------- devices
constexpr int kGuidBytes = 16;
struct DeviceInfo {
    uint8_t guid[kGuidBytes];  // all zero for the primary display
    std::string driver;        // the video driver's name
    std::string description;   // the display's name
    uint32_t videoMemoryTotal;
    uint32_t videoMemoryFree;
    uint32_t surfaceCaps;  // what surfaces the device can be (no texture caps: no 3D device here)
};
// The video memory every display reports: surfaces live in the process's memory.
constexpr uint32_t kVideoMemoryTotal = 256u << 20;
// One entry per display, in the desktop's order.
std::vector<DeviceInfo> EnumerateDevices();
// Tests: pretend that count displays exist (0 gives the real ones back).
void SimulateDeviceCountForTests(int count);

// ---------------------------------------------------------------- the display object
// Null guid: the primary display. Null when no display has that guid.
Object* CreateObject(const uint8_t* guid);
// Releasing the object gives the desktop its own mode back.
void ReleaseObject(Object* object);
// Index of the display the object drives.
int ObjectDevice(const Object* object);

// Full screen (exclusive) asks for a display mode next; normal shares the desktop.
int SetCooperativeLevel(Object* object, Window* window, uint32_t flags);
uint32_t GetCooperativeLevel(const Object* object);

struct DisplayMode {
    int width, height, refreshRate;
    PixelFormat format;
};
// A full-screen mode of 8, 16 or 32 bits; rate 0 is the display's own. The window layer's full
// screen shows it (scaled to the desktop).
int SetDisplayMode(Object* object, int width, int height, int bits, int rate);
int RestoreDisplayMode(Object* object);
// The mode in effect: the one set, else the desktop's (reported as 32-bit XRGB).
int GetDisplayMode(Object* object, DisplayMode& out);
// Tests: a mode filter that refuses modes; null accepts every mode the layer can show.
using ModeFilter = bool (*)(int width, int height, int bits, int rate);
void SetModeFilterForTests(ModeFilter filter);

struct ObjectCaps {
    uint32_t videoMemoryTotal, videoMemoryFree;
    uint32_t surfaceCaps;
    uint32_t minOverlayStretch, maxOverlayStretch;
};
ObjectCaps GetObjectCaps(const Object* object);
struct DeviceIdentifier {
    std::string driver, description;
    uint16_t version[4];  // most significant part first
};
DeviceIdentifier GetDeviceIdentifier(const Object* object);
void GetAvailableVideoMemory(const Object* object, uint32_t& total, uint32_t& free);
// Gives the desktop's own surface the display: nothing to do on memory surfaces.
int FlipToGdiSurface(Object* object);

// ---------------------------------------------------------------- display timing
// A blank at the start of every refresh period; the scan line rises through the rest.
int GetVerticalBlankStatus(Object* object, bool& inBlank);
// kErrVerticalBlankInProgress during a blank (line left as it was).
int GetScanLine(Object* object, uint32_t& line);
// Sleeps to the start of the next blank; to the end of the blank under way, or of the next.
// kOk once the display clock has passed that moment (however late the sleeper woke);
// kErrGeneric when the clock did not get there.
int WaitForVerticalBlank(Object* object);
int WaitForVerticalBlankEnd(Object* object);
// The same with the display's timing copied out of an object: a measurement holds the copy, not
// the object, so that it may run while another thread releases or remakes the object.
struct DisplayTiming {
    uint64_t periodMicros;
    int height;  // scan lines
};
// -1 without an object.
int GetDisplayTiming(Object* object, DisplayTiming& out);
bool InVerticalBlank(const DisplayTiming& timing);
// The number of the refresh period under way: it goes up by one at each blank's start, so two
// readings inside one blank give the same number.
uint64_t RefreshNumber(const DisplayTiming& timing);
int GetScanLine(const DisplayTiming& timing, uint32_t& line);
int WaitForVerticalBlank(const DisplayTiming& timing);
int WaitForVerticalBlankEnd(const DisplayTiming& timing);
// The display's refresh rate in Hz as the desktop reports it; 0 when unknown.
int DesktopRefreshRate();
// The display clock: microseconds and a sleep. Tests may install a clock of their own (both
// null gives the monotonic clock back); the period is 1/60 s unless a rate is given.
struct DisplayClock {
    uint64_t (*nowMicros)(void* user);
    void (*sleepMicros)(uint64_t micros, void* user);
    void* user;
};
void SetDisplayClockForTests(const DisplayClock* clock, int refreshRate);
uint64_t DisplayPeriodMicros();

// ---------------------------------------------------------------- surfaces
struct SurfaceDesc {
    uint32_t caps;
    int width, height;  // ignored for the primary
    bool hasFormat;     // else the display's format
    PixelFormat format;
    int backBufferCount;  // flip chains: the primary with kCapsFlip
};
// Memory laid out as an off-screen surface of this size and pixel width lays out its own, made
// and written by a thread that holds no surface of the layer (a load converting a big picture
// while other threads draw), for a surface to take in place of fresh memory. What no surface took
// goes back when it goes.
class AheadPixels {
  public:
    AheadPixels() = default;
    ~AheadPixels() { Free(); }
    AheadPixels(const AheadPixels&) = delete;
    AheadPixels& operator=(const AheadPixels&) = delete;
    // Fresh zeroed memory; false when a surface of that shape cannot be had.
    bool Make(int width, int height, int bytesPerPixel);
    void Free();
    bool Held() const { return bytes_ != nullptr; }
    uint8_t* Pixels() const { return bytes_; }
    int Pitch() const { return pitch_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BytesPerPixel() const { return bytesPerPixel_; }
    // The block (a calloc's, freed with free) handed on with its size; this holds none afterwards.
    uint8_t* Release(size_t* size);

  private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    int width_ = 0, height_ = 0, bytesPerPixel_ = 0;
    int pitch_ = 0;
};
// ahead: pixels made ahead that an off-screen surface of their size and pixel width takes in place
// of fresh memory (it holds none afterwards); of another shape they stay where they are.
int CreateSurface(Object* object, const SurfaceDesc& desc, Surface*& out, AheadPixels* ahead = nullptr);
// Each surface counts references; the last release frees it and its attached surfaces.
void AddRef(Surface* surface);
void Release(Surface* surface);

struct SurfaceInfo {
    int width, height, pitch;
    PixelFormat format;
    uint32_t caps;  // as created, with the memory it lives in
};
SurfaceInfo GetSurfaceInfo(Surface* surface);
uint32_t GetCaps(Surface* surface);

// The back buffer of a flip chain, with a reference for the caller.
int GetAttachedBackBuffer(Surface* primary, Surface*& out);
int AddAttachedSurface(Surface* surface, Surface* attached);
int DeleteAttachedSurface(Surface* surface, Surface* attached);

// Locks nest; the pointer is at the rectangle's top-left. On the windowed primary rectangles
// are desktop positions and cover the window's client area only.
struct LockInfo {
    uint8_t* pixels;
    int pitch;
    int width, height;
    PixelFormat format;
};
int Lock(Surface* surface, const plat::Rect* rect, LockInfo& out);
int Unlock(Surface* surface);
int LockCount(Surface* surface);

// Copies src's rectangle into dst's, stretched by nearest pixel when the sizes differ; the
// destination is clipped to the surface (to the window's client area for the primary). Null
// rectangles mean whole surfaces. Both surfaces must have the same format.
int BltCopy(Surface* dst, const plat::Rect* dstRect, Surface* src, const plat::Rect* srcRect);
// Writes the low bits of value into every pixel of the rectangle.
int BltColorFill(Surface* dst, const plat::Rect* dstRect, uint32_t value);
int BltDepthFill(Surface* dst, const plat::Rect* dstRect, uint32_t depth);
// How many depth fills the surface has had, and the last one's value: the 3D device keeps a
// depth buffer of its own for each target and clears it when the target's Z surface is filled.
uint32_t DepthFillSerial(const Surface* surface, uint32_t* depth);
Surface* AttachedDepthSurface(Surface* surface);  // the first attached surface with a depth format
// Same-size copy to x, y; with srcKey, source pixels equal to the source's key (compared on
// the channel bits only) are skipped. A rectangle outside either surface gives
// kErrInvalidRect with nothing written. Overlapping copies on one surface are safe.
int BltFast(Surface* dst, int x, int y, Surface* src, const plat::Rect* srcRect, bool srcKey);
// Swaps the primary's memory with its back buffer's; with wait, first waits for the blank.
int Flip(Surface* primary, bool wait);

int SetColorKey(Surface* surface, uint32_t key);
int GetColorKey(Surface* surface, uint32_t& key);  // kErrGeneric when none is set

int SetClipper(Surface* surface, Clipper* clipper);
int SetPalette(Surface* surface, Palette* palette);

// Memory surfaces are never lost by themselves; a test marks one. Restore clears it to 0.
int IsLost(Surface* surface);
int Restore(Surface* surface);
void MarkLostForTests(Surface* surface);
// Tests: another program takes the display and gives it back, as a full-screen program does:
// every surface is lost, and each display object's window loses the focus, hears of the
// desktop's mode and gets the focus again.
void SimulateDisplayTakenForTests();

// ---------------------------------------------------------------- device contexts
// A DC over a surface's pixels; not while the surface is locked, and locks fail while it is out.
int GetDC(Surface* surface, DeviceContext*& out);
int ReleaseDC(Surface* surface, DeviceContext* dc);
// A rectangle copy between two DCs of one format; false on a bad rectangle or format.
bool BitBlt(DeviceContext* dst, int x, int y, int width, int height, DeviceContext* src, int srcX, int srcY);

// ---------------------------------------------------------------- clippers and palettes
int CreateClipper(Object* object, Clipper*& out);
int SetClipperWindow(Clipper* clipper, Window* window);
void ReleaseClipper(Clipper* clipper);

// Entries are red, green, blue, flags.
int CreatePalette(Object* object, const uint8_t (*entries)[4], Palette*& out);
int SetPaletteEntries(Palette* palette, int start, int count, const uint8_t (*entries)[4]);
int GetPaletteEntries(Palette* palette, int start, int count, uint8_t (*entries)[4]);
void ReleasePalette(Palette* palette);

// ---------------------------------------------------------------- pixels to the window
// Copies pixels of any format above (8-bit through a palette of red, green, blue, flags
// entries) into the window's client rectangle dst, stretched by nearest pixel, and shows the
// client area. False without a window or with bad arguments.
bool ShowPixelsInWindow(Window* window, const plat::Rect& dst, const void* pixels, int width, int height,
                        int pitch, const PixelFormat& format, const uint8_t (*palette)[4]);
// The same for a part of the client area that changed, shown within one display refresh
// together with the other parts given in it (the client pixels hold it at once).
bool ShowPixelsInWindowSoon(Window* window, const plat::Rect& dst, const void* pixels, int width, int height,
                            int pitch, const PixelFormat& format, const uint8_t (*palette)[4]);

// ---------------------------------------------------------------- a second copy of the pixels
// The 3D device keeps a GL copy of the surfaces it draws with. Before the memory is read over
// a rectangle while the copy is ahead, readBack brings it up to date there; before it is
// written over a rectangle, memoryWritten does the same and notes the rectangle as newer in
// memory. Both answer whether the copy is still ahead somewhere. Before a colour fill of a
// rectangle, memoryFilled lets the copy take the same fill (value in the surface's format), so
// that neither side needs the other's pixels there; it answers the same. dropped is called when
// the surface goes. Null uninstalls.
struct MirrorOps {
    bool (*readBack)(Surface* surface, void* mirror, const plat::Rect& area);
    bool (*memoryWritten)(Surface* surface, void* mirror, const plat::Rect& area);
    bool (*memoryFilled)(Surface* surface, void* mirror, const plat::Rect& area, uint32_t value);
    void (*dropped)(Surface* surface, void* mirror);
    void (*depthFilled)();  // a Z surface is about to be filled
    // The part of the area whose newer pixels the copy holds (empty for none), without taking
    // them: a reader can copy the rest while the copy finishes drawing them.
    plat::Rect (*aheadIn)(Surface* surface, void* mirror, const plat::Rect& area);
};
void SetMirrorOps(const MirrorOps* ops);
void SetSurfaceMirror(Surface* surface, void* mirror);
void* GetSurfaceMirror(Surface* surface);
// The copy now holds newer pixels than the memory.
void MarkMirrorAhead(Surface* surface);
// The device finished a scene on the surface. A primary shows what the device drew on it as a
// change of its memory does (the front buffer): read back and given to its window at once when a
// display refresh has passed since the last such showing, else left for ShowDeviceDrawingDue, so
// that a burst of draws reads back at most once a refresh.
void ShowDeviceDrawing(Surface* surface);
// Shows the device's drawing that waits on any primary once a refresh has passed since its last
// showing: the message pump's part, for the last draws of a burst when the program goes on
// without calling the engine. Answers the microseconds until the next waiting one is due, 0 when
// none waits. Called by the holder of the engine's lock, as every use of the device is.
uint64_t ShowDeviceDrawingDue();
// The memory itself, without bringing it up to date: for the module that keeps the copy.
struct RawPixels {
    uint8_t* pixels;
    int pitch, width, height;
    PixelFormat format;
    bool hasKey;
    uint32_t key;
};
RawPixels GetRawPixels(Surface* surface);
// Where the surface's own positions start: a windowed primary holds the client area and is
// addressed in desktop positions, as its rectangles are; every other surface at (0, 0).
Point SurfaceOrigin(Surface* surface);

// Counts of live objects of the layer, for leak checks in tests.
int LiveSurfaceCount();

}  // namespace plat::dd
