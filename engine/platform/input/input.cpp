// Platform layer, input module on SDL2: key and button states kept from the desktop's events
// (taken in by the window module on the video thread), input objects and devices as states of
// this layer, pads on SDL joysticks and game controllers, force feedback on SDL haptics or
// rumble. Depends on the system module (events, the clock) and text encoding (pad names).
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/input/input.h"
#include "platform/input/input_internal.h"
#include "platform/input/input_keys.h"
#include "platform/system/system.h"
#include "platform/system/text_encoding.h"

namespace plat {

// The root the devices are made from. Its version is fixed at creation and must be given again to
// initialise it.
struct InputObject {
    int version = 0;
    // CreateInputDevice refuses until this is set. It is set even when the joystick subsystem did
    // not start, so keyboard and mouse work without pads.
    bool initialised = false;
    bool joysticks = false;  // the joystick subsystem was started for this object
};

// How a pad axis is reported. The default range centres on 32767.5; a deadZone of 1000 makes the
// inner tenth of the travel on either side of the centre read as centre.
struct AxisSetting {
    int minimum = 0, maximum = 0xFFFF;
    int deadZone = 0;  // of 10000
};

// One keyboard, mouse or pad. Keyboards and mice read the shared g_keys, a pad its own SDL
// handles. Format and level must be set before it can be acquired, and neither can be changed
// while it is.
struct InputDevice {
    InputDeviceKind kind;
    // The state size in bytes doubles as the format; 0 means not set yet.
    int format = 0;
    int level = 0;
    bool acquired = false;
    int bufferSize = 0;
    // Only a number of key events, never above bufferSize; the events themselves are not kept.
    int buffered = 0;
    // Not owned: releasing the device leaves it alone, so it must live until the device is
    // released or another event is set.
    Event* notify = nullptr;
    int reads = 0;
    // mouse: motion since the last read
    int dx = 0, dy = 0, dz = 0;
    // pad
    SDL_Joystick* joystick = nullptr;
    // When set, joystick is borrowed from it, and closing the controller is what closes the
    // joystick.
    SDL_GameController* controller = nullptr;
    SDL_Haptic* haptic = nullptr;
    // SDL's instance number, by which a joystick event finds its device.
    SDL_JoystickID id = -1;
    PadInstance instance{};
    // In the order X, Y, Z, Rx, Ry, Rz; the byte offset of an axis divided by 4 is the index here.
    AxisSetting axes[6];
    uint32_t rumbleIssued = 0;
    // Owned: ReleaseInputDevice releases those still in the list.
    std::vector<InputEffect*> effects;
};

// One force on a pad, running either as an SDL haptic effect or as a share of the rumble motors.
// It points back to its device, so it cannot outlive it.
struct InputEffect {
    InputDevice* device;
    PadEffectKind kind;
    int magnitude;
    bool playing = false;
    int hapticId = -1;  // -1: played on the rumble motors
};

namespace {

// The sided virtual keys, which also hold their plain key (Shift, Ctrl, Alt) while held.
struct SidedKey {
    uint8_t left, right, plain;
};
const SidedKey kSidedKeys[] = {{0xA0, 0xA1, 0x10}, {0xA2, 0xA3, 0x11}, {0xA4, 0xA5, 0x12}};

// Mouse buttons: SDL's number, the result bit, the virtual key.
struct MouseButtonRow {
    // The bit is used for mouseHeld, for both latches and, as 12 + bit, for the button's byte in
    // the mouse state, so the rows must keep their numbers.
    uint8_t sdlButton;
    uint8_t bit;
    uint8_t vk;
};
const MouseButtonRow kMouseButtons[] = {
    {SDL_BUTTON_LEFT, 0, 0x01}, {SDL_BUTTON_RIGHT, 1, 0x02}, {SDL_BUTTON_MIDDLE, 2, 0x04},
    {SDL_BUTTON_X1, 3, 0x05},   {SDL_BUTTON_X2, 4, 0x06},
};

// Game-controller buttons in the order a pad's buttons are numbered.
const SDL_GameControllerButton kControllerButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,
    SDL_CONTROLLER_BUTTON_PADDLE2,
    SDL_CONTROLLER_BUTTON_PADDLE3,
    SDL_CONTROLLER_BUTTON_PADDLE4,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};
// Game-controller axes by pad axis (X, Y, Z, Rx, Ry, Rz): the sticks on X/Y and Z/Rz, the
// triggers on Rx and Ry.
const SDL_GameControllerAxis kControllerAxes[6] = {
    SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,        SDL_CONTROLLER_AXIS_RIGHTX,
    SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_CONTROLLER_AXIS_RIGHTY,
};
// A plain joystick's axes by pad axis: its first four are X, Y, Z, Rz, then Rx, Ry.
const int kJoystickAxes[6] = {0, 1, 2, 4, 5, 3};
// The six pad axes use joystick axes 0 to 5, so 6 and 7 are the sliders.
constexpr int kFirstSliderAxis = 6;

// Hat bits (up 1, right 2, down 4, left 8) to hundredths of a degree.
uint32_t HatToPov(int bits) {
    // Clockwise from up, 4500 for each eighth of a turn.
    switch (bits) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        // A centred hat, and sets of bits that name no direction, such as up with down, read as
        // not pressed. 0 cannot serve for that, since it means up.
        default:
            return 0xFFFFFFFFu;
    }
}

