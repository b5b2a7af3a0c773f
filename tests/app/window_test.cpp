// The window layer and the engine's window procedure: per-thread queues, the default
// procedure, desktop events as messages, style words and geometry, timers and painting; then
// what the engine's procedure makes of wheel, drop, close, sizing, Alt+Enter, maximise and
// display-change messages.
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/mouse_cursor.h"
#include "app/window_identity.h"
#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "window_layer_test_support.h"

namespace {

using namespace lifetest;

// ---------------------------------------------------------------- the layer

struct Seen {
    // One message as a procedure or hook received it. The same record serves both for what was
    // seen and for what a table case expects.
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
// Shared by RecordingProc, which appends, and by the tests, which read. SetUp empties both lists,
// and a test clears g_seen again whenever it wants only the messages of its next step.
std::vector<Seen> g_seen;
std::vector<std::string> g_droppedNames;

// Records the message before passing it on, so messages that the default procedure sends from
// inside the call are listed after the one that caused them. A drop is handled here instead: its
// names are copied into strings while the handle in wParam is still open, and only then is the
// drop finished.
intptr_t RecordingProc(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    g_seen.push_back(Seen{message, wParam, lParam});
    if (message == plat::kMsgDropFiles) {
        for (int i = 0; i < plat::DropFileCount(wParam); ++i)
            g_droppedNames.push_back(plat::DropFileName(wParam, i));
        plat::FinishDrop(wParam);
        return 0;
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

constexpr const char* kTestClass = "QvWindowLayerTest";
// Caption and system menu without kStyleThickFrame. The frame these bits add is what the geometry
// test measures.
constexpr uint32_t kCaptioned = plat::kStylePopup | plat::kStyleCaption | plat::kStyleSysMenu;

// Gives each test a fresh window of its own class whose procedure is RecordingProc, with no engine
// started. The position and size passed to CreateWindow describe the outer rectangle: 100, 50 with
// 330 x 270 ends at 430, 320.
class WindowLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat::InitVideo());
        ASSERT_TRUE(plat::RegisterWindowClass(kTestClass, RecordingProc));
        window_ = plat::CreateWindow(0, kTestClass, "test", kCaptioned, 100, 50, 330, 270);
        ASSERT_NE(window_, nullptr);
        // Whatever creation left in the queue is dispatched first and the records are cleared
        // after it. In the other order those messages would show up in the test's own list.
        Drain();
        g_seen.clear();
        g_droppedNames.clear();
    }
    // Also runs after a test that has already destroyed its window, so window_ may name a window
    // that is gone by then.
    void TearDown() override { layertest::CloseTestWindow(window_, kTestClass); }
    static void Drain() { layertest::DrainThreadMessages(); }
    // Just the message numbers, in order of arrival, for tests that don't care about the
    // parameters.
    std::vector<uint32_t> SeenMessages() const {
        std::vector<uint32_t> out;
        for (const Seen& s : g_seen) out.push_back(s.message);
        return out;
    }
    QvWindow* window_ = nullptr;
};

// Posts one message to the window and one to the thread, then shows that another thread finds
// neither and that the owner can fetch them separately. The last argument of the peek calls says
// whether the message is taken out of the queue.
TEST_F(WindowLayerTest, MessagesWaitInTheQueueOfTheThreadThatOwnsTheWindow) {
    ASSERT_TRUE(plat::PostMessage(window_, plat::kMsgUser + 1, 7, 8));
    plat::PostThreadMessage(plat::kMsgUser + 2, 9, 0);
    // Starts as true so that the check below passes only if the other thread really ran and found
    // nothing. It is read after join, so the two threads never touch it at the same time.
    bool otherThreadSaw = true;
    std::thread other([&] {
        plat::Message m;
        otherThreadSaw = plat::PeekMessage(m, nullptr, true) || plat::PeekMessage(m, window_, true);
    });
    other.join();
    EXPECT_FALSE(otherThreadSaw);

    plat::Message m;
    // The window's message was posted first and stays queued here, yet the thread peek that
    // follows skips it and returns the later one that has no window.
    ASSERT_TRUE(plat::PeekMessage(m, window_, false));  // looked at, left in place
    EXPECT_EQ(m.message, plat::kMsgUser + 1);
    ASSERT_TRUE(plat::PeekThreadMessage(m, true));  // only the message without a window
    EXPECT_EQ(m.message, plat::kMsgUser + 2);
    EXPECT_EQ(m.window, nullptr);
    EXPECT_FALSE(plat::PeekThreadMessage(m, true));
    ASSERT_TRUE(plat::PeekMessage(m, nullptr, true));
    EXPECT_EQ(m.window, window_);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, 8);
    EXPECT_FALSE(plat::PeekMessage(m, nullptr, true));

