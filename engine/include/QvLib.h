// QvLib: the public API. Plain functions that take the library lock, do their work and
// return 0 on success, -1 on failure, or a handle / value. Texts are Shift-JIS.
//
// Contents: one block a task, in this order; each block opens with a "// ====" line of the
// task's name, and its sections with "// ----" lines.
//   start-up       the engine started and ended, its window and the screen mode
//   frame loop     messages, presenting the frame, clocks and waits
//   pictures       pixel formats, graphs and their loading, reads of the screen
//   drawing        settings, graphs, shapes, vertex lists and the 3D device
//   text           fonts, strings, the console and text input
//   input          keyboard, mouse, pads, typed characters and menus
//   sound          sounds and music
//   network        TCP handles and HTTP
//   movies         a movie file loads as a graph through LoadGraphFile
//   files, memory  streams, files, archives, memory, the log, the lock and the system report
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define QVLIB_VERSION_TEXT "1.0"
#define QVLIB_VERSION_NUMBER 0x0100

// Records of later blocks that earlier ones name.
struct Rect;           // pictures
struct ColorFormat;    // pictures
struct DDPixelFormat;  // pictures
struct StreamData;     // files, memory

// ================================================================ start-up

// ---- start-up, main window and message loop
// The engine's main window; a window message hook is given it with every message.
struct QvWindow;
// Sees every message of the main window first, with the message numbers a Windows program knows.
typedef void (*WindowMessageHook)(QvWindow* window, unsigned int message, uintptr_t wParam, intptr_t lParam);
int InitializeLibrary();  // 0 started, -1 failed
// Shuts every subsystem down, closes the window and writes the leak report; 0. Everything goes,
// also what the program still holds locked (LockGraphPixels).
int TerminateLibrary();
// 1: the program runs on while its window is inactive; 0 (default) waits; 0. While it waits,
// ProcessMessage, drawing, FlipOutputScreen, the picture loads and the key and pad reads pause
// on whichever thread calls them, a program's loader thread too, with the library lock let go.
// 1 ends those pauses in a window; in full screen (unless SetGdiVisibleMode(1)) they stay and
// only ProcessMessage runs on.
int SetRunWhileInactive(int flag);
// The run-while-inactive setting.
int GetRunWhileInactive();
// 1 when the window went inactive since last reset (reset 1 clears it), else 0.
int CheckWindowWasInactive(int reset);
// The main window; null before start-up.
QvWindow* GetMainWindowHwnd();
// 1 windowed, 0 full screen.
int IsWindowedMode();
// 1 while the window is active (has the focus), else 0.
int IsApplicationActive();
// The same as IsApplicationActive.
int QueryWindowActiveFlag();
// 1 once the engine has posted its own close of the window, else 0.
int IsWindowClosePosted();
int CheckWindowCloseRequest(int reset);  // 1 when the user asked to close a kept window
// The desktop's size and depth (null pointers skipped); 0.
int GetDesktopMode(int* width, int* height, int* bits);
int GetDrawClientRect(Rect* rect);  // the client area in screen coordinates
// The program's module handle (an engine token on Linux).
void* GetModuleInstanceHandle();
// The program's resources: an executable here has no resource section, so the program
// registers its data by name and type (ASCII case is free) before it asks for it. The data is
// not copied and must outlive its use. A second registration of a name and type replaces it.
int AddModuleResource(const char* name, const char* type, const void* data, int size);
int GetModuleResourceData(const char* name, const char* type, void** data, int* size);  // -1 missing or empty
// A picture shown while the window is inactive (any format the loaders read).
int SetInactiveScreenImageFile(const char* fileName);
int SetInactiveScreenImageMem(const void* data, int size);  // null data changes nothing
// The engine's fatal exit: writes the message to the log, shuts down and ends the process
// with exit code -1.
[[noreturn]] void AbortLibrary(const char* message);
[[noreturn]] void AbortLibraryFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- window modes and styles
// Made before InitializeLibrary, each only records its value; start-up builds the window from
// them. With the window up in windowed mode, style, scale and sizing apply at once.
// 1 windowed, 0 full screen; the screen rebuild's result. After start-up it rebuilds the screen
// as ChangeScreenMode does, taking away what that lists (graphs, fonts, the mask layer, the draw
// target and settings), so the program makes them again and selects its draw target. Asking
// for the mode in use changes nothing. The pause between mode changes comes first, as for
// ChangeScreenMode; the program's other threads run on meanwhile.
int ChangeWindowMode(int windowed);
// Alt+Enter and maximising switch the mode; the callback is called after each such switch: where
// a program makes again what ChangeScreenMode lists as taken away. Only the program's own
// ProcessMessage carries the switch out (a key read or flip that pumps notes it), and the callback
// runs there with the library lock given up: it may load through a thread and wait for it. Before
// start-up or after it. While allowed, Alt+Enter's Enter reaches no key read and types nothing.
int SetWindowModeSwitchable(int flag, void (*callback)(void* data), void* data);
int SetWindowStylePreset(int preset);  // 0 to 6; -1 outside
int SetWindowSizable(int flag);        // the user resizes, keeping the screen's aspect ratio
// 1 when the window can be resized by the user.
int GetWindowSizableFlag();
// Client size = screen size x scale; 0 or below is 1.0; -1 (the scale kept) for NaN or a client
// side past 8192. Only a flip (FlipOutputScreen) shows the screen scaled: drawing on the front
// buffer reaches the window unscaled, so a program that scales its window draws on the back
// buffer and flips.
int SetWindowScale(double scale);
double GetWindowScale();                   // 1.0 in full-screen mode
int SetWindowFixedPosition(int x, int y);  // the window's top-left corner instead of centred
int SetWindowVisible(int flag);            // before start-up a hidden window also means no graphics
// Uses the program's own window (before start-up only): the engine neither styles nor closes
// it, and the program pumps its messages. -1 after start-up or for null.
int AdoptProgramWindow(QvWindow* window);
// Stores the user-window message setting (on when flag is 0); 0.
int SetUserWindowMessageFlag(int flag);
// Shows (1) or hides (0) an attached menu bar; 0.
int SetMenuBarVisible(int flag);

// ---- window identity, run modes, drops and shapes
// A set of pixels (a window shape); its creator deletes it with DeleteRegionHandle.
struct QvRegion;
typedef void (*ActivationCallback)(int active, void* data);
int SetWindowCaptionText(const char* text);    // up to 255 bytes
int SetMainWindowTitle(const char* text);      // the same as SetWindowCaptionText
int SetWindowClassNameText(const char* text);  // -1 once the window exists
int SetWindowIconResource(int iconId);         // 0 means 32512
// The colour ClearDrawTargetImage and the window's border fill with (0-255); 0.
int SetWindowBackgroundColor(int red, int green, int blue);
int SetNoWindowMode(int flag);  // before start-up; 1 also means no graphics; -1 in a life
// 1 before start-up: no screen or drawing is set up; 0.
int SetNoGraphicsMode(int flag);
// The no-graphics setting.
int GetNoGraphicsFlag();
// 1 before start-up: no sound device is opened; 0.
int SetNoSoundMode(int flag);
// 1 before start-up: input is not started; 0.
int SetNoInputMode(int flag);
// 1: a second copy of the program may run; 0 (default): a second copy's start-up (same window
// title or class) answers -1 and it ends; 0. Make it before start-up.
int AllowDoubleStart(int flag);
int SetCloseDestroysWindow(int flag);  // 0: closing only records the request
int SetQuitOnDestroy(int flag);        // 0: destroying the window posts no quit message
// A function that sees every window message first (null: none); 0.
int SetWindowMessageHook(WindowMessageHook hook);
// Called with data when the window becomes active or inactive (null: none); 0.
int SetActivationChangeCallback(ActivationCallback callback, void* data);
// A modeless dialog whose messages the message loop handles (null: none); 0.
int SetDialogWindow(QvWindow* dialog);
int AddExtraMessageWindow(QvWindow* window);     // -1 when 100 are registered
int RemoveExtraMessageWindow(QvWindow* window);  // -1 when it is not registered
// Keeps the desktop's task-switch keys from working while the window is active. The path
// names the hook library of Windows systems; here the window grabs the keyboard instead.
int SetTaskSwitchKeyBlock(int flag, const char* dllPath);
// 1: files dropped on the window are taken (GetDroppedFilePath); 0.
int SetDragFileAccept(int flag);
// Files dropped and not yet taken.
int GetDroppedFileCount();
// Newest first. With a buffer: copies the name (at most 259 bytes and its end) and forgets it,
// 0; with null: the name's length plus 1. -1 when none is left.
int GetDroppedFile(char* buffer);
// Forgets every dropped file; 0.
int ClearDroppedFiles();
// The window's shape: the picture's black pixels are cut out of it. Null gives the whole
// window back. -1 when the picture cannot be read.
int SetWindowRegionImage(const char* fileName);
// The pixels that are not zero (bytesPerPixel 1 to 4, rows pitch bytes apart); null for bad
// arguments.
QvRegion* CreateRegionFromPixels(int width, int height, const void* pixels, int pitch, int bytesPerPixel);
// Deletes a region; 0, -1 for a bad one.
int DeleteRegionHandle(QvRegion* region);
// 1 while a window shape is set, else 0.
int HasWindowRegion();

// ---- screen: display devices, modes, output surfaces, frame timing and presentation
constexpr int kDeviceTextSize = 512;
// One display device as the device list holds it.
struct DisplayDeviceEntry {
    uint8_t guid[16];                   // all zero for the primary display
    char driverName[kDeviceTextSize];   // the video driver
    char description[kDeviceTextSize];  // the display's name
    uint32_t videoMemoryTotal;          // bytes
    int32_t has3D;                      // 1 when the device can hold textures
    int32_t filled;                     // 1 once the entry holds a device
};
int SetDirectDrawDeviceGuid(const uint8_t* guid);              // null: the primary display; the id is copied
int SelectDirectDrawDevice(int index);                         // -1 outside 0 to count - 1
int GetDirectDrawDeviceCount();                                // enumerates on first use
const DisplayDeviceEntry* GetDirectDrawDeviceInfo(int index);  // null outside the list
int GetDirectDrawDeviceText(int index, char* buffer);          // copies the description (512 bytes)
// -1 keeps a value; 0 exact, -2 fell back to 640 x 480 x 16, -1 failure. Before start-up it
// only records the mode; after it, the screen is rebuilt and that takes away every graph and
// font handle, the mask layer and the mask patterns (GetMaskEnable answers 0), the draw target
// (drawing goes to the front buffer, -4, again) and every draw and new-graph setting but the
// transparent colour; the key-input lines and the default font's size stay. A side of 0 or
// less or past 8192, a depth other than 8, 16, 32 or a negative rate: -1 with nothing changed,
// and a log line. A window
// larger than the desktop is made all the same, at start-up too. A change first waits until
// 2060 ms after the last one (60 ms otherwise); the program's other threads run on meanwhile.
int ChangeScreenMode(int width, int height, int bits, int rate);
int SetDisplayRefreshRate(int rate);    // 0 when that rate is in effect afterwards
int SetHardwareRenderFlag(int flag);    // 0 turns software rendering (and GDI output) on
int SetSoftwareRenderFlag(int flag);    // 1 turns software rendering (and GDI output) on
int SetDirectDrawOutputFlag(int flag);  // 0 GDI output; runs without the library lock
// The display made safe for several threads, from the next cooperative-level change; 0.
int SetDirectDrawMultithreadFlag(int flag);
// 1 (start-up's value): 2D and software access end the 3D scene first; 0.
int SetEndSceneBefore2DFlag(int flag);
int SetFlipVBlankWait(int flag);  // 1 (default): presenting waits for the vertical blank; kept over start-up
// 1 when FlipOutputScreen waits for the vertical blank.
int GetFlipVBlankWait();
// 1 before start-up: no 3D device (always 1 with GDI output); 0.
int SetNoDirect3DFlag(int flag);
// The no-3D-device setting.
int GetNoDirect3DFlag();
int SetUnusedScreenFlag(int flag);  // accepted, stores nothing
// 1: the screen is kept presentable to window drawing (always while a menu bar is in use); 0.
int SetGdiVisibleMode(int flag);
// The setting asked for.
int GetGdiVisibleMode();
int SetTempPrimaryFlag(int flag);              // before start-up only
int QueryScreenSize(int* width, int* height);  // 640 x 480 while unset
int QueryColorBitDepth();                      // the depth last asked for, 16 while unset
int GetMainColorBits();                        // the same as QueryColorBitDepth
int CheckSurfaceInVideoMemory(int id);         // 1 video, 0 system, -1 bad id or no screen
int CheckDirectDrawInUse();                    // 1 unless GDI output
int CheckDrawTargetIsPrimary();                // 1 in a window while drawing goes to the front buffer itself
// 1 when the engine changed the display mode.
int GetDisplayModeChanged();
// The display's pixel format. In software rendering the screen's own pixel values
// (GetScreenPixel, MakeScreenColorValue) follow the depth asked for, not this format.
const ColorFormat* GetScreenColorFormat();
// The screen's pixel format as DirectDraw describes it.
const DDPixelFormat* GetScreenDDPixelFormat();
// 1 when the screen is drawn by the software renderer.
int GetSoftRenderFlag();
int CheckScreenIsMemImg();                                  // 1 when the screens are memory images
int QueryVideoMemorySize(uint32_t* total, uint32_t* free);  // -1 without a screen
int GetFrameTimeMs();                                       // one frame in ms, -1 when not measured
int QueryDisplayRefreshRate();                              // Hz, -1 when not measured

// ================================================================ frame loop

// ---- the frame: messages and presentation
int ProcessMessage();               // once a frame; -1 once the application must end
int FlipOutputScreen();             // shows the frame: flip or copy, paced by the blank; -1 between lives
int CopyBackToFront();              // copies the back buffer to the visible screen; -1 between lives
int WaitVerticalBlanks(int count);  // 0 waits for a blank under way; below 0 returns at once
// Presenting shows the frame first, then waits for the blank; the waits for the blank let the
// library lock go, so the program's other threads run on meanwhile.

// ---- clocks, dates and random numbers
struct DateTimeRecord {
    int year;
    int month;  // 1-12
    int day;    // 1-31
    int hour;   // 0-23
    int minute;
    int second;
};
// The millisecond clock (the argument is unused).
int GetMilliTime(int ignored);
// Runs without the library lock; 1 asks for the processor's time-stamp counter.
int64_t GetMicroTime(int useTimeStampCounter);
// The local date and time; 0.
int GetLocalDateTime(DateTimeRecord* out);
// A Mersenne Twister number from 0 to max inclusive; max must be 0 or more (a negative max is
// outside the contract: any value may come back).
int GetRandomInRange(int max);
// Seeds the Mersenne Twister; 0. Start-up seeds it from the clock: seed after start-up.
int SetRandomSeed(int seed);

