// Pad set-up: each attached pad that start-up finds becomes the next pad slot, with its data
// format, exclusive foreground level, axis ranges of -1000..1000 and 25 % dead zones, its two
// force-feedback effects (a sine and a constant force) and its notification event. A pad that
// fails a step it cannot do without is released and skipped, and the next one takes its slot.
#include <algorithm>
#include <cstring>

#include "app/main_window.h"
#include "base/log.h"
#include "input/input_devices.h"
#include "platform/system/system.h"

namespace {

constexpr int kAxisMinimum = -1000, kAxisMaximum = 1000;
constexpr int kDeadZone = 2500;  // of 10000: a quarter of each half of the range

// The axes given a range and a dead zone, in order; X and Y are needed, Z and Rz are not.
struct AxisStep {
    int offset;
    const char* rangeFailed;     // null: the result is not looked at
    const char* deadZoneFailed;  // null: the result is not looked at
};
const AxisStep kAxisSteps[] = {
    {plat::kAxisX, "ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n",
     "ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n"},
    {plat::kAxisY, "ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n",
     "ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n"},
    {plat::kAxisZ, nullptr, nullptr},
    {plat::kAxisRz, nullptr, nullptr},
};

void CopyName(char (&out)[kPadNameSize], const std::string& name) {
    size_t n = std::min(name.size(), size_t(kPadNameSize - 1));
    memcpy(out, name.data(), n);
    out[n] = 0;
}

// Skips the pad: its device goes, the text is logged, enumeration goes on.
int RefusePad(plat::InputDevice* device, const char* text) {
    plat::ReleaseInputDevice(device);
    WriteLogText(text);
    return 1;
}

}  // namespace

int OnPadDeviceFound(const plat::PadInstance* instance, void*) {
    InputDeviceState& input = InputDevices();
    if (input.padCount >= kMaxPadSlots) return 0;
    PadSlot& pad = input.pads[input.padCount];
    WriteLogText("入力装置を見つけました\n");

    plat::InputDevice* device =
        plat::CreateInputDevice(input.object, plat::InputDeviceKind::Pad, instance->instanceGuid);
    if (!device) {
        WriteLogText("入力装置の取得に失敗しました\n");
        return 1;
    }
    plat::PadInstance info;
    if (plat::GetInputDeviceInstance(device, info)) {
        CopyName(pad.instanceName, info.instanceName);
        CopyName(pad.productName, info.productName);
    }
    IncreaseLogIndent_NoLock();
    WriteLogLineFmt("デバイスの登録名:%s", pad.instanceName);
    WriteLogLineFmt("デバイスの製品登録名:%s", pad.productName);
    DecreaseLogIndent_NoLock();

    if (!plat::SetInputDataFormat(device, plat::kPadStateSize))
        return RefusePad(device, "ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
    if (!plat::SetInputCooperativeLevel(device, GetMainWindowHwnd_NoLock(), plat::kCoopExclusiveForeground))
        return RefusePad(device, "ジョイパッドデバイスの協調レベルの設定に失敗しました\n");
    for (const AxisStep& axis : kAxisSteps)
        if (!plat::SetPadAxisRange(device, axis.offset, kAxisMinimum, kAxisMaximum) && axis.rangeFailed)
            return RefusePad(device, axis.rangeFailed);
    for (const AxisStep& axis : kAxisSteps)
        if (!plat::SetPadAxisDeadZone(device, axis.offset, kDeadZone) && axis.deadZoneFailed)
            return RefusePad(device, axis.deadZoneFailed);

    // Pads without force feedback keep their effect fields empty; vibration then passes them by.
    pad.sineEffect = nullptr;
    pad.sineEffect = plat::CreatePadEffect(device, plat::PadEffectKind::Sine);
    pad.constantEffect = nullptr;
    pad.constantEffect = plat::CreatePadEffect(device, plat::PadEffectKind::ConstantForce);
    if (!pad.sineEffect || !pad.constantEffect) WriteLogText("周期的エフェクトの作成に失敗しました。\n");
    pad.vibrating = 0;
    pad.power = kFullPadPower;
    pad.constantStarted = 0;
    pad.sineStarted = 0;

    auto* event = new plat::Event(true, false);
    int notified = plat::SetInputNotification(device, event);
    if (notified != plat::kNotifyOk && notified != plat::kNotifyPolled) {
        WriteLogText("ジョイパッドイベントのセットアップが失敗しました\n");
        for (plat::InputEffect** effect : {&pad.sineEffect, &pad.constantEffect}) {
            plat::ReleasePadEffect(*effect);
            *effect = nullptr;
        }
        plat::ReleaseInputDevice(device);
        delete event;
        return 1;
    }
    plat::AcquireInputDevice(device);
    pad.event = event;
    pad.device = device;
    memset(&pad.state, 0, sizeof pad.state);
    ++input.padCount;
    WriteLogText("ジョイパッドの追加は正常に終了しました\n");
    return input.padCount < kMaxPadSlots ? 1 : 0;
}
