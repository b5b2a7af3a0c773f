// Pads as a program reads them: each pad's state refreshed at most once a millisecond (from its
// device, or from the numbered joystick without an input object), its directions and buttons as
// one bit set that may take the keyboard's game keys in too, its sticks, hats, names and GUID,
// and the first pressed input of the keyboard, the pads and the mouse buttons.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "input/input_devices.h"
#include "platform/system/system.h"

namespace {

constexpr int kMergeKeyboard = 0x1000;
constexpr int kFullTilt = 1000;
constexpr int kPadButtonBits = 24;
constexpr int kHatCount = 4;
constexpr uint32_t kHatCentred = 0xFFFF;

// Direction bits, by stick and key.
constexpr int kBitDown = 0x01, kBitLeft = 0x02, kBitRight = 0x04, kBitUp = 0x08;
constexpr int kFirstButtonBit = 0x10;

// The keys that stand in for a pad's directions and first ten buttons: {key, numeric-pad key, bit}.
struct MergedKey {
    uint8_t key;
    uint8_t alternative;  // 0: none
    int bit;
};
const MergedKey kMergedKeys[] = {
    {0xD0, 0x50, kBitDown},          {0xCB, 0x4B, kBitLeft}, {0xCD, 0x4D, kBitRight}, {0xC8, 0x48, kBitUp},
    {0x2C, 0, kFirstButtonBit << 0},  // Z
    {0x2D, 0, kFirstButtonBit << 1},  // X
    {0x2E, 0, kFirstButtonBit << 2},  // C
    {0x1E, 0, kFirstButtonBit << 3},  // A
    {0x1F, 0, kFirstButtonBit << 4},  // S
    {0x20, 0, kFirstButtonBit << 5},  // D
    {0x10, 0, kFirstButtonBit << 6},  // Q
    {0x11, 0, kFirstButtonBit << 7},  // W
    {0x01, 0, kFirstButtonBit << 8},  // Escape
    {0x39, 0, kFirstButtonBit << 9},  // Space
};

bool Held(const uint8_t* raw, int code) {
    return (raw[code] & 0x80) != 0;
}

bool MergedKeyHeld(const uint8_t* raw, const MergedKey& k) {
    return Held(raw, k.key) || (k.alternative && Held(raw, k.alternative));
}

bool MergedBitHeld(const uint8_t* raw, int bit) {
    for (const MergedKey& k : kMergedKeys)
        if (k.bit == bit) return MergedKeyHeld(raw, k);
    return false;
}

// The keys standing for the given pad bits were read (their kept presses seen).
void NoteMergedKeysRead(int bits) {
    for (const MergedKey& k : kMergedKeys) {
        if (!(k.bit & bits)) continue;
        NoteKeyRead(k.key);
        if (k.alternative) NoteKeyRead(k.alternative);
    }
}

// A numbered joystick's position (0..0xFFFF, centre 0x8000) on the -1000..1000 scale with a
// quarter of each half-range dead around the centre. The upper half divides by one less so
// that the far end reaches 1000 as the lower end reaches -1000.
int32_t ScaleJoystickPosition(uint32_t v) {
    constexpr int32_t kLowDeadEdge = 0x6000, kHighDeadEdge = 0xA000;
    int32_t p = int32_t(v & 0xFFFF);
    if (p < kLowDeadEdge) return (p - kLowDeadEdge) * kFullTilt / kLowDeadEdge;
    if (p <= kHighDeadEdge) return 0;
    return (p - kHighDeadEdge) * kFullTilt / (0xFFFF - kHighDeadEdge);
}

bool WithoutInputObject(const InputDeviceState& input) {
    return input.noDirectInput == 1;
}

// Numbered joysticks go up to the eighth whether or not start-up counted them; devices only
// up to the pad count.
bool SlotReadable(const InputDeviceState& input, int i) {
    if (i < 0 || i >= kMaxPadSlots) return false;
    if (WithoutInputObject(input)) return true;
    return i < input.padCount && input.pads[i].device;
}

bool PadEventSignalled(const PadSlot& pad) {
    return pad.event && pad.event->IsSet();
}

// Messages pumped by a failed read may have stopped input.
bool ReadGivenUp(const InputDeviceState& input) {
    return ProcessMessage_NoLock() != 0 || input.run != InputRun::WithDevices;
}

int UpdateFromJoystick(PadSlot& pad, int index) {
    uint32_t now = plat::InputClock();
    if (now == pad.lastPoll) return 0;
    pad.lastPoll = now;
    plat::JoystickPosition position;
    if (!plat::ReadJoystickPosition(index, position)) {
        memset(&pad.state, 0, sizeof pad.state);
        return 0;
    }
    pad.state.x = ScaleJoystickPosition(position.x);
    pad.state.y = ScaleJoystickPosition(position.y);
    pad.state.z = pad.zAndR == 1 ? ScaleJoystickPosition(position.z) : 0;
    pad.state.rz = pad.zAndR == 1 ? ScaleJoystickPosition(position.r) : 0;
    for (int k = 0; k < kPadButtonBits; ++k) pad.state.button[k] = (position.buttons >> k) & 1 ? 0x80 : 0;
    return 0;
}

int UpdateFromDevice(InputDeviceState& input, PadSlot& pad) {
    if (!pad.device) return 0;
    uint32_t now = plat::InputClock();
    if (now == pad.lastPoll && !PadEventSignalled(pad)) return 0;
    pad.lastPoll = now;
    plat::PollInputDevice(pad.device);
    plat::PadState read;
    if (plat::ReadInputDeviceState(pad.device, &read, plat::kPadStateSize)) {
        pad.state = read;
    } else {
        if (ReadGivenUp(input)) return -1;
        if (plat::AcquireInputDevice(pad.device)) {
            if (ReadGivenUp(input)) return -1;
            if (plat::ReadInputDeviceState(pad.device, &read, plat::kPadStateSize)) pad.state = read;
        }
    }
    if (PadEventSignalled(pad)) pad.event->Reset();
    return 0;
}

// Brings slot index's state up to date; -1 past the slots or when a read gave up because
// input stopped under it.
int UpdateJoypadState(int index) {
    if (index < 0 || index >= kMaxPadSlots) return -1;
    InputDeviceState& input = InputDevices();
    PadSlot& pad = input.pads[index];
    return WithoutInputObject(input) ? UpdateFromJoystick(pad, index) : UpdateFromDevice(input, pad);
}

// The pad number's slot index (-1 for number 0) with the keyboard bit taken off.
int SlotOf(int pad) {
    // The most negative pad number has no slot below it: it stays the lowest, outside the pads.
    return int(std::max<int64_t>(int64_t(pad & ~kMergeKeyboard) - 1, INT32_MIN));
}

// A plain pad number past the pads answers as nothing held (a merged one still reads the keys).
bool OutsideThePads(const InputDeviceState& input, int pad) {
    int i = SlotOf(pad);
    return (i < -1 || i >= input.padCount) && input.padCount != 0 && !(pad & kMergeKeyboard);
}

// Pad queries wait while the application is inactive, then start stopped input and answer
// with the start's result (true) when they did.
bool WaitThenStart(int& result) {
    WaitWhileInactive();
    return StartInputForQuery(result);
}

void StoreIfAsked(int* out, int value) {
    if (out) *out = value;
}

}  // namespace