// ---- waits
// Both run without the library lock and keep messages flowing; the window's closing ends them.
// The press that ended WaitAnyKey does not read as held afterwards; a key still held down does,
// and so may the key that ended it on the next frames, until its release arrives: read presses
// as edges (down now, up before).
int WaitMilliseconds(int milliseconds);
int WaitAnyKey();  // the first key, pad button or mouse button pressed; 0 when the program must end

// ================================================================ pictures

// ---- pixel formats, converting blitter, GraphImage, DIBs
// A rectangle: right and bottom are exclusive.
struct Rect {
    int32_t left, top, right, bottom;
};

// One palette entry of a ColorFormat: read as a little-endian u32 it is 0x00RRGGBB.
struct PaletteEntry {
    uint8_t blue, green, red, reserved;
};

// How a pixel's bits are laid out. A pixel value is the pixel's bytes read little-endian.
// For 8-bit formats a pixel is a palette index and the channels describe palette entries.
struct ColorFormat {
    uint16_t bitDepth;  // 8, 16, 24 or 32
    uint16_t bytesPerPixel;
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;  // 0: the channel is absent
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t NoneMask;  // bits inside the depth that belong to no channel
    PaletteEntry palette[256];
    uint8_t NoneMaskShift;
    uint8_t NoneMaskWidth;
};

// The display pixel-format record (32 bytes).
struct DDPixelFormat {
    uint32_t size;
    uint32_t flags;
    uint32_t fourCC;
    uint32_t rgbBitCount;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
};
constexpr uint32_t kDDPFAlphaPixels = 0x1;
constexpr uint32_t kDDPFFourCC = 0x4;
constexpr uint32_t kDDPFRgb = 0x40;

// A ColorFormat from a DirectDraw pixel format's depth and masks; 0.
int MakeColorFormatFromDDPF(const DDPixelFormat* pf, ColorFormat* format);
// A ColorFormat from a depth and channel masks (bits in none of them form the none mask); 0; -1
// for a null format or a negative depth.
int MakeColorFormatFromMasks(ColorFormat* format, int bitDepth, uint32_t redMask, uint32_t greenMask,
                             uint32_t blueMask, uint32_t alphaMask);
// Works the none mask out again after the masks changed; the format.
ColorFormat* RecomputeNoneMask(ColorFormat* format);
// A DirectDraw pixel format (RGB flag) from a depth and masks; 0.
int MakeDDPFFromMasks(DDPixelFormat* pf, int bitCount, uint32_t redMask, uint32_t greenMask,
                      uint32_t blueMask, uint32_t alphaMask);
// 1 when both have the same depth and masks, else 0.
int CompareDDPFWithColorFormat(const ColorFormat* a, const ColorFormat* b);
// The 8-bit palette format; 0.
int MakeColorFormatPal8(ColorFormat* format);
// 32-bit X8R8G8B8; 0.
int MakeColorFormatXRGB8(ColorFormat* format);
// 32-bit A8R8G8B8; 0.
int MakeColorFormatARGB8(ColorFormat* format);
// 24-bit R8G8B8; 0.
int MakeColorFormatRGB24(ColorFormat* format);
// 8-bit palette of 256 greys; 0.
int MakeColorFormatGrey8(ColorFormat* format);
// The pixel value of r, g, b, a (0-255) in the format; 0xFFFFFFFF without a format.
uint32_t ComposeColorValue(const ColorFormat* format, int r, int g, int b, int a);
// A pixel value of src re-expressed in dest's format.
uint32_t ConvertColorValue(const ColorFormat* dest, const ColorFormat* src, uint32_t value);
// A pixel value's channels as 0-255 (null pointers skipped); 0.
int SplitColorValue(const ColorFormat* format, uint32_t value, int* r, int* g, int* b, int* a);
// The colour as a pixel value of the screen (a palette index on 8-bit displays), for the colour
// arguments of strings, boxes and fills; and back. Split: -1 for a null output or an index past
// the palette.
uint32_t MakeScreenColorValue(int r, int g, int b);
// A screen colour value's r, g, b (0-255); -1 for a null pointer.
int SplitScreenColorValue(uint32_t value, int* r, int* g, int* b);

// Copies a rectangle between pixel buffers of any two formats. dither: 0 none, 1 ordered 4x4,
// 2 error carry. -1 for an empty rectangle or an impossible 8-bit copy; the highest index
// copied for an 8-bit index copy; 0 otherwise. The caller clips.
int ConvertBltImage(void* destPixels, int destPitch, const ColorFormat* destFormat, const void* srcPixels,
                    int srcPitch, const ColorFormat* srcFormat, const void* alphaPixels, int alphaPitch,
                    const ColorFormat* alphaFormat, int destX, int destY, const Rect* srcRect, int mirror,
                    int keyToAlpha, uint32_t key, int dither, int alphaOnly, int alphaFromRed,
                    int keyTransparency);

// A plain software image: rows top-down, pixels owned by the record (tracked memory).
struct GraphImage {
    ColorFormat format;
    int32_t width;
    int32_t height;
    uint32_t pitch;
    void* pixels;
};

// An image loader: 0 when it recognised and decoded the stream (rewound to its start).
typedef int (*ImageLoader)(StreamData* stream, GraphImage* image);

// A new picture of that size in A8R8G8B8 (free it with FreeGraphImage); 0, -1.
int CreateGraphImageARGB8(int width, int height, GraphImage* image);
// A new picture in X8R8G8B8; 0, -1.
int CreateGraphImageXRGB8(int width, int height, GraphImage* image);
// A new picture in R8G8B8; 0, -1.
int CreateGraphImageRGB24(int width, int height, GraphImage* image);
// Frees a picture's pixels and zeroes the record; 0.
int FreeGraphImage(GraphImage* image);
// The same as FreeGraphImage.
int FreeGraphImage2(GraphImage* image);
// Fills the whole picture with the colour; 0, -1 without pixels.
int FillGraphImageColor(GraphImage* image, int r, int g, int b, int a);
// Writes one pixel (palette pictures are left alone); 0, -1 outside.
int SetGraphImagePixel(GraphImage* image, int x, int y, int r, int g, int b, int a);
// Reads one pixel's channels (0-255); 0, -1 outside.
int GetGraphImagePixel(const GraphImage* image, int x, int y, int* r, int* g, int* b, int* a);
// One pixel as 0xAARRGGBB; 0 outside.
uint32_t GetGraphImagePixelARGB(const GraphImage* image, int x, int y);
// Copies a rectangle of src into dest at a point, converting the format, clipped to both; 0, -1.
int BltGraphImage(int srcX, int srcY, int width, int height, int destX, int destY, const GraphImage* src,
                  GraphImage* dest);
// Turns the picture left for right in place; 0, -1 without pixels.
int MirrorGraphImage(GraphImage* image);
// Reads BMP, PNG, JPEG, TGA, DDS or raw BGRA from a stream into a picture (the program's loaders first); 0,
// or -1 with a log line.
int LoadGraphImageFromStream(StreamData* stream, GraphImage* image);
// Adds a picture reader tried before the built-in ones; 0, -1 when full or already added.
int AddUserImageLoader(ImageLoader loader);
// Removes a reader added before; 0, -1 when it was not added.
int RemoveUserImageLoader(ImageLoader loader);

// Device-independent bitmaps. A bitmap info block is a 40-byte header (little-endian: size,
// width, height, planes u16, bit count u16, compression, image size, two resolutions, colours
// used, colours important) followed by three u32 masks or up to 256 4-byte colour entries;
// kBitmapInfoMaxSize bytes hold any of them. A DibSection stands where a GDI bitmap stood.
constexpr int kBitmapInfoHeaderSize = 40;
constexpr int kBitmapInfoMaxSize = 40 + 256 * 4;
struct DibSection;
// A 24-bit bottom-up DIB (header and pixels in one block) from rows; 0, -1.
int MakeBitmapInfo24FromRows(void* bitmapInfo, int width, int height, int srcPitch, const void* srcRows,
                             void** outPixels);
// A DIB as a picture (copied, or sharing its bits when copyFlag is 0 and they fit); 1 or 0 as made, -1.
int ConvertDibToGraphImage(const void* bitmapInfo, const void* bits, GraphImage* image, int copyFlag);
// A picture as a DIB; whether the pixels were copied (1, 0), -1.
int ConvertGraphImageToDib(const GraphImage* image, void* bitmapInfo, void** outPixels, int copyFlag,
                           int force24);
// A DIB section of the data (turned upside down when mirror); null when refused.
DibSection* CreateDibSectionFromData(const void* bitmapInfo, const void* bits, int mirror,
                                     ColorFormat* format);
// Frees a DIB section; 0, -1 for null.
int DeleteDibSection(DibSection* section);

// ---- graphs: handles, pictures into graphs, loading, restore, palettes
// A graph handle: slot in bits 0-15, check number in 16-26, type 1 in 27-30. -4 front buffer,
// -3 work surface, -2 back buffer are screen ids, not graphs.
typedef void (*GraphRestoreHandlerFn)();
int CreateEmptyGraph(int width, int height, int noTexture);  // handle / -1
// A graph that can be a draw target on every road: on the 2D roads of any size up to 65,535 a side
// while memory holds its pixels, on the 3D device one texture, up to the GL's largest (past
// either -1, with a log line); the handle, -1.
int MakeDrawableGraph(int width, int height);
// 0 / -1; 0 with nothing done while the screen is locked. The selected blend graph deleted selects
// none; a texture handed over by SetTextureFromGraph3D is forgotten.
int DeleteGraphHandle(int graph, int logFlag);
// Deletes a graph without a log line; 0, -1.
int DeleteGraphHandleNoLog(int graph);
// Deletes every graph (logFlag 1: with log lines); 0.
int DeleteAllGraphHandles(int logFlag);
// Graphs that exist.
int GetGraphCount();
// *flag = 0 now, 1 when the graph goes (a mode change deletes every graph, a thread's too); a
// program thread reads it inside EnterLibraryLock ... LeaveLibraryLock; 0, -1.
int SetGraphDeleteFlagPointer(int graph, int* flag);
// Fills the whole graph with the colour (alpha where it has one); 0, -1.
int FillGraphWithColor(int graph, int r, int g, int b, int a);
// The graph's transparent colour (0-255 each); 0, -1.
int SetGraphTransColor(int graph, int r, int g, int b);
int SetGraphZBufferFlag(int target, int flag);  // -2 for the back buffer (always has one)
// A target's pixels: rows of *pitch bytes (at least width x bytes a pixel) for the whole size
// GetGraphWidthHeight reports, on every road. A graph in one surface or texture hands out its own
// rows (a texture's pitch and rows may reach past the graph). The pixels of a graph the device
// holds in several texture pieces (a big picture; a drawable graph is one texture), and of the
// graphs derived from it, are handed out in one block laid out as that graph, as its surface
// holds them on the 2D roads: each graph's rows at its place there, gathered from the pieces by
// its lock and written back to them by its last UnlockGraphPixels, over what reached them
// meanwhile (draws). On the device a lock reads the graph's textures back and its unlock writes
// them: 0.25-0.5 s for 3,000 x 3,000 on llvmpipe, where the 2D roads take 2-5 ms. 0; -2 when
// locked already, by this graph or by one sharing its pixels (DeriveGraphFromRect), whichever
// was locked first: the rows of both lie in one surface or block, so what is written through
// either stays whichever is unlocked first. A graph's -2, as its 0, is ended by one
// UnlockGraphPixels; -1, with a log line where the block cannot be had. A graph deleted or lost
// to a mode change while locked goes with its lock.
int LockGraphPixels(int target, int* pitch, void** pixels, const ColorFormat** format);
// Ends LockGraphPixels; 0, -1 (a graph this program has not locked).
int UnlockGraphPixels(int target);
int GetGraphWidthHeight(int target, int* width, int* height);  // -4/-2: the screen, 640 x 480 while unset
int GetHandleIndex(int handle);                                // the slot, bits 0-15
// A graph of the source's pixels in the rectangle, shared with it: as a draw target it is drawn
// into at its own coordinates and clipped to itself on every road, and a clear or fill of it
// touches its own pixels only.
int DeriveGraphFromRect(int x, int y, int width, int height, int source);  // shares the source's pixels
// Makes a lost graph's pixels again from its source; 0, -1.
int RestoreGraph(int graph);
// RestoreGraph for every graph, after the screen's surfaces; 0.
int RestoreAllGraphSurfaces();
// Fills the draw target with the window's background colour (SetWindowBackgroundColor, black by default) and
// its Z buffer with the farthest depth; 0; -1 between lives.
int ClearDrawTargetImage();
// The same as ClearDrawTargetImage.
int ClearDrawTargetImageAlt();
// The image source of the transfers: mode 0 takes the two pictures (alpha may be null), mode 1
// the two DIB sections (alpha may be null) with the format of the first (null: as its header
// says; a format of another depth is refused); the file name is recorded for the reload after a
// display loss.
int BltImageToGraph(const ColorFormat* format, const void* bitmap, const void* alphaBitmap,
                    const char* fileName, int mode, const GraphImage* image, const GraphImage* alpha,
                    const Rect* rect, int x, int y, int graph, int mirror);
// The whole picture into the graph at a point; 0, -1.
int BltImagePointToGraph(const ColorFormat* format, const void* bitmap, const void* alphaBitmap,
                         const char* fileName, int mode, const GraphImage* image, const GraphImage* alpha,
                         int x, int y, int graph, int mirror);
// A picture cut into pieces into the divided graphs; 0, -1.
int BltBmpToDivGraph(const ColorFormat* format, const void* bitmap, const void* alphaBitmap,
                     const char* fileName, int mode, const GraphImage* image, const GraphImage* alpha,
                     int allNum, int xNum, int yNum, int xSize, int ySize, const int* handles, int mirror);
int BltBitmapToGraph(const ColorFormat* format, const DibSection* bitmap, const DibSection* alphaBitmap,
                     const char* fileName, int x, int y, int graph, int mirror);  // mode 1 point transfer
int BltBitmapToDivGraph(const ColorFormat* format, const DibSection* bitmap, const DibSection* alphaBitmap,
                        const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                        const int* handles, int mirror);  // mode 1 into divided graphs
int CreateGraphFromGraphImageWithAlpha(GraphImage* image, GraphImage* alpha, int texture, int mirror,
                                       int mirrorInPlace);  // handle / -1
// A graph from a picture (texture 1: on the device); the handle, -1.
int CreateGraphFromGraphImage(GraphImage* image, int texture, int mirror, int mirrorInPlace);
// A graph from a picture with the defaults; the handle, -1.
int CreateGraphFromGraphImageDefault(GraphImage* image);
// An empty graph fitting the picture (and its alpha picture), texture asked or not; -1 on failure.
int CreateGraphForGraphImage(const GraphImage* image, const GraphImage* alpha, int textureAsked);
int SetGraphFileName(int graph, const char* fileName);  // records the graph's source file; 0 / -1
int ReloadGraphFromGraphImageWithAlpha(GraphImage* image, GraphImage* alpha, int graph, int ignored,
                                       int mirror,
                                       int mirrorInPlace);  // the picture must have the graph's size
