// Window identity and run-mode settings, dropped files and window shapes. Most settings only
// store a value that start-up reads; those that touch the window act on it at once when it
// exists.
#include "app/window_identity.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/engine_settings.h"
#include "base/entry.h"
#include "base/log.h"
#include "app/main_window.h"
#include "base/memory.h"
#include "app/module_resources.h"
#include "base/stream.h"
#include "image/dib_convert.h"
#include "image/graph_image.h"
#include "platform/window/window.h"

namespace {

// Holds the window's identity and shape and feeds start-up: values go into the shared Settings or
// into g_identity, and where a main window already exists the matching setters push the change to
// it as well. The entries at the end take the library lock and run the bodies above them. Dropped
// names travel from KeepDroppedFiles into a bounded list that GetDroppedFile_NoLock empties from
// the newest end. Shape pictures are decoded to rows, cut into rectangles and kept as one region
// that ApplyWindowRegionOnCreate can give to a later window. TermWindowIdentity_NoLock must run
// before ResetWindowIdentityState, which forgets the keyboard grab without releasing it.
constexpr const char* kDefaultHookDll = "Wendop.dll";
constexpr int kMaxDroppedFiles = 1000;
// Counts the terminator, so CopyText keeps at most 259 bytes of a path.
constexpr int kHookDllPathSize = 260;

// What the clearing at start-up empties: the activation callback, the task-switch block and
// the dropped files.
struct WindowIdentityState {
    void (*activationCallback)(int active, void* data);
    void* activationData;
    int taskSwitchBlock;
    char hookDllPath[kHookDllPathSize];
    int hookInstalled;  // the task-switch keys are kept from the desktop (a keyboard grab here)
    int dropAccept;
    char* droppedFiles[kMaxDroppedFiles];  // tracked blocks, in drop order
    // Slots below this count hold live blocks owned by the list; whatever lies at or above it must
    // not be read.
    int droppedFileCount;
};

WindowIdentityState g_identity;

// A bounded copy: texts longer than the field are cut at its end.
void CopyText(char* out, size_t size, const char* text) {
    // One byte is reserved for the terminator: with size 4, "hello" gives n = 3 and is stored as
    // "hel". A size of 0 would wrap the subtraction, so callers pass the size of a real array, and
    // text must not overlap out because memcpy does the copying.
    size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    out[n] = 0;
}

// Null means that no shape is set and the window keeps its full rectangle.
plat::Region* CurrentRegion() {
    return static_cast<plat::Region*>(Settings().windowRegion);
}

void DeleteCurrentRegion() {
    if (plat::Region* region = CurrentRegion()) plat::DeleteRegion(region);
    // Cleared along with the delete, so a second call does nothing and HasWindowRegion_NoLock
    // answers 0.
    Settings().windowRegion = nullptr;
}

// One non-zero byte is enough. In 24-bit rows only pure black is therefore unset, and in 8-bit
// rows only index 0, whatever colour the palette gives it.
bool PixelIsSet(const uint8_t* p, int bytesPerPixel) {
    for (int i = 0; i < bytesPerPixel; ++i)
        if (p[i]) return true;
    return false;
}

// The runs of non-zero pixels of one row, as [x0, x1) pairs.
std::vector<plat::Rect> RowRuns(const uint8_t* row, int y, int width, int bytesPerPixel) {
    // Pixels 0 1 1 0 1 give the runs [1, 3) and [4, 5). Each run is one row high, from y to y + 1,
    // and the runs come out left to right without touching; a row with nothing set gives an empty
    // list.
    std::vector<plat::Rect> runs;
    int x = 0;
    while (x < width) {
        while (x < width && !PixelIsSet(row + size_t(x) * bytesPerPixel, bytesPerPixel)) ++x;
        if (x == width) break;
        int start = x;
        while (x < width && PixelIsSet(row + size_t(x) * bytesPerPixel, bytesPerPixel)) ++x;
        runs.push_back(plat::Rect{start, y, x, y + 1});
    }
    return runs;
}

// Compares only left and right edges, since the band and the new row always differ in top and
// bottom.
bool SameColumns(const std::vector<plat::Rect>& a, const std::vector<plat::Rect>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].right != b[i].right) return false;
    return true;
}