// A short press waits for the next read of its view only this long: a view that nobody read
// for a while (the device while keys came through the key view) must not report old taps.
constexpr uint32_t kLatchLifetimeMs = 500;

constexpr uint32_t kRumbleSpanMs = 0xFFFF;  // the longest rumble SDL takes; renewed by polls
constexpr uint32_t kRumbleRenewMs = 30000;

// ---------------------------------------------------------------- state

struct Fault {
    // A refusal set by a test. For the two object faults the kind is not compared; detail -1 fits
    // any detail; a negative count never runs out, and an entry with count 0 is skipped.
    InputFault fault;
    InputDeviceKind kind;
    int detail;
    int count;
};

// Key and button state shared by all devices. The code view and the virtual-key view have separate
// latches, so reading one does not take a short press away from the other; what is held is common
// to both.
struct KeyboardState {
    // Indexed by scan code. Keeping what the press gave lets the release clear exactly that, even
    // if the legend of the key has changed in between.
    int16_t pressedCode[SDL_NUM_SCANCODES];  // the code and key each held scan code gave; -1 up
    int16_t pressedVk[SDL_NUM_SCANCODES];
    uint8_t windowsOwn[SDL_NUM_SCANCODES];  // an Enter of Alt+Enter the window took, until let go
    uint8_t latchedCodes[256];              // pressed since the last read of that view
    uint8_t latchedVks[256];
    uint32_t codeLatchTicks[256];  // when each latch was set
    uint32_t vkLatchTicks[256];
    // One bit per button, numbered as in kMouseButtons.
    uint32_t mouseHeld;
    uint32_t mouseLatched;
    uint32_t mouseLatchedVk;  // mouse buttons pressed since the last read of the key view
};

std::mutex g_mutex;  // guards everything below: events arrive on the video thread
KeyboardState g_keys;
// Zeroed storage would read as code 0 held on every scan code, because up is -1. Functions that
// use the keys therefore call EnsureKeysLocked first.
bool g_keysReady = false;
std::vector<InputDevice*>& g_devices = *new std::vector<InputDevice*>;  // never destroyed
std::vector<Fault>& g_faults = *new std::vector<Fault>;
uint32_t (*g_clock)() = nullptr;
// ---------------------------------------------------------------- helpers

void ClearKeyStatesLocked() {
    // The latch times need no reset, since they are read only where a latch is set. Mouse motion
    // and buffered counts live in the devices and stay as they are.
    std::fill(std::begin(g_keys.pressedCode), std::end(g_keys.pressedCode), int16_t(-1));
    std::fill(std::begin(g_keys.pressedVk), std::end(g_keys.pressedVk), int16_t(-1));
    memset(g_keys.windowsOwn, 0, sizeof g_keys.windowsOwn);
    memset(g_keys.latchedCodes, 0, sizeof g_keys.latchedCodes);
    memset(g_keys.latchedVks, 0, sizeof g_keys.latchedVks);
    g_keys.mouseHeld = g_keys.mouseLatched = g_keys.mouseLatchedVk = 0;
    g_keysReady = true;
}

void EnsureKeysLocked() {
    if (!g_keysReady) ClearKeyStatesLocked();
}

// True when a fault set by a test refuses this call (and counts it).
bool Refused(InputFault fault, InputDeviceKind kind, int detail) {
    // Takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so callers
    // must ask before they lock.
    std::lock_guard<std::mutex> g(g_mutex);
    for (Fault& f : g_faults) {
        bool objectFault = fault == InputFault::CreateObject || fault == InputFault::InitializeObject;
        if (f.fault != fault || (!objectFault && f.kind != kind) || (f.detail != -1 && f.detail != detail) ||
            f.count == 0)
            continue;
        // Only the first entry that fits is counted down. A count of 2 refuses two calls and then
        // lets the next ones through, unless a later entry fits too.
        if (f.count > 0) --f.count;
        return true;
    }
    return false;
}

// Gives the view's recent short presses as held, and forgets them.
void TakeLatchesLocked(uint8_t* latched, const uint32_t* ticks, uint8_t* out) {
    // Unsigned subtraction gives the right age when the clock wraps: set at 0xFFFFFFF0 and read at
    // 0x10 makes 0x20, 32 ms.
    uint32_t now = InputClock();
    for (int i = 0; i < 256; ++i) {
        if (latched[i] && now - ticks[i] <= kLatchLifetimeMs) out[i] = 0x80;
        // Cleared even when too old to be reported, so each press is offered to one read only.
        latched[i] = 0;
    }
}

// The buttons held or pressed since one view of them last looked, that view's presses taken.
uint32_t TakeMouseButtons(uint32_t& latched) {
    // The latch comes in by reference so that it is both read and cleared under this lock, not
    // copied by the caller before it.
    std::lock_guard<std::mutex> g(g_mutex);
    EnsureKeysLocked();
    uint32_t bits = g_keys.mouseHeld | latched;
    latched = 0;
    return bits;
}