// New pixels for an existing graph from a picture; 0, -1.
int ReloadGraphFromGraphImage(GraphImage* image, int graph, int ignored, int mirror, int mirrorInPlace);
// The same with the defaults; 0, -1.
int ReloadGraphFromGraphImageDefault(GraphImage* image, int graph);
// allNum graphs cut xNum across, xSize x ySize each, into handles; 0, -1.
int CreateDivGraphFromGraphImage(GraphImage* image, GraphImage* alpha, int allNum, int xNum, int yNum,
                                 int xSize, int ySize, int* handles, int texture, int mirror,
                                 int mirrorInPlace);
// The same without an alpha picture; 0, -1.
int CreateDivGraphFromSingleGraphImage(GraphImage* image, int allNum, int xNum, int yNum, int xSize,
                                       int ySize, int* handles, int texture, int mirror, int mirrorInPlace);
// The same with the defaults; 0, -1.
int CreateDivGraphFromGraphImageDefault(GraphImage* image, int allNum, int xNum, int yNum, int xSize,
                                        int ySize, int* handles);
// New pixels for divided graphs from a picture and its alpha; 0, -1.
int ReloadDivGraphFromGraphImageWithAlpha(GraphImage* image, GraphImage* alpha, int allNum, int xNum,
                                          int yNum, int xSize, int ySize, const int* handles, int ignored,
                                          int mirror, int mirrorInPlace);
// The same without alpha; 0, -1.
int ReloadDivGraphFromGraphImage(GraphImage* image, int allNum, int xNum, int yNum, int xSize, int ySize,
                                 const int* handles, int ignored, int mirror, int mirrorInPlace);
int CreateQVDivGraph(const GraphImage* image, const GraphImage* alpha, int allNum, int xNum, int yNum,
                     int xSize, int ySize, int* handles,
                     int texture);  // empty graphs for the picture's pieces
// BltGraphImage of the whole of src to (x, y) of dest; 0, -1.
int BltWholeGraphImage(int x, int y, const GraphImage* src, GraphImage* dest);
int CreateGraphFromBitmapData(const void* info, const void* bits, const void* alphaInfo,
                              const void* alphaBits, int texture,
                              int mirror);  // the caller's bits are never changed
// New pixels for a graph from a DIB (and its alpha DIB); 0, -1.
int ReloadGraphFromBitmapData(const void* info, const void* bits, int graph, const void* alphaInfo,
                              const void* alphaBits, int ignored, int mirror);
// A graph from a picture file in memory (and its alpha file); the handle, -1.
int CreateGraphFromMemoryFile(const void* data, int size, const void* alphaData, int alphaSize, int texture,
                              int mirror);
// New pixels for a graph from a picture file in memory; 0, -1.
int ReloadGraphFromMemoryFile(const void* data, int size, int graph, const void* alphaData, int alphaSize,
                              int ignored, int mirror);
// Divided graphs from a picture file in memory; 0, -1.
int CreateDividedGraphsFromMemoryFile(const void* data, int size, int allNum, int xNum, int yNum, int xSize,
                                      int ySize, int* handles, int texture, int mirror, const void* alphaData,
                                      int alphaSize);
// Divided graphs from a DIB; 0, -1.
int CreateDividedGraphsFromBitmapData(const void* info, const void* bits, int allNum, int xNum, int yNum,
                                      int xSize, int ySize, int* handles, int texture, int mirror,
                                      const void* alphaInfo, const void* alphaBits);
// New pixels for divided graphs from a DIB; 0, -1.
int ReloadDividedGraphsFromBitmapData(const void* info, const void* bits, int allNum, int xNum, int yNum,
                                      int xSize, int ySize, const int* handles, int ignored, int mirror,
                                      const void* alphaInfo, const void* alphaBits);
// New pixels for divided graphs from a file in memory; 0, -1.
int ReloadDividedGraphsFromMemoryFile(const void* data, int size, int allNum, int xNum, int yNum, int xSize,
                                      int ySize, const int* handles, int ignored, int mirror,
                                      const void* alphaData, int alphaSize);
// Raw top-down B, G, R rows (pitch 0: packed); graph -1 makes a graph, any other refills it.
int CreateGraphFromRgb24(int width, int height, int pitch, const void* bits, const void* alphaBits,
                         int graph);
// New pixels for a graph from 24-bit rows; 0, -1.
int ReloadGraphFromRgb24(int width, int height, int pitch, const void* bits, int graph,
                         const void* alphaBits);
// Divided graphs from 24-bit rows; 0, -1.
int CreateDivGraphFromRgb24(int width, int height, int pitch, const void* bits, int allNum, int xNum,
                            int yNum, int xSize, int ySize, int* handles, const void* alphaBits);
int DrawGraphImage(int x, int y, const GraphImage* image);  // onto the draw target; the back buffer directly
struct GraphRecord;
GraphRecord* GetGraphRecord(int graph);               // null for anything but a live graph
int GetGraphRecordHandle(const GraphRecord* record);  // without the lock; -1 for null
int GetCreateGraphColorFormat(ColorFormat* format, const uint8_t* options);  // a new graph's format
// "_a" beside it gives the alpha channel; the handle, -1. A program holds about 32,766 graphs at
// once (each divided part is one): past that -1 with a log line, so delete what is not shown.
// The picture loads read and decode with the library lock let go (a loader thread leaves the
// main thread's frames going) and make the graph under it, into the screen that stands then.
int LoadGraphFile(const char* fileName, int noTexture);
// LoadGraphFile turned left for right; the handle, -1.
int LoadGraphFileMirrored(const char* fileName, int noTexture);
// Loads a picture (or a movie) file as a graph with those options; the handle, -1.
int LoadGraphWithOptions(const char* fileName, int texture, int mirror, int movieMode);
// Loads a picture as a blend graph; the handle, -1.
int LoadGraphFileAsBlendGraph(const char* fileName);
// Loads a picture, draws it at (x, y) and deletes it; 0, -1.
int LoadAndDrawGraph(int x, int y, const char* fileName, int transparent);
// Loads a picture cut into allNum graphs into handles; 0, -1 with nothing made (also when allNum
// exceeds xNum x yNum).
int LoadGraphFileDivided(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                         int* handles, int noTexture);
// The same, turned left for right; 0, -1.
int LoadGraphFileDividedMirrored(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                                 int* handles, int noTexture);
// LoadGraphFileDivided with the texture and mirror options; 0, -1.
int LoadDivGraphWithOptions(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                            int* handles, int texture, int mirror);
int ReloadGraphFile(const char* fileName, int graph, int mirror);  // the graph / -1
// ReloadGraphFile turned left for right; 0, -1.
int ReloadGraphFileMirrored(const char* fileName, int graph);
// New pixels for divided graphs from a file; 0, -1.
int ReloadGraphFileDivided(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                           const int* handles, int mirror);
// The same, turned left for right; 0, -1.
int ReloadGraphFileDividedMirrored(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                                   const int* handles);
int LoadGraphFromBmpResource(int resourceId);  // resource "#id" of type "BITMAP"; 0 when there is none
// A graph from a module resource (AddModuleResource); the handle, -1.
int LoadGraphFromResource(const char* name, const char* type);
// Divided graphs from a module resource; 0, -1.
int LoadDivGraphFromResource(const char* name, const char* type, int allNum, int xNum, int yNum, int xSize,
                             int ySize, int* handles);
int LoadGraphImageAndAlpha(const char* fileName, const void* memory, int size, int fromMemory,
                           const void* alphaMemory, int alphaSize, int alphaMode, GraphImage* image,
                           GraphImage* alpha, int mirror);  // 0 with alpha, 1 without, -1 failed
// Decodes a picture from a file or memory into a picture or a DIB; 0, -1.
int DecodeImage(const char* fileName, const void* memory, int size, int fromMemory, int dibFlag, int mirror,
                GraphImage* image, void** bitmapInfo, void** bits);
// Decodes a picture file (or memory when fromMemory is 1) into a picture; 0, -1.
int LoadGraphImageEx(const char* fileName, const void* memory, int size, int fromMemory, GraphImage* image,
                     int mirror);
// The same as LoadGraphImageEx.
int LoadGraphImageEx2(const char* fileName, const void* memory, int size, int fromMemory, GraphImage* image,
                      int mirror);
// Decodes a picture file into a picture (free with FreeGraphImage); 0, -1.
int LoadGraphImageFromFile(const char* fileName, GraphImage* image, int mirror);
// Decodes a picture file held in memory; 0, -1.
int LoadGraphImageFromMem(const void* memory, int size, GraphImage* image, int mirror);
uint32_t* GetGraphMovieFramePixels(int graph);  // width x height A8R8G8B8, owned by the graph
// null: the default, a reload from the files. The program's handler runs with the library lock
// given up, after the restore: at the end of RestoreGraphSystem or RunGraphRestoreHandler, or in
// the next ProcessMessage for a restore the desktop brought. Set before start-up too; it lasts
// until TerminateLibrary.
int SetRestoreGraphHandler(GraphRestoreHandlerFn handler);
// The same as SetRestoreGraphHandler.
int SetRestoreGraphHandler2(GraphRestoreHandlerFn handler);
// Runs the restore handler (the program's, or the engine's file reload); 0.
int RunGraphRestoreHandler();
// Loads every graph made from a file again; 0.
int ReloadAllFileGraphs();
// Rebuilds the display and hands every graph to the restore handler (the default reloads the files'
// graphs; other graphs and the mask layer come back cleared); 0, -1 between lives. A return to
// full screen runs none: it loses nothing.
int RestoreGraphSystem();
int SetPaletteEntry(int index, int r, int g, int b);  // 8-bit screens; 0 with no effect otherwise
// Sets the screen palette from the engine's table (8-bit screens); 0.
int ApplyPalette();
int GetPaletteEntry(int index, int* r, int* g, int* b);  // -1 on a screen without a palette
// The screen palette from an 8-bit BMP's palette; 0, -1.
int SetPaletteFromBmpFile(const char* fileName);
// count entries from source of a BMP's palette into the screen's at dest; 0, -1.
int SetPaletteRangeFromBmpFile(const char* fileName, int source, int count, int dest);
// A palette graph's entry as r, g, b; 0, -1.
int GetGraphPaletteEntry(int graph, int index, int* r, int* g, int* b);
// The entry as loaded, before changes; 0, -1.
int GetGraphOriginalPaletteEntry(int graph, int index, int* r, int* g, int* b);
// Sets a palette graph's entry to a screen colour value; 0, -1.
int SetGraphPaletteEntry(int graph, int index, uint32_t screenColor);
// Puts a palette graph's entries back as loaded; 0, -1.
int RestoreGraphPaletteEntries(int graph);
// Pictures as DIB sections in the format asked for (null: 24 bits); a 32-bit request for a
// 24-bit picture gives a 24-bit section and rewrites the format to say so.
DibSection* CreateDIBGraph(const char* fileName, const void* memory, int size, int fromMemory, int mirror,
                           ColorFormat* format);
// A DIB section of a picture file; null when refused.
DibSection* CreateDIBGraphFromFile(const char* fileName, int mirror, ColorFormat* format);
int CreateDIBGraphFromFileWithAlpha(const char* fileName, DibSection** bitmap, DibSection** alphaBitmap,
                                    int mirror, ColorFormat* format);  // a missing companion leaves null
// A DIB of a picture and its alpha from a file or memory; 0, -1.
int CreateDIBGraphWithAlpha(const char* fileName, const void* memory, int size, const void* alphaMemory,
                            int alphaSize, int fromMemory, DibSection** bitmap, DibSection** alphaBitmap,
                            int mirror, ColorFormat* format);

// ---- screen masks, screen reads and stretched copies
// A mask layer holds one byte per screen pixel; while masking is active a nonzero byte keeps
// drawing off its pixel (a zero byte, with the invert flag). Mask patterns are byte pictures
// (handle type 8, 512 at most) drawn into and read back from the layer; modes: 0 AND (bytes
// written: only nonzero source bytes), 1 OR, 2 copy. Writes clip to the draw area and the layer.
// A draw target with an alpha channel is drawn on itself and keeps its pixels where the layer
// blocks: its colour and alpha compose as without masking, and the canvas's key takes no part.
struct MEMIMG;
int CreateMaskLayer();    // 0; -1 when its bytes cannot be had (masking stays off)
int DeleteMaskLayer();    // 0
void* GetMaskSurface();   // the canvas surface masked draws land in, or null
MEMIMG* GetMaskMemImg();  // the canvas memory image (software rendering)
int WriteMaskLayerBytes(int x, int y, int width, int height, const uint8_t* bytes, int mode);  // 0
int TileMaskLayerBytes(int x1, int y1, int x2, int y2, int patternWidth, int patternHeight,
                       const uint8_t* bytes);  // 0; -1 when no pattern can be made of them
int SetMaskEnable(int flag);                   // 0; -1 without a mask layer
int GetMaskEnable();                           // the enable flag; 0 without a layer (a mode change)
int GetMaskEnableAlt();                        // the same
int SetWholeMaskLayer(int flag);               // every byte 0xFF (flag) or 0; -1 without a layer
int DeleteAllMaskPatterns();                   // 0
int CreateMaskPattern(int width, int height);  // a zeroed pattern; -1 for sizes below 1 or a full table
int GetMaskPatternSize(int* width, int* height, int handle);                       // 0; -1 bad handle
int SetMaskPatternBytes(int width, int height, const uint8_t* bytes, int handle);  // -1 bad handle or size
int DeleteMaskPattern(int handle);                                                 // 0; -1 bad handle
// The pattern from a 24-bit section at (x, y), each pixel's blue byte; -1 for a bad handle, a
// section of another depth or one that does not cover the pattern there.
int SetMaskPatternFromBitmap(const DibSection* bitmap, int x, int y, int handle);
int LoadMaskPattern(const char* fileName);  // a pattern of the picture's blue bytes, or -1
// count patterns of width x height cut row by row from a picture of columns x rows cells; -1
// (no pattern left behind, the handles 0) when they do not fit or one cannot be made.
int LoadMaskPatternGrid(const char* fileName, int count, int columns, int rows, int width, int height,
                        int* handles);
int CombineMaskPattern(int x, int y, int handle, int mode);       // 0; -1 bad handle
int TileMaskPattern(int x1, int y1, int x2, int y2, int handle);  // repeated from (x1, y1); -1 bad handle
int SetMaskKeyColor(uint32_t value);                              // the canvas key, a screen pixel value
int SetMaskInvertFlag(int flag);                                  // 1: zero bytes block
int CopyMaskLayerToPattern(int x1, int y1, int x2, int y2, int handle);  // -1 bad handle or other size
// A pixel of the draw target in the drawing colour format; -1 outside it or without a screen
// (so a white 32-bit pixel, 0xFFFFFFFF, also reads as -1); 0 while the screen is locked and on
// palette targets.
int GetScreenPixel(int x, int y);
// The rectangle, exactly the graph's size, copied into the graph. 0; -1 otherwise.
int GrabScreenRectToGraph(int x1, int y1, int x2, int y2, int graph, int flag);
// The rectangle (clipped to the draw area) as a BMP file, replacing one of that name: 8-bit
// with the palette on palette screens, else 24-bit. 0; -1 for an empty rectangle, a failed
// lock, allocation, create or write.
int SaveScreenRectAsBmpFile(int x1, int y1, int x2, int y2, const char* fileName);
// A rectangle of one screen (-4 front, -2 back) or graph copied stretched into a rectangle of
// another; the rectangles are clipped and left as given. In software rendering only 16-bit 565
// and 32-bit images without palette or alpha copy (16-bit only doubled-height enlargements).
// 0; -1 for an invalid graph, unsuitable images, empty sizes or enlargements past 1024 times.
int StretchCopyScreenRect(const Rect* source, const Rect* dest, int sourceId, int destId);

