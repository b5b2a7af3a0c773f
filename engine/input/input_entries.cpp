// Public entries of input start-up and the keyboard, each taking the library lock around its
// body, and the operations input gives the window layer and start-up.
#include "QvLib.h"
#include "app/subsystem_hooks.h"
#include "base/entry.h"
#include "input/input_devices.h"

int EnableDirectInput(int use) {
    return LockedCall([&] { return EnableDirectInput_NoLock(use); });
}
int GetKeyStateArray(char* keys) {
    return LockedCall([&] { return GetKeyStateArray_NoLock(keys); });
}
int IsKeyDown(int keyCode) {
    return LockedCall([&] { return IsKeyDown_NoLock(keyCode); });
}
int ConvertDikToVk(int keyCode) {
    return LockedCall([&] { return ConvertDikToVk_NoLock(keyCode); });
}
int SetKeyboardExclusive(int exclusive) {
    return LockedCall([&] { return SetKeyboardExclusive_NoLock(exclusive); });
}
int FlushKeyboardEvents() {
    return LockedCall([&] { return FlushKeyboardEvents_NoLock(); });
}
int SetKeyboardThroughWindows(int flag) {
    return LockedCall([&] { return SetKeyboardThroughWindows_NoLock(flag); });
}

void RegisterInputSubsystem() {
    InputHooks hooks{};
    hooks.InitInputSystem = &InitInputSystem;
    hooks.TermInputSystem = &TermInputSystem;
    hooks.ReacquireInputDevices = &ReacquireInputDevices;
    hooks.SetF10KeyFlag = &SetF10KeyFlag;
    hooks.ClearF10KeyFlag = &ClearF10KeyFlag;
    hooks.SetHookMessageFlag = &SetHookMessageFlag;
    hooks.ClearHookMessageFlag = &ClearHookMessageFlag;
    RegisterInputHooks(hooks);
}
