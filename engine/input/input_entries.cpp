// Public entries of input start-up and the keyboard, each taking the library lock around its
// body, and the operations input gives the window layer and start-up.
#include "QvLib.h"
#include "app/subsystem_hooks.h"
#include "base/entry.h"
#include "input/input_devices.h"

// Gives input its outer face: the functions up to the registration wrap their arguments in a
// lambda, and LockedCall runs the _NoLock body of the same name. The wrappers check nothing
// themselves, so bad handles, pads and pointers are left to the bodies. The last function takes
// the other route, handing function pointers to the window layer and start-up; calls through those
// do not pass through LockedCall.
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
// InitInputSystem carries the keyboardThroughWindows flag over its reset of the record, and
// CreateDevices makes no keyboard device when it is set.
int SetKeyboardThroughWindows(int flag) {
    return LockedCall([&] { return SetKeyboardThroughWindows_NoLock(flag); });
}
int GetMouseButtonBits() {
    return LockedCall([] { return GetMouseButtonBits_NoLock(); });
}
int GetFirstPressedKey() {
    return LockedCall([] { return GetFirstPressedKey_NoLock(); });
}
int CountPads() {
    return LockedCall([] { return CountPads_NoLock(); });
}
int ReadPadBits(int pad) {
    return LockedCall([&] { return ReadPadBits_NoLock(pad); });
}
int ReadPadStickXY(int* x, int* y, int pad) {
    return LockedCall([&] { return ReadPadStickXY_NoLock(x, y, pad); });
}
int ReadPadStickZRz(int* z, int* rz, int pad) {
    return LockedCall([&] { return ReadPadStickZRz_NoLock(z, rz, pad); });
}
int ReadPadPov(int pad, int hat) {
    return LockedCall([&] { return ReadPadPov_NoLock(pad, hat); });
}
int GetPadDeviceNames(int pad, char* instanceName, char* productName) {
    return LockedCall([&] { return GetPadDeviceNames_NoLock(pad, instanceName, productName); });
}
// No buffer size is passed, so the caller must provide room for the whole GUID. The cast only
// turns the untyped pointer into the byte pointer the body takes.
int GetPadInstanceGuid(int index, void* guid) {
    return LockedCall([&] { return GetPadInstanceGuid_NoLock(index, static_cast<uint8_t*>(guid)); });
}
int VibratePad(int pad, int power, int duration) {
    return LockedCall([&] { return VibratePad_NoLock(pad, power, duration); });
}
int EndPadVibration(int pad) {
    return LockedCall([&] { return EndPadVibration_NoLock(pad); });
}
// Takes one byte, so a multi-byte character needs one call per byte, in order. Text committed by
// the input method enters through the same body in the same way.
int PushInputChar(int byte) {
    return LockedCall([&] { return PushInputChar_NoLock(byte); });
}
int FlushInputCharRing() {
    return LockedCall([] { return FlushInputCharRing_NoLock(); });
}
char ReadInputChar(int remove) {
    return LockedCall([&] { return ReadInputChar_NoLock(remove); });
}
char AwaitInputChar(int remove) {
    return LockedCall([&] { return AwaitInputChar_NoLock(remove); });
}
int ReadInputCharMultiByte(char* out, int remove) {
    return LockedCall([&] { return ReadInputCharMultiByte_NoLock(out, remove); });
}
int AwaitInputCharMultiByte(char* out, int remove) {
    return LockedCall([&] { return AwaitInputCharMultiByte_NoLock(out, remove); });
}
int IsInputControlCode(int byte) {
    return LockedCall([&] { return IsInputControlCode_NoLock(byte); });
}
int CharCountToByteCount(const char* text, int chars) {
    return LockedCall([&] { return CharCountToByteCount_NoLock(text, chars); });
}
int ByteCountToCharCount(const char* text, int bytes) {
    return LockedCall([&] { return ByteCountToCharCount_NoLock(text, bytes); });
}
int CreateKeyInputHandle(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly) {
    return LockedCall(
        [&] { return CreateKeyInputHandle_NoLock(maxLength, cancelAllowed, singleByteOnly, numbersOnly); });
}
int DeleteKeyInputHandle(int handle) {
    return LockedCall([&] { return DeleteKeyInputHandle_NoLock(handle); });
}
int DeleteAllKeyInputHandles() {
    return LockedCall([] { return DeleteAllKeyInputHandles_NoLock(); });
}
int ActivateKeyInputHandle(int handle) {
    return LockedCall([&] { return ActivateKeyInputHandle_NoLock(handle); });
}
int GetKeyInputHandleState(int handle) {
    return LockedCall([&] { return GetKeyInputHandleState_NoLock(handle); });
}
int UpdateKeyInputHandles() {
    return LockedCall([] { return UpdateKeyInputHandles_NoLock(); });
}
int StoreKeyInputText(const char* text, int handle) {
    return LockedCall([&] { return StoreKeyInputText_NoLock(text, handle); });
}
int StoreKeyInputNumber(int value, int handle) {
    return LockedCall([&] { return StoreKeyInputNumber_NoLock(value, handle); });
}
int FetchKeyInputText(char* destination, int handle) {
    return LockedCall([&] { return FetchKeyInputText_NoLock(destination, handle); });
}
int FetchKeyInputNumber(int handle) {
    return LockedCall([&] { return FetchKeyInputNumber_NoLock(handle); });
}
// Pass 1 for on: the value is stored as given, and the reopen check on activation compares it with
// 1. Repeating the stored value returns 0 without touching the window.
int SetImeEnabled(int flag) {
    return LockedCall([&] { return SetImeEnabled_NoLock(flag); });
}
// The first row whose bits are all set in the mode wins, so full shape plus native fails both
// katakana rows and gives "全角ひらがな". The last row's mask is 0 and matches whatever is left, so a
// result of 0 means a name was written. The longest names have six characters: at two bytes each
// plus the terminator, 13 bytes.
int GetImeModeName(char* out) {
    return LockedCall([&] { return GetImeModeName_NoLock(out); });
}

