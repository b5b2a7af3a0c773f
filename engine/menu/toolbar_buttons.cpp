// The windowed main window's toolbar: the bitmap its button images are cut from, up to 64
// buttons and gaps with the program's ids (their commands are id + 0x500), the clicks that
// push buttons remember until asked, and the window refitted when the toolbar comes or goes.
#include <cstdint>

#include "app/engine_settings.h"
#include "app/window_modes.h"
#include "base/log.h"
#include "graphics/graph_load.h"
#include "image/dib_convert.h"
#include "menu/menus.h"
#include "platform/menu/toolbar.h"
#include "platform/window/window.h"

namespace {

namespace pt = plat::toolbar;

// Records stand in the same order as the toolbar's own buttons and carry the program's id, without
// the command offset.
struct ToolbarButtonRecord {
    int id;
    int image;
    int type;   // 0 push, 1 check, 2 check of a group, 3 gap
    int state;  // 0 normal, 1 on, 2 disabled, 3 disabled and on
    // Set by a click on a push button (type 0) and cleared when the program reads it or changes
    // the button's state.
    int clicked;
};

constexpr int kTypeCount = 4;
constexpr int kStateCount = 4;
constexpr int kWindowStylePresetForToolbar = 6;

// The toolbar's style of each type, and its state of each state when a button is added.
struct TypeRow {
    pt::Style style;
    uint8_t addedState[kStateCount];
};
constexpr uint8_t kEnabled = pt::kStateEnabled, kChecked = pt::kStateChecked, kPressed = pt::kStatePressed,
                  kIndeterminate = pt::kStateIndeterminate;
// Indexed by type and then by state, so the rows must keep the order of the type numbers: type 1
// in state 1 gives enabled and checked. ChangedState has its own mapping; a push button added in
// state 1 is just enabled, while one changed to state 1 is also pressed.
constexpr TypeRow kTypeRows[kTypeCount] = {
    {pt::Style::kButton, {kEnabled, kEnabled, kIndeterminate, kPressed}},
    {pt::Style::kCheck, {kEnabled, kEnabled | kChecked, kIndeterminate, kChecked}},
    {pt::Style::kCheckGroup, {kEnabled, kEnabled | kChecked, kIndeterminate, kChecked}},
    {pt::Style::kSeparator, {kEnabled, kEnabled, kIndeterminate, kPressed}},
};

// Owns both the toolbar window and the bitmap; DropToolbar releases the two together.
struct ToolbarState {
    int inUse = 0;
    pt::Toolbar* window = nullptr;
    DibSection* bitmap = nullptr;
    ToolbarButtonRecord buttons[kToolbarButtonCapacity] = {};
    int count = 0;
};

ToolbarState g_toolbar;

// The toolbar's state for a state set later.
uint8_t ChangedState(int type, int state) {
    switch (state) {
        case 0:
            return kEnabled;
        case 1:
            return kEnabled | (type == 0 ? kPressed : kChecked);
        case 2:
            return kIndeterminate;
        default:
            return kIndeterminate | kPressed;
    }
}

int FindToolbarButton(int id) {
    if (!g_toolbar.inUse) return -1;
    for (int i = 0; i < g_toolbar.count; ++i)
        if (g_toolbar.buttons[i].type != 3 && g_toolbar.buttons[i].id == id) return i;
    return -1;
}

// The bitmap's rows as 0x00RRGGBB pixels (a 24-bit top-down DIB).
std::vector<uint32_t> BitmapPixels(const DibSection* dib) {
    std::vector<uint32_t> out(size_t(dib->width) * size_t(dib->height));
    const auto* bits = static_cast<const uint8_t*>(dib->bits);
    int bytes = dib->bitCount / 8;
    for (int y = 0; y < dib->height; ++y)
        for (int x = 0; x < dib->width; ++x) {
            // Rows are found through the pitch, since a row can be longer than its pixels. Bytes
            // lie blue, green, red, so 0x10, 0x20, 0x30 become 0x00302010; the fourth byte of a
            // 32-bit pixel is ignored.
            const uint8_t* p = bits + size_t(y) * size_t(dib->pitch) + size_t(x) * size_t(bytes);
            out[size_t(y) * size_t(dib->width) + size_t(x)] =
                uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    return out;
}

bool GiveBitmap(const DibSection* dib, int imageCount) {
    std::vector<uint32_t> pixels = BitmapPixels(dib);
    return pt::SetBitmap(g_toolbar.window, pixels.data(), dib->width, dib->height, dib->width, imageCount);
}

void DropToolbar() {
    // Each pointer is tested and then nulled, so calling this twice or with no toolbar does
    // nothing harmful.
    if (g_toolbar.window) pt::DestroyToolbar(g_toolbar.window);
    g_toolbar.window = nullptr;
    if (g_toolbar.bitmap) DeleteDibSection_NoLock(g_toolbar.bitmap);
    g_toolbar.bitmap = nullptr;
    g_toolbar.inUse = 0;
    g_toolbar.count = 0;
}

}  // namespace

int AttachToolbar_NoLock(const char* path, int imageCount) {
    EngineSettings& s = Settings();
    // Full screen, or a null path with no toolbar in use, is no error and changes nothing.
    if (!s.windowed || (!path && !g_toolbar.inUse)) return 0;
    // The image width divides by the count, so a bad count is refused before anything changes.
    if (path && imageCount < 1) return -1;
    if (!path) {
        ClearToolbarButtons_NoLock();
        DropToolbar();
        // Comes after the drop, when GetToolbarHeight gives 0, so the window is fitted without the
        // toolbar's room.
        FitMainWindowToScreen();
        return 0;
    }
    DibSection* bitmap = CreateDIBGraph_NoLock(path, nullptr, 0, 0, 0, nullptr);
    // BitmapPixels reads three bytes for each pixel, so anything under 24 bits is refused. This
    // failure also removes the buttons of a toolbar already there, which keeps its window and
    // bitmap.
    if (!bitmap || bitmap->bitCount < 24) {
        if (bitmap) DeleteDibSection_NoLock(bitmap);
        ClearToolbarButtons_NoLock();
        return WriteLogText("ツールバーのボタン用のビットマップファイルの読み込みに失敗しました\n");
    }
    // An image needs at least one pixel of width: 20 images from 16 pixels would come to 0 each.
    if (imageCount > bitmap->width) {
        DeleteDibSection_NoLock(bitmap);
        return -1;
    }
    // The old buttons refer to images of the old bitmap. With no toolbar yet this returns -1,
    // which does not matter here.
    ClearToolbarButtons_NoLock();
    // A toolbar window already there is reused with the new bitmap.
    if (!g_toolbar.inUse) {
        g_toolbar.window = pt::CreateToolbar(s.mainWindow);
        if (!g_toolbar.window) {
            DeleteDibSection_NoLock(bitmap);
            return WriteLogText("ツールバーウインドウの作成に失敗しました\n");
        }
        g_toolbar.inUse = 1;
        g_toolbar.count = 0;
    }
    GiveBitmap(bitmap, imageCount);
    // The old bitmap is let go after the toolbar has been handed the new one.
    if (g_toolbar.bitmap) DeleteDibSection_NoLock(g_toolbar.bitmap);
    g_toolbar.bitmap = bitmap;
    SetWindowStylePreset_NoLock(kWindowStylePresetForToolbar);
    FitMainWindowToScreen();
    return 0;
}

int AppendToolbarButton_NoLock(int type, int state, int image, int id) {
    if (!g_toolbar.inUse) return -1;
    if (g_toolbar.count >= kToolbarButtonCapacity) {
        WriteLogLineFmt("ツールバーのボタンの数が最大数の %d に達している為ボタンを追加できませんでした\n",
                        kToolbarButtonCapacity);
        return -1;
    }
    if (type < 0 || type >= kTypeCount) {
        WriteLogLineFmt("ツールバーのボタン追加関数において Type の値が不正な値 %d となっています\n", type);
        return -1;
    }
    if (state < 0 || state >= kStateCount) {
        WriteLogLineFmt("ツールバーのボタン追加関数において State の値が不正な値 %d となっています\n", state);
        return -1;
    }
    // A click reaches the button only when its command fits 16 bits.
    if (id < 0 || id > kToolbarMaxButtonId) {
        WriteLogLineFmt("ツールバーのボタン追加関数において ID の値が不正な値 %d となっています\n", id);
        return -1;
    }
    const TypeRow& row = kTypeRows[type];
    // The toolbar knows the button by its command: id 3 becomes 0x503.
    pt::Button button{image, uint16_t(id + kToolbarCommandOffset), row.addedState[state], row.style};
    if (!pt::AddButton(g_toolbar.window, button)) return -1;
    // Recorded after the toolbar took the button, so the two lists stay the same length and order.
    g_toolbar.buttons[g_toolbar.count++] = ToolbarButtonRecord{id, image, type, state, 0};
    plat::InvalidateWindow(Settings().mainWindow);
    return 0;
}

int AppendToolbarGap_NoLock() {
    if (!g_toolbar.inUse) return -1;
    if (g_toolbar.count >= kToolbarButtonCapacity) {
        WriteLogLineFmt("ツールバーのアイテムの数が最大数の %d に達している為隙間を追加できませんでした\n",
                        kToolbarButtonCapacity);
        return -1;
    }
    // A gap shares the command 0x500 with a button of id 0, but lookups skip it by type.
    pt::Button gap{0, kToolbarCommandOffset, kEnabled, pt::Style::kSeparator};
    if (!pt::AddButton(g_toolbar.window, gap)) return -1;
    g_toolbar.buttons[g_toolbar.count++] = ToolbarButtonRecord{0, 0, 3, 0, 0};
    return 0;
}

int QueryToolbarButton_NoLock(int id) {
    if (!g_toolbar.inUse) return -1;
    int index = FindToolbarButton(id);
    if (index < 0) {
        WriteLogLineFmt("指定のＩＤ %d を持ったツールバーのボタンがありませんでした\n", id);
        return -1;
    }
    ToolbarButtonRecord& b = g_toolbar.buttons[index];
    if (b.type == 0) {
        // A push button set to a state other than normal answers from that state: 1 for on, 0 for
        // both disabled states.
        if (b.state != 0) return b.state == 1 ? 1 : 0;
        // The click is handed out once; a second query gives 0 until the next click.
        int clicked = b.clicked;
        b.clicked = 0;
        return clicked;
    }
    // For check types the toolbar itself is asked, because clicks do not update the recorded
    // state. A negative answer counts as off.
    int state = pt::GetButtonState(g_toolbar.window, uint16_t(id + kToolbarCommandOffset));
    return (state >= 0 && (state & (kChecked | kPressed))) ? 1 : 0;
}

int ChangeToolbarButtonState_NoLock(int id, int state) {
    if (!g_toolbar.inUse || state < 0 || state >= kStateCount) return -1;
    int index = FindToolbarButton(id);
    if (index < 0) {
        WriteLogLineFmt("指定のＩＤ %d を持ったツールバーのボタンがありませんでした\n", id);
        return -1;
    }
    ToolbarButtonRecord& b = g_toolbar.buttons[index];
    b.state = state;
    // A click from before the change is forgotten.
    b.clicked = 0;
    pt::SetButtonState(g_toolbar.window, uint16_t(id + kToolbarCommandOffset), ChangedState(b.type, state));
    plat::InvalidateWindow(Settings().mainWindow);
    return 0;
}

int ClearToolbarButtons_NoLock() {
    if (!g_toolbar.inUse) return -1;
    // Deletes index 0 once per button, because the remaining ones move down after each deletion.
    for (int i = 0; i < g_toolbar.count; ++i) pt::DeleteButton(g_toolbar.window, 0);
    g_toolbar.count = 0;
    return 0;
}

int IsToolbarInUse_NoLock() {
    return g_toolbar.inUse;
}

// The toolbar belongs to the windowed frame: in full screen it neither shows nor takes room.
int GetToolbarHeight() {
    return (g_toolbar.inUse && Settings().windowed) ? pt::ToolbarHeight(g_toolbar.window) : 0;
}

int HandleToolbarCommand_NoLock(int id) {
    int index = FindToolbarButton(id);
    if (index < 0) return -1;
    // Check buttons need no note here, since their queries read the toolbar's state. The id is the
    // program's own, with the command offset already taken off.
    if (g_toolbar.buttons[index].type == 0) g_toolbar.buttons[index].clicked = 1;
    return 0;
}

int TermToolbarForShutdown_NoLock() {
    DropToolbar();
    return 0;
}

void ForgetToolbar() {
    // Does not refit the window, unlike detaching through AttachToolbar_NoLock.
    DropToolbar();
}
