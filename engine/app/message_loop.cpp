// ProcessMessage: passes over the main thread's messages (at most five dispatches a pass, until
// a cycle finds nothing), a pause while the window is inactive, and the upkeep step of every
// subsystem that needs regular attention. The pump thread runs one cycle and the upkeep every
// 17 ms, taking the library lock in one-second slices, woken early by the quit request, and
// never holds the lock while it sleeps; each cycle also shows the front buffer's changes that
// still wait for their showing.
#include "app/message_loop.h"

#include <atomic>
#include <utility>

#include "app/engine_settings.h"
#include "base/entry.h"
#include "base/library_lock.h"
#include "app/main_window.h"
#include "app/subsystem_hooks.h"
#include "app/window_modes.h"
#include "platform/display/display.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace {

constexpr int kMaxExtraMessageWindows = 100;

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

MessageLoopState g_loop;
std::atomic<uint32_t> g_pumpThreadId{0};

bool IsScreenSaveCommand(const plat::Message& m) {
    return m.message == plat::kMsgSysCommand &&
           (m.wParam & plat::kSysCommandMask) == plat::kSysCommandScreenSave;
}

// The next message of a pass: a screen-saver command first, then the thread's own messages,
// then the main window's.
bool TakeNextMessage(plat::Message& m) {
    QvWindow* main = Settings().mainWindow;
    if (plat::PeekMessage(m, nullptr, false) && IsScreenSaveCommand(m))
        return plat::PeekMessage(m, nullptr, true);
    if (plat::PeekThreadMessage(m, true)) return true;
    return plat::PeekMessage(m, main, true);
}

void DispatchToWindow(const plat::Message& m) {
    plat::TranslateMessage(m);
    plat::DispatchMessage(m);
}

// One message of the dialog and of each extra window; true when any was waiting.
bool PumpSideWindows() {
    plat::Message m;
    bool any = false;
    if (g_loop.dialogWindow && plat::PeekMessage(m, g_loop.dialogWindow, true)) {
        plat::IsDialogMessage(g_loop.dialogWindow, m);
        any = true;
    }
    for (int i = 0; i < g_loop.extraWindowCount; ++i)
        if (plat::PeekMessage(m, g_loop.extraWindows[i], true)) {
            DispatchToWindow(m);
            any = true;
        }
    return any;
}

enum class PassEnd { Drained, Limit, Quit };

// One pass: dispatches until nothing is waiting or five were dispatched.
PassEnd RunPass(bool& dispatched) {
    EngineSettings& s = Settings();
    int count = 0;
    plat::Message m;
    while (TakeNextMessage(m)) {
        if (g_loop.dialogWindow && plat::IsDialogMessage(g_loop.dialogWindow, m)) {
            dispatched = true;  // taken by the dialog, not counted toward the limit
        } else {
            if (m.message == plat::kMsgActivateApp && s.windowed) SetMainWindowActive(int(m.wParam & 0xFFFF));
            if (g_loop.quit.load()) return PassEnd::Quit;
            if (m.message == plat::kMsgQuit) SetQuitRequestFlag();
            if (!hook::TranslateMenuAccelerator_NoLock(s.mainWindow, m.message, m.wParam, m.lParam,
                                                       m.modifiers))
                DispatchToWindow(m);
            dispatched = true;
            if (++count >= kMaxDispatchPerPass) return PassEnd::Limit;
        }
        PumpSideWindows();
    }
    // The program's other windows are served even when the main window has nothing, and the
    // loop goes on until they have nothing either.
    if (PumpSideWindows()) dispatched = true;
    return PassEnd::Drained;
}

void PausedUpkeep() {
    hook::PumpNetWorkMessages_NoLock(1);
    hook::StepAllHttpTransfers();
    hook::ProcessAllStreamSounds_NoLock();
}

void Upkeep() {
    g_loop.upkeepSteps++;
    hook::ProcessAllStreamSounds_NoLock();
    hook::PollMusicPlayState_NoLock();
    hook::UpdatePadVibrationTimers();
    hook::PumpNetWorkMessages_NoLock(1);
    if (hook::GetHttpTransferCount_NoLock() > 0)
        for (int slot = 0; slot < kHttpTransferSlots; ++slot)
            if (hook::IsHttpTransferSlotUsed_NoLock(slot)) hook::StepHttpTransfer(slot);
    g_loop.keyInputGuard = 1;
    hook::UpdateKeyInputHandles_NoLock();
    g_loop.keyInputGuard = 0;
}