void RegisterInputSubsystem() {
    InputHooks hooks{};
    // A result of 1 means that the keyboard's event was refused; input still counts as started
    // then.
    hooks.InitInputSystem = &InitInputSystem;
    hooks.TermInputSystem = &TermInputSystem;
    // Pads are unacquired before their cooperative level changes, since DirectInput refuses a new
    // level on an acquired device.
    hooks.ReacquireInputDevices = &ReacquireInputDevices;
    hooks.SetF10KeyFlag = &SetF10KeyFlag;
    hooks.ClearF10KeyFlag = &ClearF10KeyFlag;
    hooks.SetHookMessageFlag = &SetHookMessageFlag;
    hooks.ClearHookMessageFlag = &ClearHookMessageFlag;
    hooks.GetFirstPressedKey_NoLock = &GetFirstPressedKey_NoLock;
    hooks.ForgetConsumedPresses_NoLock = &ForgetConsumedPresses_NoLock;
    hooks.ResetCharCodeBuffer = &ResetCharCodeBuffer;
    hooks.PushInputChar_NoLock = &PushInputChar_NoLock;
    hooks.IsInputCharBufferFull_NoLock = &IsInputCharBufferFull_NoLock;
    hooks.UpdatePadVibrationTimers = &UpdatePadVibrationTimers;
    hooks.UpdateJoypadForceFeedback = &UpdateJoypadForceFeedback;
    hooks.DeleteAllKeyInputHandles_NoLock = &DeleteAllKeyInputHandles_NoLock;
    // Frees the candidate block through the tracked allocator, so it must run before that
    // allocator is reset.
    hooks.EndInputMethodState_NoLock = &EndInputMethodState_NoLock;
    hooks.UpdateKeyInputHandles_NoLock = &UpdateKeyInputHandles_NoLock;
    // Can be entered again while a call is still running, because the open-status notice pumps
    // messages for a short time; a flag makes the nested notice return at once.
    hooks.HandleImeMessage = &HandleImeMessage;
    hooks.IsImeReopenRequested_NoLock = &IsImeReopenRequested_NoLock;
    // Only sets the first step; the sequence itself runs in the UpdateKeyInputHandles_NoLock hook,
    // so both are needed.
    hooks.StartImeReopenSequence_NoLock = &StartImeReopenSequence_NoLock;
    RegisterInputHooks(hooks);
}