// Decodes a picture into device-independent rows: 8-bit pictures keep their indices, all
// others become 24-bit. Rows are top-down with their pitch rounded up to 4 bytes.
struct DibRows {
    // The destructor releases whatever was filled in, so LoadDibRows can return early at any step.
    // Pass it by reference only: a copy would free the same blocks twice.
    GraphImage image{};
    void* bits = nullptr;
    // Tells whether bits is a block of its own; if not, the destructor leaves it alone.
    bool ownBits = false;
    int width = 0, height = 0, bytesPerPixel = 0, pitch = 0;
    ~DibRows() {
        if (ownBits) QvFree(bits);
        if (image.pixels) FreeGraphImage_NoLock(&image);
    }
};

bool LoadDibRows(const char* fileName, DibRows& out) {
    int handle = FileAccessOpen(fileName, 0, 0);
    if (!handle) return false;
    StreamData stream = MakeFileStreamData(handle);
    int decoded = LoadGraphImageFromStream_NoLock(&stream, &out.image);
    // Closed before the result is looked at, so a failed decode does not leave the file open.
    FileAccessClose(handle);
    if (decoded != 0) return false;
    uint8_t info[kBitmapInfoMaxSize];
    // One byte per pixel keeps its indices; anything wider is forced to 24-bit, which gives
    // RowRuns whole bytes to test.
    int force24 = out.image.format.bytesPerPixel == 1 ? 0 : 1;
    int copied = ConvertGraphImageToDib_NoLock(&out.image, info, &out.bits, 0, force24);
    if (copied < 0 || !out.bits) return false;
    // Only a result of 1 hands over a block to free.
    out.ownBits = copied == 1;
    DibHeader h = ReadDibHeader(info);
    out.width = out.image.width;
    out.height = out.image.height;
    out.bytesPerPixel = h.bitCount / 8;
    // Rounds up to a multiple of 4: a width of 5 at 3 bytes is 15, and (15 + 3) & ~3 gives 16.
    // RowRuns still reads only width pixels, so the padding never counts as shape.
    out.pitch = (out.width * out.bytesPerPixel + 3) & ~3;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- bodies: identity

int UpdateMainWindowTitle(const char* text) {
    EngineSettings& s = Settings();
    CopyText(s.windowTitle, sizeof s.windowTitle, text ? text : "");
    // The window gets the stored, possibly shortened text, so both always agree. A null title was
    // already turned into an empty one.
    if (QvWindow* window = s.mainWindow) plat::SetWindowTitle(window, s.windowTitle);
    return 0;
}

int SetWindowClassNameText_NoLock(const char* text) {
    EngineSettings& s = Settings();
    // Refused once the main window exists, and the stored name is then left unchanged.
    if (s.mainWindow) return -1;
    CopyText(s.className, sizeof s.className, text ? text : "");
    return 0;
}

int SetWindowIconResource_NoLock(int iconId) {
    // Stored first because ApplyWindowIcon reads the id from Settings; without a window that call
    // returns at once and the id simply waits.
    Settings().iconId = iconId;
    ApplyWindowIcon(Settings().mainWindow);
    return 0;
}

// The icon is the program's resource named by the decimal id, of type "ICON", in any format
// the image loaders read. A program without one keeps the desktop's own icon.
void ApplyWindowIcon(QvWindow* window) {
    if (!window) return;
    char name[16];
    // An id of 0 selects kDefaultIconId. The longest 32-bit value, -2147483648, needs 12 bytes
    // with its terminator, so the 16 of name suffice.
    snprintf(name, sizeof name, "%d", Settings().iconId ? Settings().iconId : kDefaultIconId);
    void* data = nullptr;
    int size = 0;
    if (GetModuleResourceData_NoLock(name, "ICON", &data, &size) != 0) return;
    MemStream* stream = OpenMemStream_NoLock(data, size);
    if (!stream) return;
    StreamData source = MakeMemStreamData(stream);
    GraphImage image{};
    int loaded = LoadGraphImageFromStream_NoLock(&source, &image);
    // Closed on success and failure alike, before the result is checked; the decoded image is used
    // without the stream from here on.
    CloseMemStream_NoLock(stream);
    if (loaded != 0) return;
    // Packed rows, width pixels each with no padding, whereas the source image steps by its own
    // pitch.
    std::vector<uint32_t> argb(size_t(image.width) * size_t(image.height));
    const ColorFormat& f = image.format;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            int r = 0, g = 0, b = 0, a = 255;
            // At 8 bits the pixel is an index into the palette, and alpha stays at 255.
            if (f.bitDepth == 8) {
                const PaletteEntry& e =
                    f.palette[static_cast<const uint8_t*>(image.pixels)[size_t(y) * image.pitch + x]];
                r = e.red, g = e.green, b = e.blue;
            } else {
                // Alpha is requested only if the format has alpha bits; otherwise a keeps 255 and
                // the pixel is opaque.
                GetGraphImagePixel_NoLock(&image, x, y, &r, &g, &b, f.alphaWidth ? &a : nullptr);
            }
            // Alpha goes in the top byte, then red, green and blue: 255, 16, 32, 48 becomes
            // 0xFF102030.
            argb[size_t(y) * image.width + x] =
                uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }
    // Taken out before the image is freed, because SetWindowIcon still needs them.
    int width = image.width, height = image.height;
    FreeGraphImage_NoLock(&image);
    plat::SetWindowIcon(window, argb.data(), width, height);
}

