// Platform layer, menus: menus of items held by position, a window's menu bar (a strip of the
// window above its client area, drawn by the layer with its popups at each present, and
// taking the mouse over them), accelerator tables, and menus read from a small text template.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/window/window.h"

namespace plat::menu {

struct Menu;

// One item of a menu. A separator carries nothing else; a popup item has a submenu, which the
// item owns (deleting the item or destroying the menu destroys it).
struct Item {
    std::string text;  // Shift-JIS
    uint16_t id = 0;
    Menu* submenu = nullptr;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    bool radio = false;  // the check shows as a radio mark
};

// The height of the bar strip, the same as the window frame model's menu line.
constexpr int kBarHeight = 19;

Menu* CreateMenu();
// Destroys the menu and its submenus; a menu still attached to a window is taken off it first.
bool DestroyMenu(Menu* menu);
bool IsMenu(const Menu* menu);
// -1 for a menu that is not one.
int ItemCount(const Menu* menu);
bool GetItem(const Menu* menu, int position, Item& out);
// Inserts before position; a position at or beyond the count appends. The submenu, if any,
// becomes the new item's; it must not belong to another item.
bool InsertItem(Menu* menu, int position, const Item& item);
// Replaces the item's fields (a new submenu replaces and destroys the old one).
bool SetItem(Menu* menu, int position, const Item& item);
bool DeleteItem(Menu* menu, int position);

// Attaches the menu as the window's bar (null takes it off). The window keeps its outer
// rectangle, so its client area shrinks (or grows back) by the bar; the window learns it
// through a size message. While full screen the bar is drawn over the top of the client area
// instead and the client keeps its size.
bool SetWindowMenu(Window* window, Menu* menu);
Menu* GetWindowMenu(Window* window);
// Draws the bar again now (the window's last pixels with the bar over them).
bool DrawMenuBar(Window* window);

// ---------------------------------------------------------------- accelerators
constexpr uint8_t kAccelVirtKey = 0x01, kAccelNoInvert = 0x02, kAccelShift = 0x04, kAccelControl = 0x08,
                  kAccelAlt = 0x10;
struct Accel {
    uint8_t flags;
    uint16_t key;  // a key code of the virtual-key numbering
    uint16_t command;
};
struct AccelTable;
AccelTable* CreateAccelTable(const Accel* accels, int count);
bool DestroyAccelTable(AccelTable* table);
// A key-down message (plain or system) of the window whose key and held Ctrl, Alt and Shift
// match a row becomes a command message (0x0111, the row's command) sent to the window; true
// then, and the message is spent.
bool TranslateAccelerator(Window* window, AccelTable* table, const Message& message);

// ---------------------------------------------------------------- templates
// A menu read from a text template, null when the text is not a valid one (see the README):
//   POPUP "File"            a popup item, its items up to the matching END
//     ITEM "Open" 100       a text item with its decimal id (0-65535), then any of
//     ITEM "Exit" 101 GRAYED     GRAYED, CHECKED, RADIO
//     SEPARATOR
//   END
// Texts are Shift-JIS between double quotes; a doubled quote stands for one. Blank lines
// and lines starting with ';' are skipped.
Menu* LoadMenuTemplate(const char* text, size_t size);

// ---------------------------------------------------------------- tests
// The next count creations (menus, items, accelerator tables) fail, as a refusing system would.
void FailNextMenuCalls(int count);
// The popup chain open on the window: its depth (0 when none is open).
int OpenPopupDepth(Window* window);
// Where an item shows, in client coordinates (the bar's strip has negative rows while
// windowed): level 0 the bar, level n the n-th open popup. False when there is no such item.
bool GetMenuItemRect(Window* window, int level, int position, Rect& out);

}  // namespace plat::menu
