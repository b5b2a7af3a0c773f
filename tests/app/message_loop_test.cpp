// ProcessMessage and the inactive wait as a game loop meets them, and the message-pump
// thread: its upkeep while the main thread is busy, its short holds of the lock, and its end
// after the quit request while the main thread holds the lock.
#include <atomic>
#include <thread>

#include "base/library_lock.h"
#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "life/subsystems.h"
#include "screen/screen_hooks.h"

namespace {

using namespace lifetest;

int g_loopUserMessages = 0;
void CountLoopUserMessages(QvWindow*, unsigned int message, uintptr_t, intptr_t) {
    if (message == plat::kMsgUser + 5) ++g_loopUserMessages;
}

// Gives the focus back from another thread after a pause, noting first that it did, so that a
// call that waited can show it returned only afterwards. A watchdog for calls that must not wait.
class FocusReturner {
  public:
    FocusReturner(QvWindow* window, int afterMs)
        : thread_([this, window, afterMs] {
              for (int waited = 0; waited < afterMs && !cancel_.load(); ++waited) plat::SleepMs(1);
              if (cancel_.load()) return;
              returned_.store(true);
              plat::InjectFocus(window, true);
          }) {}
    ~FocusReturner() { Finish(); }
    void Finish() {
        cancel_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    bool Returned() const { return returned_.load(); }

  private:
    std::atomic<bool> cancel_{false};
    std::atomic<bool> returned_{false};
    std::thread thread_;
};

class MessageLoopTest : public LibraryLifeTest {
  protected:
    QvWindow* StartWindowed() {
        UseWindowedMode();
        EXPECT_EQ(InitializeLibrary(), 0);
        return GetMainWindowHwnd();
    }
    static uint64_t UpkeepSteps() {
        EnterLibraryLock();
        uint64_t n = UpkeepStepCount();
        LeaveLibraryLock();
        return n;
    }
};

TEST_F(MessageLoopTest, EmptyQueueReturnsAtOnceAfterOneUpkeepStep) {
    StartWindowed();
    EnterLibraryLock();
    uint64_t before = UpkeepStepCount();
    EXPECT_EQ(ProcessMessage_NoLock(), 0);
    EXPECT_EQ(UpkeepStepCount(), before + 1);
    LeaveLibraryLock();
}

TEST_F(MessageLoopTest, TwelvePostedMessagesAreAllDispatchedByOneCall) {
    QvWindow* window = StartWindowed();
    g_loopUserMessages = 0;
    Settings().messageHook = CountLoopUserMessages;
    for (int i = 0; i < 12; ++i) plat::PostMessage(window, plat::kMsgUser + 5, uintptr_t(i), 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_loopUserMessages, 12);
    Settings().messageHook = nullptr;
}

TEST_F(MessageLoopTest, QuitMessageEndsThisAndEveryLaterCall) {
    StartWindowed();
    ASSERT_EQ(ProcessMessage(), 0);
    plat::PostQuitMessage(0);
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_EQ(GetQuitRequestFlag(), 1);
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_EQ(TerminateLibrary(), 0);
}

TEST_F(MessageLoopTest, FocusLossPausesTheLoopUntilFocusReturns) {
    QvWindow* window = StartWindowed();
    EXPECT_EQ(CheckWindowWasInactive(1), 0);
    ASSERT_TRUE(plat::InjectFocus(window, false));
    FocusReturner focus(window, 300);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(focus.Returned()) << "returned while the window was still inactive";
    EXPECT_EQ(IsApplicationActive(), 1);
    EXPECT_EQ(CheckWindowWasInactive(1), 1);
    EXPECT_EQ(CheckWindowWasInactive(1), 0);
}

TEST_F(MessageLoopTest, RunAlwaysKeepsAnInactiveWindowedProgramRunning) {
    QvWindow* window = StartWindowed();
    EXPECT_EQ(SetRunWhileInactive(1), 0);
    ASSERT_TRUE(plat::InjectFocus(window, false));
    FocusReturner watchdog(window, 5000);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(IsApplicationActive(), 0);
    EnterLibraryLock();
    WaitWhileInactive();  // windowed with run-always: no wait
    LeaveLibraryLock();
    watchdog.Finish();
    EXPECT_FALSE(watchdog.Returned());
    plat::InjectFocus(window, true);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(IsApplicationActive(), 1);
}

TEST_F(MessageLoopTest, RunAlwaysInFullScreenStillWaitsBeforeDrawing) {
    // A full-screen program that loses the focus ends unless it can restore its graphs.
    GraphHooks graphs{};
    screen::FillScreenGraphHooks(graphs);
    graphs.IsGraphRestoreHandlerSet_NoLock = [] { return 1; };
    RegisterGraphHooks(graphs);
    Settings().runAlways = 1;
    ASSERT_EQ(InitializeLibrary(), 0);
    QvWindow* window = GetMainWindowHwnd();
    ASSERT_TRUE(plat::InjectFocus(window, false));
    EXPECT_EQ(ProcessMessage(), 0);  // the loop itself keeps running
    EXPECT_EQ(IsApplicationActive(), 0);
    FocusReturner focus(window, 300);
    EnterLibraryLock();
    WaitWhileInactive();
    LeaveLibraryLock();
    EXPECT_TRUE(focus.Returned());
    EXPECT_EQ(IsApplicationActive(), 1);
    RegisterBuiltSubsystems();
}

// Mode changes made while another window has the focus, on every road: none waits for the
// focus (the focus given back late shows one that did), software rendering's full screen that
// gave its display up when it lost the focus included; the frame's ProcessMessage then pauses
// until the focus is back, and drawing shows afterwards.
class InactiveModeChangeTest : public MessageLoopTest {
  protected:
    void SetUp() override {
        MessageLoopTest::SetUp();
        screen::SetModeChangeSleepForTests([](int) {});  // changes follow each other here
    }
    void TearDown() override {
        MessageLoopTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
        screen::ResetScreenState();
    }
};

TEST_F(InactiveModeChangeTest, ModeChangesReturnAndTheNextFramePauses) {
    const struct {
        const char* name;
        Road road;
    } roads[] = {{"software", kSoftware}, {"surfaces", kSurfaces}, {"device", kDevice}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        ResetEngineSettings();
        screen::ResetScreenState();
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(ChangeScreenMode(640, 480, 32, 60), 0);
        if (road.road == kSoftware) {
            ASSERT_EQ(SetSoftwareRenderFlag(1), 0);
        }
        UseSurfaceRoad(road.road == kSurfaces);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, road.road == kDevice);
        QvWindow* window = GetMainWindowHwnd();
        // The program hears of the focus going while it runs on; then it stops running on.
        auto loseFocus = [window] {
            ASSERT_TRUE(plat::InjectFocus(window, false));
            ASSERT_EQ(SetRunWhileInactive(1), 0);
            EXPECT_EQ(ProcessMessage(), 0);
            ASSERT_EQ(SetRunWhileInactive(0), 0);
            ASSERT_EQ(IsApplicationActive(), 0);
        };
        // The focus comes back late, unless the change returned before: one that waited for it
        // (or for a word from the display that never comes) sees it come back.
        auto returnsWithoutFocus = [window](const char* what, int (*change)()) {
            FocusReturner watchdog(window, 2500);
            EXPECT_EQ(change(), 0) << what;
            watchdog.Finish();
            EXPECT_FALSE(watchdog.Returned()) << what << " waited";
        };
        loseFocus();
        returnsWithoutFocus("into full screen", [] { return ChangeWindowMode(0); });
        returnsWithoutFocus("a new size in full screen", [] { return ChangeScreenMode(800, 600, 32, 60); });
        {
            FocusReturner focus(window, 300);
            EXPECT_EQ(ProcessMessage(), 0);
            EXPECT_TRUE(focus.Returned()) << "the frame did not pause while the window was inactive";
        }
        loseFocus();
        returnsWithoutFocus("out of full screen", [] { return ChangeWindowMode(1); });
        returnsWithoutFocus("into full screen again", [] { return ChangeWindowMode(0); });
        ASSERT_TRUE(plat::InjectFocus(window, true));
        EXPECT_EQ(ProcessMessage(), 0);
        EXPECT_EQ(IsApplicationActive(), 1);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(DrawColorBox(10, 10, 50, 40, MakeScreenColorValue(255, 128, 0), 1), 0);
        EXPECT_TRUE(ScreenShows(20, 20, 0xFF8000));
        ASSERT_EQ(TerminateLibrary(), 0);
    }
}

// ---------------------------------------------------------------- the pump thread

class MessagePumpThreadsTest : public MessageLoopTest {};

TEST_F(MessagePumpThreadsTest, UpkeepGoesOnWhileTheMainThreadIsBusyElsewhere) {
    StartWindowed();
    uint64_t before = UpkeepSteps();
    plat::SleepMs(500);  // the game is busy outside the engine
    // About 29 steps of 17 ms fit in half a second; a handful shows the thread is running.
    EXPECT_GE(UpkeepSteps() - before, 5u);
}

TEST_F(MessagePumpThreadsTest, PumpThreadHoldsTheLockOnlyBrieflyNeverAcrossItsSleep) {
    StartWindowed();
    uint32_t pump = 0;
    for (int i = 0; i < 1000 && !pump; ++i) {
        pump = GetMessagePumpThreadId();
        plat::SleepMs(1);
    }
    ASSERT_NE(pump, 0u);
    int samples = 0, heldByPump = 0;
    uint32_t start = plat::MilliClock();
    // At least 400 ms and 200 samples, so a loaded machine that runs this loop slowly still
    // samples enough pump passes.
    while ((plat::MilliClock() - start < 400 || samples < 200) && plat::MilliClock() - start < 10000) {
        LibraryLockSnapshot s = GetLibraryLockSnapshot();
        ++samples;
        if (s.held && s.owner == pump) ++heldByPump;
        plat::SleepMs(0);
    }
    ASSERT_GT(samples, 100);
    // Holding the lock through its 17 ms sleeps would show the pump as owner nearly always.
    EXPECT_LT(heldByPump * 4, samples);
}

TEST_F(MessagePumpThreadsTest, PumpThreadLeavesSoonAfterQuitEvenWhileTheMainThreadHoldsTheLock) {
    StartWindowed();
    EnterLibraryLock();
    // Wait until the pump thread queues for the lock.
    for (int i = 0; i < 2000 && GetLibraryLockSnapshot().queueLength == 0; ++i) plat::SleepMs(1);
    ASSERT_EQ(GetLibraryLockSnapshot().queueLength, 1);
    SetQuitRequestFlag();
    // It waits in one-second slices, so it sees the request within about a second.
    for (int i = 0; i < 3000 && !HasMessagePumpThreadEnded(); ++i) plat::SleepMs(1);
    EXPECT_TRUE(HasMessagePumpThreadEnded());
    EXPECT_EQ(GetLibraryLockSnapshot().queueLength, 0);
    LeaveLibraryLock();
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(GetMainWindowHwnd(), nullptr);
}

TEST_F(MessagePumpThreadsTest, StartAndStopRepeatedlyWithTheGameLoopRunning) {
    for (int run = 0; run < 3; ++run) {
        UseWindowedMode();
        ASSERT_EQ(InitializeLibrary(), 0);
        for (int frame = 0; frame < 50; ++frame) {
            ASSERT_EQ(ProcessMessage(), 0);
            plat::SleepMs(1);
        }
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_FALSE(HasMessagePumpThread());
    }
}

}  // namespace