// Wakes whoever waits on a device of this kind. The id matters only for pads, since every keyboard
// or mouse device shares one state.
void WakeDevicesLocked(InputDeviceKind kind, SDL_JoystickID id, bool buffered) {
    for (InputDevice* d : g_devices) {
        if (d->kind != kind || (kind == InputDeviceKind::Pad && d->id != id)) continue;
        // A full buffer stops counting: with room for 4, a fifth event leaves 4. A bufferSize of 0
        // counts nothing.
        if (buffered && d->bufferSize > 0) d->buffered = std::min(d->buffered + 1, d->bufferSize);
        if (d->notify) d->notify->Set();
    }
}

// An Enter pressed with Alt held at a window that takes Alt+Enter is the window's own, as a
// shortcut is: no view reports it, held or tapped, until it is let go, and its repeats reach no
// message. False for such a repeat.
bool OnKey(const SDL_KeyboardEvent& k, bool altEnterTaken) {
    constexpr int kEnterVk = 0x0D;
    const KeyRow* r = KeyRowOf(k.keysym.scancode);
    // A key without a row changes no state, but its message still goes through.
    if (!r) return true;
    std::lock_guard<std::mutex> g(g_mutex);
    EnsureKeysLocked();
    int s = k.keysym.scancode;
    // Comes before the repeat test below, as it is the repeats of the taken Enter that must be
    // stopped. Letting go clears the mark and passes; anything else returns false.
    if (g_keys.windowsOwn[s]) {
        if (k.type == SDL_KEYUP) g_keys.windowsOwn[s] = 0;
        return k.type == SDL_KEYUP;
    }
    // A repeat is no new press: past this point it would set the latches again after a read had
    // taken them, and would count as a buffered event.
    if (k.repeat) return true;
    if (k.type == SDL_KEYDOWN && altEnterTaken && r->vk == kEnterVk && (k.keysym.mod & KMOD_ALT)) {
        g_keys.windowsOwn[s] = 1;
        return true;
    }
    if (k.type == SDL_KEYDOWN) {
        // Some keys give another code and virtual key when they carry a Japanese legend, so the
        // choice is made for each press.
        bool jis = JapaneseLegend(*r, k.keysym.sym);
        int code = jis ? r->jisCode : r->code, vk = jis ? r->jisVk : r->vk;
        g_keys.pressedCode[s] = int16_t(code);
        g_keys.pressedVk[s] = int16_t(vk);
        // Left set by the release, so a key pressed and let go between two reads is still reported
        // once as held.
        g_keys.latchedCodes[code] = 0x80;
        g_keys.latchedVks[vk] = 0x80;
        g_keys.codeLatchTicks[code] = g_keys.vkLatchTicks[vk] = InputClock();
    } else {
        g_keys.pressedCode[s] = g_keys.pressedVk[s] = -1;
    }
    // A press and a release each count as one buffered event, so a tap adds 2.
    WakeDevicesLocked(InputDeviceKind::Keyboard, -1, true);
    return true;
}

void OnMouseButton(const SDL_MouseButtonEvent& b) {
    for (const MouseButtonRow& row : kMouseButtons) {
        if (row.sdlButton != b.button) continue;
        std::lock_guard<std::mutex> g(g_mutex);
        EnsureKeysLocked();
        uint32_t bit = 1u << row.bit;
        if (b.type == SDL_MOUSEBUTTONDOWN) {
            g_keys.mouseHeld |= bit;
            // One latch for the mouse view and one for the key view. The release below clears
            // neither, so a quick click reaches both.
            g_keys.mouseLatched |= bit;
            g_keys.mouseLatchedVk |= bit;
        } else {
            g_keys.mouseHeld &= ~bit;
        }
        WakeDevicesLocked(InputDeviceKind::Mouse, -1, false);
    }
}

void OnMouseMotion(int dx, int dy, int dz) {
    std::lock_guard<std::mutex> g(g_mutex);
    // Each mouse device sums the motion for itself, acquired or not, so a read of one leaves the
    // others' motion in place.
    for (InputDevice* d : g_devices) {
        if (d->kind != InputDeviceKind::Mouse) continue;
        d->dx += dx;
        d->dy += dy;
        d->dz += dz;
        if (d->notify) d->notify->Set();
    }
}

int ClampInt(int v, int lo, int hi) {
    return std::max(lo, std::min(hi, v));
}

// A desktop axis position (-1.0..1.0) in the axis' range, with its dead zone around the centre.
int32_t ScaleAxis(double f, const AxisSetting& a) {
    f = std::max(-1.0, std::min(1.0, f));
    double dz = a.deadZone / 10000.0;
    double mag = std::fabs(f);
    // The travel outside the dead zone is stretched to the full range, so there is no jump at its
    // edge. With a zone of 0.1 and a range of -1000 to 1000, 0.05 gives 0, 0.55 gives 0.45 / 0.9 =
    // 0.5, hence 500, and 1.0 gives 1000. A zone of 1.0 never reaches the division, as mag is at
    // most 1.
    double shaped = mag <= dz ? 0.0 : (mag - dz) / (1.0 - dz);
    if (f < 0) shaped = -shaped;
    // Computed in double, because the sum or difference of two large int limits could overflow.
    double centre = (double(a.minimum) + double(a.maximum)) / 2.0;
    double half = (double(a.maximum) - double(a.minimum)) / 2.0;
    // Halves round away from zero: the default range at rest gives 32767.5, reported as 32768.
    return int32_t(std::lround(centre + shaped * half));
}

