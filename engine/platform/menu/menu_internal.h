// Platform layer, menus: what the menu files share and nothing outside them sees: the menu
// record, the lock over every menu, and the bar's drawing and mouse handling that the window
// module calls at each present and for each mouse event.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/menu/menu.h"
#include "platform/window/window_internal.h"

struct plat::menu::Menu {
    std::vector<Item> items;
    QvWindow* window = nullptr;  // the window it is the bar of
    bool owned = false;          // the submenu of an item
};

namespace plat::menu {

// Guards every menu and the windows' open popup chains; held briefly, never while a window
// procedure runs.
std::recursive_mutex& MenuMutex();
// A menu handed out and not destroyed yet (under MenuMutex).
bool IsLiveMenuLocked(const Menu* menu);

}  // namespace plat::menu