// ================================================================ drawing

// ---- draw settings, rectangles, matrices
// The draw state and the settings of the graphs made next (this section's setters down to
// SetUseDIBBitFieldsFlag, the transparent colour among them) are reset by start-up, and by every
// screen-mode change but the transparent colour, so a program makes them after start-up.
// SetUseTextureGraphs(0) before start-up still keeps the 2D road; SetUseDirect3DForLines and
// SetMovieGraphAlphaFlag are kept. While the screen is locked for direct access the sampling,
// blend, blend-graph and clip setters return 0 and change nothing.
int SetDrawSamplingMode(int mode);  // 0 nearest point, 1 bilinear
// Mode 4 multiplies the destination by the source; a translucent source pixel (alpha a) takes
// the destination only part way there, d - (d - d * s) * a, so that a nearly clear one nearly
// leaves it.
int SetBlendModeAndParam(int mode, int param);           // 0 none 1 alpha 2 add 3 sub 4 mul; param 0..255
int SelectBlendGraph(int graph, int border, int range);  // -1 clears; -1 for a bad handle
int SetDrawColorRGB(int red, int green, int blue);       // bright colour, each clamped to 0..255
int SetDrawClipRect(int left, int top, int right, int bottom);  // ordered and clamped to the target
int SetUseTextureGraphs(int flag);                              // 0 before start-up also turns 3D off
int SetDefaultTransColor(int red, int green, int blue);         // key of new graphs; start-up resets it
// 1: 3D draws test the Z buffer; 0.
int SetZBufferEnable(int flag);
// 1: 3D draws write the Z buffer; 0.
int SetZBufferWrite(int flag);
int SetZBufferCompare(int compare);  // 4 less-or-equal, 8 always
// 1: 3D polygons facing away are not drawn; 0.
int SetBackFaceCulling(int flag);
int SetTopLeftPixelTransColorFlag(int flag);  // loaded graphs key on their top-left pixel
int SetCreateGraphAlphaFlag(int flag);        // alpha channel of empty graphs
int SetCreateGraphAlphaFlagAlt(int flag);     // same as SetCreateGraphAlphaFlag
// 1: graphs made later keep an alpha-test (cut-out) channel; 0.
int SetCreateGraphAlphaTestFlag(int flag);
int SetCreateGraphAlphaTestFlagAlt(int flag);    // same as SetCreateGraphAlphaTestFlag
int SetCreateGraphDrawValidFlag(int flag);       // new graphs can be draw targets
int SetCreateGraphDrawValidFlagAlt(int flag);    // same as SetCreateGraphDrawValidFlag
int SetCreateDrawValidGraphAlphaFlag(int flag);  // draw-target graphs get an alpha channel
// 1: the blend parameter applies as alpha even in no-blend mode; 0.
int SetUseBlendParamInNoBlend(int flag);
int SetCreateSoftImageGraphFlag(int flag);  // new graphs keep pixels in memory images
// 1: graphs made later are blend graphs (SelectBlendGraph); 0.
int SetCreateBlendGraphFlag(int flag);
int SetCreateSurfaceGraphFlag(int flag);  // the inverse of SetCreateSoftImageGraphFlag
int SetMovieGraphAlphaFlag(int flag);     // always 1
int SetNewGraphColorDepth(int bits);      // 0: the screen's requested depth
int SetNewGraphColorDepthAlt(int bits);   // same as SetNewGraphColorDepth
int SetImageTransferFlag(int mode);       // dither of transfers: 0 none 1 ordered 2 carry
// 0: lines and points are drawn in 2D even on the 3D device; 0.
int SetUseDirect3DForLines(int flag);
// Every draw, on every road, lands moved by (left, top) and cut at the target's edges, the draw
// area moved with it. The next SetDrawTarget drops it.
int SetDrawTargetRect(const Rect* rect);  // placement on the target; -1 for null
// The Z at which the device draws 2D forms; 0.
int SetDraw2DZ(float z);
int SetTransColorAlphaOffFlag(int flag);  // key pixels stay opaque in alpha graphs
// 1: DIB graphs use bit-field formats; otherwise 24-bit; 0.
int SetUseDIBBitFieldsFlag(int flag);
int GetDefaultTransColor(int* red, int* green, int* blue);  // -1 on an 8-bit screen or a null output
// The current draw target: -4 front, -2 back, or a graph.
int GetDrawTarget();
int GetDrawClipRect(Rect* rect);  // -1 for null
// 1 when graphs are textures of the 3D device now, else 0.
int IsUsingTextureGraphs();
int GetBlendModeAndParam(int* mode, int* param);  // null outputs are skipped
// The sampling mode (SetDrawSamplingMode).
int GetDrawSamplingMode();
int GetDrawColorRGB(int* red, int* green, int* blue);  // null outputs are skipped
// The depth asked for new graphs (0: the screen's).
int GetNewGraphColorDepth();
int GetNewGraphColorDepthAlt();  // same as GetNewGraphColorDepth
// The dither mode of transfers into graphs and DIBs.
int GetImageTransferFlag();
// 1 when new graphs are held in memory images.
int GetCreateSoftImageGraphFlag();
// 1 when new graphs are blend graphs.
int GetCreateBlendGraphFlag();
// 1 when new graphs are surfaces (not memory images).
int GetCreateSurfaceGraphFlag();
// The alpha-test setting of new graphs.
int GetCreateGraphAlphaTestFlag();
int GetCreateGraphAlphaTestFlagAlt();  // same as GetCreateGraphAlphaTestFlag
// The alpha-channel setting of new graphs.
int GetCreateGraphAlphaFlag();
int GetCreateGraphAlphaFlagAlt();  // same as GetCreateGraphAlphaFlag
// 1 when new graphs can be draw targets.
int GetCreateGraphDrawValidFlag();
int GetScreenSizeAndDepth(int* width, int* height, int* bits);  // the requested mode; nulls skipped
// 1 while a program's restore handler is set, else 0.
int IsGraphRestoreHandlerSet();
int ClipRectToRect(Rect* rect, const Rect* clip);  // no lock; an outside rect ends empty on the edge; null -1

// Matrices are row-major with points as row vectors (p' = p x M): translation in the fourth row.
struct Matrix4 {
    float m[4][4];
};
struct Vector3 {
    float x, y, z;
};
// The maths entries take no lock; angles are radians. Results are 0 (-1 for a null argument).
int BuildIdentityMatrix(Matrix4* out);
int BuildMatrixProduct(Matrix4* out, const Matrix4* a, const Matrix4* b);  // out = a x b; out may be a or b
int BuildPerspectiveMatrix(Matrix4* out, float fov, float nearZ, float farZ);  // -1 when near = far or fov 0
// out = a scaling by sx, sy, sz; 0, -1 for null.
int BuildScalingMatrix(Matrix4* out, float sx, float sy, float sz);
// out = a turn of angle radians about X; 0, -1 for null.
int BuildRotationXMatrix(Matrix4* out, float angle);
// out = a turn about Y; 0, -1 for null.
int BuildRotationYMatrix(Matrix4* out, float angle);
// out = a turn about Z; 0, -1 for null.
int BuildRotationZMatrix(Matrix4* out, float angle);
// out = a move by x, y, z; 0, -1 for null.
int BuildTranslationMatrix(Matrix4* out, float x, float y, float z);
int BuildViewportMatrix(Matrix4* out, float x, float y, float width, float height);  // NDC to pixels
int NormalizeVector3(Vector3* out, const Vector3* in);  // a zero vector gives zeros
// out = in * s; 0, -1 for null.
int ScaleVector3(Vector3* out, const Vector3* in, float s);
int MultiplyVector3(Vector3* out, const Vector3* a, const Vector3* b);  // component by component
// out = a - b; 0, -1 for null.
int SubtractVector3(Vector3* out, const Vector3* a, const Vector3* b);
// out = a + b; 0, -1 for null.
int AddVector3(Vector3* out, const Vector3* a, const Vector3* b);
// out = a x b (out may be a or b); 0, -1 for null.
int CrossVector3(Vector3* out, const Vector3* a, const Vector3* b);
// a . b; 0 for null.
float DotVector3(const Vector3* a, const Vector3* b);
int RotateVector3X(Vector3* out, const Vector3* in, double angle);                // leaves out->x
int RotateVector3Y(Vector3* out, const Vector3* in, double angle);                // leaves out->y
int RotateVector3Z(Vector3* out, const Vector3* in, double angle);                // leaves out->z
int TransformVector3ByMatrix(Vector3* out, const Vector3* in, const Matrix4* m);  // w = 1, no divide
// (in, inW) as a row vector times m; 0, -1 for null.
int TransformVector4ByMatrix(Vector3* outXyz, float* outW, const Vector3* in, const float* inW,
                             const Matrix4* m);
// These read the draw state and take the lock.
int CopyViewMatrix(Matrix4* out);
// The world matrix in use; 0, -1 for null.
int CopyWorldMatrix(Matrix4* out);
// The projection matrix in use; 0, -1 for null.
int CopyProjectionMatrix(Matrix4* out);
// Screen pixels of a world point; -1 (nothing written) for a point behind the near plane or on
// the camera plane. Either output may be null.
int ProjectWorldPointToScreen(const Vector3* point, float* outX, float* outY);

// ---- drawing: graphs at a point, draw target, camera and matrices
// Drawing calls return 0 when drawn or when nothing is to be drawn (screen locked, empty draw
// area), -1 for an invalid graph or blend graph. While the window is inactive they wait.
// Into a draw target with an alpha channel (SetCreateDrawValidGraphAlphaFlag) every form and
// blend mode 0-4 composes colour and alpha as the 3D device does (alpha w of what is drawn over
// the target's d: w*w + d*(1-w) in modes 0 and 1, d + w*w in 2, d - w*w in 3, d*(1-w+w*w) in 4,
// multiply's product weighed by w as the colour's is, d*(1-w+w*s)). So a clear pixel changes
// nothing in any mode. What the 2D roads cannot draw there answers -1 with a log line: a graph of
// another colour depth than the target's, and blend modes above 4.
// transparent 1 skips the pixels of the key colour and weighs a graph with alpha by its alpha. With
// 0 the roads differ for a graph with alpha: the 3D device draws it opaque, the 2D roads still
// weigh it by its alpha (its opaque pixels keep their colour, its clear ones leave the target as
// it was); a program draws alpha graphs with transparent 1 for one picture on every road.
int DrawGraphAt(int x, int y, int graph, int transparent);           // top-left pixel at (x, y)
int DrawGraphAtFloat(float x, float y, int graph, int transparent);  // the same, truncated toward zero
// The draw target starts as the front buffer (-4): drawing shows at once, unscaled by
// SetWindowScale (only a flip scales). A program that draws whole frames selects the back buffer
// (-2) after start-up and, each frame, clears it (ClearDrawTargetImage), draws and presents it
// (FlipOutputScreen).
// The target and every draw setting are the library's, shared by all threads.
// Selecting a target (the same one too) gives it the default camera (world, view, projection,
// viewport) and drops a placement made by SetDrawTargetRect; the draw area becomes the whole
// target when its size differs from the previous target's, else stays the area last set, cut
// to the target.
int SetDrawTarget(int target);   // -4 front, -2 back, or a graph, set up as said above; -1 refused
int ResetTransformsToDefault();  // default world, view, projection and viewport for the target
int LoadWorldMatrix(const Matrix4* matrix);       // -1 for null
int LoadViewMatrix(const Matrix4* matrix);        // -1 for null
int LoadProjectionMatrix(const Matrix4* matrix);  // -1 for null
int LoadViewportMatrix(const Matrix4* matrix);    // -1 for null
int MakeLookAtViewMatrix(Matrix4* out, const Vector3* eye, const Vector3* target,
                         const Vector3* up);  // left-handed; no lock
int MakeViewMatrixFromAngles(Matrix4* out, const Vector3* eye, double angle1,
                             double angle2);  // angle2 up from +x, angle1 toward +z; no lock

// ---- drawing: colour primitives, vertex lists, gauge, billboards, Z-buffer shapes, meshes
// Colours are screen colour values; shapes are tinted by the draw colour and blended as the
// draw settings say. Results: 0 drawn or nothing to draw (screen locked, empty draw area), -1
// refused (bad graph, count that does not fit the type, no screen to draw on).
// Into a draw target with an alpha channel (SetCreateDrawValidGraphAlphaFlag) pixels, lines,
// boxes, circles, ellipses, triangles and untextured vertex lists in blend modes 0-4 compose
// colour and alpha as the 3D device does (weight w, the blend parameter in modes 1-3 and else
// whole, over the target's alpha d: opaque in mode 0, w*w + d*(1-w) in 1, d + w*w in 2, d - w*w
// in 3, d*(1-w+w*w) in 4). FloodFillScreen leaves its region opaque; ClearDrawTargetImage clears
// such a target to the background colour at alpha 0; a pixel array's param is each pixel's alpha.
// On the 2D roads a shape there in a blend mode above 4 answers -1 with a log line.
struct PixelArrayEntry {
    int32_t x, y;
    uint32_t colour;
    int32_t param;  // alpha 0..255 on the hardware path
};
struct LineArrayEntry {
    int32_t x1, y1, x2, y2;
    uint32_t colour;
    int32_t param;  // alpha 0..255 on the hardware path
};
// Screen-space vertex: target pixels before the target origin, texture coordinate, colour.
struct Vertex2D {
    float x, y, u, v;
    uint8_t b, g, r, a;
};
// World-space vertex, transformed by world x view x projection x viewport.
struct Vertex3D {
    float x, y, z;
    uint8_t b, g, r, a;
    float u, v;
};
// A vertex of the built meshes: position, unit normal, the caller's colour, texture coordinate.
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
int DrawColorLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);  // > 1: square-ended quad
int DrawColorBox(int x1, int y1, int x2, int y2, uint32_t colour, int fill);        // right, bottom exclusive
int DrawFilledColorBox(int x1, int y1, int x2, int y2, uint32_t colour);            // corners in any order
int DrawColorBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour);             // edges at x2 - 1, y2 - 1
int DrawColorCircle(int x, int y, int radius, uint32_t colour, int fill);  // radius < 0 draws nothing
// rx or ry < 0: nothing; rx or ry 0: nothing (-1 on the 3D device).
int DrawColorEllipse(int x, int y, int rx, int ry, uint32_t colour, int fill);
int DrawColorTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                      int fill);                                     // software fill only for fill 1
int DrawColorPixel(int x, int y, uint32_t colour);                   // one pixel
int DrawColorPixelArray(const PixelArrayEntry* entries, int count);  // colours untinted, unblended
int DrawColorLineArray(const LineArrayEntry* entries, int count);    // colours untinted, unblended
int DrawVertexList2D(const Vertex2D* vertices, int count, int type, int graph,
                     int transparent);  // type 4 list, 5 strip, 6 fan; graph -5 untextured