double Unit(int v) {
    // SDL axes run from -32768 to 32767; a divisor for each side makes both ends reach exactly 1.0
    // in size and keeps 0 at 0.
    return v < 0 ? v / 32768.0 : v / 32767.0;
}

void ReadPad(InputDevice* d, PadState& s) {
    memset(&s, 0, sizeof s);
    int32_t* axes[6] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz};
    // The zero fill above would read as a hat pushed up.
    for (uint32_t& p : s.pov) p = 0xFFFFFFFFu;
    // With a controller the pad has a known layout: sticks, triggers, one hat and the buttons of
    // the table; its sliders stay 0. A plain joystick is read by axis and button number instead.
    if (d->controller) {
        for (int i = 0; i < 6; ++i) {
            int v = SDL_GameControllerGetAxis(d->controller, kControllerAxes[i]);
            bool trigger = kControllerAxes[i] == SDL_CONTROLLER_AXIS_TRIGGERLEFT ||
                           kControllerAxes[i] == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
            // A trigger rests at one end of its travel.
            *axes[i] = ScaleAxis(trigger ? v / 32767.0 * 2.0 - 1.0 : Unit(v), d->axes[i]);
        }
        int n = 0;
        for (SDL_GameControllerButton b : kControllerButtons)
            s.button[n++] = SDL_GameControllerGetButton(d->controller, b) ? 0x80 : 0;
        // The direction buttons are put together as hat bits, so both kinds of pad share HatToPov:
        // up (1) with left (8) gives 31500.
        int hat =
            (SDL_GameControllerGetButton(d->controller, SDL_CONTROLLER_BUTTON_DPAD_UP) ? SDL_HAT_UP : 0) |
            (SDL_GameControllerGetButton(d->controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) ? SDL_HAT_RIGHT
                                                                                          : 0) |
            (SDL_GameControllerGetButton(d->controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN) ? SDL_HAT_DOWN : 0) |
            (SDL_GameControllerGetButton(d->controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT) ? SDL_HAT_LEFT : 0);
        s.pov[0] = HatToPov(hat);
        return;
    }
    // An axis the joystick does not have reads as the centre of its range, not as 0, which would
    // be an end of the default range.
    int naxes = SDL_JoystickNumAxes(d->joystick);
    for (int i = 0; i < 6; ++i)
        if (kJoystickAxes[i] < naxes)
            *axes[i] = ScaleAxis(Unit(SDL_JoystickGetAxis(d->joystick, kJoystickAxes[i])), d->axes[i]);
        else
            *axes[i] = ScaleAxis(0.0, d->axes[i]);
    // Sliders use the default range 0 to 65535 without a dead zone; SetPadAxisRange and
    // SetPadAxisDeadZone reach only the six axes.
    AxisSetting sliderRange;
    for (int i = 0; i < 2; ++i)
        if (kFirstSliderAxis + i < naxes)
            s.slider[i] =
                ScaleAxis(Unit(SDL_JoystickGetAxis(d->joystick, kFirstSliderAxis + i)), sliderRange);
    int nhats = std::min(4, SDL_JoystickNumHats(d->joystick));
    for (int i = 0; i < nhats; ++i) s.pov[i] = HatToPov(SDL_JoystickGetHat(d->joystick, i));
    // Buttons beyond 32 are not read, and those the joystick lacks stay 0.
    int nbuttons = std::min(32, SDL_JoystickNumButtons(d->joystick));
    for (int i = 0; i < nbuttons; ++i) s.button[i] = SDL_JoystickGetButton(d->joystick, i) ? 0x80 : 0;
}

// An instance GUID unique among the attached pads: the model's GUID with its last four bytes
// mixed with the desktop's instance number.
void PadGuid(int index, uint8_t out[16]) {
    SDL_JoystickGUID model = SDL_JoystickGetDeviceGUID(index);
    memcpy(out, model.data, 16);
    uint32_t id = uint32_t(SDL_JoystickGetDeviceInstanceID(index));
    // Lowest byte first: instance number 3 changes only out[12]. Two pads of one model thus
    // differ, but a pad plugged in again gets a new number and so another GUID.
    for (int i = 0; i < 4; ++i) out[12 + i] ^= uint8_t(id >> (8 * i));
}

// An index shifts as pads come and go, so a pad is found by working out each GUID afresh. -1 when
// it is no longer attached.
int FindPadIndex(const uint8_t* guid) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        uint8_t g[16];
        PadGuid(i, g);
        if (memcmp(g, guid, 16) == 0) return i;
    }
    return -1;
}

// The rumble motors follow the playing effects: the constant force's strength on the strong
// motor, the sine at full strength on the weak one.
void IssueRumble(InputDevice* d) {
    int strong = 0, weak = 0;
    for (InputEffect* e : d->effects) {
        // Effects that run as SDL haptic effects do not touch the motors.
        if (!e->playing || e->hapticId >= 0) continue;
        if (e->kind == PadEffectKind::ConstantForce)
            strong = std::max(strong, std::abs(e->magnitude) * 0xFFFF / 10000);
        else
            weak = 0xFFFF;
    }
    // Each call sets both motors anew from what is playing; the strongest constant force wins,
    // without its sign: 5000 gives 5000 * 65535 / 10000 = 32767. With nothing playing both are 0,
    // which stops them.
    SDL_JoystickRumble(d->joystick, uint16_t(strong), uint16_t(weak), kRumbleSpanMs);
    d->rumbleIssued = InputClock();
}

