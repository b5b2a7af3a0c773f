// Input start-up and shut-down: the record of every input device, the choice of how input is
// read (an input object of version 7, else of version 8, else none, with pads as numbered
// joysticks), the creation of the pad, mouse and keyboard devices with their log lines, their
// release, and their re-acquisition when the window's activation changes.
#include <cstring>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "base/log.h"
#include "input/input_devices.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace {

// ---------------------------------------------------------------- state

InputDeviceState g_input;

// ---------------------------------------------------------------- helpers

// Gives an input object of the version, logging the attempt as start-up shows it; null when
// the version cannot be had.
plat::InputObject* AcquireInputObject(int version) {
    int32_t error = 0;
    plat::InputObject* object = plat::CreateInputObject(version, error);
    if (!object) {
        if (version == 7) {
            WriteLogText("取得に失敗。\n");
            WriteLogLineFmt("エラーコード 0x%x\n", unsigned(error));
        } else {
            WriteLogText("取得に失敗。");
        }
        return nullptr;
    }
    WriteLogText("成功\n");
    IncreaseLogIndent_NoLock();
    WriteLogText("引き続き初期化処理... ");
    if (!plat::InitializeInputObject(object, version)) {
        WriteLogText("初期化に失敗。");
        DecreaseLogIndent_NoLock();
        plat::ReleaseInputObject(object);
        return nullptr;
    }
    WriteLogText("初期化成功\n");
    DecreaseLogIndent_NoLock();
    return object;
}

void ReleaseDevice(plat::InputDevice*& device) {
    if (!device) return;
    plat::UnacquireInputDevice(device);
    plat::ReleaseInputDevice(device);
    device = nullptr;
}

void CloseEvent(plat::Event*& event) {
    delete event;
    event = nullptr;
}

void ReleasePad(PadSlot& pad) {
    if (pad.device) {
        plat::UnacquireInputDevice(pad.device);
        plat::SetInputNotification(pad.device, nullptr);
    }
    for (plat::InputEffect** effect : {&pad.constantEffect, &pad.sineEffect}) {
        if (!*effect) continue;
        plat::StopPadEffect(*effect);
        plat::ReleasePadEffect(*effect);
        *effect = nullptr;
    }
    if (pad.device) plat::ReleaseInputDevice(pad.device);
    pad.device = nullptr;
    CloseEvent(pad.event);
}

// Pads, keyboard, mouse and the object go; the pad count stays until the next start (slots
// without a device answer as absent).
void ReleaseAllDevices() {
    for (int i = 0; i < g_input.padCount; ++i) ReleasePad(g_input.pads[i]);
    ReleaseDevice(g_input.keyboard);
    CloseEvent(g_input.keyboardEvent);
    ReleaseDevice(g_input.mouse);
    plat::ReleaseInputObject(g_input.object);
    g_input.object = nullptr;
    g_input.run = InputRun::Stopped;
}

// A device failure start-up cannot go on from: what was made is released, then the library stops.
[[noreturn]] void FailDeviceSetUp(const char* text) {
    ReleaseAllDevices();
    AbortLibrary(text);
}

// Makes a mouse or keyboard device with its data format and a non-exclusive background level,
// or stops the library with the failing step's text.
plat::InputDevice* CreateSystemDevice(plat::InputDeviceKind kind, int stateSize, const char* createFailed,
                                      const char* formatFailed, const char* levelFailed) {
    plat::InputDevice* device = plat::CreateInputDevice(g_input.object, kind, nullptr);
    if (!device) FailDeviceSetUp(createFailed);
    plat::InputDevice*& field = kind == plat::InputDeviceKind::Mouse ? g_input.mouse : g_input.keyboard;
    field = device;
    if (!plat::SetInputDataFormat(device, stateSize)) FailDeviceSetUp(formatFailed);
    if (!plat::SetInputCooperativeLevel(device, GetMainWindowHwnd_NoLock(),
                                        plat::kCoopNonExclusiveBackground))
        FailDeviceSetUp(levelFailed);
    return device;
}