int DrawTriangleList2D(const Vertex2D* vertices, int triangles, int graph,
                       int transparent);  // 3 per triangle
int DrawVertexList3D(const Vertex3D* vertices, int count, int type, int graph,
                     int transparent);  // Z-buffered, clipped at the near and far planes
// Draws triangles (three vertices each) with the graph as texture; 0, -1.
int DrawTriangleList3D(const Vertex3D* vertices, int triangles, int graph, int transparent);
int DrawIndexedVertexList3D(const Vertex3D* vertices, int vertexCount, const uint16_t* indices,
                            int indexCount, int type, int graph,
                            int transparent);                  // -1 for an index >= vertexCount
int DrawRadialGauge(int x, int y, double percent, int graph);  // clockwise from 12 o'clock; -1 bad graph
int DrawGraphBillboard(float x, float y, float z, int graph, int transparent);  // centred, facing the camera
// A billboard of the graph at (x, y, z) scaled by scaleX, scaleY; 0, -1.
int DrawGraphBillboardScaled(float x, float y, float z, double scaleX, double scaleY, int graph,
                             int transparent);
int DrawGraphBillboardRotated(float x, float y, float z, double scale, double angle, int graph,
                              int transparent, int turn);  // turn 1 mirrors left to right
int DrawGraphBillboardPivoted(float x, float y, float z, float pivotX, float pivotY, double scaleX,
                              double scaleY, double angle, int graph, int transparent,
                              int turn);  // the graph pixel (pivotX, pivotY) on the point; first row on top
// Writes the graph's shape into the Z buffer (far 1: depth 1, else 0); 0, -1 for no graph.
int WriteGraphShapeToZBuffer(int x, int y, int graph, int far);
// Writes the mirrored graph's shape into the Z buffer (far 1: farthest); 0, -1.
int WriteMirrorGraphShapeToZBuffer(int x, int y, int graph, int far);
// Writes the stretched graph's shape into the Z buffer; 0, -1.
int WriteStretchGraphShapeToZBuffer(int x1, int y1, int x2, int y2, int graph, int far);
// Writes the turned graph's shape into the Z buffer; 0, -1.
int WriteRotatedGraphShapeToZBuffer(int x, int y, double scale, double angle, int graph, int far, int turn);
// Writes the four-corner graph's shape into the Z buffer; 0, -1.
int WriteQuadGraphShapeToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph,
                                 int far);
// Writes a circle (fill 1: filled) into the Z buffer; 0, -1.
int WriteCircleToZBuffer(int x, int y, int radius, int fill, int far);
int DrawZBufferBox(int x1, int y1, int x2, int y2, int fill, int far);  // white box, Z only; always 0
int FloodFillScreen(int x, int y, uint32_t colour, uint32_t border);    // border 0xFFFFFFFF: seed colour area
// Both hand out arrays from the tracked allocator (release with FreeTracked); -1 for a count
// below 1, a mesh of more than 65536 vertices or memory that cannot be had.
int BuildSphereMesh(MeshVertex** vertices, int* vertexCount, uint16_t** indices, int* indexCount, float cx,
                    float cy, float cz, float radius, int divisions,
                    uint32_t colour);  // d x (d + 1) vertices
int BuildConeMesh(MeshVertex** vertices, int* vertexCount, uint16_t** indices, int* indexCount, float cx,
                  float cy, float cz, float radius, float height, int stacks, int segments,
                  uint32_t colour);  // apex up, base centre last

// ---- drawing: graphs stretched, mirrored, in part, turned, on four corners, chip maps, tiled fills
// Results as for DrawGraphAt. Angles are radians, clockwise on the screen; a scale of 1.0 is
// the graph's own size. Texture graphs are drawn in every form through the 3D device; on a graph
// held in a memory image, which the device cannot draw on, by the software renderer.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph,
                       int transparent);  // top-left to (x1, y1), far edges to (x2, y2); x2 < x1 mirrors
int DrawGraphStretchedFloat(float x1, float y1, float x2, float y2, int graph,
                            int transparent);                     // float corners
int DrawGraphMirrored(int x, int y, int graph, int transparent);  // left-right mirrored, top-left at (x, y)
int DrawGraphMirroredFloat(float x, float y, int graph,
                           int transparent);  // the same at (x, y) truncated toward zero, at the graph's size
int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent,
                  int mirror);  // the source rectangle at (x, y); -1 for no width or height
int DrawGraphPartStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcWidth, int srcHeight,
                           int graph, int transparent);  // the source rectangle stretched to the corners
// One draw through a blend graph (-1: none), the selection kept; the draw's result, -1 for a bad
// blend graph. The pixels its edge lets through weigh by the blend mode, on every road.
int DrawGraphWithBlendGraph(int x, int y, int graph, int transparent, int blendGraph, int param1, int param2);
int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transparent,
                     int turn);  // centre at (x, y); turn mirrors first
int DrawGraphRotatedFloat(float x, float y, double scale, double angle, int graph, int transparent,
                          int turn);  // the same with float centre
int DrawGraphRotatedAboutPivot(int x, int y, int cx, int cy, double scale, double angle, int graph,
                               int transparent, int turn);  // graph pixel (cx, cy) at (x, y)
int DrawGraphRotatedAboutPivotFloat(float x, float y, float cx, float cy, double scale, double angle,
                                    int graph, int transparent, int turn);  // the same in floats
int DrawGraphRotatedPart(int x, int y, int srcX, int srcY, int width, int height, double scale, double angle,
                         int graph, int transparent, int turn);  // turned source rectangle; -1 bad graph/rect
int DrawGraphFourCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph,
                         int transparent);  // corners clockwise from the graph's top-left
int DrawGraphFourCornersFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              int graph, int transparent);  // the same in floats
int DrawChipMap(int x, int y, int columns, int rows, const int* map, int pitch, int chipCount,
                const int* chips,
                int transparent);  // cells index chips (-1 empty, others outside 0..chipCount-1 skipped)
int DrawChipMapRegion(int mapWidth, int mapHeight, const int* map, int chipCount, const int* chips,
                      int transparent, int startX, int startY, int countX, int countY, int screenX,
                      int screenY);  // a window of a larger map, its top-left cell at (screenX, screenY)
int FillRectWithTiledGraph(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale,
                           double angle, int graph,
                           int transparent);  // rotated scaled tiling about the centre, kept within the
                                              // draw area; -1 scale <= 0

// ---- the 3D device: texture formats and batches
// The option bytes of a graph as graphs keep them.
struct GraphCreateOptions {
    uint8_t texture, alphaChannel, drawValid, memImg, alphaTest, bitDepth, blendGraph, palette;
};
// The texture format of a graph's options (slots 0-8 while the device is up; zeroed before).
const DDPixelFormat* GetTexturePixelFormatFromFlags3D(int alphaChannel, int alphaTest, int is32Bit,
                                                      int renderTarget);
// The pixel format a texture of those flags gets.
const ColorFormat* GetTextureColorFormatFromFlags3D(int alphaChannel, int alphaTest, int is32Bit,
                                                    int renderTarget);
// The DirectDraw pixel format of a texture of those options.
const DDPixelFormat* GetTexturePixelFormat3D(const GraphCreateOptions* options);
// The pixel format of a texture of those options.
const ColorFormat* GetTextureColorFormat3D(const GraphCreateOptions* options);
const DDPixelFormat* GetTexturePixelFormatByIndex3D(int slot);  // null outside 0-8
const ColorFormat* GetTextureColorFormatByIndex3D(int slot);    // null outside 0-8
// The index (0-8) of the texture format those options pick.
int GetTextureFormatIndex3D(const GraphCreateOptions* options);
// The Z buffer's pixel format.
const DDPixelFormat* GetZBufferPixelFormat3D();
void* GetCurrentDirect3DDevice();       // the current device, null while the device is down
int FlushVertexBatch3D();               // sends the pending vertices; -1 while the device is down
void* ReserveQuadVertices3D();          // room for 6 vertices of the current layout; null while down
void CommitQuadVertices3D();            // the 6 vertices written are pending
void SetTextureFromGraph3D(int graph);  // hand-drawn quads take its first texture; none once it goes
// How texture graphs are divided into power-of-two textures.
int SetUseTextureDivision3D(int flag);     // 0: every image one texture, up to the largest edge
int SetTextureEdgeSize3D(int edge);        // forced texture edge (0 automatic); capped at the largest
int SetIgnoredOption3D(int value);         // accepted and ignored
int SetFourCornerDrawMethod3D(int value);  // the four-corner drawing's subdivision switch

// ================================================================ text

// ---- fonts: handles, glyph cache and strings
// A font handle: slot in bits 0-15, check number in 16-26, type 4 in 27-30. Font types: bit 0
// an edge of edge-size pixels (at most 1024) in a second colour, bit 1 antialiased (16 levels).
// Strings are Shift-JIS, or Korean double-byte under charset index 2.
int CreateFontToHandle(const char* face, int size, int thickness, int type, int charsetIndex, int edgeSize,
                       int italic, int slot, int check);  // -1 asks for each default; the handle or -1
int DeleteFontHandle(int font);                           // 0; -1 for a bad handle
int SetFontDeleteFlagPointer(int font, int* flag);        // *flag 0 now, 1 when the font goes
int IsFontHandleValid(int font);                          // 1 for a live font, else 0
// A copy of what a font record holds, for reading: the record itself, with its glyph cache and
// the engine's own pointers, stays inside the engine.
struct FontRecordInfo {
    int check;       // the check number in the font's handles
    char face[256];  // the face asked for; empty: the default face
    int size;        // as made: a negative size is a character height
    int thickness;
    int type;          // bit 0 edge, bit 1 antialiased, after creation's adjustments
    int charsetIndex;  // 0, 1 or 2
    int edgeSize;
    int italic;
    int spacing;       // extra pixels after every character
    int lineHeight;    // pixels from one line to the next
    int cellSize;      // the side of a glyph's cache cell
    int slotCount;     // glyphs the cache holds
    int textureCache;  // 1: glyphs cached in a texture graph; 0: in memory
    int cacheWidth, cacheHeight;
    int memCacheDepth;  // bits per pixel of the memory cache (1 or 8); 0 with a texture cache
};
int GetFontRecord(int font, FontRecordInfo* out);  // 0 with *out filled; -1 bad handle or null
int CheckMultiByteLeadChar(const char* p,
                           int charsetIndex);  // no lock; 1 when *p starts a two-byte character

// ---- fonts: the default font, settings, queries, face lists, string and number entries
// String colours are screen colour values (MakeScreenColorValue); edge is the edge colour of
// fonts with an edge. Default-font calls first make the default font again when its settings
// changed. printf forms format into 1024 bytes, cut before a character that does not fit. A string
// starting over 2^28 pixels off draws nothing (0); scales beyond -4096..4096 (or NaN) and lengths
// below -1 are refused (-1); digits past 1074 (a double's last decimal) count as 1074.
// Start-up resets the default font's settings, the glyph count and the texture-cache choice: make
// them after start-up.
// Into a draw target with an alpha channel a string of every font type composes colour and alpha
// as a graph's pixels do, a glyph's coverage its weight. Every road composes each glyph with its
// edge first and weighs the result once: drawn translucent or into alpha, the edge never shows
// through the body (on the device, into a graph held in memory, an edged glyph still draws its
// edge and then its body). An antialiased glyph's wholly covered pixels are its colour, its 16
// levels spread up to it.
int SetDefaultFontSizeThick(const char* face, int size, int thickness);  // -1 each: 16, 6; face unused
int SetDefaultFontSize(int size);            // -1: 16; start-up resets it: make it after start-up
int SetDefaultFontThickness(int thickness);  // -1: 6
int SetDefaultFontSpacing(int spacing);      // extra advance of each character, kept within -65536..65536
int SetDefaultFontFace(const char* face,
                       int charsetIndex);  // null/"": the default face; -1 if over 127 bytes
int SetDefaultFontType(int type);          // -1: 0
int GetDefaultFontSize();                  // -1 when the default font could not be made
int QueryDefaultFontHandle();              // as stored; changes when the font is made again
int SetFontCacheTextureUse(int flag);      // for fonts made later; start-up resets it
int SetFontCacheInTexture(int flag);       // the same
int GetFontCacheTextureUse();              // 1 unless texture caches are refused
int SetFontCacheCharCount(int count);      // glyphs a new font caches; 0 automatic; start-up resets it
// The glyph count new fonts cache (0: automatic).
int GetFontCacheCharCount();
int ResetFontSystem();  // every font deleted, the default one made again; -1 before start-up
int ListFontFaceNames(char* buffer, int maximum,
                      int filter);    // 64 bytes a name; filter 0 all, 1 Japanese outline faces; the count
int GetFontHandleSize(int font);      // -1 for a bad handle
int GetFontHandleCellSize(int font);  // -1 for a bad handle
int GetFontHandleInfo(char* face, int* size, int* thickness, int font);  // face: 256 bytes; -1 bad handle
int CheckFontCacheInTexture(int font);                                   // 1 texture, 0 memory, -1 bad
int SetFontHandleSpacing(int spacing, int font);  // as SetDefaultFontSpacing; -1 for a bad handle
int DrawStringWithDefaultFont(int x, int y, const char* text, uint32_t colour, uint32_t edge);  // 0; -1
// As DrawStringWithDefaultFont, top to bottom; 0, -1.
int DrawVerticalStringWithDefaultFont(int x, int y, const char* text, uint32_t colour, uint32_t edge);
int DrawStringWithFontHandle(int x, int y, const char* text, uint32_t colour, int font, uint32_t edge,
                             int vertical);  // 0; -1 for a bad handle
// As DrawStringWithFontHandle, top to bottom; 0, -1.
int DrawVerticalStringWithFontHandle(int x, int y, const char* text, uint32_t colour, int font,
                                     uint32_t edge);