SDL_HapticEffect HapticEffectOf(PadEffectKind kind, int magnitude) {
    SDL_HapticEffect e;
    // SDL_HapticEffect is a union; clearing it whole leaves the delays, envelope and trigger
    // fields not set below at 0.
    memset(&e, 0, sizeof e);
    if (kind == PadEffectKind::ConstantForce) {
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        e.constant.direction.dir[0] = 1;
        e.constant.length = SDL_HAPTIC_INFINITY;
        // Scales 10000 to 32767 and keeps the sign, which turns the push round: -5000 gives
        // -16383. The sine below takes no notice of magnitude.
        e.constant.level = int16_t(ClampInt(magnitude, -10000, 10000) * 32767 / 10000);
    } else {
        e.type = SDL_HAPTIC_SINE;
        e.periodic.direction.type = SDL_HAPTIC_POLAR;
        e.periodic.length = SDL_HAPTIC_INFINITY;
        // SDL counts these times in milliseconds: one swing lasts 1.5 seconds.
        e.periodic.period = 1500;
        e.periodic.magnitude = 32767;
        e.periodic.attack_length = 500;
        e.periodic.fade_length = 1000;
    }
    return e;
}

}  // namespace

// ---------------------------------------------------------------- desktop events

// Pads are read whether or not the window has the focus, on either road: a program that runs
// while inactive reads them as they are, not centred.
bool StartJoystickSubsystem(uint32_t flags) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL counts the starts of a subsystem, so each success here needs its own SDL_QuitSubSystem
    // with the same flags.
    return SDL_InitSubSystem(flags) == 0;
}

// False tells the caller to keep the event from the messages, which happens only for the repeats
// OnKey stops; every other event returns true, even one ignored here.
bool TakeInInputEvent(const SDL_Event& e, bool altEnterTaken) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return OnKey(e.key, altEnterTaken);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            OnMouseButton(e.button);
            break;
        case SDL_MOUSEMOTION:
            OnMouseMotion(e.motion.xrel, e.motion.yrel, 0);
            break;
        case SDL_MOUSEWHEEL:
            // One wheel step counts 120 in the state, so -2 steps add -240.
            OnMouseMotion(0, 0, e.wheel.y * 120);
            break;
        case SDL_JOYAXISMOTION:
        case SDL_JOYBALLMOTION:
        case SDL_JOYHATMOTION:
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: {
            std::lock_guard<std::mutex> g(g_mutex);
            // The five joystick events start with the same fields, so which can be read through
            // jaxis for each of them.
            WakeDevicesLocked(InputDeviceKind::Pad, e.jaxis.which, false);
            break;
        }
        case SDL_WINDOWEVENT:
            // Releases made while another window has the focus do not arrive here, and the keys
            // would seem held for good.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                std::lock_guard<std::mutex> g(g_mutex);
                ClearKeyStatesLocked();
            }
            break;
        default:
            break;
    }
    return true;
}

// A key still physically down reads as up afterwards until it is pressed anew, since its repeats
// set nothing.
void ForgetHeldInput() {
    std::lock_guard<std::mutex> g(g_mutex);
    ClearKeyStatesLocked();
}

// ---------------------------------------------------------------- the input object

InputObject* CreateInputObject(int version, int32_t& error) {
    error = 0;
    // Refused is asked only for a version that would be accepted, so a wrong one does not use up a
    // test's count.
    if ((version != 7 && version != 8) || Refused(InputFault::CreateObject, InputDeviceKind::Pad, version)) {
        error = int32_t(0x80040154);  // the class is not registered
        return nullptr;
    }
    auto* o = new InputObject;
    o->version = version;
    return o;
}

bool InitializeInputObject(InputObject* object, int version) {
    if (!object || version != object->version ||
        Refused(InputFault::InitializeObject, InputDeviceKind::Pad, version))
        return false;
    // A second call changes nothing, so the subsystem is started at most once per object and the
    // one stop in ReleaseInputObject balances it.
    if (!object->initialised) {
        object->joysticks = StartJoystickSubsystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        object->initialised = true;
    }
    return true;
}

void ReleaseInputObject(InputObject* object) {
    if (!object) return;
    // Only an object that started the subsystem gives it back, otherwise the start of another
    // object would be undone. Devices are not released here.
    if (object->joysticks) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    delete object;
}

int CountAttachedPads(InputObject* object) {
    if (!object || !object->joysticks) return 0;
    // SDL reports an error as a negative number, which counts as no pads.
    return std::max(0, SDL_NumJoysticks());
}

bool GetAttachedPad(InputObject* object, int index, PadInstance& out) {
    // Also covers a null object and one without joysticks, whose count is 0.
    if (index < 0 || index >= CountAttachedPads(object)) return false;
    PadGuid(index, out.instanceGuid);
    const char* name = SDL_JoystickNameForIndex(index);
    out.productName = Utf8ToShiftJisForDisplay(name ? name : "");
    out.instanceName = out.productName;
    return true;
}