// ---------------------------------------------------------------- bodies

int CountPads_NoLock() {
    int started = 0;
    if (WaitThenStart(started)) return started;
    return InputDevices().padCount;
}

int ReadPadBits_NoLock(int pad) {
    int started = 0;
    if (WaitThenStart(started)) return started;
    InputDeviceState& input = InputDevices();
    if (OutsideThePads(input, pad)) return 0;
    int bits = 0;
    int i = SlotOf(pad);
    if (SlotReadable(input, i)) {
        UpdateJoypadState(i);
        const plat::PadState& s = input.pads[i].state;
        if (s.x < 0) bits |= kBitLeft;
        if (s.x > 0) bits |= kBitRight;
        if (s.y < 0) bits |= kBitUp;
        if (s.y > 0) bits |= kBitDown;
        for (int k = 0; k < kPadButtonBits; ++k)
            if (s.button[k] & 0x80) bits |= kFirstButtonBit << k;
    }
    if (pad & kMergeKeyboard) {
        UpdateKeyboardState();
        for (const MergedKey& k : kMergedKeys)
            if (MergedKeyHeld(input.rawKeys, k)) bits |= k.bit;
        NoteMergedKeysRead(~0);
    }
    return bits;
}

int ReadPadStickXY_NoLock(int* x, int* y, int pad) {
    StoreIfAsked(x, 0);
    StoreIfAsked(y, 0);
    int started = 0;
    if (WaitThenStart(started)) return started;
    InputDeviceState& input = InputDevices();
    if (OutsideThePads(input, pad)) return 0;
    int i = SlotOf(pad);
    if (SlotReadable(input, i)) {
        UpdateJoypadState(i);
        StoreIfAsked(x, input.pads[i].state.x);
        StoreIfAsked(y, input.pads[i].state.y);
    }
    if (pad & kMergeKeyboard) {
        UpdateKeyboardState();
        const uint8_t* raw = input.rawKeys;
        // Right wins over left and up over down when both are held.
        if (MergedBitHeld(raw, kBitLeft)) StoreIfAsked(x, -kFullTilt);
        if (MergedBitHeld(raw, kBitRight)) StoreIfAsked(x, kFullTilt);
        if (MergedBitHeld(raw, kBitDown)) StoreIfAsked(y, kFullTilt);
        if (MergedBitHeld(raw, kBitUp)) StoreIfAsked(y, -kFullTilt);
        NoteMergedKeysRead(kBitLeft | kBitRight | kBitDown | kBitUp);
    }
    return 0;
}

