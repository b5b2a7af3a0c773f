// Pad vibration: a program vibrates a pad with a power and a duration; the constant force plays
// at that power and the sine joins it while the power is high. The message loop counts each
// vibration's time and ends it, and the effects play only while the application is active.
#include "app/main_window.h"
#include "app/message_loop.h"
#include "input/input_devices.h"

namespace {

constexpr int kVibrationMergeKeyboard = 0x1000;
constexpr int kPowerScale = 10;   // the program's -1000..1000 to the effect's magnitude
constexpr int kKeepPower = -1;    // keeps the pad's current power
constexpr int kSinePower = 5000;  // the sine joins above this magnitude

bool EffectsRun() {
    return InputDevices().run == InputRun::WithDevices;
}

// The slot of a pad number that can vibrate, or null.
PadSlot* VibratingSlot(int pad) {
    InputDeviceState& input = InputDevices();
    const int number = pad & ~kVibrationMergeKeyboard;  // pads count from 1
    if (number < 1 || number > input.padCount) return nullptr;
    PadSlot& slot = input.pads[number - 1];
    return slot.device && slot.constantEffect ? &slot : nullptr;
}

void EndVibration(PadSlot& pad) {
    pad.vibrating = 0;
    pad.power = kFullPadPower;
}

// Starts or stops an effect when what is wanted differs from what was asked of it last.
void Follow(plat::InputEffect* effect, int want, int& started) {
    if (!effect || want == started) return;
    if (want)
        plat::StartPadEffect(effect);
    else
        plat::StopPadEffect(effect);
    started = want;
}

void Silence(PadSlot& pad) {
    if (pad.constantEffect && pad.constantStarted) plat::StopPadEffect(pad.constantEffect);
    if (pad.sineEffect && pad.sineStarted) plat::StopPadEffect(pad.sineEffect);
    pad.constantStarted = 0;
    pad.sineStarted = 0;
}

}  // namespace

// ---------------------------------------------------------------- bodies

int UpdateJoypadForceFeedback() {
    if (!EffectsRun()) return 0;
    InputDeviceState& input = InputDevices();
    bool active = IsApplicationActive_NoLock() == 1;
    for (int i = 0; i < input.padCount; ++i) {
        PadSlot& pad = input.pads[i];
        if (!pad.device) continue;
        if (!active) {
            // The vibration stays as it is, to resume when the application is active again.
            Silence(pad);
            continue;
        }
        Follow(pad.constantEffect, pad.vibrating == 1 ? 1 : 0, pad.constantStarted);
        Follow(pad.sineEffect, pad.vibrating == 1 && pad.power > kSinePower ? 1 : 0, pad.sineStarted);
    }
    return 0;
}

int UpdatePadVibrationTimers() {
    if (!EffectsRun()) return 0;
    InputDeviceState& input = InputDevices();
    uint32_t now = plat::InputClock();
    for (int i = 0; i < input.padCount; ++i) {
        PadSlot& pad = input.pads[i];
        if (!pad.vibrating || !pad.device || pad.vibrationDuration < 0 || now == pad.vibrationLastTick)
            continue;
        // A clock that went back counts nothing.
        if (int32_t(now) < int32_t(pad.vibrationLastTick)) pad.vibrationLastTick = now;
        pad.vibrationElapsed += int(now - pad.vibrationLastTick);
        pad.vibrationLastTick = now;
        if (pad.vibrationElapsed >= pad.vibrationDuration) EndVibration(pad);
    }
    return UpdateJoypadForceFeedback();
}

int VibratePad_NoLock(int pad, int power, int duration) {
    WaitWhileInactive();
    int started = 0;
    if (StartInputForQuery(started)) return started;
    PadSlot* slot = VibratingSlot(pad);
    if (!slot) return 0;
    int magnitude = slot->power;
    if (power != kKeepPower) {
        long long scaled = (long long)power * kPowerScale;
        magnitude = int(scaled > kFullPadPower    ? kFullPadPower
                        : scaled < -kFullPadPower ? -kFullPadPower
                                                  : scaled);
    }
    slot->vibrationLastTick = plat::InputClock();
    slot->vibrationDuration = duration;
    slot->vibrationElapsed = 0;
    if (slot->vibrating == 1 && slot->power == magnitude) return 0;
    plat::SetPadEffectMagnitude(slot->constantEffect, magnitude, slot->constantStarted == 1);
    slot->vibrating = 1;
    slot->power = magnitude;
    return UpdateJoypadForceFeedback();
}

int EndPadVibration_NoLock(int pad) {
    WaitWhileInactive();
    int started = 0;
    if (StartInputForQuery(started)) return started;
    PadSlot* slot = VibratingSlot(pad);
    if (!slot || !slot->vibrating) return 0;
    EndVibration(*slot);
    return UpdateJoypadForceFeedback();
}