// ---------------------------------------------------------------- devices

InputDevice* CreateInputDevice(InputObject* object, InputDeviceKind kind, const uint8_t* padGuid) {
    if (!object || !object->initialised || Refused(InputFault::CreateDevice, kind, -1)) return nullptr;
    auto* d = new InputDevice;
    d->kind = kind;
    if (kind == InputDeviceKind::Pad) {
        // A pad has to be named by its GUID; none given, or one no longer attached, fails the
        // creation.
        int index = padGuid ? FindPadIndex(padGuid) : -1;
        if (index < 0 || !GetAttachedPad(object, index, d->instance)) {
            delete d;
            return nullptr;
        }
        if (SDL_IsGameController(index)) d->controller = SDL_GameControllerOpen(index);
        // A pad SDL has no controller layout for, or whose controller does not open, is used as a
        // plain joystick.
        d->joystick = d->controller ? SDL_GameControllerGetJoystick(d->controller) : SDL_JoystickOpen(index);
        if (!d->joystick) {
            delete d;
            return nullptr;
        }
        d->id = SDL_JoystickInstanceID(d->joystick);
        // The haptic subsystem starts with the first pad that needs it. A failure here leaves
        // haptic null, and effects fall back on the rumble motors.
        if (SDL_JoystickIsHaptic(d->joystick) == SDL_TRUE &&
            (SDL_WasInit(SDL_INIT_HAPTIC) || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0))
            d->haptic = SDL_HapticOpenFromJoystick(d->joystick);
    }
    std::lock_guard<std::mutex> g(g_mutex);
    EnsureKeysLocked();
    // A new keyboard starts without the presses that no keyboard was there to see.
    if (kind == InputDeviceKind::Keyboard) memset(g_keys.latchedCodes, 0, sizeof g_keys.latchedCodes);
    // Listed last and under the mutex, so the video thread never meets a half-made device.
    g_devices.push_back(d);
    return d;
}

void ReleaseInputDevice(InputDevice* device) {
    if (!device) return;
    // Goes through a copy, because ReleasePadEffect removes each effect from the device's own
    // list.
    for (InputEffect* e : std::vector<InputEffect*>(device->effects)) ReleasePadEffect(e);
    {
        std::lock_guard<std::mutex> g(g_mutex);
        // Off the list before anything is closed, so an event on the video thread can no longer
        // reach the device.
        g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), device), g_devices.end());
    }
    if (device->haptic) SDL_HapticClose(device->haptic);
    if (device->controller)
        SDL_GameControllerClose(device->controller);
    else if (device->joystick)
        SDL_JoystickClose(device->joystick);
    delete device;
}

bool SetInputDataFormat(InputDevice* device, int stateSize) {
    if (!device || Refused(InputFault::SetDataFormat, device->kind, -1)) return false;
    int wanted = device->kind == InputDeviceKind::Keyboard ? kKeyboardStateSize
                 : device->kind == InputDeviceKind::Mouse  ? kMouseStateSize
                                                           : kPadStateSize;
    // Only the full state of the device's kind is accepted, which is what lets
    // ReadInputDeviceState copy without further size checks.
    if (stateSize != wanted || device->acquired) return false;
    device->format = stateSize;
    return true;
}

bool SetInputCooperativeLevel(InputDevice* device, QvWindow*, int level) {
    if (!device || Refused(InputFault::SetCooperativeLevel, device->kind, -1)) return false;
    bool exclusive = level & kCoopExclusive, nonExclusive = level & kCoopNonExclusive;
    bool foreground = level & kCoopForeground, background = level & kCoopBackground;
    // Exactly one of each pair must be given; equal flags mean both or neither.
    if (exclusive == nonExclusive || foreground == background || device->acquired) return false;
    device->level = level;
    return true;
}

int GetInputCooperativeLevel(InputDevice* device) {
    return device ? device->level : 0;
}

bool SetInputBufferSize(InputDevice* device, int events) {
    if (!device || device->kind != InputDeviceKind::Keyboard || events < 0 ||
        Refused(InputFault::SetBufferSize, device->kind, -1))
        return false;
    device->bufferSize = events;
    // A smaller buffer drops the surplus: 5 waiting and a new size of 3 leaves 3.
    device->buffered = std::min(device->buffered, events);
    return true;
}

int SetInputNotification(InputDevice* device, Event* event) {
    if (!device || Refused(InputFault::SetNotification, device->kind, -1)) return kNotifyRefused;
    // Devices are woken under this mutex, so once the call returns the former event is not set for
    // this device again. Null ends the notices.
    std::lock_guard<std::mutex> g(g_mutex);
    device->notify = event;
    return kNotifyOk;
}

bool AcquireInputDevice(InputDevice* device) {
    if (!device || !device->format || !device->level || Refused(InputFault::Acquire, device->kind, -1))
        return false;
    device->acquired = true;
    return true;
}

bool UnacquireInputDevice(InputDevice* device) {
    if (!device) return false;
    // Motion and buffered events stay and go on adding up, so they show in the next read after
    // acquiring again.
    device->acquired = false;
    return true;
}

