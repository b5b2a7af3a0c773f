// Platform layer, input module: the keyboard, the mouse buttons and up to eight pads as the
// engine reads them: an input object of a version, devices made from it with a data format, a
// cooperative level, an acquired state and a notification event, pad axes with ranges and dead
// zones, and force-feedback effects. Key states are kept from the desktop's key events in the
// engine's key codes (Space 0x39) and in the virtual-key numbering; pads and effects stand on
// SDL joysticks, game controllers, haptics and rumble.
#pragma once

#include <cstdint>
#include <string>

struct QvWindow;

namespace plat {

class Event;

struct InputObject;
struct InputDevice;
struct InputEffect;

// ---------------------------------------------------------------- formats and levels

constexpr int kKeyboardStateSize = 256;  // one byte a key code, 0x80 = held
constexpr int kMouseStateSize = 20;      // three 32-bit axes, then 8 button bytes
constexpr int kPadStateSize = 80;        // see PadState
constexpr int kMaxPads = 8;

// Cooperative levels: the bits of the engine's words for them.
constexpr int kCoopExclusive = 1, kCoopNonExclusive = 2, kCoopForeground = 4, kCoopBackground = 8;
constexpr int kCoopExclusiveForeground = kCoopExclusive | kCoopForeground;        // 5
constexpr int kCoopNonExclusiveBackground = kCoopNonExclusive | kCoopBackground;  // 10

// Results of SetInputNotification.
constexpr int kNotifyOk = 0, kNotifyPolled = 2, kNotifyRefused = -1;

// Axis offsets in the pad state, as the range and dead-zone settings name them.
constexpr int kAxisX = 0, kAxisY = 4, kAxisZ = 8, kAxisRx = 12, kAxisRy = 16, kAxisRz = 20;

// The 80-byte pad state, little-endian in this order when read as bytes.
struct PadState {
    int32_t x, y, z, rx, ry, rz;
    int32_t slider[2];
    uint32_t pov[4];  // hundredths of a degree clockwise from up; 0xFFFFFFFF centred
    uint8_t button[32];
};
static_assert(sizeof(PadState) == kPadStateSize);

enum class InputDeviceKind { Keyboard, Mouse, Pad };

// An attached pad as enumeration finds it.
struct PadInstance {
    uint8_t instanceGuid[16];  // unique among the attached pads
    std::string instanceName;  // Shift-JIS
    std::string productName;   // Shift-JIS
};

// ---------------------------------------------------------------- the input object

// Makes an input object of version 7 or 8 (the version the engine asks for); null with an
// error code when the layer refuses. Initialize gives it the version it will serve.
InputObject* CreateInputObject(int version, int32_t& error);
bool InitializeInputObject(InputObject* object, int version);
void ReleaseInputObject(InputObject* object);

// The attached pads in the order the desktop lists them.
int CountAttachedPads(InputObject* object);
bool GetAttachedPad(InputObject* object, int index, PadInstance& out);

// ---------------------------------------------------------------- devices

// The keyboard, the mouse, or the attached pad of that instance GUID. Null when refused.
InputDevice* CreateInputDevice(InputObject* object, InputDeviceKind kind, const uint8_t* padGuid);
void ReleaseInputDevice(InputDevice* device);
// The state size the device is read in: 256 keyboard, 20 mouse, 80 pad; other sizes are refused.
bool SetInputDataFormat(InputDevice* device, int stateSize);
bool SetInputCooperativeLevel(InputDevice* device, QvWindow* window, int level);
int GetInputCooperativeLevel(InputDevice* device);
// Room for buffered key events (keyboard only).
bool SetInputBufferSize(InputDevice* device, int events);
// The event is set whenever new input reaches the device; null stops that. kNotifyOk,
// kNotifyPolled, or kNotifyRefused.
int SetInputNotification(InputDevice* device, Event* event);
bool AcquireInputDevice(InputDevice* device);
bool UnacquireInputDevice(InputDevice* device);
bool IsInputDeviceAcquired(InputDevice* device);
// Reads the device's whole state in its data format; false (nothing written) while it is not
// acquired. A keyboard read also gives the short presses since the last read (see below).
bool ReadInputDeviceState(InputDevice* device, void* out, int size);
// Takes up to max buffered key events off the keyboard; the number taken, -1 when not acquired.
int TakeBufferedKeyEvents(InputDevice* device, int max);
// Brings a pad's state up to date with the desktop.
bool PollInputDevice(InputDevice* device);
// Range and dead zone (0..10000 of the half range) of one pad axis, by its offset.
bool SetPadAxisRange(InputDevice* device, int axisOffset, int minimum, int maximum);
bool SetPadAxisDeadZone(InputDevice* device, int axisOffset, int deadZone);
bool GetInputDeviceInstance(InputDevice* device, PadInstance& out);

// ---------------------------------------------------------------- joysticks by number
// Without an input object the pads are the desktop's joysticks 0..7 in the order it lists them.

struct JoystickCaps {
    int axes, buttons, hats;
    bool hasZ, hasR;  // a third and a fourth axis
};
// False when no joystick has that number.
bool GetJoystickCaps(int id, JoystickCaps& out);
// A numbered joystick's position as the multimedia functions give it: its axes 0..3 as X, Y,
// Z and R in 0..0xFFFF (centre 0x8000) and its first 24 buttons as bits. False when no
// joystick has that number.
struct JoystickPosition {
    uint32_t x, y, z, r;
    uint32_t buttons;
};
bool ReadJoystickPosition(int id, JoystickPosition& out);

// ---------------------------------------------------------------- force feedback

// A sine wave of full strength (1.5 s period, 0.5 s attack, 1 s fade) and a constant force of
// a magnitude (-10000..10000), both without end until stopped. Through the pad's haptic
// device where it has one, else through its rumble motors (the constant force on the strong
// motor, the sine on the weak one). Null when the pad can do neither.
enum class PadEffectKind { Sine, ConstantForce };
InputEffect* CreatePadEffect(InputDevice* device, PadEffectKind kind);
bool SetPadEffectMagnitude(InputEffect* effect, int magnitude, bool restart);
bool StartPadEffect(InputEffect* effect);
bool StopPadEffect(InputEffect* effect);
void ReleasePadEffect(InputEffect* effect);

// ---------------------------------------------------------------- the keyboard seen as key states

// The 256 key states in the virtual-key numbering (0x80 = held); the mouse buttons take 1, 2, 4,
// 5 and 6. Both this view and the keyboard device's keep a short press (down and up between
// two reads) held until one read of that view has seen it, and both are cleared when the
// window loses the focus, since releases made elsewhere never arrive.
void ReadVirtualKeyStates(uint8_t out[256]);
// The mouse buttons held (or pressed since the last call): bit 0 left, 1 right, 2 middle,
// 3 and 4 the side buttons.
uint32_t ReadMouseButtons();
// The mouse buttons as the key view shows them (held, or pressed since the key view or this
// last saw them), without taking the key view's short key presses.
uint32_t ReadMouseButtonsOfKeyView();
// A wait took the presses made during it (a modal input, a wait for a key or a click): every
// view forgets its short presses of keys and mouse buttons, so none comes back as held on the
// next read; a key or button still held reads as held.
void ForgetShortPresses();

// ---------------------------------------------------------------- clock and tests

// The millisecond tick the engine's input paces its reads by.
uint32_t InputClock();
// A test may drive the tick; null gives the real one back.
void SetInputClockForTest(uint32_t (*clock)());

// Puts a key event of the engine's key code on the desktop's queue for the window, as the
// desktop would send it (the Japanese legends when japaneseLayout). False for a code no key gives.
bool InjectKeyCode(QvWindow* window, int keyCode, bool down, bool japaneseLayout = false);

// A pad made up for tests, attached as the desktop would attach one: a game controller (its
// sticks, triggers, buttons and pad, with rumble motors) or a plain joystick with that many
// axes, hats and buttons (and no force feedback). The index it gives names it below; -1 when
// refused.
struct TestPadDesc {
    const char* name;  // UTF-8
    bool gameController;
    int axes, hats, buttons;  // plain joystick only
};
int AttachTestPad(const TestPadDesc& desc);
bool DetachTestPad(int pad);
// axis: the desktop's axis number, value -32768..32767; hat values are bits 1 up, 2 right,
// 4 down, 8 left.
bool SetTestPadAxis(int pad, int axis, int value);
bool SetTestPadButton(int pad, int button, bool down);
bool SetTestPadHat(int pad, int hat, int bits);
// The strength last asked of the pad's strong and weak rumble motors (0..65535).
bool GetTestPadRumble(int pad, int& strong, int& weak);

// Operations a test can make the layer refuse. detail narrows the fault: an axis offset for
// the axis settings, a PadEffectKind for effects, a version for the object; -1 any.
enum class InputFault {
    CreateObject,
    InitializeObject,
    CreateDevice,
    SetDataFormat,
    SetCooperativeLevel,
    SetBufferSize,
    SetNotification,
    Acquire,
    SetAxisRange,
    SetAxisDeadZone,
    CreateEffect,
};
// The next count calls (-1: every call) of the operation on devices of the kind fail; the
// object's faults take any kind.
void SetInputFault(InputFault fault, InputDeviceKind kind, int detail, int count);
void ClearInputFaults();
// How many state reads a device has served; for tests of the engine's pacing.
int InputDeviceReadCount(InputDevice* device);

}  // namespace plat