int SetWindowBackgroundColor_NoLock(int red, int green, int blue) {
    EngineSettings& s = Settings();
    s.backgroundRed = red;
    s.backgroundGreen = green;
    s.backgroundBlue = blue;
    // Records that a colour was chosen, which tells a deliberate black (0, 0, 0) from no choice at
    // all.
    s.backgroundColorSet = 1;
    return 0;
}

// ---------------------------------------------------------------- bodies: run modes

int SetNoWindowMode_NoLock(int flag) {
    // A life keeps the window it started with (or its lack of one): the message loop and every
    // mode change go by it until the end.
    if (IsLibraryInitialized_NoLock() || Settings().mainWindow)
        return WriteLogText("ウインドウ無しモードは起動前にだけ設定できます\n");
    Settings().noWindow = flag;
    // Running without a window implies running without graphics. Only the value 1 does this, and
    // setting the flag to 0 later leaves noGraphics as it is.
    if (flag == 1) Settings().noGraphics = 1;
    return 0;
}

int SetNoGraphicsMode_NoLock(int flag) {
    Settings().noGraphics = flag;
    return 0;
}

int GetNoGraphicsFlag_NoLock() {
    return Settings().noGraphics;
}

int SetNoSoundMode_NoLock(int flag) {
    Settings().noSound = flag;
    return 0;
}

int SetNoInputMode_NoLock(int flag) {
    Settings().noInput = flag;
    return 0;
}

int AllowDoubleStart_NoLock(int flag) {
    Settings().doubleStartAllowed = flag;
    return 0;
}

int SetCloseDestroysWindow_NoLock(int flag) {
    // Stored inverted: flag 0 sets closeKeepsWindow to 1, and any other value sets it to 0.
    Settings().closeKeepsWindow = flag == 0 ? 1 : 0;
    return 0;
}