bool IsInputDeviceAcquired(InputDevice* device) {
    return device && device->acquired;
}

bool ReadInputDeviceState(InputDevice* device, void* out, int size) {
    // Format is 0 or the exact state size, so this also guards the copies below.
    if (!device || !out || !device->acquired || size != device->format) return false;
    auto* bytes = static_cast<uint8_t*>(out);
    if (device->kind == InputDeviceKind::Pad) {
        // Read without the mutex, since a pad uses its SDL handles and axis settings and nothing
        // of g_keys.
        PadState s;
        ReadPad(device, s);
        memcpy(out, &s, sizeof s);
    } else {
        std::lock_guard<std::mutex> g(g_mutex);
        EnsureKeysLocked();
        if (device->kind == InputDeviceKind::Keyboard) {
            memset(bytes, 0, kKeyboardStateSize);
            // Short presses first, then the held keys over them; both write 0x80, so the caller
            // cannot tell one from the other.
            TakeLatchesLocked(g_keys.latchedCodes, g_keys.codeLatchTicks, bytes);
            for (int16_t code : g_keys.pressedCode)
                if (code >= 0) bytes[code] = 0x80;
        } else {
            int32_t axes[3] = {device->dx, device->dy, device->dz};
            memcpy(bytes, axes, sizeof axes);
            // The state gives motion since the last read, so the sums start again at 0.
            device->dx = device->dy = device->dz = 0;
            uint32_t buttons = g_keys.mouseHeld | g_keys.mouseLatched;
            g_keys.mouseLatched = 0;
            // After the three 4-byte axes come eight button bytes, 12 to 19; buttons without a row
            // stay 0.
            for (int i = 0; i < 8; ++i) bytes[12 + i] = (buttons >> i) & 1 ? 0x80 : 0;
        }
    }
    ++device->reads;
    return true;
}

int TakeBufferedKeyEvents(InputDevice* device, int max) {
    if (!device || !device->acquired || max < 0) return -1;
    std::lock_guard<std::mutex> g(g_mutex);
    int n = std::min(max, device->buffered);
    // What does not fit stays for the next call: 5 waiting with max 3 gives 3, then 2.
    device->buffered -= n;
    return n;
}

bool PollInputDevice(InputDevice* device) {
    if (!device || device->kind != InputDeviceKind::Pad) return false;
    SDL_JoystickUpdate();
    bool rumbling = false;
    for (InputEffect* e : device->effects) rumbling |= e->playing && e->hapticId < 0;
    // SDL ends a rumble after about 65 seconds. Renewing it after 30 keeps a long effect going,
    // provided the device is polled at least once in the 35 that remain.
    if (rumbling && InputClock() - device->rumbleIssued >= kRumbleRenewMs) IssueRumble(device);
    return true;
}

bool SetPadAxisRange(InputDevice* device, int axisOffset, int minimum, int maximum) {
    // The offset is that of a 4-byte axis field, so it must be a multiple of 4: 8 is index 2, Z.
    // The range must not be empty or reversed, and the test fault is asked last, so bad arguments
    // do not count against it.
    if (!device || device->kind != InputDeviceKind::Pad || axisOffset < 0 || axisOffset > kAxisRz ||
        axisOffset % 4 || minimum >= maximum || Refused(InputFault::SetAxisRange, device->kind, axisOffset))
        return false;
    device->axes[axisOffset / 4].minimum = minimum;
    device->axes[axisOffset / 4].maximum = maximum;
    return true;
}

bool SetPadAxisDeadZone(InputDevice* device, int axisOffset, int deadZone) {
    if (!device || device->kind != InputDeviceKind::Pad || axisOffset < 0 || axisOffset > kAxisRz ||
        axisOffset % 4 || deadZone < 0 || deadZone > 10000 ||
        Refused(InputFault::SetAxisDeadZone, device->kind, axisOffset))
        return false;
    // In ten-thousandths of the travel from the centre; 10000 makes the axis rest at its centre
    // throughout.
    device->axes[axisOffset / 4].deadZone = deadZone;
    return true;
}

bool GetInputDeviceInstance(InputDevice* device, PadInstance& out) {
    if (!device || device->kind != InputDeviceKind::Pad) return false;
    // Filled in at creation, so it still answers after the pad was unplugged.
    out = device->instance;
    return true;
}

// ---------------------------------------------------------------- force feedback

InputEffect* CreatePadEffect(InputDevice* device, PadEffectKind kind) {
    if (!device || device->kind != InputDeviceKind::Pad ||
        Refused(InputFault::CreateEffect, device->kind, int(kind)))
        return nullptr;
    int hapticId = -1;
    if (device->haptic) {
        unsigned query = SDL_HapticQuery(device->haptic);
        unsigned wanted = kind == PadEffectKind::ConstantForce ? SDL_HAPTIC_CONSTANT : SDL_HAPTIC_SINE;
        // A haptic device need not support both kinds, so the one wanted is looked up before it is
        // uploaded at full strength.
        if (query & wanted) {
            SDL_HapticEffect e = HapticEffectOf(kind, 10000);
            hapticId = SDL_HapticNewEffect(device->haptic, &e);
        }
    }
    // Reached with -1 also when the upload failed. Without rumble either, there is nothing to play
    // the effect on.
    if (hapticId < 0 && SDL_JoystickHasRumble(device->joystick) != SDL_TRUE) return nullptr;
    auto* effect = new InputEffect{device, kind, 10000, false, hapticId};
    device->effects.push_back(effect);
    return effect;
}