// Pads, mouse and keyboard of an input object. 0, or 1 when the keyboard's event was refused.
int CreateDevices() {
    plat::BringWindowToTop(GetMainWindowHwnd_NoLock());
    ProcessMessage_NoLock();

    WriteLogText("ジョイパッドの初期化... \n");
    g_input.padCount = 0;
    int attached = plat::CountAttachedPads(g_input.object);
    for (int i = 0; i < attached; ++i) {
        plat::PadInstance instance;
        if (!plat::GetAttachedPad(g_input.object, i, instance)) continue;
        if (OnPadDeviceFound(&instance, nullptr) == 0) break;
    }
    WriteLogText("ジョイパッドの初期化は正常に終了しました\n");

    g_input.mouse = nullptr;
    WriteLogText("マウスデバイスの初期化... ");
    // The mouse is acquired by its first read.
    CreateSystemDevice(plat::InputDeviceKind::Mouse, plat::kMouseStateSize,
                       "マウスデバイスの取得に失敗しました", "マウスデバイスのデータ形式の設定に失敗しました",
                       "マウスデバイスの協調レベルの設定に失敗しました");
    WriteLogText("初期化成功\n");
    g_input.lastKeyboardRead = plat::InputClock();
    g_input.keyboard = nullptr;

    if (!g_input.keyboardThroughWindows) {
        WriteLogText("キーボードデバイスの初期化... ");
        plat::InputDevice* keyboard = CreateSystemDevice(
            plat::InputDeviceKind::Keyboard, plat::kKeyboardStateSize,
            "キーボードデバイスの取得に失敗しました", "キーボードデバイスのデータ形式の設定に失敗しました",
            "キーボードデバイスの協調レベルの設定に失敗しました");
        g_input.keyboardExclusive = 0;
        if (!plat::SetInputBufferSize(keyboard, 100))
            WriteLogText("キーボードのプロパティ設定に失敗しました\n");
        auto* event = new plat::Event(true, false);
        int notified = plat::SetInputNotification(keyboard, event);
        if (notified != plat::kNotifyOk && notified != plat::kNotifyPolled) {
            // The keyboard works without its event; its first refresh acquires it.
            WriteLogText("キーボードイベントのセットアップが失敗しました\n");
            delete event;
            return 1;
        }
        g_input.keyboardEvent = event;
        if (!plat::AcquireInputDevice(keyboard) && !plat::AcquireInputDevice(keyboard))
            FailDeviceSetUp("キーボードデバイスの取得に失敗しました");
        WriteLogText("初期化成功\n");
        g_input.lastKeyboardRead = plat::InputClock();
    }
    DecreaseLogIndent_NoLock();
    WriteLogText("DirectInput 関連の初期化は正常に終了しました\n");
    return 0;
}

// Without an input object the pads are the numbered joysticks that answer, up to the first
// number that does not.
int StartWithoutDevices() {
    IncreaseLogIndent_NoLock();
    int count = 0;
    for (; count < kMaxPadSlots; ++count) {
        plat::JoystickCaps caps{};
        if (!plat::GetJoystickCaps(count, caps)) break;
        g_input.pads[count].zAndR = caps.hasZ && caps.hasR ? 1 : 0;
    }
    g_input.padCount = count;
    WriteLogLineFmt("パッドの数は %d 個です\n", count);
    DecreaseLogIndent_NoLock();
    g_input.run = InputRun::WithoutDevices;
    WriteLogText("入力関連の初期化をしました\n");
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- bodies

InputDeviceState& InputDevices() {
    return g_input;
}

int InitInputSystem() {
    if (IsInputStarted()) return 0;
    int noDirectInput = g_input.noDirectInput, throughWindows = g_input.keyboardThroughWindows;
    g_input = InputDeviceState{};
    ForgetKeptPresses();
    g_input.noDirectInput = noDirectInput;
    g_input.keyboardThroughWindows = throughWindows;
    if (g_input.noDirectInput) return StartWithoutDevices();

    WriteLogText("DirectInput関係初期化処理\n");
    IncreaseLogIndent_NoLock();
    WriteLogText("DirectInput7 の取得中... ");
    g_input.object = AcquireInputObject(7);
    if (!g_input.object) {
        WriteLogText("DirectInput8 の取得を試みます...");
        g_input.object = AcquireInputObject(8);
        if (g_input.object) g_input.directInput8 = 1;
    }
    if (!g_input.object) {
        WriteLogText("DirectInput を使用しません。\n");
        DecreaseLogIndent_NoLock();
        g_input.noDirectInput = 1;
        return StartWithoutDevices();
    }
    g_input.run = InputRun::WithDevices;
    return CreateDevices();
}

int TermInputSystem() {
    if (g_input.run == InputRun::Stopped) return 0;
    if (g_input.run == InputRun::WithoutDevices) {
        WriteLogText("入力関連の終了処理... 完了\n");
        g_input.run = InputRun::Stopped;
        return 0;
    }
    WriteLogText("DirectInput 関連の終了処理... 完了\n");
    ReleaseAllDevices();
    return 0;
}

int ReacquireInputDevices() {
    // Stopped, every device field is empty, whether or not the close was posted.
    if (g_input.run != InputRun::WithDevices) return 0;
    QvWindow* window = GetMainWindowHwnd_NoLock();
    int level = IsApplicationActive_NoLock() == 1 ? plat::kCoopExclusiveForeground
                                                  : plat::kCoopNonExclusiveBackground;
    for (int i = 0; i < g_input.padCount; ++i) {
        plat::InputDevice* pad = g_input.pads[i].device;
        if (!pad) continue;
        plat::UnacquireInputDevice(pad);
        plat::SetInputCooperativeLevel(pad, window, level);
        plat::AcquireInputDevice(pad);
    }
    if (g_input.keyboard) {
        plat::UnacquireInputDevice(g_input.keyboard);
        plat::AcquireInputDevice(g_input.keyboard);
    }
    return 0;
}

int EnableDirectInput_NoLock(int use) {
    g_input.noDirectInput = use == 0 ? 1 : 0;
    return 0;
}

bool InputMayStartForQuery() {
    // Before start-up and after the close there is no window for the devices to belong to.
    bool running = IsLibraryInitialized_NoLock() || IsLibraryInitialising_NoLock();
    return running && !IsWindowClosePosted_NoLock();
}

bool StartInputForQuery(int& result) {
    if (IsInputStarted() || !InputMayStartForQuery()) return false;
    result = InitInputSystem();
    return true;
}