    // The quit request comes out as a thread message, with the exit code in wParam.
    plat::PostQuitMessage(3);
    ASSERT_TRUE(plat::PeekThreadMessage(m, true));
    EXPECT_EQ(m.message, plat::kMsgQuit);
    EXPECT_EQ(m.wParam, 3u);
}

// SendMessage calls the procedure directly, so the whole chain runs inside one call: the system
// command leads the default procedure to send close, and close leads it to destroy the window.
TEST_F(WindowLayerTest, DefaultProcedureTurnsTheCloseCommandIntoCloseAndDestroy) {
    // Never dispatched: it waits in the queue while the window is destroyed. That is why kMsgUser
    // is missing from the expected list and the later peek finds nothing.
    plat::PostMessage(window_, plat::kMsgUser, 0, 0);
    plat::SendMessage(window_, plat::kMsgSysCommand, plat::kSysCommandClose, 0);
    EXPECT_EQ(SeenMessages(),
              (std::vector<uint32_t>{plat::kMsgSysCommand, plat::kMsgClose, plat::kMsgDestroy}));
    EXPECT_FALSE(plat::IsWindow(window_));
    // Messages still queued for the window went with it.
    plat::Message m;
    EXPECT_FALSE(plat::PeekMessage(m, nullptr, true));
    EXPECT_EQ(plat::SendMessage(window_, plat::kMsgUser, 0, 0), 0);
}

// One desktop event and the exact sequence of messages it must produce. inject returns whether the
// event could be delivered to the window.
struct DesktopEventCase {
    const char* name;
    std::function<bool(QvWindow*)> inject;
    std::vector<Seen> expected;  // wParam and lParam of -1 are not compared
};

// The -1 of the table in the type of wParam. The comparison loop skips a wParam equal to it.
constexpr uintptr_t kAny = uintptr_t(-1);