int ReadPadStickZRz_NoLock(int* z, int* rz, int pad) {
    StoreIfAsked(z, 0);
    StoreIfAsked(rz, 0);
    int started = 0;
    if (WaitThenStart(started)) return started;
    InputDeviceState& input = InputDevices();
    int i = SlotOf(pad);
    if (!SlotReadable(input, i)) return 0;
    UpdateJoypadState(i);
    StoreIfAsked(z, input.pads[i].state.z);
    StoreIfAsked(rz, input.pads[i].state.rz);
    return 0;
}

int ReadPadPov_NoLock(int pad, int hat) {
    int started = 0;
    if (WaitThenStart(started)) return started;
    InputDeviceState& input = InputDevices();
    int i = SlotOf(pad);
    if (i < 0 || i >= input.padCount || !input.pads[i].device || hat < 0 || hat >= kHatCount) return -1;
    UpdateJoypadState(i);
    uint32_t v = input.pads[i].state.pov[hat];
    return (v & 0xFFFF) == kHatCentred ? -1 : int(v);
}

int GetPadDeviceNames_NoLock(int pad, char* instanceName, char* productName) {
    int started = 0;
    if (WaitThenStart(started)) return started;
    InputDeviceState& input = InputDevices();
    int i = SlotOf(pad);
    if (i < 0 || i >= input.padCount || !input.pads[i].device) return -1;
    if (instanceName) memcpy(instanceName, input.pads[i].instanceName, kPadNameSize);
    if (productName) memcpy(productName, input.pads[i].productName, kPadNameSize);
    return 0;
}

int GetPadInstanceGuid_NoLock(int index, uint8_t* guid) {
    InputDeviceState& input = InputDevices();
    if (!guid || index < 0 || index >= input.padCount || !input.pads[index].device) return -1;
    plat::PadInstance info;
    if (!plat::GetInputDeviceInstance(input.pads[index].device, info)) return -1;
    memcpy(guid, info.instanceGuid, sizeof info.instanceGuid);
    return 0;
}

int GetFirstPressedKey_NoLock() {
    constexpr int kSkippedCode = 0x94;  // the Kanji key never counts as a press
    constexpr int kF10Code = 0x44;
    int started = 0;
    if (WaitThenStart(started)) return started;
    UpdateKeyboardState();
    InputDeviceState& input = InputDevices();
    NoteKeysRead(0, 255);  // a read of the whole keyboard, whichever key it answers
    for (int code = 0; code < 256; ++code)
        if (code != kSkippedCode && Held(input.rawKeys, code)) return code;
    if (input.f10Flag) return kF10Code;
    // A pad or a mouse button is a press without a key code.
    for (int n = 1; n <= input.padCount; ++n)
        if (ReadPadBits_NoLock(n) != 0) return -1;
    return GetMouseButtonBits_NoLock() != 0 ? -1 : 0;
}