int DrawFormatStringWithDefaultFont(int x, int y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));  // no edge
// printf, top to bottom, no edge; 0, -1.
int DrawFormatVerticalStringWithDefaultFont(int x, int y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// printf with a font, no edge; 0, -1 bad handle.
int DrawFormatStringWithFontHandle(int x, int y, uint32_t colour, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The same, top to bottom; 0, -1.
int DrawFormatVerticalStringWithFontHandle(int x, int y, uint32_t colour, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int DrawScaledStringWithDefaultFont(int x, int y, double xScale, double yScale, const char* text,
                                    uint32_t colour, uint32_t edge);  // stretched by the factors
// Stretched, top to bottom; 0, -1.
int DrawScaledVerticalStringWithDefaultFont(int x, int y, double xScale, double yScale, const char* text,
                                            uint32_t colour, uint32_t edge);
// Stretched by the factors (texture-cached fonts; memory-cached draw unscaled); 0, -1.
int DrawScaledStringWithFontHandle(int x, int y, double xScale, double yScale, const char* text,
                                   uint32_t colour, int font, uint32_t edge, int vertical);
// The same, top to bottom; 0, -1.
int DrawScaledVerticalStringWithFontHandle(int x, int y, double xScale, double yScale, const char* text,
                                           uint32_t colour, int font, uint32_t edge);
// printf, stretched, no edge; 0, -1.
int DrawScaledFormatStringWithDefaultFont(int x, int y, double xScale, double yScale, uint32_t colour,
                                          const char* format, ...) __attribute__((format(printf, 6, 7)));
// printf, stretched, top to bottom; 0, -1.
int DrawScaledFormatVerticalStringWithDefaultFont(int x, int y, double xScale, double yScale, uint32_t colour,
                                                  const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// printf with a font, stretched; 0, -1.
int DrawScaledFormatStringWithFontHandle(int x, int y, double xScale, double yScale, uint32_t colour,
                                         int font, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
// The same, top to bottom; 0, -1.
int DrawScaledFormatVerticalStringWithFontHandle(int x, int y, double xScale, double yScale, uint32_t colour,
                                                 int font, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
int DrawIntegerWithDefaultFont(int x, int y, int value, int radix, uint32_t colour, uint32_t edge);    // -ff
int DrawFloatWithDefaultFont(int x, int y, double value, int digits, uint32_t colour, uint32_t edge);  // 3.14
int DrawLabeledIntegerWithDefaultFont(int x, int y, const char* label, int value, int radix, uint32_t colour,
                                      uint32_t edge);  // label=value
// label=value with digits decimals; 0, -1.
int DrawLabeledFloatWithDefaultFont(int x, int y, const char* label, double value, int digits,
                                    uint32_t colour, uint32_t edge);
// The number in the radix with a font; 0, -1.
int DrawIntegerWithFontHandle(int x, int y, int value, int radix, uint32_t colour, int font, uint32_t edge);
// The number with digits decimals with a font; 0, -1.
int DrawFloatWithFontHandle(int x, int y, double value, int digits, uint32_t colour, int font, uint32_t edge);
// label=value with a font; 0, -1.
int DrawLabeledIntegerWithFontHandle(int x, int y, const char* label, int value, int radix, uint32_t colour,
                                     int font, uint32_t edge);
// label=value with digits decimals with a font; 0, -1.
int DrawLabeledFloatWithFontHandle(int x, int y, const char* label, double value, int digits, uint32_t colour,
                                   int font, uint32_t edge);
int GetStringWidthWithDefaultFont(const char* text, int length, int vertical);  // length -1: all; -1 bad
// The width of the printf text; -1.
int GetFormatStringWidthWithDefaultFont(const char* format, ...) __attribute__((format(printf, 1, 2)));
int GetStringWidthWithFont(const char* text, int length, int font, int vertical);  // the drawn pen
// The width of the printf text in a font; -1 bad handle.
int GetFormatStringWidthWithFont(int font, const char* format, ...) __attribute__((format(printf, 2, 3)));
int GetScaledStringWidthWithDefaultFont(double xScale, const char* text, int length,
                                        int vertical);  // memory-cached fonts: unscaled
// The scaled width of the printf text; -1.
int GetScaledFormatStringWidthWithDefaultFont(double xScale, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The width at xScale (memory-cached fonts: unscaled); -1 bad handle.
int GetScaledStringWidthWithFont(double xScale, const char* text, int length, int font, int vertical);
// The same of the printf text; -1.
int GetScaledFormatStringWidthWithFont(double xScale, int font, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int GetDefaultFontCellSize();  // -1 when the default font could not be made
// Writes a string into a program's own picture. Only a memory-cached font can: on the 3D device
// fonts cache in textures and answer -1 here, so make such a font after SetFontCacheTextureUse(0).
// Colours are pixel values of the image; size receives two ints (width, height) or is null.
// The advance sum, -1.
int DrawFontStringIntoGraphImage(int x, int y, const char* text, int colour, int edgeColour,
                                 GraphImage* image, const Rect* clip, int font, int vertical, int* size);

// ---- fonts: strings into the mask layer
// The glyph and edge pixels of a plain or edge font become 255 (flag nonzero) or 0 in the mask
// layer, within the draw area; antialiased fonts write nothing. The advance sum; -1 for a bad
// or texture-cached font and while there is no mask layer. printf forms: 1024 bytes, as above.
int DrawStringIntoMaskWithFont(int x, int y, int flag, int font, const char* text);
// printf into the mask with a font; 0, -1.
int DrawFormatStringIntoMaskWithFont(int x, int y, int flag, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The text into the mask (flag 1 sets, 0 clears); 0, -1.
int DrawStringIntoMaskWithDefaultFont(int x, int y, int flag, const char* text);
// printf into the mask; 0, -1.
int DrawFormatStringIntoMaskWithDefaultFont(int x, int y, int flag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// ---- the on-screen console
// Debugging text drawn over every presented frame at the top left, white with a black edge,
// 16 pixels a line; lines break at the screen's width, old ones scroll away. TAB gives four
// spaces, LF a new line; BEL, BS, VT, FF, CR and "?" are dropped.
int PrintToScreenConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));  // 0
int ClearScreenConsole();  // 0; nothing is drawn until the next print

// ---- text input on the screen: key-input lines drawn, the input method's work, modal input
// Colours are screen colour values. Text and boxes wrap at the draw area's right edge onto
// following lines, pitch pixels lower. Font -1 is the default font.
int DrawKeyInputLine(int x, int y, int handle);  // text, cursor, composition; -1 bad or ended line
int SetKeyInputColors(uint32_t text, uint32_t cursor, uint32_t compositionBack, uint32_t compositionCursor,
                      uint32_t clauseUnderline, uint32_t clauseAtCursor, uint32_t modeName, uint32_t textEdge,
                      uint32_t selectedEdge, uint32_t modeNameEdge);  // the ten colours, as given
int SetKeyInputFontHandle(int font);                                  // the lines' font; -1 the default font
int SetKeyInputBlinkPeriod(int ms);     // the cursor's blink period (500 at start-up)
int SetKeyInputBlinkEnabled(int flag);  // 1 the cursor blinks; 0 always shown (start-up)
// Text wrapped at the right edge of the draw area (SetDrawClipRect's, the whole target unless
// set) at the pixel, not between words: what passes the edge goes on from the area's left edge
// one pitch lower, so a word or a character may be cut across two lines. Only lines that can
// show are drawn. With pitch 0 every line lands on the first row: a text stops there after 256
// lines that span the whole area. 0.
int DrawWrappedText(int x, int y, int pitch, const char* text, uint32_t colour, uint32_t edgeColour,
                    int font);
int DrawWrappedBox(int x1, int y1, int x2, int y2, int pitch, uint32_t colour,
                   int fill);                       // the same for a box
int DrawImeComposition(int x, int y, int perPage);  // composition and candidates; -1 input method off
int DrawImeModeName(int x, int y);                  // the mode's name, kept inside the area; 0
// The modal inputs write up to maxLength bytes and a terminating zero: destination holds at least
// maxLength + 1 bytes. The keys typed into them, and the Enter or Escape that ended them, do not
// read as held afterwards.
int InputTextModal(int x, int y, int maxLength, char* destination, int cancelAllowed, int singleByteOnly,
                   int numbersOnly);  // no lock; 1 Enter, 2 Escape, -1 failure or the application's end
int InputStringModal(int x, int y, int maxLength, char* destination,
                     int cancelAllowed);  // no lock; InputTextModal with no restriction; maxLength + 1 bytes
int InputSingleByteStringModal(
    int x, int y, int maxLength, char* destination,
    int cancelAllowed);  // no lock; single-byte characters only; maxLength + 1 bytes
int InputNumberModal(int x, int y, int maximum, int minimum,
                     int cancelAllowed);  // no lock; asks until in range; minimum-1 failure, maximum+1 Escape

// ---- input method
int GetImeModeName(char* out);  // the conversion mode's name (out: 13 bytes); -1 while not open

// ================================================================ input

// ---- input: start-up and the keyboard
// Key codes are the engine's keyboard codes, named below: the index into GetKeyStateArray's 256
// bytes and the argument of IsKeyDown. A key query that finds input stopped starts it and
// returns the start's result (0) with its output untouched; the next call answers. A tap shorter
// than a frame reads as held from the next read of that key to the next ProcessMessage.
// A table, several keys a row.
// clang-format off
enum QvKeyCode {
    QV_KEY_ESCAPE = 0x01,
    QV_KEY_1 = 0x02, QV_KEY_2 = 0x03, QV_KEY_3 = 0x04, QV_KEY_4 = 0x05, QV_KEY_5 = 0x06,
    QV_KEY_6 = 0x07, QV_KEY_7 = 0x08, QV_KEY_8 = 0x09, QV_KEY_9 = 0x0A, QV_KEY_0 = 0x0B,
    QV_KEY_MINUS = 0x0C,
    QV_KEY_EQUALS = 0x0D,  // on a Japanese keyboard this key is QV_KEY_CIRCUMFLEX
    QV_KEY_BACKSPACE = 0x0E, QV_KEY_TAB = 0x0F,
    QV_KEY_Q = 0x10, QV_KEY_W = 0x11, QV_KEY_E = 0x12, QV_KEY_R = 0x13, QV_KEY_T = 0x14,
    QV_KEY_Y = 0x15, QV_KEY_U = 0x16, QV_KEY_I = 0x17, QV_KEY_O = 0x18, QV_KEY_P = 0x19,
    QV_KEY_LEFT_BRACKET = 0x1A, QV_KEY_RIGHT_BRACKET = 0x1B,
    QV_KEY_ENTER = 0x1C, QV_KEY_LEFT_CTRL = 0x1D,
    QV_KEY_A = 0x1E, QV_KEY_S = 0x1F, QV_KEY_D = 0x20, QV_KEY_F = 0x21, QV_KEY_G = 0x22,
    QV_KEY_H = 0x23, QV_KEY_J = 0x24, QV_KEY_K = 0x25, QV_KEY_L = 0x26,
    QV_KEY_SEMICOLON = 0x27, QV_KEY_APOSTROPHE = 0x28, QV_KEY_GRAVE = 0x29,
    QV_KEY_LEFT_SHIFT = 0x2A, QV_KEY_BACKSLASH = 0x2B,
    QV_KEY_Z = 0x2C, QV_KEY_X = 0x2D, QV_KEY_C = 0x2E, QV_KEY_V = 0x2F, QV_KEY_B = 0x30,
    QV_KEY_N = 0x31, QV_KEY_M = 0x32,
    QV_KEY_COMMA = 0x33, QV_KEY_PERIOD = 0x34, QV_KEY_SLASH = 0x35, QV_KEY_RIGHT_SHIFT = 0x36,
    QV_KEY_NUMPAD_MULTIPLY = 0x37, QV_KEY_LEFT_ALT = 0x38, QV_KEY_SPACE = 0x39,
    QV_KEY_CAPS_LOCK = 0x3A,
    QV_KEY_F1 = 0x3B, QV_KEY_F2 = 0x3C, QV_KEY_F3 = 0x3D, QV_KEY_F4 = 0x3E, QV_KEY_F5 = 0x3F,
    QV_KEY_F6 = 0x40, QV_KEY_F7 = 0x41, QV_KEY_F8 = 0x42, QV_KEY_F9 = 0x43, QV_KEY_F10 = 0x44,
    QV_KEY_NUM_LOCK = 0x45, QV_KEY_SCROLL_LOCK = 0x46,
    QV_KEY_NUMPAD_7 = 0x47, QV_KEY_NUMPAD_8 = 0x48, QV_KEY_NUMPAD_9 = 0x49,
    QV_KEY_NUMPAD_MINUS = 0x4A,
    QV_KEY_NUMPAD_4 = 0x4B, QV_KEY_NUMPAD_5 = 0x4C, QV_KEY_NUMPAD_6 = 0x4D,
    QV_KEY_NUMPAD_PLUS = 0x4E,
    QV_KEY_NUMPAD_1 = 0x4F, QV_KEY_NUMPAD_2 = 0x50, QV_KEY_NUMPAD_3 = 0x51,
    QV_KEY_NUMPAD_0 = 0x52, QV_KEY_NUMPAD_PERIOD = 0x53,
    QV_KEY_EXTRA_BACKSLASH = 0x56,  // the key between left Shift and Z of a European keyboard
    QV_KEY_F11 = 0x57, QV_KEY_F12 = 0x58,
    QV_KEY_KANA = 0x70,      // katakana/hiragana
    QV_KEY_RO = 0x73,        // the backslash key left of right Shift on a Japanese keyboard
    QV_KEY_HENKAN = 0x79,    // convert
    QV_KEY_MUHENKAN = 0x7B,  // no convert
    QV_KEY_YEN = 0x7D,
    QV_KEY_NUMPAD_EQUALS = 0x8D,
    QV_KEY_CIRCUMFLEX = 0x90,  // the Japanese keyboard's ^ key
    QV_KEY_AT = 0x91,          // the Japanese keyboard's @ key
    QV_KEY_COLON = 0x92,       // the Japanese keyboard's : key
    QV_KEY_KANJI = 0x94,       // zenkaku/hankaku
    QV_KEY_NUMPAD_ENTER = 0x9C, QV_KEY_RIGHT_CTRL = 0x9D,
    QV_KEY_NUMPAD_COMMA = 0xB3, QV_KEY_NUMPAD_DIVIDE = 0xB5,
    QV_KEY_PRINT_SCREEN = 0xB7, QV_KEY_RIGHT_ALT = 0xB8,
    QV_KEY_PAUSE = 0xC5,
    QV_KEY_HOME = 0xC7, QV_KEY_UP = 0xC8, QV_KEY_PAGE_UP = 0xC9,
    QV_KEY_LEFT = 0xCB, QV_KEY_RIGHT = 0xCD,
    QV_KEY_END = 0xCF, QV_KEY_DOWN = 0xD0, QV_KEY_PAGE_DOWN = 0xD1,
    QV_KEY_INSERT = 0xD2, QV_KEY_DELETE = 0xD3,
    QV_KEY_LEFT_SUPER = 0xDB, QV_KEY_RIGHT_SUPER = 0xDC,  // the Windows (logo) keys
    QV_KEY_MENU = 0xDD,                                   // the application (context menu) key
};
// clang-format on
int EnableDirectInput(int use);           // before start-up; 0: pads by number, keys from the key view
int GetKeyStateArray(char* keys);         // 256 bytes, 1 held, 0 not; -1 for null
int IsKeyDown(int keyCode);               // 1 held, 0 not (also for a code outside 0..255)
int ConvertDikToVk(int keyCode);          // the virtual key of a key code; 0xFFFF when it has none
int SetKeyboardExclusive(int exclusive);  // 1 exclusive; -1 when the keyboard cannot be taken again
int FlushKeyboardEvents();                // empties the keyboard's event buffer
int SetKeyboardThroughWindows(int flag);  // 1: keys from the key view; before start-up, no keyboard device

// ---- input: the mouse
// 1 shows, 0 hides the cursor over the window (shown while a menu bar is attached); 0. Start-up
// resets it: make it after start-up.
int SetMouseCursorVisible(int flag);
// In drawing-area pixels (windowed mode divides by the window scale); either may be null.
int GetMouseCursorPos(int* x, int* y);
int SetMouseCursorPos(int x, int y);  // clamped to the screen; not scaled
// The cursor visibility the program asked for.
int GetMouseVisibleFlag();
int GetMouseButtonBits();  // bit 0 left, 1 right, 2 middle, 3-4 side buttons
// The wheel notches turned since the last call (up positive), and resets them.
int TakeMouseWheelCount();

// ---- input: pads, vibration and typed characters
// Pad numbers are 1-based; adding 0x1000 to ReadPadBits' or ReadPadStickXY's number (or giving
// it alone) takes the keyboard in too: the arrows and numeric-pad 2/4/6/8 as the stick, Z X C
// A S D Q W Escape Space as buttons 0-9. Pad queries start input when it is stopped and then
// answer with the start's result. Sticks read -1000..1000 with a quarter-range dead zone.
int GetFirstPressedKey();  // lowest key code held; 0x44 with the F10 flag; -1 a pad or mouse button; 0 none
int CountPads();           // pads in use (up to 8)
int ReadPadBits(int pad);  // 1 down, 2 left, 4 right, 8 up, 0x10 << k button k
int ReadPadStickXY(int* x, int* y, int pad);    // either output may be null; 0
int ReadPadStickZRz(int* z, int* rz, int pad);  // the second stick; 0
int ReadPadPov(int pad, int hat);               // hat 0-3, hundredths of a degree; -1 centred or none
int GetPadDeviceNames(int pad, char* instance, char* product);  // 260 bytes each, either null; -1 no pad
int GetPadInstanceGuid(int index, void* guid);                  // 0-based index, 16 bytes out; -1 no pad
int VibratePad(int pad, int power, int ms);  // power -1000..1000 (-1 keeps it); ms < 0 until ended
int EndPadVibration(int pad);                // ends a pad's vibration
// Typed characters: Shift-JIS bytes in one ring of 1024; Delete, Left, Right, Up and Down come
// as 0x10, 0x1D, 0x1C, 0x1E and 0x1F; Backspace, Tab, Enter and Escape as their characters.
int PushInputChar(int byte);                            // 0, -1 when the ring is full
int FlushInputCharRing();                               // drops what was typed (and is still queued)
char ReadInputChar(int remove);                         // the oldest byte, 0 when none; remove 0 looks only
char AwaitInputChar(int remove);                        // waits for a byte; 0 when the application ends
int ReadInputCharMultiByte(char* out, int remove);      // 1 or 2 bytes of a character into out[2], 0 none
int AwaitInputCharMultiByte(char* out, int remove);     // waits for a character; 0 when the application ends
int IsInputControlCode(int byte);                       // 1 for a control code of an editing key
int CharCountToByteCount(const char* text, int chars);  // bytes of the first chars characters
int ByteCountToCharCount(const char* text, int bytes);  // characters that start in the first bytes
// Key-input lines: up to 20 one-line editors; the active one takes the typed characters at
// every message pass (Backspace, Delete, Left, Right; Enter finishes, Escape cancels when
// allowed). A full line gives up its last character for a new one. Handles are -1 on failure.
int CreateKeyInputHandle(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly);  // a line
int DeleteKeyInputHandle(int handle);                  // 0, -1 for a bad handle
int DeleteAllKeyInputHandles();                        // 0
int ActivateKeyInputHandle(int handle);                // the line takes the typing again; -1 bad handle
int GetKeyInputHandleState(int handle);                // 0 editing, 1 finished, 2 cancelled, -1 bad handle
int UpdateKeyInputHandles();                           // feeds the ring to the active line now
int StoreKeyInputText(const char* text, int handle);   // -1 for a bad handle or a text too long
int StoreKeyInputNumber(int value, int handle);        // the value in decimal
int FetchKeyInputText(char* destination, int handle);  // maxLength + 1 bytes out
int FetchKeyInputNumber(int handle);                   // the number in the text, -1 for none
int SetImeEnabled(int flag);                           // 1 switches the input method on, 0 off

// ---- menus, accelerators and the toolbar
// Menu entries are found by their text when one is given, else by their 16-bit command id.
// Texts are Shift-JIS; an entry keeps at most 127 bytes of its text. Keys are key codes of the
// key-state array. A menu resource is a "MENU" module resource named by its decimal id.
typedef void (*MenuTextHandler)(const char* text, int id);  // an entry chosen: its text and id
typedef void (*MenuCommandHandler)(uintptr_t wParam);       // a command: its raw parameter
int EnableMenuBar(int flag);                                // 1 makes (or keeps) the bar, 0 removes it
int EnableAccelerators(int flag);                           // 0 also drops the accelerator table
int AddMenuAccelerator(const char* text, int id, int key, int ctrl, int alt,
                       int shift);  // key (+Ctrl/Alt/Shift) chooses the entry
int AddMenuAcceleratorByName(const char* text, int key, int ctrl, int alt, int shift);  // by text
int AddMenuAcceleratorById(int id, int key, int ctrl, int alt, int shift);              // by id
int RemoveAllAccelerators();                                                            // drops the table
int AddMenuEntry(int mode, const char* text, int id, int separator, const char* entryText,
                 int newId);  // mode 0 under the parent, 1 before the anchor; newId -1: a free id
int RemoveMenuEntry(const char* text, int id);            // the first entry found, with its popup
int RemoveMenuEntryByName(const char* text);              // by text
int RemoveMenuEntryById(int id);                          // by id
int TakeMenuSelection(const char* text, int id);          // 1 once per choice, else 0; -1 without a menu
int TakeMenuSelectionByName(const char* text);            // by text
int TakeMenuSelectionById(int id);                        // by id
int EnableMenuEntry(const char* text, int id, int flag);  // 1 enables, anything else greys
int EnableMenuEntryByName(const char* text, int flag);    // by text
int EnableMenuEntryById(int id, int flag);                // by id
int MarkMenuEntry(const char* text, int id, int kind);    // 0 none, 1 check mark, 2 radio mark
int MarkMenuEntryByName(const char* text, int kind);      // by text
int MarkMenuEntryById(int id, int kind);                  // by id
int AppendMenuEntryByName(const char* parent, const char* text);     // under parent (null: the bar); free id
int AppendMenuSeparatorByName(const char* parent);                   // a separator under parent
int InsertMenuEntryByName(const char* anchor, const char* text);     // before anchor (none: end of the bar)
int InsertMenuSeparatorByName(const char* anchor);                   // a separator before anchor
int AppendMenuEntryById(int parentId, const char* text, int newId);  // parent 0xABABABAB: the bar
int AppendMenuSeparatorById(int parentId);                           // a separator under the parent
int InsertMenuEntryById(int anchorId, int newId);   // an entry without text before the anchor
int InsertMenuSeparatorById(int anchorId);          // a separator before the anchor
int ResetMenuBar();                                 // a new empty bar; -1 without a menu
int ClearMenuSelections();                          // forgets every choice not taken
int GetMenuEntryId(const char* text);               // the entry's id, -1 when none
int GetMenuEntryText(int id, char* buffer);         // at most 128 bytes with the NUL
int LoadMenuBarResource(int resourceId);            // the resource becomes the bar
int SetMenuSelectHandler(MenuTextHandler handler);  // called for each choice
int LoadMenuBarResourceWithHandler(int resourceId,
                                   MenuCommandHandler handler);  // -1 as id removes the menu
int IsMenuBarShown();                                            // 1 unless the program hid the bar
int IsMenuBarEnabled();                                          // 1 while a menu is in use
int SetMenuBarAutoHide(int flag);  // full screen: 1 shows the bar only near the top, 0 always
// The toolbar (windowed mode only): up to 64 buttons and gaps; button types 0 push, 1 check,
// 2 check of a group, 3 gap; states 0 normal, 1 on, 2 disabled, 3 disabled and on.
int AttachToolbar(const char* path, int imageCount);  // images cut from the bitmap; null removes it
int AppendToolbarButton(int type, int state, int image, int id);  // id 0 to 0xFAFF
int AppendToolbarGap();                                           // a gap, counted as a button
int QueryToolbarButton(int id);                   // push: 1 once per click (or while on); check: 1 while on
int ChangeToolbarButtonState(int id, int state);  // state 0 to 3
int ClearToolbarButtons();                        // removes every button

// ================================================================ sound

// ---- sound
// A PCM or compressed format as a WAV file's fmt chunk holds it (its first 18 bytes).
struct WaveFormat {
    uint16_t formatTag;  // 1 PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
// Handles are sound handles (-1 on failure). Every call returns -1 while the sound system is
// not started. Play types: 0 play and wait, 1 background, 3 loop. Volume 0..10000 (10000
// full, hundredths of a decibel above -100 dB), pan -10000..10000 (positive quietens the left).
int DeleteAllSounds(int ignored);          // every sound
void* GetDirectSoundObject();              // the device's token; null before start-up
int AddSoundData(int handle);              // an empty sound; -1: a new handle
int DeleteSound(int handle, int ignored);  // a shared ring lives on until its sharers go
int GetSoundBaseFrequency(int handle);     // the data's rate in Hz
int GetSoundTotalSamples(int handle);      // length in sample frames
int GetSoundTotalTime(int handle);         // length in milliseconds
int SetSoundLoadMode(int mode);            // 0 whole, 2 stream from memory, 3 from the file
int LoadSoundImageShared(const void* image, int size, int buffers, int share);  // share: a stream's ring
int LoadSoundImageOne(const void* image, int size, int share);                  // one buffer
int LoadSoundImage(const void* image, int size, int buffers);                   // 1..10 buffers
int LoadSoundPcm(const void* pcm, int bytes, const WaveFormat* format, int formatBytes);  // raw PCM
int LoadSoundFileShared(const char* path, int buffers, int share);                        // a file
int LoadSoundFileSharedAlt(const char* path, int buffers, int share);                     // the same
int LoadSoundFile(const char* path, int buffers);                                         // a file, own ring
int LoadSoundResource(const char* name, const char* type, int buffers);  // a program resource
int LoadSoundFileAsStream(const char* path);                             // a stream (from the file when .wav)
int LoadStreamSoundFilePair(const char* intro, const char* loop);        // intro once, then loop forever
// A sound of an intro and a loop in memory, the loop repeated; the handle, -1.
int LoadStreamSoundImagePair(const void* intro, int introSize, const void* loop, int loopSize);
// Adds a stream to a stream sound's play list, repeated repeatCount times; 0, -1.
int AddSreamSound(StreamData* src, int repeatCount, int sound, int loadType, int* sourceKept, int share);
// Adds a file image in memory to a stream sound's play list; 0, -1.
int AddStreamSoundImage(const void* image, int size, int repeatCount, int sound, int loadType, int share);
// Adds a file to a stream sound's play list; 0, -1.
int AddStreamSoundFile(const char* path, int repeatCount, int sound, int loadType, int share);
int PrepareStreamSound(int sound);                             // first fill of the ring
int PlayStreamSound(int sound, int playType, int fromStart);   // plays a stream sound
int IsStreamSoundPlaying(int sound);                           // 1 playing, 0 not
int StopStreamSound(int sound);                                // keeps the ring for a resume
int SetStreamSoundPosition(int bytes, int sound);              // PCM bytes from the first source's start
int GetStreamSoundPosition(int sound);                         // the decode position in PCM bytes
int SetStreamSoundTime(int ms, int sound);                     // milliseconds from the start
int GetStreamSoundTime(int sound);                             // milliseconds heard
int ProcessStreamSound(int sound);                             // refills the ring; -1 on an underrun
int ProcessAllStreamSounds();                                  // refills every stream sound
int PlaySoundHandle(int handle, int playType, int fromStart);  // plays; fromStart 0 resumes
int StopSound(int handle);                                     // stops every buffer
int IsSoundPlaying(int handle);                                // 1 playing, 0 not
int SetSoundPan(int pan, int handle);                          // -10000..10000
int SetSoundVolume(int volume, int handle);                    // 0..10000
int SetSoundVolume255(int volume, int handle);                 // 0..255
int GetSoundVolume(int handle);                                // 0..10000
int SetSoundFrequency(int hz, int handle);                     // -1: the data's own rate
int SetSoundPosition(int bytes, int handle);                   // in PCM bytes
int GetSoundPosition(int handle);                              // in PCM bytes
int SetSoundTime(int ms, int handle);                          // in milliseconds
int GetSoundTime(int handle);                                  // in milliseconds
int SetSoundLoopSample(int sample, int handle);                // loops from that frame (a stream from then)
int SetSoundLoopTime(unsigned ms, int handle);                 // the same in milliseconds
int SetSoundLoopTimeAlt(unsigned ms, int handle);              // the same
int PlaySoundFile(const char* path, int playType);             // loads, plays and owns one sound
int StopSoundFile();                                           // the file sound
int IsSoundFilePlaying();                                      // 1 playing, 0 not
int SetSoundFileVolume(int volume);                            // 0..10000

// ---- music, the software mixer
// Music handles hold a Standard MIDI File image (-1 on failure; every call returns -1 while
// the sound system is not started). Play types: 0 play and wait, 3 loop, others once in the
// background. Mode 0 plays one MIDI at a time on a shared sequencer; mode 1 plays segments.
int SetSoftwareSoundMixing(int on);  // 1: buffers in memory, mixed only by the capture step
int AddMusicData();                  // an empty music handle
int DeleteMusicData(int handle);     // stops it first when it plays
int LoadMusicMem(const char* path);  // a MIDI file
int CreateMusicDataFromMemory(const void* image, int size);           // a MIDI file image (copied)
int CreateMusicDataFromResource(const char* name, const char* type);  // a program resource
int PlayMusicData(int handle, int playType);                          // stops the music played last
// Stops the music if it is the one playing; 0, -1 bad handle.
int StopMusicData(int handle);
int GetMusicDataPlayState(int handle);  // 1 playing, 0 not
int GetMusicDataPosition(int handle);   // milliseconds played
// Deletes every music handle; 0, -1 before sound starts.
int DeleteAllMusicData();
int PollMusicPlayState();      // notices segments that ended (the message loop runs it)
int SetMusicDevice(int mode);  // 0 sequencer, 1 segments; a change restarts sound
// The current music: one slot tried as MIDI first, else played as a stream sound.
int PlayMusicFile(const char* path, int playType);
// Plays a MIDI (or sound) file image as the current music; 0, -1.
int PlayMusicFromMemory(const void* image, int size, int playType);
// Plays a module resource as the current music; 0, -1.
int PlayMusicFromResource(const char* name, const char* resourceType, int playType);
int SetCurrentMusicVolume(int volume);  // 0..255
// Stops the current music; 0.
int StopCurrentMusic();
int GetCurrentMusicPlayState();  // 1 playing, 0 not or none
int GetCurrentMusicPosition();   // milliseconds; -1 when nothing plays

// ================================================================ network

// ---- network
// TCP connections named by network handles. The network starts at its first connect, listen,
// host lookup or own-address query. Addresses are one int whose lowest byte is the first
// octet; ports are in host byte order, -1 meaning 10001. Framed connections (the default)
// send each burst behind a 4-byte little-endian length; the receiver drops the lengths and
// hands over the bytes as far as they are held, part of a frame included: frame boundaries
// are not kept, so a program marks its own messages within the byte stream. A connect or a
// host lookup (also inside the HTTP starts) waits for the peer with the library lock given up,
// so the program's other threads go on meanwhile, unless the caller holds the lock itself
// (EnterLibraryLock around the call).
int PumpNetWorkMessages(int autoClose);  // dispatches socket events; 1 also releases reported losses
int ResolveNetWorkHost(const char* name, unsigned char out[4]);  // 0, -1 unknown, -2 not IPv4
int OpenNetWorkConnection(int ipv4, int port);  // handle, or -1 when not connected within the time-out
int StartNetWorkListening(int port);            // -1 when already listening
// Stops accepting connections; 0, -1 when not listening.
int EndNetWorkListening();
// Sends what is queued (at most 1 s) and closes; the program's other threads run on meanwhile
// and find the handle released from the start.
int ReleaseNetWorkHandle(int handle);
int GetNetWorkAcceptState(int handle);  // 1 connected, 0 lost (the loss counts as reported)
int TakeNewNetWorkHandle();             // an accepted connection not yet taken, newest first; -1
int TakeLostNetWorkHandle();            // a lost connection not yet reported; -1
// The peer's IPv4 address (first byte lowest); 0, -1 bad handle.
int GetNetWorkPeerIP(int handle, int* out);
// This machine's IPv4 address (first byte lowest); 0, -1.
int GetOwnIPv4Address(int* out);
int SetNetWorkConnectTimeout(int milliseconds);  // 0: 2000 ms at the next connect
int SetNetWorkFramedMode(int flag);              // for connections made afterwards
int GetNetWorkRawMode();                         // 1 when framing is off
int SetNetWorkLengthPrefix(int flag);            // same as SetNetWorkFramedMode
int GetNetWorkNoLengthPrefix();                  // same as GetNetWorkRawMode
int SetNetWorkAutoClose(int flag);               // release reported losses in the pump (default on)
int GetNetWorkNoAutoClose();                     // 1 when auto-close is off
int SetNetWorkMaxFrameSize(int bytes);           // a longer incoming frame fails its handle; default 64 MB
// The largest framed burst accepted, in bytes.
int GetNetWorkMaxFrameSize();
// Framed: 0 when length bytes were taken, -1 when fewer are held. Raw: the bytes received.
int NetWorkRecv(int handle, void* buffer, int length);
int NetWorkRecvToPeek(int handle, void* buffer, int length);  // the same, leaving the bytes
int NetWorkSend(int handle, const void* data, int length);    // framed: 0 once queued; raw: bytes sent
// Framed: bytes held. Raw: 1 when a byte waits, 0 when the peer has ended, -1 when none yet.
int GetNetWorkDataLength(int handle);
int GetNetWorkSendDataLength(int handle);    // framed: bytes not yet sent; raw: 0
int ReadNetWorkLine(int handle, char* out);  // one line ending in LF (out: 255 bytes), without it

// ---- HTTP: transfers, URLs and the proxy
// A transfer is named by its slot (0 to 99) and runs while ProcessMessage runs; poll its
// result and close it when done. A download to memory hands the caller a block of the body
// (null until the header has come and after a failure), freed with FreeTracked. params, a
// null-terminated list of "name=value" strings, makes the request a POST. A save path that
// names no plain file (a directory, a device, a pipe, a link to one) is refused, untouched.
int StartHttpDownload(const char* url, const char* saveName, void** memory, char** params);  // slot / -1
int StartHttpSizeQuery(const char* url);  // slot / -1: a HEAD request for the content length
int CloseHttpTransfer(int slot);          // a running transfer counts as done; -1 for an empty slot
// Closes every HTTP transfer; 0.
int CloseAllHttpTransfers();
int GetHttpTransferResult(int slot);  // -1 running, 0 done, 2 failed
// failed: 0 status, 1 not found (404), 2 storage (memory block or file write), 3 connection
// ended, 4 a file or size query whose body passes 2 GiB - 1 bytes (a memory body past 1 GiB
// fails with 2), 5 nothing moved for the inactivity time (SetHttpTimeout), 6 a status line and
// header past 64 KB
int GetHttpTransferDetail(int slot);
int GetHttpContentLength(int slot);      // -1 while the server has not given it
int GetHttpReceivedLength(int slot);     // body bytes so far (each ProcessMessage moves a few MB at most)
int QueryHttpFileSize(const char* url);  // waits in the message loop (no lock held); length / -1
// A transfer that neither sends nor receives a byte for this many milliseconds fails with
// detail 5 (default 60000; 0 or less restores it). Running transfers take the new time too.
int SetHttpTimeout(int milliseconds);
int SetHttpProxy(int useFlag, const char* host, int port);  // port -1: 80; -1 for a host of 256 bytes or more
int GetHttpProxy(int* useFlag, char* host, int* port);      // host: 256 bytes
int LoadSystemHttpProxy();  // the proxy from http_proxy (HTTP_PROXY); -1 when none is set
// host, path and file name: 128 bytes each, any may be null; port -1 when none; -1 without "//"
int ParseHttpUrl(const char* url, char* host, char* path, char* fileName, int* port);
int EncodeUrlText(char* text, int mode, int measureOnly);  // in place; mode 1 also escapes / : %; the length
int BuildHttpPostBody(char** list, char** body);           // "a=1&b=2", values encoded; length / -1

// ---- HTTP: the download with a progress panel
// A whole download run in the message loop while a 320 x 120 panel in the middle of the front
// buffer shows the file name, a bar, the percentage, the time left, the speed and the sizes;
// the screen under the panel is put back at the end. Holds the library lock only inside the
// entries it calls. saveName, memory and params as for StartHttpDownload (both saveName and
// memory null: the URL's file name); size, when not null, receives the body's length.
int DownloadHttpFileWithPanel(const char* url, const char* saveName, void** memory, int* size,
                              char** params);  // 0 completed; -1 failed or the window closed

// ================================================================ movies

// ---- movies
// A file that is no picture loads through LoadGraphFile as a movie graph: every draw of it
// first pulls the movie's current frame. It plays only after StartGraphMovie: until then it does
// not advance. Each call takes the graph; a graph without a movie gives 0 (null), an invalid
// graph -1 (null).
int StartGraphMovie(int graph);
// Pauses a movie graph; 0, -1.
int PauseGraphMovie(int graph);
// Moves a movie graph to a time in milliseconds; 0, -1.
int SeekGraphMovie(int graph, int ms);
int IsGraphMoviePlaying(int graph);               // 1 playing, 0 not
int SetGraphMovieVolume(int volume, int graph);   // 0 silent .. 10000 full, clamped
const GraphImage* GetGraphMovieImage(int graph);  // the current frame, owned by the movie
int GetGraphMoviePosition(int graph);             // ms
// The movie graph's current frame number; -1.
int TellGraphMovieFrame(int graph);
// Moves a movie graph to a frame; 0, -1.
int SeekGraphMovieFrame(int graph, int frame);
int64_t GetGraphMovieFrameTime(int graph);  // 100 ns units; 0 when the movie does not say
// Movies in overlay mode only: no display here has an overlay, so it shows nothing (0).
int DrawMovieOverlay(int x, int y, int scale, int show, int graph);
// Plays a movie centred on the screen at an integer scale until its end, or the first key,
// pad or mouse button unless noSkip; 0.
int PlayMovieFullScreen(const char* fileName, int scale, int noSkip);
// Opens a file as a movie graph, its frames as 24-bit RGB (flag set) or in the screen's format.
int LoadMovieGraph(const char* fileName, int rgb24);
// A picture as a 2D graph, any other file as a movie graph asking for an overlay; no display
// here has one, so its frames come as 24-bit RGB, or in the screen's format at 32 bits.
int LoadOverlayMovieGraph(const char* fileName);

// ================================================================ files, memory

// ---- streams and file access
// Six stream operations; the user pointer is a file-access handle (cast) or a MemStream.
struct StreamOps {
    int (*tell)(void* user);
    int (*seek)(void* user, int offset, int origin);  // origin 0 start, 1 current, 2 end
    int (*read)(void* buffer, int itemSize, int count, void* user);
    int (*eof)(void* user);
    int (*idle)(void* user);  // 1 when no read-ahead work is pending
    int (*close)(void* user);
};
struct StreamData {
    StreamOps ops;
    void* user;
};
struct MemStream;

// Nine replaceable file operations; a handle is nonzero, 0 means failure.
struct FileAccessTable {
    int (*open)(const char* path, int threaded, int reserved);
    int (*close)(int handle);
    int (*tell)(int handle);
    int (*seek)(int handle, int offset, int origin);
    int (*read)(void* buffer, int itemSize, int count, int handle);
    int (*eof)(int handle);
    int (*idle)(int handle);
    int (*setDir)(const char* path);
    int (*getDir)(char* buffer);
};

// ---- file reading and memory streams
// Handles come from the installed file-access table: nonzero, 0 means failure.
int OpenDataFile(const char* path);
int GetDataFileSize(const char* path);  // -1 when the file cannot be opened
// Closes a data file; 0, -1 for a bad handle.
int CloseDataFile(int handle);
// The read position in bytes; -1 for a bad handle.
int TellDataFile(int handle);
int SeekDataFile(int handle, int offset, int origin);  // origin 0 start, 1 current, 2 end
// Reads byteCount bytes: a plain file gives 1 when all were read (0 short), an archived one the bytes read;
// -1 bad handle.
int ReadDataFile(void* buffer, int byteCount, int handle);
// 1 at the end of the file, else 0.
int IsDataFileAtEnd(int handle);
int ReadDataFileLine(char* buffer, int size, int handle);  // line length without CR LF, or -1
int ReadDataFileByte(int handle);                          // 0..255, or -1
// A program's own file operations: the engine calls them under the library lock, one call at a
// time, a load's on a program thread too. Null: the default set.
int SetFileAccessTable(const FileAccessTable* table);
// 1 while the built-in file operations are installed, 0 after SetFileAccessTable.
int IsDefaultFileAccessTable();
int SetUseArchiveFiles(int use);  // 0: plain files only
// A stream over a block of memory (not copied: keep it alive); null when refused.
MemStream* OpenMemStream(const void* data, int size);
// Frees a memory stream; 0.
int CloseMemStream(MemStream* stream);
// The two stream tables, fixed data that needs no lock: over file-access handles (the user
// pointer is the handle from OpenDataFile, cast) and over MemStreams. A StreamData is one of
// them copied with its user pointer, as LoadGraphImageFromStream takes it.
const StreamOps* GetFileStreamOps();
// The stream operations of a memory stream, for a StreamData.
const StreamOps* GetMemStreamOps();

// ---- QVA archives
// A directory may be replaced by an archive of the same name plus "." and the extension
// ("QVA" unless set; letter case is free), made with tools/qvapack. Both settings hold for
// archives opened from then on; start-up restores the defaults.
int SetArchiveExtension(const char* extension);  // 1 to 63 characters; null or "" for "QVA"
int SetArchiveKeyString(const char* keyString);  // first 12 bytes count; null for no key string

// ---- tracked memory
// Tracked malloc, listed with file and line for the leak report; null when refused or size < 0.
void* AllocTracked(int size, const char* file, int line);
// AllocTracked, the bytes zeroed; null when refused.
void* AllocTrackedZero(int size, const char* file, int line);
// Tracked realloc (null p: AllocTracked); the new block, or null with the old one kept.
void* ReallocTracked(void* p, int size, const char* file, int line);
// Frees a tracked block; a null or damaged block is left alone (a damaged one stays listed).
void FreeTracked(void* p);
// Logs the allocations of this size (-1: all); the previous size.
int SetAllocWatchSize(int size);
// 1: logs every allocation and free; the previous flag.
int SetAllocLogAll(int flag);
// 1: a totals line after every allocation and free; the previous flag.
int SetAllocPrintTotals(int flag);
// 1: every block's header checked at each allocation and free; the previous flag.
int SetAllocCheckEach(int flag);
// Bytes held in tracked blocks (INT_MAX past it).
int GetAllocTotalSize();
// Tracked blocks held.
int GetAllocCount();
// Writes every tracked block (size, file, line) to the log.
void DumpAllocList();
// 0 when every tracked block's header is whole, -1 at the first damaged one.
int CheckAllocHeaders();

// ---- log
// Appends the text to Log.txt as it is (add the line break yourself); -1 always.
int WriteLogString(const char* text);
// printf into the log (1024 bytes at most); -1 always.
int WriteLogFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same as WriteLogFmt; -1 always.
int AppendLogFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Indents the following log lines one step more; 0.
int IncreaseLogIndent();
// One indent step less (not below none); 0.
int DecreaseLogIndent();
// 0: log lines without their millisecond stamp; 1 (default) with; 0.
int SetLogTimeStamp(int flag);
// 0: no log is written; 1 (default) writes Log.txt; 0.
int SetLogOutput(int flag);
// 1 before start-up: the log is named LogY_M_D_h_m_s.txt, not Log.txt; 0.
int SetLogDatedName(int flag);
// 1: log lines are also shown on the on-screen console; 0.
int SetScreenConsoleFlag(int value);
// The on-screen console setting.
int GetScreenConsoleFlag();

// ---- library lock
// Takes the library lock (recursive per thread); waits while another thread holds it. An entry
// that waits for something outside the engine gives it up meanwhile (a connect, a host lookup, a
// released connection's drain, the pause before a mode change, the vertical blank, an inactive
// window), unless the caller holds it itself around the call.
void EnterLibraryLock();
// Gives one level of the lock back; a waiting thread gets it.
void LeaveLibraryLock();
// Frees the lock's resources once no thread waits for it (shut-down).
void DestroyLibraryLock();
// Every subsystem's state back to its start value, as before start-up; 0.
int ClearLibraryState();

// ---- system report
// 1 when the processor has MMX (always on x86-64), else 0.
int IsMmxAvailable();
// The library version (QVLIB_VERSION_NUMBER), DirectX version and OS code reported; each pointer may be
// null; 0.
int GetLibraryVersionInfo(int* libraryVersion, int* directXVersion, int* osCode);
// The system report's texts and figures (null pointers skipped); 0. The video card (driver texts,
// video memory) is read only while Shift is held down at start-up: otherwise empty, 16 MB.
int QuerySystemInfo(char* osText, char* secondText, char* cpuName, int* cpuSpeed, double* freePhysMB,
                    double* totalPhysMB, char* driverName, char* driverDesc, double* freeVideoMB,
                    double* totalVideoMB);
