// Input devices: the one record of every input device (the input object, keyboard, mouse and
// up to eight pads), the operations that start and stop them, and the keyboard's state and
// queries. The record is owned by input_startup.cpp; the other input files reach it through
// InputDevices().
#pragma once

#include <cstdint>

#include "platform/input/input.h"

namespace plat {
class Event;
}

constexpr int kMaxPadSlots = plat::kMaxPads;
constexpr int kPadNameSize = 260;
constexpr int kFullPadPower = 10000;

// How input runs: not started, started without input devices (pads as numbered joysticks,
// keys through the key view), or with an input object and its devices.
enum class InputRun { Stopped, WithoutDevices, WithDevices };

struct PadSlot {
    plat::InputDevice* device;
    plat::InputEffect* constantEffect;
    plat::InputEffect* sineEffect;
    plat::Event* event;
    plat::PadState state;
    int zAndR;  // numbered joysticks only: it has a Z and an R axis
    uint32_t lastPoll;
    int vibrating;
    int power;  // the constant force's magnitude, -10000..10000
    int vibrationDuration;
    int vibrationElapsed;
    uint32_t vibrationLastTick;
    int constantStarted;
    int sineStarted;
    char instanceName[kPadNameSize];
    char productName[kPadNameSize];
};

struct InputDeviceState {
    int noDirectInput;  // kept across starts
    int directInput8;   // the object and devices are of version 8
    InputRun run;       // Stopped while the object field would be null
    plat::InputObject* object;
    plat::InputDevice* mouse;
    plat::InputDevice* keyboard;
    plat::Event* keyboardEvent;
    uint32_t lastKeyboardRead;
    uint8_t rawKeys[256];  // by key code, bit 7 held
    int keyboardExclusive;
    int padCount;
    PadSlot pads[kMaxPadSlots];
    int keyboardThroughWindows;  // kept across starts
    int f10Flag;
    int hookMessageFlag;
};

InputDeviceState& InputDevices();
inline bool IsInputStarted() {
    return InputDevices().run != InputRun::Stopped;
}

// ---------------------------------------------------------------- start-up and shut-down
// (input_startup.cpp, pad_setup.cpp)

int InitInputSystem();
int TermInputSystem();
int ReacquireInputDevices();
int EnableDirectInput_NoLock(int use);
// Sets up the attached pad as the next slot; 1 to go on with the next pad, 0 when full.
int OnPadDeviceFound(const plat::PadInstance* instance, void* user);
// A query that finds input stopped starts it and answers with the start's result (true, result
// set) while the library runs and has not posted its own close; otherwise it goes on with input
// stopped.
bool InputMayStartForQuery();
bool StartInputForQuery(int& result);

// ---------------------------------------------------------------- the keyboard (keyboard_state.cpp)

int UpdateKeyboardState();
// A read of the snapshot saw these keys (IsKeyDown of one, the array, the first key pressed, a
// pad's keyboard bits): a press kept for one of them lasts through the program's frame of that
// read and goes with its next ProcessMessage. Presses of keys not read stay kept.
void NoteKeyRead(int code);
void NoteKeysRead(int first, int last);
// Input started afresh: no press of an earlier start is kept.
void ForgetKeptPresses();
// A wait took the presses made during it (a modal input, a wait for a key, pad button or
// click, a wait for a typed character): they leave every view of the keys and mouse buttons,
// so the next read shows only what is still held; 0.
int ForgetConsumedPresses_NoLock();
int GetKeyStateArray_NoLock(char* out);
int IsKeyDown_NoLock(int code);
// The lowest key code held (the Kanji key never), 0x44 while the F10 flag is set, -1 for a pad
// or a mouse button, else 0; a query that starts input answers with the start's result
// (pad_queries.cpp).
int GetFirstPressedKey_NoLock();
int ConvertDikToVk_NoLock(int code);
int SetKeyboardExclusive_NoLock(int exclusive);
int FlushKeyboardEvents_NoLock();
int SetKeyboardThroughWindows_NoLock(int flag);
int SetF10KeyFlag();
int ClearF10KeyFlag();
int SetHookMessageFlag();
int ClearHookMessageFlag();

// ---------------------------------------------------------------- mouse buttons and pads
// (mouse_buttons.cpp, pad_queries.cpp)