// How deep the calling thread's mode changes nest. Each thread counts its own: a change may give
// the lock up while it pauses, and another thread's change may run meanwhile.
thread_local int t_modeChangeDepth = 0;

bool MakesModeChange() {
    return t_modeChangeDepth > 0;
}

// Set while the thread's caller looks again at whatever it uses after an inactive pause (the
// program's own ProcessMessage, WaitWhileInactive): only there does the pause let the lock go.
thread_local int t_pauseMayLetLockGo = 0;

struct PauseMayLetLockGo {
    PauseMayLetLockGo() { ++t_pauseMayLetLockGo; }
    ~PauseMayLetLockGo() { --t_pauseMayLetLockGo; }
    PauseMayLetLockGo(const PauseMayLetLockGo&) = delete;
    PauseMayLetLockGo& operator=(const PauseMayLetLockGo&) = delete;
};

// Counts the window system's starts: a pause that let the lock go tells by it, and by the main
// window, whether the library was ended (or ended and started again) meanwhile.
uint32_t g_windowLives = 0;

struct LifeMark {
    uint32_t lives;
    QvWindow* window;
};

LifeMark MarkLife() {
    return LifeMark{g_windowLives, Settings().mainWindow};
}

bool SameLife(const LifeMark& mark) {
    return g_windowLives == mark.lives && Settings().mainWindow == mark.window;
}

// Start-up and mode changes run to their end whatever window has the focus meanwhile (another
// program started at the same moment may take it, or the user switched away): only afterwards
// does the program choose to run while inactive.
bool RunsWhileInactive() {
    const EngineSettings& s = Settings();
    return s.runAlways || s.initialising || MakesModeChange();
}

// Whether the lock may be let go while this thread pauses for the focus: only where the caller
// looks again at what it uses afterwards, never inside start-up, a mode change or shut-down,
// which are half done.
bool PauseMayLetLockGoHere() {
    const EngineSettings& s = Settings();
    return t_pauseMayLetLockGo && !s.initialising && !MakesModeChange() && !IsMainWindowShuttingDown();
}

// One millisecond of a wait for the window to become active, with the lock let go where it may
// be, so that the program's other threads run on while the player is away. False when the
// library ended, or ended and started again, while the lock was let go.
bool SleepWhileInactive() {
    if (!PauseMayLetLockGoHere()) {
        plat::SleepMs(1);
        return true;
    }
    const LifeMark mark = MarkLife();
    WaitOutsideLibraryLock([] { plat::SleepMs(1); });
    return SameLife(mark);
}

// False when the library ended while the loop let the lock go.
bool RunMessageLoop(bool mainThread) {
    // Only the main thread pauses here, and only where the pause may let the lock go: a pass made
    // inside an entry's own work (a key read, a blank wait, a sound's end awaited) would hold it
    // for as long as the player is away. That pause comes at the program's next ProcessMessage or
    // drawing entry instead; the pump thread sleeps with the lock released.
    const bool mayPause = mainThread && PauseMayLetLockGoHere();
    bool previousDispatched = true;  // the first cycle always runs
    bool notedInactive = false;
    for (;;) {
        const bool runsOn = RunsWhileInactive() || !mayPause;
        if ((IsWindowClosePosted_NoLock() || IsMainWindowActive() || runsOn) &&
            (!previousDispatched || g_loop.quit.load()))
            return true;
        if (!IsMainWindowActive() && !RunsWhileInactive() && !notedInactive) {
            g_loop.inactiveSince = plat::MilliClock();
            g_loop.wasInactive = 1;
            notedInactive = true;
        }
        if (!IsMainWindowActive() && !runsOn && !SleepWhileInactive()) return false;
        bool dispatched = false;
        if (RunPass(dispatched) == PassEnd::Quit) return true;
        if (!IsMainWindowActive()) {
            PausedUpkeep();
            if (mainThread && !SleepWhileInactive()) return false;
        }
        if (g_loop.quit.load() || !mainThread) return true;
        previousDispatched = dispatched;
    }
}