// The cases run in this order and share a window until one of them destroys it. DropRefused has to
// come before DropAccepted, because accepting drops is a state of the window that would still be
// set.
std::vector<DesktopEventCase> DesktopEventCases() {
    using namespace plat;
    // Packs a position as mouse messages carry it, x in the low 16 bits and y in the high 16:
    // point(10, 20) is 10 + 20 * 65536 = 1310730.
    auto point = [](int x, int y) { return intptr_t(uint32_t(x) | (uint32_t(y) << 16)); };
    // A key press expects a key message and then a character: Ctrl+A gives 1, the letter's place
    // in the alphabet. Text comes one byte per message, so the Japanese letter takes two, 0x82 and
    // 0xA0. A wheel notch is 120 in the high word of wParam; one notch back is -120 as 16 bits,
    // 0xFF88.
    return {
        {"Return",
         [](QvWindow* w) { return InjectKey(w, kKeyReturn, true, 0); },
         {{kMsgKeyDown, kKeyReturn, -1}, {kMsgChar, 13, -1}}},
        {"CtrlA",
         [](QvWindow* w) { return InjectKey(w, 'A', true, kModControl); },
         {{kMsgKeyDown, 'A', -1}, {kMsgChar, 1, -1}}},
        {"AltReturn",
         [](QvWindow* w) { return InjectKey(w, kKeyReturn, true, kModAlt); },
         {{kMsgSysKeyDown, kKeyReturn, -1}, {kMsgSysChar, 13, -1}}},
        {"KeyUp", [](QvWindow* w) { return InjectKey(w, kKeyLeft, false, 0); }, {{kMsgKeyUp, kKeyLeft, -1}}},
        {"TextInShiftJis",
         [](QvWindow* w) { return InjectText(w, reinterpret_cast<const char*>(u8"aあ")); },
         {{kMsgChar, 'a', -1}, {kMsgChar, 0x82, -1}, {kMsgChar, 0xA0, -1}}},
        {"MouseMove",
         [](QvWindow* w) { return InjectMouseMove(w, 10, 20); },
         {{kMsgSetCursor, kAny, -1}, {kMsgMouseMove, kAny, point(10, 20)}}},
        {"RightButton",
         [](QvWindow* w) { return InjectMouseButton(w, 3, true, 5, 6); },
         {{kMsgSetCursor, kAny, -1}, {kMsgRButtonDown, kAny, point(5, 6)}}},
        {"Wheel",
         [](QvWindow* w) { return InjectMouseWheel(w, 2); },
         {{kMsgMouseWheel, uintptr_t(120) << 16, -1}, {kMsgMouseWheel, uintptr_t(120) << 16, -1}}},
        {"WheelBack",
         [](QvWindow* w) { return InjectMouseWheel(w, -1); },
         {{kMsgMouseWheel, uintptr_t(uint16_t(-120)) << 16, -1}}},
        {"FocusLost",
         [](QvWindow* w) { return InjectFocus(w, false); },
         {{kMsgActivate, kActivateInactive, -1}, {kMsgActivateApp, 0, -1}, {kMsgKillFocus, kAny, -1}}},
        {"FocusGained",
         [](QvWindow* w) { return InjectFocus(w, true); },
         {{kMsgActivateApp, 1, -1}, {kMsgActivate, kActivateActive, -1}, {kMsgSetFocus, kAny, -1}}},
        {"CloseRequest",
         [](QvWindow* w) { return InjectCloseRequest(w); },
         {{kMsgSysCommand, kSysCommandClose, -1}, {kMsgClose, kAny, -1}, {kMsgDestroy, kAny, -1}}},
        {"AltF4",
         [](QvWindow* w) { return InjectKey(w, kKeyF4, true, kModAlt); },
         {{kMsgSysKeyDown, kKeyF4, -1},
          {kMsgSysCommand, kSysCommandClose, -1},
          {kMsgClose, kAny, -1},
          {kMsgDestroy, kAny, -1}}},
        {"Expose",
         [](QvWindow* w) { return ShowWindow(w, ShowCommand::Show) || InjectExpose(w); },
         {{kMsgPaint, kAny, -1}}},
        {"DropRefused", [](QvWindow* w) { return InjectDropFiles(w, {"/tmp/a.txt"}); }, {}},
        {"DropAccepted",
         [](QvWindow* w) {
             // Accepting has to happen before the drop is injected; the case above injects one
             // without it and expects no message at all.
             return AcceptDroppedFiles(w, true) && InjectDropFiles(w, {"/tmp/a.txt", "/tmp/b.txt"});
         },
         {{kMsgDropFiles, kAny, -1}}},
    };
}

// For each case the record is emptied, the event injected, the queue drained through RecordingProc
// and the result compared one by one with the expected list.
TEST_F(WindowLayerTest, DesktopEventsArriveAsTheMessagesAWindowsProgramKnows) {
    for (const DesktopEventCase& c : DesktopEventCases()) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        ASSERT_TRUE(c.inject(window_));
        Drain();
        // Fatal on purpose: the loop below indexes both lists by the same i, so a shorter g_seen
        // would be read past its end.
        ASSERT_EQ(g_seen.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(g_seen[i].message, c.expected[i].message) << "message " << i;
            if (c.expected[i].wParam != kAny) {
                EXPECT_EQ(g_seen[i].wParam, c.expected[i].wParam) << "message " << i;
            }
            if (c.expected[i].lParam != -1) {
                EXPECT_EQ(g_seen[i].lParam, c.expected[i].lParam) << "message " << i;
            }
        }
        // CloseRequest and AltF4 destroy the window, so the next case gets a new one like that of
        // SetUp. Its creation messages are drained below and dropped by the clear at the top of
        // the loop.
        if (!plat::IsWindow(window_))
            window_ = plat::CreateWindow(0, kTestClass, "test", kCaptioned, 100, 50, 330, 270);
        Drain();
    }
    // This list isn't cleared between cases, so it also proves that the refused drop delivered no
    // name.
    EXPECT_EQ(g_droppedNames, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"}));
}

