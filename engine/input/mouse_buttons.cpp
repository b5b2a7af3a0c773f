// The mouse buttons held, as one bit set: from the mouse device (eight buttons) while input
// runs with an input object, else from the key view (left, right and middle only).
#include "input/input_devices.h"

namespace {

constexpr int kMouseButtonCount = 8;
constexpr int kButtonBytesAt = 12;  // after the three axes of the mouse state
// The key view's mouse keys 0x01, 0x02 and 0x04 give bits 0, 1 and 2.
constexpr uint32_t kKeyViewButtons = 0x07;

// A read that fails once acquires the device and tries again; a second failure is no button.
bool ReadMouseDevice(plat::InputDevice* mouse, uint8_t (&state)[plat::kMouseStateSize]) {
    if (plat::ReadInputDeviceState(mouse, state, plat::kMouseStateSize)) return true;
    return plat::AcquireInputDevice(mouse) && plat::ReadInputDeviceState(mouse, state, plat::kMouseStateSize);
}

}  // namespace

int GetMouseButtonBits_NoLock() {
    const InputDeviceState& input = InputDevices();
    if (input.noDirectInput != 1 && input.mouse) {
        uint8_t state[plat::kMouseStateSize];
        if (!ReadMouseDevice(input.mouse, state)) return 0;
        int bits = 0;
        for (int i = 0; i < kMouseButtonCount; ++i)
            if (state[kButtonBytesAt + i] & 0x80) bits |= 1 << i;
        return bits;
    }
    return int(plat::ReadMouseButtonsOfKeyView() & kKeyViewButtons);
}
