// ProcessMessage, the inactive wait and the message-pump thread: the main window's messages
// are pumped on the main thread, and every subsystem that needs regular attention gets its
// upkeep step from both threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "QvLib.h"

constexpr int kMaxExtraMessageWindows = 100;
constexpr int kMaxDispatchPerPass = 5;
constexpr int kPumpPeriodMs = 17;
constexpr int kPumpLockSliceMs = 1000;

namespace plat {
struct Thread;
}

struct MessageLoopState {
    std::atomic<int> quit{0};       // the application must end; never goes back during a run
    std::atomic<int> pumpEnded{0};  // set by the pump thread as its last act
    plat::Thread* pumpThread = nullptr;
    int wasInactive = 0;
    uint32_t inactiveSince = 0;
    int pendingModeSwitch = 0;
    int paintInProgress = 0;
    int keyInputGuard = 0;
    QvWindow* dialogWindow = nullptr;
    QvWindow* extraWindows[kMaxExtraMessageWindows] = {};
    int extraWindowCount = 0;
    uint64_t upkeepSteps = 0;  // upkeep steps run, by either thread (a diagnostic)
};

MessageLoopState& MessageLoop();
// Everything back to its start value; the pump thread must have ended.
void ResetMessageLoopState();

int ProcessMessage_NoLock();
void WaitWhileInactive();
int GetQuitRequestFlag();
void SetQuitRequestFlag();
int SetRunWhileInactive_NoLock(int flag);
int GetRunWhileInactive_NoLock();
int CheckWindowWasInactive_NoLock(int reset);

// Starts the pump thread; false when the system refuses a thread.
bool StartMessagePumpThread();
// Waits until the pump thread has ended (it leaves once it sees the quit flag) and frees it.
void WaitForMessagePumpThread();
bool IsMessagePumpThread();
// The pump thread's id once it runs, 0 before.
uint32_t GetMessagePumpThreadId();

// Switches between windowed (1) and full-screen (0) mode, keeping messages flowing until the
// display reports the new mode.
int ChangeWindowMode_NoLock(int flag);