// Checks that the window's real frame and the one AdjustWindowRect computes agree, then follows
// the rectangles through a change of style, a move and a change of z-order.
TEST_F(WindowLayerTest, OuterRectangleFollowsTheStyleWordsAroundAFixedClientArea) {
    plat::Rect outer, client;
    ASSERT_TRUE(plat::GetWindowRect(window_, outer));
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(outer.right, 430);
    EXPECT_EQ(outer.bottom, 320);
    ASSERT_TRUE(plat::GetClientRect(window_, client));
    plat::Rect adjusted{0, 0, client.right, client.bottom};
    // Grows the client rectangle outwards by the frame, so left and top become zero or negative.
    // Subtracting them from the outer corner gives the client corner: a left of -4, for instance,
    // would put it at x = 104.
    plat::AdjustWindowRect(adjusted, kCaptioned, 0, false);
    EXPECT_EQ(adjusted.right - adjusted.left, 330);
    EXPECT_EQ(adjusted.bottom - adjusted.top, 270);
    plat::Point origin{0, 0};
    ASSERT_TRUE(plat::ClientToScreen(window_, origin));
    EXPECT_EQ(origin.x, 100 - adjusted.left);
    EXPECT_EQ(origin.y, 50 - adjusted.top);

    // A borderless style keeps the client area where it is; the frame goes.
    ASSERT_TRUE(plat::SetWindowStyle(window_, plat::kStylePopup));
    EXPECT_EQ(plat::GetWindowStyle(window_), plat::kStylePopup);
    ASSERT_TRUE(plat::GetWindowRect(window_, outer));
    EXPECT_EQ(outer.left, origin.x);
    EXPECT_EQ(outer.right - outer.left, client.right);

    // Moving and sizing tell the procedure once each; the same place and size tell nothing.
    g_seen.clear();
    ASSERT_TRUE(plat::SetWindowPos(window_, plat::ZOrder::Keep, 10, 20, 200, 100, 0));
    EXPECT_EQ(SeenMessages(), (std::vector<uint32_t>{plat::kMsgMove, plat::kMsgSize}));
    // The size message carries the client size, width low and height high. The style is borderless
    // by now, so the client area is the full 200 x 100 that was asked for.
    EXPECT_EQ(g_seen[1].lParam, intptr_t(200 | (100 << 16)));
    g_seen.clear();
    ASSERT_TRUE(plat::MoveWindow(window_, 10, 20, 200, 100, true));
    EXPECT_TRUE(g_seen.empty());
    // The zero position and size are ignored because of the two flags. Only the topmost bit
    // changes, and the procedure hears nothing of it.
    ASSERT_TRUE(
        plat::SetWindowPos(window_, plat::ZOrder::Topmost, 0, 0, 0, 0, plat::kPosNoMove | plat::kPosNoSize));
    EXPECT_EQ(plat::GetWindowExStyle(window_), plat::kExStyleTopmost);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(WindowLayerTest, TimersArriveUntilKilled) {
    ASSERT_TRUE(plat::SetTimer(window_, 5, 10));
    plat::Message m{};
    bool arrived = false;
    // Polls up to 2000 times with a pause of 1 ms, so a timer that never fires fails the test
    // instead of hanging it. Messages of other kinds are taken out and discarded on the way.
    for (int i = 0; i < 2000 && !arrived; ++i) {
        arrived = plat::PeekMessage(m, window_, true) && m.message == plat::kMsgTimer;
        if (!arrived) plat::SleepMs(1);
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(m.wParam, 5u);
    ASSERT_TRUE(plat::KillTimer(window_, 5));
    // Long enough for about three more periods of the 10 ms timer, so one that was still running
    // would have left a message.
    plat::SleepMs(30);
    EXPECT_FALSE(plat::PeekMessage(m, window_, true));
    EXPECT_FALSE(plat::KillTimer(window_, 5));
}

// Paints black over the area to be painted and a small rectangle on top, then reads single pixels
// back.
TEST_F(WindowLayerTest, PaintedPixelsAreWhatTheWindowShows) {
    plat::ShowWindow(window_, plat::ShowCommand::Show);
    plat::PaintInfo paint;
    ASSERT_TRUE(plat::BeginPaint(window_, paint));
    plat::FillClientRect(window_, paint.area, 0x000000);
    // Right and bottom are exclusive: the pixel at 2, 3 is the first one inside, and the one at 6,
    // 3 is just outside and keeps the black.
    plat::FillClientRect(window_, plat::Rect{2, 3, 6, 5}, 0x123456);
    ASSERT_TRUE(plat::EndPaint(window_, paint));
    uint32_t color = 0;
    ASSERT_TRUE(plat::ReadWindowPixel(window_, 2, 3, color));
    EXPECT_EQ(color, 0x123456u);
    ASSERT_TRUE(plat::ReadWindowPixel(window_, 6, 3, color));
    EXPECT_EQ(color, 0u);
    // A painted window asks for no more painting.
    plat::Message m;
    EXPECT_FALSE(plat::PeekMessage(m, window_, false));
}

// ---------------------------------------------------------------- the engine's procedure

class WindowProcedureTest : public LibraryLifeTest {
  protected:
    // Starts the whole library in windowed mode and keeps its main window. Tests write the
    // settings that start-up must see before they call this.
    void StartWindowed() {
        UseWindowedMode();
        ASSERT_EQ(InitializeLibrary(), 0);
        main_ = GetMainWindowHwnd();
    }
    static Rect Client() {
        Rect r;
        GetDrawClientRect(&r);
        return r;
    }
    QvWindow* main_ = nullptr;
};

// Filled by RecordingHook, apart from g_seen, since here the window belongs to the engine and has
// the engine's procedure.
std::vector<Seen> g_hooked;
void RecordingHook(QvWindow*, unsigned int message, uintptr_t wParam, intptr_t lParam) {
    g_hooked.push_back(Seen{message, wParam, lParam});
}

// The hook is installed after start-up, so only messages from here on are recorded. The numbers
// are written out instead of taken from plat, which ties them to the Windows values: 0x0400 + 9 is
// 0x0409, and 0x0102 is the character message made by the text.
TEST_F(WindowProcedureTest, MessageHookSeesEveryMessageFirstWithWindowsNumbers) {
    StartWindowed();
    g_hooked.clear();
    Settings().messageHook = RecordingHook;
    plat::PostMessage(main_, 0x0400 + 9, 1, 2);
    plat::InjectText(main_, "a");
    ASSERT_EQ(ProcessMessage(), 0);
    // Taken out before the test ends, so shut-down doesn't call it.
    Settings().messageHook = nullptr;
    std::vector<uint32_t> numbers;
    for (const Seen& s : g_hooked) numbers.push_back(s.message);
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 0x0409u), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 0x0102u), numbers.end());
}

