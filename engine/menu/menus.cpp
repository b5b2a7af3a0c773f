// The main window's menu bar: the table of recorded entries (found by text or id, rescanned
// after every structural change), building and changing entries, the selection list and the
// handlers that commands reach, accelerators, menu resources, and whether the bar is attached
// (always while windowed, in full screen on request or while the mouse is near the top).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/engine_settings.h"
#include "app/main_window.h"
#include "app/module_resources.h"
#include "app/window_modes.h"
#include "base/log.h"
#include "input/input_devices.h"
#include "menu/menus.h"
#include "platform/menu/menu.h"
#include "platform/window/window.h"

namespace {

namespace pm = plat::menu;

// An entry is addressed by its menu and its position there, not by a handle of its own. Inserting
// or deleting a sibling therefore makes later records point at the wrong item until Rescan
// rebuilds the table, and destroying the bar leaves the menu pointers dangling until the table is
// cleared or rescanned.
struct MenuEntryRecord {
    pm::Menu* menu;
    uint16_t position;
    uint16_t id;
    char text[kMenuTextBytes];
};

// One instance holds everything, so ResetMenuSettings can start over by assigning a fresh one. The
// bar and the accelerator table are owned here and have to be destroyed before their pointers are
// overwritten.
struct MenuState {
    // Settings that survive start-up.
    pm::Menu* bar = nullptr;
    int inUse = 0;
    int hidden = 0;
    int alwaysShow = 0;
    MenuTextHandler textHandler = nullptr;
    MenuCommandHandler commandHandler = nullptr;
    pm::AccelTable* accelTable = nullptr;
    std::vector<pm::Accel> accelRows;  // the rows of accelTable
    // Cleared by start-up.
    int accelEnabled = 0;
    // What the window was last given, as opposed to what ShouldShow wants now; UpdateBar acts on
    // the difference.
    int attached = 0;
    int mouseNearTop = 0;
    // Ids of chosen entries in order of arrival, without duplicates; the first selectionCount are
    // valid.
    int selections[kMenuSelectionCapacity] = {};
    int selectionCount = 0;
    MenuEntryRecord entries[kMenuEntryCapacity] = {};
    int entryCount = 0;
    // Overwritten by each QueryMenuEntryInfo call that meets a non-separator, so a caller must use
    // or copy the text before the next query.
    char textBuffer[kMenuTextBytes] = {};
};

MenuState g_menu;

// ---------------------------------------------------------------- helpers

QvWindow* MainWindow() {
    return Settings().mainWindow;
}

// Shut-down has begun or the window is being closed: nothing more is built.
bool Ending() {
    return (MainWindow() && IsMainWindowShuttingDown()) || CheckWindowCloseRequest_NoLock(0) == 1;
}

// These are the lead byte ranges of Shift_JIS two-byte characters.
bool IsLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Copies at most size - 1 bytes and the NUL, never splitting a two-byte character.
void CopyText(char* out, size_t size, const char* text) {
    // One byte is kept back for the NUL. With size 128 the limit is 127: a two-byte character
    // starting at offset 126 would end at 128, so the copy stops at 126 bytes.
    size_t n = 0, limit = size - 1;
    while (text[n] && n < limit) {
        // A lead byte right before the NUL counts as one byte, which keeps the scan from stepping
        // over the end of the text.
        size_t step = (IsLead(static_cast<unsigned char>(text[n])) && text[n + 1]) ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    memcpy(out, text, n);
    out[n] = '\0';
}

// Cuts the text just as the table does, so that the text in the menu and the recorded one stay
// equal and a long entry does not differ between the two. Null becomes an empty text.
std::string EntryText(const char* text) {
    char cut[kMenuTextBytes];
    CopyText(cut, sizeof cut, text ? text : "");
    return cut;
}

bool ShouldShow() {
    return MainWindow() && g_menu.inUse && !g_menu.hidden &&
           (Settings().windowed || g_menu.alwaysShow || g_menu.mouseNearTop);
}

void RedrawIfAttached() {
    if (ShouldShow()) pm::DrawMenuBar(MainWindow());
}

// The bar update: attaches or detaches the bar when the answer changed; the windowed frame
// takes or gives back the bar's room.
void UpdateBar() {
    QvWindow* window = MainWindow();
    if (!window) return;
    int show = ShouldShow() ? 1 : 0;
    // Equal means nothing to do, so code that puts in a new bar must set attached to 0 first or
    // the new menu would not reach the window.
    if (show == g_menu.attached) return;
    // The attachment comes before the restyling, so the frame is worked out for the bar's new
    // state.
    SetMenuBarAttached_NoLock(show);
    if (Settings().windowed) ApplyWindowStyle();
    plat::UpdateWindow(window);
}

void ClearSelectionsAndTable() {
    g_menu.selectionCount = 0;
    g_menu.entryCount = 0;
}

// Takes the bar off the window and destroys it.
void DropBar() {
    if (!g_menu.bar) return;
    // The window lets go of the menu before it is destroyed; otherwise it would still refer to a
    // dead one.
    if (g_menu.attached) SetMenuBarAttached_NoLock(0);
    pm::DestroyMenu(g_menu.bar);
    g_menu.bar = nullptr;
}

// ---------------------------------------------------------------- the entry table

// The entry's fields with its text in the shared buffer: 0, 1 for a separator, -1 refused.
int QueryMenuEntryInfo(pm::Menu* menu, int position, pm::Item& item) {
    if (!pm::GetItem(menu, position, item)) return -1;
    // A separator leaves the shared buffer untouched, so its old content must not be taken for
    // this item's text.
    if (item.separator) return 1;
    CopyText(g_menu.textBuffer, sizeof g_menu.textBuffer, item.text.c_str());
    return 0;
}

int RecordMenuEntry(pm::Menu* menu, int position, int id, const char* text) {
    // Past 128 entries the item still exists in the menu but cannot be found through the table.
    if (g_menu.entryCount >= kMenuEntryCapacity) return -1;
    MenuEntryRecord& r = g_menu.entries[g_menu.entryCount++];
    r.menu = menu;
    r.position = uint16_t(position);
    r.id = uint16_t(id);
    CopyText(r.text, sizeof r.text, text);
    return 0;
}

void ScanMenuEntries(pm::Menu* menu) {
    int count = pm::ItemCount(menu);
    for (int position = 0; position < count; ++position) {
        pm::Item item;
        // Separators are not recorded, yet they use up a position, so recorded positions match the
        // real menu.
        if (QueryMenuEntryInfo(menu, position, item) != 0) continue;
        // The text has to be recorded before descending, because the recursion reuses the shared
        // buffer.
        RecordMenuEntry(menu, position, item.id, g_menu.textBuffer);
        if (item.submenu) ScanMenuEntries(item.submenu);
    }
}

void Rescan() {
    g_menu.entryCount = 0;
    if (g_menu.bar) ScanMenuEntries(g_menu.bar);
}

MenuEntryRecord* FindMenuEntry(const char* text, int id) {
    // The first match wins among entries with equal texts or ids. After a rescan the order is
    // depth first with a parent ahead of its popup; entries appended since then stand at the end.
    for (int i = 0; i < g_menu.entryCount; ++i) {
        MenuEntryRecord& r = g_menu.entries[i];
        // The id is cut to 16 bits like the recorded one, so 65537 finds the entry with id 1.
        if (text ? strcmp(r.text, text) == 0 : r.id == uint16_t(id)) return &r;
    }
    return nullptr;
}

int FindFreeMenuId() {
    // Starts at the number of entries and goes up past taken ids: with ids 0, 1 and 3 recorded it
    // tries 3, finds it taken and returns 4. The loop ends because at most 128 of the 65536 ids
    // can be taken in the table.
    uint16_t id = uint16_t(g_menu.entryCount);
    for (;;) {
        bool taken = false;
        for (int i = 0; i < g_menu.entryCount && !taken; ++i) taken = g_menu.entries[i].id == id;
        if (!taken) return id;
        ++id;  // 65535 goes on to 0
    }
}

// The first entry with that text or id in the menus themselves, depth first.
bool LocateMenuEntry(pm::Menu* menu, const char* text, int id, pm::Menu*& outMenu, int& outPosition) {
    // Walking the menus also reaches entries that did not fit the table. The outputs are written
    // on a match and otherwise left alone.
    int count = pm::ItemCount(menu);
    for (int position = 0; position < count; ++position) {
        pm::Item item;
        if (QueryMenuEntryInfo(menu, position, item) != 0) continue;
        if (text ? strcmp(g_menu.textBuffer, text) == 0 : item.id == uint16_t(id)) {
            outMenu = menu;
            outPosition = position;
            return true;
        }
        if (item.submenu && LocateMenuEntry(item.submenu, text, id, outMenu, outPosition)) return true;
    }
    return false;
}

// The popup of the entry (made when it has none), or null when there is no such entry.
pm::Menu* GetOrCreateSubmenu(const char* text, int id) {
    MenuEntryRecord* r = FindMenuEntry(text, id);
    if (!r) return nullptr;
    pm::Item item;
    if (!pm::GetItem(r->menu, r->position, item)) return nullptr;
    if (item.submenu) return item.submenu;
    pm::Menu* sub = pm::CreateMenu();
    if (!sub) return nullptr;
    item.submenu = sub;
    // The new popup belongs to the entry once this succeeds; on failure nothing else holds it, so
    // it is destroyed here.
    if (!pm::SetItem(r->menu, r->position, item)) {
        pm::DestroyMenu(sub);
        return nullptr;
    }
    return sub;
}

// The entry named (a text that names none stands for id -1), found among the recorded ones.
int SelectionIdOf(const char* text, int id) {
    // Listed ids lie between 0 and 65535, so the -1 of an unknown text matches no selection.
    if (!text) return id;
    MenuEntryRecord* r = FindMenuEntry(text, id);
    return r ? r->id : -1;
}

// Makes the menu the bar, in use and attached as the bar update decides.
void AdoptLoadedBar(pm::Menu* loaded) {
    // Takes ownership of the menu. The entry table still describes the old bar on return, so
    // callers must clear it or rescan. Setting attached to 0 makes UpdateBar see a change whenever
    // the bar ought to show.
    DropBar();
    g_menu.bar = loaded;
    g_menu.inUse = 1;
    g_menu.attached = 0;
    UpdateBar();
}

pm::Menu* LoadResourceMenu(int resourceId) {
    char name[16];
    // The low 16 bits, in decimal, form the resource name: 65636 becomes "100".
    snprintf(name, sizeof name, "%d", resourceId & 0xFFFF);
    void* data = nullptr;
    int size = 0;
    if (GetModuleResourceData_NoLock(name, "MENU", &data, &size) != 0) return nullptr;
    return pm::LoadMenuTemplate(static_cast<const char*>(data), size_t(size));
}

}  // namespace

// ---------------------------------------------------------------- bodies

int EnableMenuBar_NoLock(int flag) {
    int on = flag ? 1 : 0;
    // Enabling a bar already in use returns here, before pending selections and the table would be
    // cleared.
    if (on == g_menu.inUse) return 0;
    if (on) {
        if (!g_menu.bar) {
            g_menu.bar = pm::CreateMenu();
            if (!g_menu.bar) return -1;
        }
        g_menu.inUse = 1;
        g_menu.attached = 0;
        UpdateBar();
    } else {
        DropBar();
        g_menu.inUse = 0;
    }
    ClearSelectionsAndTable();
    return 0;
}

int EnableAccelerators_NoLock(int flag) {
    // While the program is ending, a request to enable turns into disabling, which also destroys
    // the table.
    g_menu.accelEnabled = Ending() ? 0 : flag;
    if (!g_menu.accelEnabled) RemoveAllAccelerators_NoLock();
    return 0;
}

int AddAcceleratorForItem(const char* text, int id, int key, int ctrl, int alt, int shift) {
    if (!g_menu.inUse) return -1;
    MenuEntryRecord* r = FindMenuEntry(text, id);
    if (!r) return -1;
    if (!g_menu.accelEnabled) {
        // The first accelerator switches the feature on by itself; it stays off, and the call
        // fails, when the program is ending.
        EnableAccelerators_NoLock(1);
        if (!g_menu.accelEnabled) return -1;
    }
    // The new row goes into a copy and the new table is built from that, so a failure leaves the
    // old table and its rows in force together.
    std::vector<pm::Accel> rows = g_menu.accelRows;
    uint8_t flags = pm::kAccelVirtKey | pm::kAccelNoInvert;
    if (ctrl) flags |= pm::kAccelControl;
    if (alt) flags |= pm::kAccelAlt;
    if (shift) flags |= pm::kAccelShift;
    // The key arrives as a DIK code and is stored as a virtual key. The command is the recorded id
    // of the entry found, so a lookup by text works as well.
    rows.push_back(pm::Accel{flags, uint16_t(ConvertDikToVk_NoLock(key)), r->id});
    pm::AccelTable* table = pm::CreateAccelTable(rows.data(), int(rows.size()));
    if (!table) return -1;
    pm::DestroyAccelTable(g_menu.accelTable);
    g_menu.accelTable = table;
    g_menu.accelRows = std::move(rows);
    return 0;
}

int RemoveAllAccelerators_NoLock() {
    pm::DestroyAccelTable(g_menu.accelTable);
    g_menu.accelTable = nullptr;
    g_menu.accelRows.clear();
    return 0;
}

int AddMenuEntry_NoLock(int mode, const char* text, int id, int separator, const char* entryText, int newId) {
    if (Ending()) return -1;
    // Only appending (0) and inserting (1) exist.
    if (mode != 0 && mode != 1) return -1;
    // Adding an entry brings the bar into use when it is not yet.
    if (!g_menu.inUse && EnableMenuBar_NoLock(1) != 0) return -1;
    pm::Menu* parent = nullptr;
    int position = 0;
    if (mode == 0) {
        if (id != kMenuBarParentId) parent = GetOrCreateSubmenu(text, id);
        // Reached with null for the bar marker, for a parent that does not exist and for a popup
        // that could not be made; all three append to the bar.
        if (!parent) parent = g_menu.bar;
        position = pm::ItemCount(parent);
    } else if (MenuEntryRecord* anchor = FindMenuEntry(text, id)) {
        // Inserting at the anchor's position pushes the anchor down: with the anchor at 2, the new
        // entry gets 2 and the anchor 3.
        parent = anchor->menu;
        position = anchor->position;
    } else {
        parent = g_menu.bar;
        position = pm::ItemCount(parent);
    }
    pm::Item item;
    if (separator == 1) {
        item.separator = true;
        if (!pm::InsertItem(parent, position, item)) return -1;
    } else {
        // An id given by the caller is cut to 16 bits and not checked against the existing ones;
        // lookups by a duplicate id return the first match.
        item.id = uint16_t(newId == -1 ? FindFreeMenuId() : newId);
        item.text = EntryText(entryText);
        if (!pm::InsertItem(parent, position, item)) return -1;
        // Appending moves no other entry, so one more record is enough. Inserting shifts the
        // siblings after it and needs the full rescan below.
        if (mode == 0) RecordMenuEntry(parent, position, item.id, item.text.c_str());
    }
    // The first entry of the bar gives the windowed frame its bar.
    if (Settings().windowed && MainWindow() && parent == g_menu.bar && pm::ItemCount(g_menu.bar) == 1) {
        ApplyWindowStyle();
        FitMainWindowToScreen();
    }
    RedrawIfAttached();
    if (mode == 1) Rescan();
    return 0;
}

int RemoveMenuEntry_NoLock(const char* text, int id) {
    if (!g_menu.inUse || !g_menu.bar) return -1;
    pm::Menu* menu = nullptr;
    int position = 0;
    if (!LocateMenuEntry(g_menu.bar, text, id, menu, position)) return -1;
    if (!pm::DeleteItem(menu, position)) return -1;
    // Entries after the deleted one have moved up, and those below it are gone from the bar, so
    // the records are rebuilt at once.
    Rescan();
    RedrawIfAttached();
    return 0;
}

int TakeMenuSelection_NoLock(const char* text, int id) {
    if (!g_menu.inUse) return -1;
    int wanted = SelectionIdOf(text, id);
    for (int i = 0; i < g_menu.selectionCount; ++i) {
        if (g_menu.selections[i] != wanted) continue;
        // Closes the gap and keeps the order: taking 7 from 5, 7, 9 leaves 5, 9. One removal is
        // enough because ids are listed once.
        std::copy(g_menu.selections + i + 1, g_menu.selections + g_menu.selectionCount,
                  g_menu.selections + i);
        --g_menu.selectionCount;
        return 1;
    }
    return 0;
}

int EnableMenuEntry_NoLock(const char* text, int id, int flag) {
    if (!g_menu.inUse) return -1;
    MenuEntryRecord* r = FindMenuEntry(text, id);
    pm::Item item;
    // The whole item is read, one field changed and the item written back, so its text, id and
    // popup are kept.
    if (!r || !pm::GetItem(r->menu, r->position, item)) return -1;
    item.grayed = flag != 1;
    if (!pm::SetItem(r->menu, r->position, item)) return -1;
    RedrawIfAttached();
    return 0;
}

int MarkMenuEntry_NoLock(const char* text, int id, int kind) {
    if (!g_menu.inUse || kind < 0 || kind > 2) return -1;
    MenuEntryRecord* r = FindMenuEntry(text, id);
    pm::Item item;
    if (!r || !pm::GetItem(r->menu, r->position, item)) return -1;
    // Kind 1 gives checked without radio, kind 2 gives both, and kind 0 clears both.
    item.checked = kind != 0;
    item.radio = kind == 2;
    if (!pm::SetItem(r->menu, r->position, item)) return -1;
    RedrawIfAttached();
    return 0;
}

int ResetMenuBar_NoLock() {
    if (!g_menu.inUse) return -1;
    // The empty menu is made before the old bar goes, so a failure leaves the old one in place.
    // Handlers and accelerators are kept.
    pm::Menu* fresh = pm::CreateMenu();
    if (!fresh) return -1;
    AdoptLoadedBar(fresh);
    ClearSelectionsAndTable();
    return 0;
}

int ClearMenuSelections_NoLock() {
    g_menu.selectionCount = 0;
    return 0;
}

int GetMenuEntryId_NoLock(const char* text) {
    if (!g_menu.inUse || !text) return -1;
    MenuEntryRecord* r = FindMenuEntry(text, 0);
    return r ? r->id : -1;
}

int GetMenuEntryText_NoLock(int id, char* buffer) {
    if (!g_menu.inUse || !buffer) return -1;
    MenuEntryRecord* r = FindMenuEntry(nullptr, id);
    pm::Item item;
    // The text is read from the menu item itself; the record just supplies its place.
    if (!r || QueryMenuEntryInfo(r->menu, r->position, item) != 0) return -1;
    CopyText(buffer, kMenuTextBytes, g_menu.textBuffer);
    return 0;
}

int LoadMenuBarResource_NoLock(int resourceId) {
    pm::Menu* loaded = LoadResourceMenu(resourceId);
    if (!loaded) return -1;
    // Choices still waiting are kept when one bar replaces another and are dropped when no bar was
    // in use.
    if (!g_menu.inUse) ClearSelectionsAndTable();
    AdoptLoadedBar(loaded);
    // The records still point into the destroyed bar until this runs.
    Rescan();
    return 0;
}

int SetMenuSelectHandler_NoLock(MenuTextHandler handler) {
    g_menu.textHandler = handler;
    return 0;
}

int LoadMenuBarResourceWithHandler_NoLock(int resourceId, MenuCommandHandler handler) {
    if (resourceId == -1) {
        DropBar();
        g_menu.inUse = 0;
        // With the bar gone this just empties the table; waiting selections and both handlers
        // stay.
        Rescan();
        return 0;
    }
    // The resource is read before the current bar goes, so a bad one changes nothing.
    pm::Menu* loaded = LoadResourceMenu(resourceId);
    if (!loaded) return -1;
    AdoptLoadedBar(loaded);
    g_menu.commandHandler = handler;
    Rescan();
    return 0;
}

int IsMenuBarShown_NoLock() {
    return g_menu.hidden ? 0 : 1;
}

int IsMenuBarEnabled_NoLock() {
    return g_menu.inUse;
}

int SetMenuBarAutoHide_NoLock(int flag) {
    g_menu.alwaysShow = flag == 0 ? 1 : 0;
    // The bar follows the new setting at once rather than at the next mouse movement.
    if (g_menu.inUse) UpdateBar();
    return 0;
}

void ResetMenuSettings() {
    // Bar and accelerator table are destroyed while their pointers are still known; the assignment
    // below would lose them.
    DropBar();
    RemoveAllAccelerators_NoLock();
    g_menu = MenuState{};
}

// ---------------------------------------------------------------- hook operations

int IsMenuInUse_NoLock() {
    return g_menu.inUse;
}

int OnMainWindowCreated_NoLock(QvWindow*) {
    // Nothing of the toolbar outlives the window it was on.
    ForgetToolbar();
    g_menu.accelEnabled = 0;
    g_menu.attached = 0;
    g_menu.mouseNearTop = 0;
    ClearSelectionsAndTable();
    if (!g_menu.inUse || !g_menu.bar) return 0;
    // A bar built before the window existed could not be attached then, so it is attached now.
    if (ShouldShow()) SetMenuBarAttached_NoLock(1);
    // The table was emptied above while the bar kept its entries, so they are recorded again.
    Rescan();
    return 0;
}

int TranslateMenuAccelerator_NoLock(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                    uint32_t modifiers) {
    if (!g_menu.accelTable || !window) return 0;
    plat::Message m{window, message, wParam, lParam, 0, modifiers};
    return pm::TranslateAccelerator(window, g_menu.accelTable, m) ? 1 : 0;
}

int HandleMenuCommand_NoLock(uintptr_t wParam) {
    if (!g_menu.inUse) return 0;
    int id = int(wParam & 0xFFFF);
    // Gets the full wParam, while the text handler and the list use its low 16 bits. Both handlers
    // run before the id is added to the list.
    if (g_menu.commandHandler) g_menu.commandHandler(wParam);
    if (g_menu.textHandler) {
        char text[kMenuTextBytes];
        // A command whose id matches no entry still reaches the handler, with an empty text.
        if (GetMenuEntryText_NoLock(id, text) != 0) text[0] = '\0';
        g_menu.textHandler(text, id);
    }
    bool known = std::find(g_menu.selections, g_menu.selections + g_menu.selectionCount, id) !=
                 g_menu.selections + g_menu.selectionCount;
    // A repeated choice is kept once, and a new one is dropped while 64 are waiting.
    if (!known && g_menu.selectionCount < kMenuSelectionCapacity)
        g_menu.selections[g_menu.selectionCount++] = id;
    return 0;
}

int IsMenuFullScreenAlwaysShown_NoLock() {
    return g_menu.alwaysShow;
}

int TermMenuForShutdown_NoLock() {
    DropBar();
    g_menu.inUse = 0;
    ClearSelectionsAndTable();
    return 0;
}

int ShouldShowMenuBar_NoLock() {
    return ShouldShow() ? 1 : 0;
}

int SetMenuHidden_NoLock(int hidden) {
    // Just stores the flag; the window's menu changes when the bar is next updated or attached.
    g_menu.hidden = hidden;
    return 0;
}

int GetMenuHidden_NoLock() {
    return g_menu.hidden;
}

int GetMenuBarState_NoLock() {
    return g_menu.attached;
}

int SetMenuBarAttached_NoLock(int attach) {
    QvWindow* window = MainWindow();
    // Without a window this reports success and leaves the attached flag as it was.
    if (!window) return 0;
    if (!pm::SetWindowMenu(window, attach ? g_menu.bar : nullptr)) return -1;
    // Set after the window accepted the change, so a failure keeps the flag in step with the
    // window.
    g_menu.attached = attach ? 1 : 0;
    return 0;
}

int SetMouseNearTopFlag_NoLock(int flag) {
    g_menu.mouseNearTop = flag;
    return 0;
}