int SetQuitOnDestroy_NoLock(int flag) {
    // Inverted in the same way: flag 0 sets noQuitOnDestroy to 1.
    Settings().noQuitOnDestroy = flag == 0 ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------- bodies: message routing

int SetWindowMessageHook_NoLock(WindowMessageHook hook) {
    Settings().messageHook = hook;
    return 0;
}

int SetActivationChangeCallback_NoLock(ActivationCallback callback, void* data) {
    // A null callback switches the notice off. The data pointer is kept as given, so it must stay
    // valid until the callback is replaced or the state is reset.
    g_identity.activationCallback = callback;
    g_identity.activationData = data;
    return 0;
}

void CallActivationChangeCallback(int active) {
    if (g_identity.activationCallback) g_identity.activationCallback(active, g_identity.activationData);
}

// ---------------------------------------------------------------- bodies: task-switch keys

// There is no hook library to load here: the window keeps the desktop's shortcut keys for
// itself with a keyboard grab instead, which the desktop honours only while it has the focus.
namespace {
void InstallTaskSwitchHook() {
    WindowIdentityState& w = g_identity;
    QvWindow* window = Settings().mainWindow;
    // Makes repeated calls harmless, and lets the block be requested before there is a window.
    if (w.hookInstalled || !window) return;
    // Marked only when the grab was granted, so a refused one is tried again at the next
    // activation.
    if (plat::SetKeyboardGrab(window, true)) w.hookInstalled = 1;
}

void RemoveTaskSwitchHook() {
    WindowIdentityState& w = g_identity;
    // Releases only a grab taken by InstallTaskSwitchHook.
    if (!w.hookInstalled) return;
    plat::SetKeyboardGrab(Settings().mainWindow, false);
    w.hookInstalled = 0;
}
}  // namespace

int SetTaskSwitchKeyBlock_NoLock(int flag, const char* dllPath) {
    WindowIdentityState& w = g_identity;
    // An unchanged flag ends the call here, so a new dllPath passed with it is not stored.
    if (flag == w.taskSwitchBlock) return 0;
    // The path is only kept for TaskSwitchHookDllPath to report; no library is loaded from it.
    CopyText(w.hookDllPath, sizeof w.hookDllPath, dllPath ? dllPath : kDefaultHookDll);
    if (flag == 1) InstallTaskSwitchHook();
    w.taskSwitchBlock = flag;
    return 0;
}

void UpdateTaskSwitchKeyBlock(int active) {
    // Follows the window's activation: the grab is taken when it becomes active and released when
    // it stops being so. A block requested before the window existed takes hold here.
    if (g_identity.taskSwitchBlock != 1) return;
    if (active)
        InstallTaskSwitchHook();
    else
        RemoveTaskSwitchHook();
}

bool IsTaskSwitchKeyBlockSet() {
    return g_identity.taskSwitchBlock != 0;
}

const char* TaskSwitchHookDllPath() {
    return g_identity.hookDllPath;
}

// ---------------------------------------------------------------- bodies: dropped files

int SetDragFileAccept_NoLock(int flag) {
    WindowIdentityState& w = g_identity;
    // Compared by value, so repeating the current setting does not reach the window again.
    if (flag == w.dropAccept) return 0;
    w.dropAccept = flag;
    if (QvWindow* window = Settings().mainWindow) plat::AcceptDroppedFiles(window, flag != 0);
    return 0;
}

int GetDroppedFileCount_NoLock() {
    return g_identity.droppedFileCount;
}

int GetDroppedFile_NoLock(char* buffer) {
    WindowIdentityState& w = g_identity;
    // Names come out last in, first out: after a, b and c are dropped, the first call gives c.
    if (w.droppedFileCount <= 0) return -1;
    char* newest = w.droppedFiles[w.droppedFileCount - 1];
    // A null buffer only asks for the size, terminator included ("a.txt" gives 6), and leaves the
    // name in the list.
    if (!buffer) return int(strlen(newest)) + 1;
    // A buffer of kMaxDroppedNameLength + 1 bytes holds any kept name, since KeepDroppedFiles
    // skips longer ones.
    strcpy(buffer, newest);
    QvFree(newest);
    // The count goes down first, so the slot just freed is the one cleared.
    w.droppedFiles[--w.droppedFileCount] = nullptr;
    return 0;
}

int ClearDroppedFiles_NoLock() {
    FreeDroppedFiles_NoLock();
    return 0;
}

void KeepDroppedFiles(uintptr_t drop) {
    WindowIdentityState& w = g_identity;
    int count = plat::DropFileCount(drop);
    // Names past kMaxDroppedFiles are ignored until earlier ones are taken or cleared; the list
    // adds to what previous drops left.
    for (int i = 0; i < count && w.droppedFileCount < kMaxDroppedFiles; ++i) {
        std::string name = plat::DropFileName(drop, i);
        // A program reads names into buffers of the system's path limit; a longer one would
        // overrun them, so it is left out.
        if (name.size() > size_t(kMaxDroppedNameLength)) continue;
        auto* block = static_cast<char*>(AllocTracked_NoLock(int(name.size()) + 1, "", 0));
        // Out of memory ends the loop, but the names already stored stay valid.
        if (!block) break;
        memcpy(block, name.c_str(), name.size() + 1);
        w.droppedFiles[w.droppedFileCount++] = block;
    }
}

void FreeDroppedFiles_NoLock() {
    for (int i = 0; i < g_identity.droppedFileCount; ++i) QvFree(g_identity.droppedFiles[i]);
    // Setting the count to 0 is what retires the old pointers; the slots themselves are not
    // cleared.
    g_identity.droppedFileCount = 0;
}

// Index 0 is the oldest name. The pointer still belongs to the list and dies when that name is
// taken or the list is cleared.
const char* DroppedFileAt(int index) {
    return index >= 0 && index < g_identity.droppedFileCount ? g_identity.droppedFiles[index] : nullptr;
}

// ---------------------------------------------------------------- bodies: window shape

QvRegion* CreateRegionFromPixels_NoLock(int width, int height, const void* pixels, int pitch,
                                        int bytesPerPixel) {
    // An empty picture is accepted and gives a region without rectangles; null pixels are refused
    // only when there would be something to read.
    if (width < 0 || height < 0 || bytesPerPixel < 1 || bytesPerPixel > 4) return nullptr;
    if (!pixels && width > 0 && height > 0) return nullptr;
    // Equal runs in neighbouring rows make one taller rectangle, as a region's bands do.
    std::vector<plat::Rect> rects, band;
    for (int y = 0; y < height && width > 0; ++y) {
        // The offset is computed as signed, so a negative pitch walks upwards from the address
        // given.
        const uint8_t* row = static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch;
        std::vector<plat::Rect> runs = RowRuns(row, y, width, bytesPerPixel);
        if (!band.empty() && band[0].bottom == y && SameColumns(band, runs)) {
            // Rows 110, 110, 011 show the effect: the second row stretches the band to {0, 0, 2,
            // 2}, the third differs and starts {1, 2, 3, 3}, so two rectangles result.
            for (plat::Rect& r : band) r.bottom = y + 1;
            continue;
        }
        // The finished band is stored before the new row replaces it. An empty row leaves an empty
        // band, so equal runs on either side of a gap stay separate.
        rects.insert(rects.end(), band.begin(), band.end());
        band = std::move(runs);
    }
    // The last band has no following row to push it out, so it is added here.
    rects.insert(rects.end(), band.begin(), band.end());
    return plat::CreateRegion(rects.data(), int(rects.size()));
}

int SetWindowRegionImage_NoLock(const char* fileName) {
    QvWindow* window = Settings().mainWindow;
    if (!fileName) {
        DeleteCurrentRegion();
        // The window takes its whole rectangle back.
        if (window) plat::SetWindowRegion(window, nullptr, true);
        return 0;
    }
    DibRows dib;
    if (!LoadDibRows(fileName, dib)) return -1;
    QvRegion* region =
        CreateRegionFromPixels_NoLock(dib.width, dib.height, dib.bits, dib.pitch, dib.bytesPerPixel);
    // The old region is still in place up to here, so a picture that fails to load or convert
    // leaves the current shape alone.
    if (!region) return -1;
    DeleteCurrentRegion();
    // Settings now owns the region, and DeleteCurrentRegion frees it later. It is kept even
    // without a window.
    Settings().windowRegion = region;
    if (window) plat::SetWindowRegion(window, region, true);
    return 0;
}

int HasWindowRegion_NoLock() {
    return CurrentRegion() ? 1 : 0;
}

void ApplyWindowRegionOnCreate(QvWindow* window) {
    if (plat::Region* region = CurrentRegion()) plat::SetWindowRegion(window, region, false);
}

void TermWindowIdentity_NoLock() {
    // Needs the main window still in Settings, because the grab is released through it.
    RemoveTaskSwitchHook();
    DeleteCurrentRegion();
}

// Blocks still kept are not freed here: they stay listed until the leak report.
void ResetWindowIdentityState() {
    // Also drops the activation callback and the task-switch setting, and marks the grab as not
    // held.
    g_identity = WindowIdentityState{};
}

// ---------------------------------------------------------------- entries

int SetWindowCaptionText(const char* text) {
    // The lambda may capture by reference because LockedCall runs it and returns its result before
    // this function ends. Code already holding the lock calls the body directly.
    return LockedCall([&] { return UpdateMainWindowTitle(text); });
}
// A second name for the same operation as SetWindowCaptionText.
int SetMainWindowTitle(const char* text) {
    return LockedCall([&] { return UpdateMainWindowTitle(text); });
}
int SetWindowClassNameText(const char* text) {
    return LockedCall([&] { return SetWindowClassNameText_NoLock(text); });
}
int SetWindowIconResource(int iconId) {
    return LockedCall([&] { return SetWindowIconResource_NoLock(iconId); });
}
int SetWindowBackgroundColor(int red, int green, int blue) {
    return LockedCall([&] { return SetWindowBackgroundColor_NoLock(red, green, blue); });
}
int SetNoWindowMode(int flag) {
    return LockedCall([&] { return SetNoWindowMode_NoLock(flag); });
}
int SetNoGraphicsMode(int flag) {
    return LockedCall([&] { return SetNoGraphicsMode_NoLock(flag); });
}
int GetNoGraphicsFlag() {
    return LockedCall([] { return GetNoGraphicsFlag_NoLock(); });
}
int SetNoSoundMode(int flag) {
    return LockedCall([&] { return SetNoSoundMode_NoLock(flag); });
}
int SetNoInputMode(int flag) {
    return LockedCall([&] { return SetNoInputMode_NoLock(flag); });
}
int AllowDoubleStart(int flag) {
    return LockedCall([&] { return AllowDoubleStart_NoLock(flag); });
}
int SetCloseDestroysWindow(int flag) {
    return LockedCall([&] { return SetCloseDestroysWindow_NoLock(flag); });
}
int SetQuitOnDestroy(int flag) {
    return LockedCall([&] { return SetQuitOnDestroy_NoLock(flag); });
}
int SetWindowMessageHook(WindowMessageHook hook) {
    return LockedCall([&] { return SetWindowMessageHook_NoLock(hook); });
}
int SetActivationChangeCallback(ActivationCallback callback, void* data) {
    return LockedCall([&] { return SetActivationChangeCallback_NoLock(callback, data); });
}
int SetTaskSwitchKeyBlock(int flag, const char* dllPath) {
    return LockedCall([&] { return SetTaskSwitchKeyBlock_NoLock(flag, dllPath); });
}
int SetDragFileAccept(int flag) {
    return LockedCall([&] { return SetDragFileAccept_NoLock(flag); });
}
int GetDroppedFileCount() {
    return LockedCall([] { return GetDroppedFileCount_NoLock(); });
}
int GetDroppedFile(char* buffer) {
    return LockedCall([&] { return GetDroppedFile_NoLock(buffer); });
}
int ClearDroppedFiles() {
    return LockedCall([] { return ClearDroppedFiles_NoLock(); });
}
int SetWindowRegionImage(const char* fileName) {
    return LockedCall([&] { return SetWindowRegionImage_NoLock(fileName); });
}
QvRegion* CreateRegionFromPixels(int width, int height, const void* pixels, int pitch, int bytesPerPixel) {
    // The caller owns the returned region and gives it back through DeleteRegionHandle; it does
    // not become the window's shape.
    return LockedCall(
        [&] { return CreateRegionFromPixels_NoLock(width, height, pixels, pitch, bytesPerPixel); });
}
int DeleteRegionHandle(QvRegion* region) {
    // Turns the platform's yes or no into the library's 0 or -1.
    return LockedCall([&] { return plat::DeleteRegion(region) ? 0 : -1; });
}
int HasWindowRegion() {
    return LockedCall([] { return HasWindowRegion_NoLock(); });
}
