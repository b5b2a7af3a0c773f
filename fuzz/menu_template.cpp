// Fuzz target: the menu template reader on arbitrary text; a menu it accepts is walked to its
// deepest popup and destroyed.
#include <cstddef>
#include <cstdint>

#include "platform/menu/menu.h"

namespace {

int Walk(plat::menu::Menu* menu, int depth) {
    int count = plat::menu::ItemCount(menu), items = 0;
    for (int i = 0; i < count; ++i) {
        plat::menu::Item item;
        if (!plat::menu::GetItem(menu, i, item)) __builtin_trap();
        items += 1 + (item.submenu ? Walk(item.submenu, depth + 1) : 0);
        if (depth > 16) __builtin_trap();
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::menu::Menu* menu = plat::menu::LoadMenuTemplate(reinterpret_cast<const char*>(data), size);
    if (!menu) return 0;
    if (Walk(menu, 0) == 0) __builtin_trap();  // an accepted template has items
    plat::menu::DestroyMenu(menu);
    return 0;
}
