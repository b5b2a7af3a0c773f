// The keyboard: one 256-byte snapshot of every key by key code (Space 0x39), refreshed at most
// once a millisecond tick from the keyboard device, or from the key view when there is none, a
// new press kept until a read of its key and through that read's frame; the key queries, the
// conversion of key codes to virtual keys and the keyboard's settings.
#include <cstring>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "base/log.h"
#include "input/input_devices.h"
#include "platform/system/system.h"

namespace {

// ---------------------------------------------------------------- the key-code table

// {virtual key, key code}. Group A (up to the marker) is what the key view overlays on the
// device's snapshot on the main thread; group B keeps the device's values; both serve the
// key view when there is no device. Enter's virtual key is there twice, no key code is.
struct VkKeyCode {
    uint16_t vk;
    uint16_t code;
};
constexpr uint16_t kGroupMarker = 0xFFFE, kTableEnd = 0xFFFF;
const VkKeyCode kVkKeyCodeTable[] = {
    // letters
    {0x41, 0x1E},
    {0x42, 0x30},
    {0x43, 0x2E},
    {0x44, 0x20},
    {0x45, 0x12},
    {0x46, 0x21},
    {0x47, 0x22},
    {0x48, 0x23},
    {0x49, 0x17},
    {0x4A, 0x24},
    {0x4B, 0x25},
    {0x4C, 0x26},
    {0x4D, 0x32},
    {0x4E, 0x31},
    {0x4F, 0x18},
    {0x50, 0x19},
    {0x51, 0x10},
    {0x52, 0x13},
    {0x53, 0x1F},
    {0x54, 0x14},
    {0x55, 0x16},
    {0x56, 0x2F},
    {0x57, 0x11},
    {0x58, 0x2D},
    {0x59, 0x15},
    {0x5A, 0x2C},
    // digits
    {0x30, 0x0B},
    {0x31, 0x02},
    {0x32, 0x03},
    {0x33, 0x04},
    {0x34, 0x05},
    {0x35, 0x06},
    {0x36, 0x07},
    {0x37, 0x08},
    {0x38, 0x09},
    {0x39, 0x0A},
    // arrows
    {0x25, 0xCB},
    {0x26, 0xC8},
    {0x27, 0xCD},
    {0x28, 0xD0},
    // punctuation of the Japanese layout
    {0xBB, 0x27},
    {0xBA, 0x92},
    {0xDB, 0x1A},
    {0xDD, 0x1B},
    {0xC0, 0x91},
    {0xE2, 0x2B},
    {0xBC, 0x33},
    {0xBD, 0x0C},
    {0xDC, 0x7D},
    {0xBE, 0x34},
    {0xBF, 0x35},
    // editing keys
    {0x2E, 0xD3},
    {0x1B, 0x01},
    {0x20, 0x39},
    {0x08, 0x0E},
    {0x09, 0x0F},
    {0x0D, 0x1C},
    // numeric pad
    {0x60, 0x52},
    {0x61, 0x4F},
    {0x62, 0x50},
    {0x63, 0x51},
    {0x64, 0x4B},
    {0x65, 0x4C},
    {0x66, 0x4D},
    {0x67, 0x47},
    {0x68, 0x48},
    {0x69, 0x49},
    {0x6A, 0x37},
    {0x6B, 0x4E},
    {0x6D, 0x4A},
    {0x6E, 0x53},
    {0x6F, 0xB5},
    {kGroupMarker, 0},
    // group B
    {0x0D, 0x9C},
    {0xA0, 0x2A},
    {0xA1, 0x36},
    {0xA2, 0x1D},
    {0xA3, 0x9D},
    {0x21, 0xC9},
    {0x22, 0xD1},
    {0x23, 0xCF},
    {0x24, 0xC7},
    {0x2D, 0xD2},
    {0xA4, 0x38},
    {0xA5, 0xB8},
    {0x91, 0x46},
    {0x14, 0x3A},
    {0x13, 0xC5},
    {0x70, 0x3B},
    {0x71, 0x3C},
    {0x72, 0x3D},
    {0x73, 0x3E},
    {0x74, 0x3F},
    {0x75, 0x40},
    {0x76, 0x41},
    {0x77, 0x42},
    {0x78, 0x43},
    {0x79, 0x44},
    {0x7A, 0x57},
    {0x7B, 0x58},
    {kTableEnd, kTableEnd},
};

constexpr int kKeyBufferReadSize = 5;

bool UsesKeyboardDevice(const InputDeviceState& input) {
    return input.noDirectInput != 1 && input.keyboardThroughWindows != 1 && input.keyboard;
}

bool KeyboardEventSignalled(const InputDeviceState& input) {
    return input.keyboardEvent && input.keyboardEvent->IsSet();
}

// The key view's bytes copied into the snapshot for the table's rows: group A alone, or both groups.
void OverlayKeyView(uint8_t* raw, bool bothGroups) {
    uint8_t view[256];
    plat::ReadVirtualKeyStates(view);
    for (const VkKeyCode& row : kVkKeyCodeTable) {
        if (row.vk == kTableEnd) break;
        if (row.vk == kGroupMarker) {
            if (!bothGroups) break;
            continue;
        }
        raw[row.code] = view[row.vk];
    }
}

// The snapshot from the keyboard device (acquired again once when a read fails), with the key
// view over it; false when the device cannot be read.
bool ReadDeviceKeys(InputDeviceState& input) {
    if (!plat::ReadInputDeviceState(input.keyboard, input.rawKeys, plat::kKeyboardStateSize)) {
        if (!plat::AcquireInputDevice(input.keyboard)) return false;
        if (!plat::ReadInputDeviceState(input.keyboard, input.rawKeys, plat::kKeyboardStateSize))
            return false;
    }
    // The key view is the main thread's own; exclusive use keeps the device's view whole.
    if (input.keyboardExclusive == 0 && IsMainThread()) OverlayKeyView(input.rawKeys, false);
    return true;
}

// The snapshot from the key view alone.
void ReadKeyViewKeys(InputDeviceState& input) {
    memset(input.rawKeys, 0, sizeof input.rawKeys);
    OverlayKeyView(input.rawKeys, true);
}

int RefreshFromDevice(InputDeviceState& input) {
    uint32_t now = plat::InputClock();
    if (now == input.lastKeyboardRead && !KeyboardEventSignalled(input)) return 0;
    if (ProcessMessage_NoLock() != 0) return 0;
    // Messages handled just now may have stopped input.
    if (!IsInputStarted() || !input.keyboard) return 0;
    if (!ReadDeviceKeys(input)) return 0;
    input.lastKeyboardRead = now;
    if (KeyboardEventSignalled(input)) input.keyboardEvent->Reset();
    return 1;
}

// A key newly seen down keeps its press until a read of that key sees it (IsKeyDown of it, the
// whole array, the first key pressed, a pad's keyboard bits), and then through the rest of that read's frame,
// until the program's next ProcessMessage: a tap made between two reads is reported by one snapshot only, and
// a frame reads its keys at moments apart, each one perhaps before the tap and another after it. A press
// nobody reads goes after a bounded time.
constexpr uint32_t kPressHoldMs = 250;
struct KeptPresses {
    uint8_t lastRead[256];   // the keys as the last snapshot gave them
    uint8_t kept[256];       // a press is kept
    uint8_t seen[256];       // a read of that key has seen the kept press
    uint32_t seenPass[256];  // the program's message pass of that read
    uint32_t tick[256];      // when the press was first seen
};
KeptPresses g_kept;

void KeepNewPresses(const uint8_t* raw) {
    KeptPresses& h = g_kept;
    const uint32_t now = plat::InputClock();
    for (int k = 0; k < 256; ++k) {
        if ((raw[k] & 0x80) && !(h.lastRead[k] & 0x80)) {
            h.kept[k] = 1;
            h.seen[k] = 0;
            h.tick[k] = now;
        }
        h.lastRead[k] = raw[k];
    }
}

// The kept presses of keys no longer down shown as held while they last. Run at every read, not
// only with a new snapshot: a frame may begin within the tick of the last snapshot.
void ShowKeptPresses(uint8_t* raw) {
    KeptPresses& h = g_kept;
    const uint32_t pass = ProgramMessagePassCount(), now = plat::InputClock();
    for (int k = 0; k < 256; ++k) {
        if (!h.kept[k] || (h.lastRead[k] & 0x80)) continue;
        const bool lasts = now - h.tick[k] <= kPressHoldMs && (!h.seen[k] || h.seenPass[k] == pass);
        raw[k] = lasts ? 0x80 : h.lastRead[k];
        if (!lasts) h.kept[k] = 0;
    }
}

int RefreshFromKeyView(InputDeviceState& input) {
    uint32_t now = plat::InputClock();
    if (now == input.lastKeyboardRead) return 0;
    input.lastKeyboardRead = now;
    if (ProcessMessage_NoLock() != 0) return 0;
    ReadKeyViewKeys(input);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- bodies

int UpdateKeyboardState() {
    InputDeviceState& input = InputDevices();
    const int read = UsesKeyboardDevice(input) ? RefreshFromDevice(input) : RefreshFromKeyView(input);
    if (read) KeepNewPresses(input.rawKeys);
    ShowKeptPresses(input.rawKeys);
    return read;
}

void ForgetKeptPresses() {
    g_kept = KeptPresses{};
}

void NoteKeyRead(int code) {
    KeptPresses& h = g_kept;
    if (code < 0 || code > 255 || !h.kept[code] || h.seen[code]) return;
    h.seen[code] = 1;
    h.seenPass[code] = ProgramMessagePassCount();
}

void NoteKeysRead(int first, int last) {
    for (int code = first; code <= last; ++code) NoteKeyRead(code);
}

int ForgetConsumedPresses_NoLock() {
    plat::ForgetShortPresses();
    InputDeviceState& input = InputDevices();
    // The snapshot is taken again at once, without the presses, and what it holds counts as
    // seen: a key still held reads as held, and its release is not held over as a new press.
    bool read = false;
    if (IsInputStarted()) {
        if (UsesKeyboardDevice(input)) {
            read = ReadDeviceKeys(input);
        } else {
            ReadKeyViewKeys(input);
            read = true;
        }
        input.lastKeyboardRead = plat::InputClock();
    }
    if (!read) memset(input.rawKeys, 0, sizeof input.rawKeys);
    memcpy(g_kept.lastRead, input.rawKeys, sizeof g_kept.lastRead);
    memset(g_kept.kept, 0, sizeof g_kept.kept);
    return 0;
}

int GetKeyStateArray_NoLock(char* out) {
    if (!out) return -1;
    WaitWhileInactive();
    int started = 0;
    if (StartInputForQuery(started)) return started;
    UpdateKeyboardState();
    NoteKeysRead(0, 255);
    const uint8_t* raw = InputDevices().rawKeys;
    for (int n = 0; n < 256; ++n) out[n] = char(raw[n] >> 7);
    return 0;
}

int IsKeyDown_NoLock(int code) {
    WaitWhileInactive();
    if (!IsInputStarted() && !InputMayStartForQuery()) return 0;
    int started = 0;
    if (StartInputForQuery(started)) return started;
    UpdateKeyboardState();
    if (code < 0 || code > 255) return 0;
    NoteKeyRead(code);
    return InputDevices().rawKeys[code] >> 7;
}

int ConvertDikToVk_NoLock(int code) {
    for (const VkKeyCode& row : kVkKeyCodeTable) {
        if (row.vk == kTableEnd) break;
        if (row.vk != kGroupMarker && int(row.code) == code) return row.vk;
    }
    return 0xFFFF;
}

int SetKeyboardExclusive_NoLock(int exclusive) {
    InputDeviceState& input = InputDevices();
    if (!input.keyboard || exclusive == input.keyboardExclusive) return 0;
    plat::UnacquireInputDevice(input.keyboard);
    plat::SetInputCooperativeLevel(
        input.keyboard, GetMainWindowHwnd_NoLock(),
        exclusive == 1 ? plat::kCoopExclusiveForeground : plat::kCoopNonExclusiveBackground);
    if (!plat::AcquireInputDevice(input.keyboard) && !plat::AcquireInputDevice(input.keyboard)) {
        WriteLogLineFmt("%s", "キーボードデバイスの取得に失敗しました");
        return -1;
    }
    // Any nonzero value turns the key view's overlay off, whatever level it chose.
    input.keyboardExclusive = exclusive;
    return 0;
}

int FlushKeyboardEvents_NoLock() {
    InputDeviceState& input = InputDevices();
    if (!input.keyboard) return 0;
    while (plat::TakeBufferedKeyEvents(input.keyboard, kKeyBufferReadSize) == kKeyBufferReadSize) {
    }
    return 0;
}

int SetKeyboardThroughWindows_NoLock(int flag) {
    InputDevices().keyboardThroughWindows = flag;
    return 0;
}

int SetF10KeyFlag() {
    InputDevices().f10Flag = 1;
    return 0;
}
int ClearF10KeyFlag() {
    InputDevices().f10Flag = 0;
    return 0;
}
int SetHookMessageFlag() {
    InputDevices().hookMessageFlag = 1;
    return 0;
}
int ClearHookMessageFlag() {
    InputDevices().hookMessageFlag = 0;
    return 0;
}
