// The menu bar and the toolbar fill the window layer's menu hooks.
#include "app/subsystem_hooks.h"
#include "menu/menus.h"

void RegisterMenuSubsystem() {
    MenuHooks hooks{};
#define QV_MENU_SLOT(ret, name, params, args, absentValue) hooks.name = &name;
    QV_MENU_HOOKS(QV_MENU_SLOT)
#undef QV_MENU_SLOT
    RegisterMenuHooks(hooks);
}