int GetMouseButtonBits_NoLock();
int CountPads_NoLock();
int ReadPadBits_NoLock(int pad);
int ReadPadStickXY_NoLock(int* x, int* y, int pad);
int ReadPadStickZRz_NoLock(int* z, int* rz, int pad);
int ReadPadPov_NoLock(int pad, int hat);
int GetPadDeviceNames_NoLock(int pad, char* instanceName, char* productName);
int GetPadInstanceGuid_NoLock(int index, uint8_t* guid);

// ---------------------------------------------------------------- vibration (pad_vibration.cpp)

int VibratePad_NoLock(int pad, int power, int duration);
int EndPadVibration_NoLock(int pad);
// Starts and stops the effects as the vibrations and the application's activity ask.
int UpdateJoypadForceFeedback();
// The message loop's upkeep: counts each vibration's time and ends it when it is over.
int UpdatePadVibrationTimers();

// ---------------------------------------------------------------- typed characters (char_ring.cpp)

int ResetCharCodeBuffer();
int IsInputCharBufferFull_NoLock();
int PushInputChar_NoLock(int byte);
int FlushInputCharRing_NoLock();
char ReadInputChar_NoLock(int remove);
char AwaitInputChar_NoLock(int remove);
int ReadInputCharMultiByte_NoLock(char* out, int remove);
int AwaitInputCharMultiByte_NoLock(char* out, int remove);
int IsInputControlCode_NoLock(int byte);
int CharCountToByteCount_NoLock(const char* text, int chars);
int ByteCountToCharCount_NoLock(const char* text, int bytes);

// ---------------------------------------------------------------- key-input lines (key_input_lines.cpp)

// Frees every line and starts the handles' checks again (start-up's reset).
void ResetKeyInputLines();
int CreateKeyInputHandle_NoLock(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly);
int DeleteKeyInputHandle_NoLock(int handle);
int DeleteAllKeyInputHandles_NoLock();
int ActivateKeyInputHandle_NoLock(int handle);
int GetKeyInputHandleState_NoLock(int handle);
// The message loop's upkeep: the reopen sequence, then the active line takes the typed characters.
int UpdateKeyInputHandles_NoLock();
// Typing (or composing) shows the cursor at once and starts its blinking over.
void RestartKeyInputCursorBlink();
int StoreKeyInputText_NoLock(const char* text, int handle);
int StoreKeyInputNumber_NoLock(int value, int handle);
int FetchKeyInputText_NoLock(char* destination, int handle);
int FetchKeyInputNumber_NoLock(int handle);
// What the drawing of a line reads: its text, its cursor (bytes), whether it has ended and
// whether it is the active line. False for a bad handle.
struct KeyInputLineView {
    const char* text;
    int cursor;
    int ended;
    int active;
};
bool GetKeyInputLineView_NoLock(int handle, KeyInputLineView* out);
int GetActiveKeyInputHandle_NoLock();
// The cursor's blink: the shown flag, and one step of the blinking at a period (ms), which
// turns the flag over once more than the period has passed since the last input or turn.
int IsKeyInputCursorVisible_NoLock();
void StepKeyInputCursorBlink_NoLock(int periodMs);

// ---------------------------------------------------------------- the input method (ime_state.cpp)

void ResetImeState();
// Shut-down: the candidate copy and the composition of the run are let go.
int EndInputMethodState_NoLock();
// Switches the main window's input method on (1) or off; off also drops the composition and
// the candidates.
int SetImeEnabled_NoLock(int flag);
// The window procedure's handling of the input-method messages; its result is the message's.
intptr_t HandleImeMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Opens (1) or closes the main window's input method.
int SetImeOpenStatus_NoLock(int open);
// Whether an input-method message came since the last call.
int TakeImeMessageFlag_NoLock();
// Activation asks for the input method to be reopened when it is enabled and open; the
// sequence runs at the next key-input upkeep, putting the composition back.
int IsImeReopenRequested_NoLock();
int StartImeReopenSequence_NoLock();
void RunImeReopenSequence_NoLock();
// The name of the conversion mode (out: 13 bytes); -1 while the input method is not open.
int GetImeModeName_NoLock(char* out);
// What the drawing of the composition reads: the text, its cursor in characters, the clause
// table (0, then byte ends) and the candidates.
struct ImeView {
    int enabled;
    int open;
    const char* composition;
    int cursor;
    const int* clauses;
    int clauseCount;
    int candidateCount;  // 0: no list
    int candidateSelection;
};
ImeView GetImeView_NoLock();
const char* GetImeCandidate_NoLock(int index);  // null past the list

// Registers input's operations with the window layer and start-up (input_entries.cpp).
void RegisterInputSubsystem();