// Set by the program's own ProcessMessage for its pass: only there is the player's switch carried
// out (Alt+Enter, maximising) and the program's callbacks called. A pass made inside an entry's
// own work (a key read's pumping, a blank wait, the inactive wait, a mode change's wait for the
// display) only notes the request: the program's graphs stay between its ProcessMessage and its
// draws, and no callback runs where the entry holds the lock in the middle of its work.
thread_local int t_programsOwnPass = 0;
// Set while a program's callback runs: a ProcessMessage it makes (its wait for a loader thread)
// carries out no switch, which would take away what the callback is making.
thread_local int t_inProgramCallback = 0;

// The player's switch and its callback; false when the library ended (or ended and started
// again) while the lock was let go.
bool CarryOutPlayersModeSwitch() {
    EngineSettings& s = Settings();
    if (!g_loop.pendingModeSwitch || !s.modeSwitchable) return true;
    g_loop.pendingModeSwitch = 0;
    ChangeWindowMode_NoLock(s.windowed ? 0 : 1);
    // The switch's pause let other threads in: one of them may have ended the library.
    if (!s.mainWindow) return false;
    void (*callback)(void*) = s.modeSwitchCallback;
    if (!callback) return true;
    void* data = s.modeSwitchData;
    ProgramCallbackOutsideLock outside;
    callback(data);
    return outside.TakeLockBack();
}

void MessagePumpThread() {
    g_pumpThreadId.store(plat::CurrentThreadId());
    while (!g_loop.quit.load()) {
        if (!EnterLibraryLockSliced(kPumpLockSliceMs, g_loop.quit)) break;
        int r = ProcessMessage_NoLock();
        // A change on the front buffer that waits for its showing (the last of a burst) reaches
        // the desktop from here while the program computes without calling the engine; what the
        // 3D device drew there is read back first, once a refresh has passed since its last
        // showing, and the pump wakes when the next is due.
        const uint64_t deviceDueMicros = plat::dd::ShowDeviceDrawingDue();
        plat::PresentPendingWindows(plat::MicroClock());
        LeaveLibraryLockNoYield();
        if (r < 0) break;
        const uint64_t dueMs = (deviceDueMicros + 999) / 1000;
        plat::SleepMs(deviceDueMicros && dueMs < uint64_t(kPumpPeriodMs) ? int(dueMs) : kPumpPeriodMs);
    }
    g_loop.pumpEnded.store(1);
}

}  // namespace

ProgramCallbackOutsideLock::ProgramCallbackOutsideLock()
    : lives_(g_windowLives), window_(Settings().mainWindow), paused_(PauseLibraryLock()) {
    ++t_inProgramCallback;
}
ProgramCallbackOutsideLock::~ProgramCallbackOutsideLock() {
    ResumeLibraryLock(paused_);
    --t_inProgramCallback;
}
bool ProgramCallbackOutsideLock::TakeLockBack() {
    ResumeLibraryLock(std::exchange(paused_, false));
    return g_windowLives == lives_ && Settings().mainWindow == window_;
}

void ResetMessageLoopState() {
    ++g_windowLives;
    g_loop.quit.store(0);
    g_loop.pumpEnded.store(0);
    g_loop.pumpThread = nullptr;
    g_loop.wasInactive = 0;
    g_loop.inactiveSince = 0;
    g_loop.pendingModeSwitch = 0;
    g_loop.paintInProgress = 0;
    g_loop.keyInputGuard = 0;
    g_loop.dialogWindow = nullptr;
    for (QvWindow*& e : g_loop.extraWindows) e = nullptr;
    g_loop.extraWindowCount = 0;
    g_loop.upkeepSteps = 0;
    g_pumpThreadId.store(0);
}

ModeChangeWithoutFocusWait::ModeChangeWithoutFocusWait() {
    ++t_modeChangeDepth;
}
ModeChangeWithoutFocusWait::~ModeChangeWithoutFocusWait() {
    --t_modeChangeDepth;
}

void ForgetInactiveTime() {
    g_loop.inactiveSince = 0xFFFFFFFFu;
}
uint32_t InactiveSince() {
    return g_loop.inactiveSince;
}
uint64_t UpkeepStepCount() {
    return g_loop.upkeepSteps;
}

void RequestModeSwitch() {
    g_loop.pendingModeSwitch = 1;
}
bool IsModeSwitchPending() {
    return g_loop.pendingModeSwitch != 0;
}
void NotePaintStarted() {
    g_loop.paintInProgress = 1;
}
void NotePaintFinished() {
    g_loop.paintInProgress = 0;
}