bool SetPadEffectMagnitude(InputEffect* effect, int magnitude, bool restart) {
    if (!effect || effect->kind != PadEffectKind::ConstantForce) return false;
    // Kept for both roads: IssueRumble reads it for the motors, the haptic copy is updated below.
    effect->magnitude = ClampInt(magnitude, -10000, 10000);
    if (effect->hapticId >= 0) {
        SDL_HapticEffect e = HapticEffectOf(effect->kind, effect->magnitude);
        SDL_HapticUpdateEffect(effect->device->haptic, effect->hapticId, &e);
    }
    if (restart) return StartPadEffect(effect);
    // While stopped, the new strength just waits for the next start. A haptic effect has already
    // been updated above.
    if (effect->playing && effect->hapticId < 0) IssueRumble(effect->device);
    return true;
}

bool StartPadEffect(InputEffect* effect) {
    if (!effect) return false;
    // Set first, because IssueRumble looks at it to find what to play.
    effect->playing = true;
    if (effect->hapticId >= 0) return SDL_HapticRunEffect(effect->device->haptic, effect->hapticId, 1) == 0;
    IssueRumble(effect->device);
    return true;
}

bool StopPadEffect(InputEffect* effect) {
    if (!effect) return false;
    effect->playing = false;
    if (effect->hapticId >= 0) return SDL_HapticStopEffect(effect->device->haptic, effect->hapticId) == 0;
    // Works out the motors again without this effect, so others still playing keep theirs.
    IssueRumble(effect->device);
    return true;
}

void ReleasePadEffect(InputEffect* effect) {
    if (!effect) return;
    InputDevice* d = effect->device;
    // Stopped while still in the list and before its haptic copy is destroyed, so that neither the
    // motors nor the device run on.
    if (effect->playing) StopPadEffect(effect);
    if (effect->hapticId >= 0) SDL_HapticDestroyEffect(d->haptic, effect->hapticId);
    d->effects.erase(std::remove(d->effects.begin(), d->effects.end(), effect), d->effects.end());
    delete effect;
}

// ---------------------------------------------------------------- key states

void ReadVirtualKeyStates(uint8_t out[256]) {
    std::lock_guard<std::mutex> g(g_mutex);
    EnsureKeysLocked();
    memset(out, 0, 256);
    TakeLatchesLocked(g_keys.latchedVks, g_keys.vkLatchTicks, out);
    for (int16_t vk : g_keys.pressedVk)
        if (vk >= 0) out[vk] = 0x80;
    // Done after taps and held keys are in, so a tap of the left or right key also shows on the
    // plain one.
    for (const SidedKey& k : kSidedKeys)
        if ((out[k.left] | out[k.right]) & 0x80) out[k.plain] = 0x80;
    // The key view has its own latch, so a click seen here is still there for ReadMouseButtons.
    // Unlike key taps, these clicks have no age limit.
    uint32_t buttons = g_keys.mouseHeld | g_keys.mouseLatchedVk;
    g_keys.mouseLatchedVk = 0;
    for (const MouseButtonRow& row : kMouseButtons)
        if (buttons & (1u << row.bit)) out[row.vk] = 0x80;
}

uint32_t ReadMouseButtons() {
    // Shares its latch with the mouse device's state, so whichever of the two reads first takes a
    // short click.
    return TakeMouseButtons(g_keys.mouseLatched);
}

uint32_t ReadMouseButtonsOfKeyView() {
    return TakeMouseButtons(g_keys.mouseLatchedVk);
}

void ForgetShortPresses() {
    std::lock_guard<std::mutex> g(g_mutex);
    EnsureKeysLocked();
    // Keys and buttons still down stay held; only the presses waiting to be read go.
    memset(g_keys.latchedCodes, 0, sizeof g_keys.latchedCodes);
    memset(g_keys.latchedVks, 0, sizeof g_keys.latchedVks);
    g_keys.mouseLatched = g_keys.mouseLatchedVk = 0;
}

// ---------------------------------------------------------------- clock and tests

uint32_t InputClock() {
    // Also called with g_mutex held, so a test's clock must not call back into functions here that
    // lock it.
    return g_clock ? g_clock() : MilliClock();
}

void SetInputClockForTest(uint32_t (*clock)()) {
    // Null goes back to the real clock.
    g_clock = clock;
}

void SetInputFault(InputFault fault, InputDeviceKind kind, int detail, int count) {
    std::lock_guard<std::mutex> g(g_mutex);
    // Entries add up and are tried in the order they were set, until ClearInputFaults drops them
    // all.
    g_faults.push_back(Fault{fault, kind, detail, count});
}

void ClearInputFaults() {
    std::lock_guard<std::mutex> g(g_mutex);
    g_faults.clear();
}

int InputDeviceReadCount(InputDevice* device) {
    // Counts only reads that succeeded.
    return device ? device->reads : 0;
}

}  // namespace plat
