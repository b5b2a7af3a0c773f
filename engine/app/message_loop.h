// ProcessMessage, the inactive wait and the message-pump thread: the main window's messages
// are pumped on the main thread, and every subsystem that needs regular attention gets its
// upkeep step from both threads.
#pragma once

#include <cstdint>

#include "QvLib.h"

constexpr int kMaxDispatchPerPass = 5;
constexpr int kPumpPeriodMs = 17;
constexpr int kPumpLockSliceMs = 1000;

// Everything back to its start value; the pump thread must have ended.
void ResetMessageLoopState();
// Start-up's part: the time the window went inactive reads as never (all bits set).
void ForgetInactiveTime();
// When the window was last seen going inactive, by the millisecond clock.
uint32_t InactiveSince();
// Upkeep steps run by either thread (a diagnostic).
uint64_t UpkeepStepCount();

// The window procedure's part: a switch between windowed and full-screen mode asked for by
// the user, made by the next ProcessMessage on the main thread.
void RequestModeSwitch();
bool IsModeSwitchPending();
// The window procedure's part: while it paints, the inactive wait returns at once.
void NotePaintStarted();
void NotePaintFinished();

// A mode change (window mode, screen size or rate, render road) runs to its end whatever window
// has the focus: while one is alive the thread making the change neither pauses in the message
// loop nor waits in WaitWhileInactive, so the pause of an inactive program stays in its own next
// ProcessMessage. Other threads wait as before. Changes nest.
class ModeChangeWithoutFocusWait {
  public:
    ModeChangeWithoutFocusWait();
    ~ModeChangeWithoutFocusWait();
    ModeChangeWithoutFocusWait(const ModeChangeWithoutFocusWait&) = delete;
    ModeChangeWithoutFocusWait& operator=(const ModeChangeWithoutFocusWait&) = delete;
};

int ProcessMessage_NoLock();
// A program's callback called by the engine (the player's switch's, the restore handler) runs
// with the library lock given up while one of these lives, as a wait for something outside the
// engine does: it calls entries and may wait for its own threads that call them. A ProcessMessage
// it makes carries out no switch. A lock the program holds itself stays.
class ProgramCallbackOutsideLock {
  public:
    ProgramCallbackOutsideLock();
    ~ProgramCallbackOutsideLock();
    ProgramCallbackOutsideLock(const ProgramCallbackOutsideLock&) = delete;
    ProgramCallbackOutsideLock& operator=(const ProgramCallbackOutsideLock&) = delete;
    // Takes the lock again; false when the library ended, or ended and started again, meanwhile.
    bool TakeLockBack();

  private:
    uint32_t lives_;
    QvWindow* window_;
    bool paused_;
};
// How many times the program (not the engine itself) has called ProcessMessage: its frames, for
// the input that holds a short key press until the next one.
uint32_t ProgramMessagePassCount();
// Waits while the window is inactive, the lock let go meanwhile (unless the caller holds it
// itself, or start-up or a mode change is under way): the caller looks again at whatever it uses
// afterwards, since other threads may have deleted, changed or ended it. False when the library
// ended (or ended and started again) during the wait.
bool WaitWhileInactive();
int GetQuitRequestFlag();
void SetQuitRequestFlag();
int SetRunWhileInactive_NoLock(int flag);
int GetRunWhileInactive_NoLock();
int CheckWindowWasInactive_NoLock(int reset);

// The program's dialog window and other windows, pumped beside the main window.
int SetDialogWindow_NoLock(QvWindow* dialog);
int AddExtraMessageWindow_NoLock(QvWindow* window);
int RemoveExtraMessageWindow_NoLock(QvWindow* window);
int ExtraMessageWindowCount();
// The extra window at a place in the order they were added; null outside.
QvWindow* ExtraMessageWindowAt(int index);

// Starts the pump thread; false when the system refuses a thread.
bool StartMessagePumpThread();
// Waits until the pump thread has ended (it leaves once it sees the quit flag) and frees it.
void WaitForMessagePumpThread();
bool IsMessagePumpThread();
// A pump thread was started and not yet waited for.
bool HasMessagePumpThread();
// The pump thread has ended (it sets this as its last act).
bool HasMessagePumpThreadEnded();
// The pump thread's id once it runs, 0 before.
uint32_t GetMessagePumpThreadId();

// Switches between windowed (1) and full-screen (0) mode, keeping messages flowing until the
// display reports the new mode.
int ChangeWindowMode_NoLock(int flag);