// ---------------------------------------------------------------- bodies

int ProcessMessage_NoLock() {
    EngineSettings& s = Settings();
    // Only the program's own pass itself: what it calls pumps as an entry's work does.
    const bool programsOwn = std::exchange(t_programsOwnPass, 0) != 0 && t_inProgramCallback == 0;
    if (g_loop.keyInputGuard) return 0;
    if (!s.noWindow && !s.userWindow) {
        if (!s.mainWindow) return g_loop.quit.load() ? -1 : 0;
        bool mainThread = IsMainThread();
        if (programsOwn && mainThread && !CarryOutPlayersModeSwitch()) return g_loop.quit.load() ? -1 : 0;
        if (!RunMessageLoop(mainThread)) return g_loop.quit.load() ? -1 : 0;
        if (mainThread && !hook::IsMenuFullScreenAlwaysShown_NoLock()) UpdateFullScreenMenu();
        // A restore that a message brought (a change of the desktop's mode) owes the program's
        // handler: it runs here, the restore being whole.
        if (programsOwn && mainThread) {
            if (GraphRestoreHandlerFn handler = hook::TakeOwedGraphRestoreHandler_NoLock()) {
                ProgramCallbackOutsideLock outside;
                handler();
                if (!outside.TakeLockBack()) return g_loop.quit.load() ? -1 : 0;
            }
        }
    }
    Upkeep();
    return g_loop.quit.load() ? -1 : 0;
}

namespace {

bool MustWaitWhileInactive() {
    const EngineSettings& s = Settings();
    // Without a window (none asked for, or none made yet before start-up) nothing can make it
    // active again: there is nothing to wait for. The drawing of start-up and of a mode change
    // does not wait either.
    if (g_loop.paintInProgress || IsMainWindowActive() || s.userWindow || s.noWindow || !s.mainWindow ||
        s.initialising || MakesModeChange())
        return false;
    return !(s.runAlways && (hook::GetGdiVisibleMode_NoLock() || s.windowed));
}

}  // namespace

bool WaitWhileInactive() {
    if (!MustWaitWhileInactive()) return true;
    PauseMayLetLockGo letGo;
    const LifeMark mark = MarkLife();
    g_loop.inactiveSince = plat::MilliClock();
    g_loop.wasInactive = 1;
    // The lock is let go while the window stays inactive: the question is asked again after each
    // pause, since another thread may have changed the mode (a window with run-always goes on)
    // or ended the library meanwhile.
    while (ProcessMessage_NoLock() == 0 && SameLife(mark) && MustWaitWhileInactive()) {
        // With run-always, or on a thread other than the main one, the pass returns at once;
        // without this pause the loop would spin.
        if (!SleepWhileInactive()) break;
    }
    if (!SameLife(mark)) return false;
    hook::RestoreAllGraphSurfaces_NoLock();
    return true;
}

int GetQuitRequestFlag() {
    return g_loop.quit.load();
}
void SetQuitRequestFlag() {
    g_loop.quit.store(1);
    // The pump thread may be waiting for the lock this thread holds: it leaves now.
    if (uint32_t pump = g_pumpThreadId.load()) WakeSlicedLockWaiter(pump);
}

int SetRunWhileInactive_NoLock(int flag) {
    Settings().runAlways = flag;
    return 0;
}
int GetRunWhileInactive_NoLock() {
    return Settings().runAlways;
}

int CheckWindowWasInactive_NoLock(int reset) {
    int was = g_loop.wasInactive;
    if (reset == 1) g_loop.wasInactive = 0;
    return was;
}

int SetDialogWindow_NoLock(QvWindow* dialog) {
    g_loop.dialogWindow = dialog;
    return 0;
}

int AddExtraMessageWindow_NoLock(QvWindow* window) {
    if (g_loop.extraWindowCount >= kMaxExtraMessageWindows) return -1;
    g_loop.extraWindows[g_loop.extraWindowCount++] = window;
    return 0;
}

int RemoveExtraMessageWindow_NoLock(QvWindow* window) {
    QvWindow** windows = g_loop.extraWindows;
    for (int i = 0; i < g_loop.extraWindowCount; ++i) {
        if (windows[i] != window) continue;
        for (int j = i + 1; j < g_loop.extraWindowCount; ++j) windows[j - 1] = windows[j];
        windows[--g_loop.extraWindowCount] = nullptr;
        return 0;
    }
    return -1;
}