TEST_F(WindowProcedureTest, WheelMessageCountsOneNotchWhateverItsDelta) {
    StartWindowed();
    // Taking the count also resets it, so this discards anything left from start-up and each later
    // check sees only its own turns.
    TakeMouseWheelCount();
    // A delta of 240 is two notches of 120 in a single message, yet the count goes up by one: the
    // engine counts messages and uses the delta only for the direction.
    plat::PostMessage(main_, plat::kMsgMouseWheel, uintptr_t(240) << 16, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(TakeMouseWheelCount(), 1);
    // A turn of several notches comes as one message per notch.
    plat::InjectMouseWheel(main_, 2);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(TakeMouseWheelCount(), 2);
    plat::InjectMouseWheel(main_, -3);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(TakeMouseWheelCount(), -3);
}

// Drops 1001 names at once. Those at index 0 to 999 are kept and the last, file1000, is left out.
// The leak totals noted before start-up must appear again at the end of a log line after
// shut-down.
TEST_F(WindowProcedureTest, DroppedFilesAreKeptUpToAThousandAndFreedAtShutDown) {
    std::string totals = LeakTotalsNow();
    StartWindowed();
    plat::AcceptDroppedFiles(main_, true);
    std::vector<std::string> names;
    for (int i = 0; i < 1001; ++i) names.push_back("/data/file" + std::to_string(i));
    // A name outside ASCII must come back unchanged. The cast is needed where u8 literals have the
    // type char8_t, as they do from C++20 on.
    names[0] = reinterpret_cast<const char*>(u8"/data/画像.png");
    ASSERT_TRUE(plat::InjectDropFiles(main_, names));
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_EQ(GetDroppedFileCount(), 1000);
    EXPECT_STREQ(DroppedFileAt(0), "/data/画像.png");
    EXPECT_STREQ(DroppedFileAt(999), "/data/file999");
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_GE(FindLastLineEndingWith(ReadLog(), totals), 0);
}

TEST_F(WindowProcedureTest, CloseWithTheKeepWindowSettingOnlyRecordsTheRequest) {
    Settings().closeKeepsWindow = 1;
    StartWindowed();
    plat::InjectCloseRequest(main_);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(plat::IsWindow(main_));
    // Passing 1 clears the request as it is read, so the second call returns 0.
    EXPECT_EQ(CheckWindowCloseRequest(1), 1);
    EXPECT_EQ(CheckWindowCloseRequest(1), 0);
    // Shut-down always destroys the window.
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_FALSE(plat::IsWindow(main_));
    // The log line about the window being destroyed appears once, and it comes from shut-down,
    // since the window was still there after the close request.
    EXPECT_EQ(CountLines(ReadLog(), "ウインドウが破棄されようとしています"), 1);
}

// The screen is 640 x 480 at scale 1. If only one side was dragged, the other follows it: 640 x
// 240 becomes 320 x 240. If both were, the side asking for the larger scale wins: 960 x 500 asks
// for 1.5 and about 1.04, so it becomes 960 x 720.
struct DragCase {
    const char* name;
    int dragWidth, dragHeight;  // the client size the user dragged to
    int width, height;          // the client size kept
    double scale;
};
class WindowDragTest : public WindowProcedureTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(WindowDragTest, DraggingKeepsTheScreensAspectRatio) {
    const DragCase& c = GetParam();
    // Set before start-up, because the window is created with the thick frame that lets the user
    // drag its edges.
    Settings().sizable = 1;
    StartWindowed();
    EXPECT_TRUE(plat::GetWindowStyle(main_) & plat::kStyleThickFrame);
    ASSERT_TRUE(plat::InjectResize(main_, c.dragWidth, c.dragHeight));
    ASSERT_EQ(ProcessMessage(), 0);
    Rect r = Client();
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom - r.top, c.height);
    EXPECT_NEAR(Settings().windowScale, c.scale, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Edges, WindowDragTest,
                         ::testing::Values(DragCase{"RightEdge", 800, 480, 800, 600, 1.25},
                                           DragCase{"BottomEdge", 640, 240, 320, 240, 0.5},
                                           // The fit after the drag truncates 480 x 933 / 640 to 699.
                                           DragCase{"CornerTaller", 700, 700, 933, 699, 933.0 / 640},
                                           DragCase{"CornerWider", 960, 500, 960, 720, 1.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// One way for the user to ask for full screen, whether the setting allows it, and the mode
// expected afterwards: 0 is full screen, 1 still windowed.
struct SwitchCase {
    const char* name;
    int switchable;
    std::function<void(QvWindow*)> ask;
    int windowedAfter;
};
// Global because the callback below captures nothing. Each case sets it back to zero before
// starting.
int g_switchCallbacks = 0;
class ModeSwitchTest : public WindowProcedureTest, public ::testing::WithParamInterface<SwitchCase> {};

// The request is only noted while messages are handled, and the next ProcessMessage carries it
// out. That is why the mode is checked after each of the two calls.
TEST_P(ModeSwitchTest, UserSwitchHappensAtTheNextProcessMessageOnlyWhenAllowed) {
    const SwitchCase& c = GetParam();
    Settings().modeSwitchable = c.switchable;
    g_switchCallbacks = 0;
    Settings().modeSwitchCallback = [](void*) { ++g_switchCallbacks; };
    StartWindowed();
    c.ask(main_);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(IsWindowedMode(), 1);  // only marked so far
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(IsWindowedMode(), c.windowedAfter);
    EXPECT_EQ(g_switchCallbacks, c.windowedAfter ? 0 : 1);
    Rect r = Client();
    // Holds for all four cases: full screen keeps 640 x 480, and a window whose maximising was
    // refused is fitted back to it.
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    if (!c.windowedAfter) {
        // The visible bit is masked out so that the rest can be compared exactly: a plain popup
        // with no caption or frame.
        EXPECT_EQ(plat::GetWindowStyle(main_) & ~plat::kStyleVisible, plat::kStylePopup);
        EXPECT_EQ(plat::GetWindowExStyle(main_), plat::kExStyleTopmost);
    }
    EXPECT_EQ(TerminateLibrary(), 0);
    std::vector<LogLine> lines = ReadLog();
    // The log line about leaving windowed mode must be there exactly when the switch took place;
    // FindLine gives a negative index when there is none.
    EXPECT_EQ(FindLine(lines, "ウインドウモードフラグが倒されました") >= 0, !c.windowedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ModeSwitchTest,
    ::testing::Values(
        SwitchCase{"AltEnterAllowed", 1,
                   [](QvWindow* w) { plat::InjectKey(w, plat::kKeyReturn, true, plat::kModAlt); }, 0},
        SwitchCase{"AltEnterRefused", 0,
                   [](QvWindow* w) { plat::InjectKey(w, plat::kKeyReturn, true, plat::kModAlt); }, 1},
        SwitchCase{"MaximiseAllowed", 1, [](QvWindow* w) { plat::InjectMaximize(w); }, 0},
        SwitchCase{"MaximiseRefitted", 0, [](QvWindow* w) { plat::InjectMaximize(w); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// wParam is the colour depth and lParam the screen size, width low and height high.
TEST_F(WindowProcedureTest, DisplayChangeTheEngineCannotFollowClosesTheWindowOnce) {
    StartWindowed();
    // The same mode is followed; a 24-bit one is not.
    plat::PostMessage(main_, plat::kMsgDisplayChange, 32, 640 | (480 << 16));
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(IsDisplayChangeSeen());
    // Clears the mark left by the change that was followed, so the later check shows that the
    // 24-bit one didn't set it again.
    ForgetDisplayChange();
    plat::PostMessage(main_, plat::kMsgDisplayChange, 24, 640 | (480 << 16));
    // Posted twice so that the closing line, counted at the end, proves that the second change
    // doesn't start another close.
    plat::PostMessage(main_, plat::kMsgDisplayChange, 24, 640 | (480 << 16));
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_EQ(IsWindowClosePosted(), 1);
    EXPECT_FALSE(IsDisplayChangeSeen());
    EXPECT_EQ(TerminateLibrary(), 0);
    std::vector<LogLine> lines = ReadLog();
    EXPECT_GE(
        FindLine(lines, "復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します"),
        0);
    EXPECT_EQ(CountLines(lines, "ウインドウを閉じようとしています"), 1);
}

// The pixel is read straight after start-up with no ProcessMessage in between, so the colour must
// already have been painted by then.
TEST_F(WindowProcedureTest, BackgroundColourPaintsTheWindowBeforeStartUpEnds) {
    Settings().backgroundColorSet = 1;
    Settings().backgroundRed = 0x20;
    Settings().backgroundGreen = 0x40;
    Settings().backgroundBlue = 0x60;
    // Graphics off: the warm-up would draw on the front buffer as start-up ends.
    Settings().noGraphics = 1;
    StartWindowed();
    uint32_t color = 0;
    ASSERT_TRUE(plat::ReadWindowPixel(main_, 10, 10, color));
    // Red is the high byte: 0x20, 0x40 and 0x60 combine to 0x204060.
    EXPECT_EQ(color, 0x204060u);
}

}  // namespace