int ExtraMessageWindowCount() {
    return g_loop.extraWindowCount;
}
QvWindow* ExtraMessageWindowAt(int index) {
    return index >= 0 && index < g_loop.extraWindowCount ? g_loop.extraWindows[index] : nullptr;
}

bool StartMessagePumpThread() {
    g_loop.pumpEnded.store(0);
    g_loop.pumpThread = plat::StartThread(MessagePumpThread);
    return g_loop.pumpThread != nullptr;
}

void WaitForMessagePumpThread() {
    if (!g_loop.pumpThread) return;
    // A fatal exit on the pump thread itself must not wait for itself.
    if (IsMessagePumpThread()) return;
    while (!g_loop.pumpEnded.load()) plat::SleepMs(1);
    plat::JoinThread(g_loop.pumpThread);
    g_loop.pumpThread = nullptr;
}

uint32_t GetMessagePumpThreadId() {
    return g_pumpThreadId.load();
}

bool IsMessagePumpThread() {
    uint32_t id = g_pumpThreadId.load();
    return id != 0 && id == plat::CurrentThreadId();
}

bool HasMessagePumpThread() {
    return g_loop.pumpThread != nullptr;
}
bool HasMessagePumpThreadEnded() {
    return g_loop.pumpEnded.load() != 0;
}

// ---------------------------------------------------------------- entries

static std::atomic<uint32_t> g_programMessagePasses{0};
uint32_t ProgramMessagePassCount() {
    return g_programMessagePasses.load(std::memory_order_relaxed);
}
int ProcessMessage() {
    return LockedCall([] {
        g_programMessagePasses.fetch_add(1, std::memory_order_relaxed);
        PauseMayLetLockGo letGo;
        t_programsOwnPass = 1;
        return ProcessMessage_NoLock();
    });
}
int SetRunWhileInactive(int flag) {
    return LockedCall([&] { return SetRunWhileInactive_NoLock(flag); });
}
int GetRunWhileInactive() {
    return LockedCall([] { return GetRunWhileInactive_NoLock(); });
}
int CheckWindowWasInactive(int reset) {
    return LockedCall([&] { return CheckWindowWasInactive_NoLock(reset); });
}
int SetDialogWindow(QvWindow* dialog) {
    return LockedCall([&] { return SetDialogWindow_NoLock(dialog); });
}
int AddExtraMessageWindow(QvWindow* window) {
    return LockedCall([&] { return AddExtraMessageWindow_NoLock(window); });
}
int RemoveExtraMessageWindow(QvWindow* window) {
    return LockedCall([&] { return RemoveExtraMessageWindow_NoLock(window); });
}

// ---------------------------------------------------------------- the mode switch

// The display reports a new mode only after a change that happened; messages flow while the
// switch waits for it, never longer than a bounded time.
int ChangeWindowMode_NoLock(int flag) {
    ModeChangeWithoutFocusWait noFocusWait;
    int result = 0;
    // Any value but 0 asks for a window: asking again for the mode in use changes nothing.
    const int windowed = flag != 0 ? 1 : 0;
    // The pause between mode changes lets the lock go where the caller looks again at what it
    // uses afterwards (the entry itself, or the user's switch made by the program's own
    // ProcessMessage); the mode is compared after it, since another thread may have switched it,
    // or ended the library, meanwhile.
    if (windowed != Settings().windowed && HasOwnWindow() && !Settings().initialising && t_pauseMayLetLockGo)
        hook::PauseBeforeWindowModeChange_NoLock();
    const int started = StartWindowModeChange_NoLock(windowed, &result);
    hook::ForgetModeChangePause_NoLock();
    if (!started) return result;
    if (result != -1) {
        uint32_t start = plat::MilliClock();
        while (ProcessMessage_NoLock() == 0 && !IsDisplayChangeSeen() &&
               plat::MilliClock() - start < uint32_t(kDisplayChangeWaitMs))
            plat::SleepMs(1);
    }
    EndModeChange();
    return result;
}

int ChangeWindowMode(int flag) {
    return LockedCall([&] {
        PauseMayLetLockGo letGo;
        return ChangeWindowMode_NoLock(flag);
    });
}
