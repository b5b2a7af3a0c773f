// The modal text and number inputs, typed at by a second thread as the desktop would type
// (each round once the input's line is up): Enter and Escape, both buffers and every setting
// as they were, the line drawn relative to the caller's draw area, the number asked for again
// until it is in range, and nothing left behind when the application ends during the input.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/system.h"
#include "platform/window/window.h"
#include "text_input_test_support.h"

namespace {

using namespace textinputtest;

// One key or text typed at the window.
struct Typed {
    const char* utf8;  // text, or null for the key
    uint32_t key;      // 0: the window is closed
};
const Typed kReturn{nullptr, plat::kKeyReturn};
const Typed kEscape{nullptr, plat::kKeyEscape};
const Typed kCloseWindow{nullptr, 0};
using Round = std::vector<Typed>;

int ActiveLine() {
    EnterLibraryLock();
    int handle = GetActiveKeyInputHandle_NoLock();
    int state = handle == -1 ? -1 : GetKeyInputHandleState_NoLock(handle);
    LeaveLibraryLock();
    return state == 0 ? handle : -1;
}

// Types each round once a new editing line is active; a round that waits in vain closes the
// window, so that the input under test ends instead of hanging.
class Typist {
  public:
    Typist(std::vector<Round> rounds, std::function<void()> onFirstLine = nullptr)
        : rounds_(std::move(rounds)), onFirstLine_(std::move(onFirstLine)), thread_([this] { Run(); }) {}
    ~Typist() { thread_.join(); }

  private:
    void Run() {
        int last = -1;
        for (size_t r = 0; r < rounds_.size(); ++r) {
            int line = -1;
            for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 5000; plat::SleepMs(5))
                if ((line = ActiveLine()) != -1 && line != last) break;
            if (line == -1 || line == last) {
                plat::InjectCloseRequest(GetMainWindowHwnd());
                return;
            }
            last = line;
            if (r == 0 && onFirstLine_) onFirstLine_();
            for (const Typed& t : rounds_[r]) {
                if (t.utf8) {
                    plat::InjectText(GetMainWindowHwnd(), t.utf8);
                } else if (t.key == 0) {
                    plat::InjectCloseRequest(GetMainWindowHwnd());
                } else {
                    plat::InjectKey(GetMainWindowHwnd(), t.key, true, 0);
                    plat::InjectKey(GetMainWindowHwnd(), t.key, false, 0);
                }
            }
        }
    }
    std::vector<Round> rounds_;
    std::function<void()> onFirstLine_;
    std::thread thread_;
};

struct Settings {
    int use3D, softImage, target, imeEnabled, r, g, b;
    Rect area;
    bool operator==(const Settings& o) const {
        return use3D == o.use3D && softImage == o.softImage && target == o.target &&
               imeEnabled == o.imeEnabled && r == o.r && g == o.g && b == o.b && area.left == o.area.left &&
               area.top == o.area.top && area.right == o.area.right && area.bottom == o.area.bottom;
    }
};

void PrintTo(const Settings& s, std::ostream* os) {
    *os << "use3D " << s.use3D << " softImage " << s.softImage << " target " << s.target << " ime "
        << s.imeEnabled << " key " << s.r << "," << s.g << "," << s.b << " area " << s.area.left << ","
        << s.area.top << "," << s.area.right << "," << s.area.bottom;
}

Settings ReadSettings() {
    Settings s{};
    s.use3D = IsUsingTextureGraphs();
    s.softImage = GetCreateSoftImageGraphFlag();
    s.target = GetDrawTarget();
    EnterLibraryLock();
    s.imeEnabled = GetImeView_NoLock().enabled;
    LeaveLibraryLock();
    GetDefaultTransColor(&s.r, &s.g, &s.b);
    GetDrawClipRect(&s.area);
    return s;
}

class ModalInputThreadsTest : public TextInputTest {
  protected:
    // On the surfaces every setting the input changes can be set back (software output keeps
    // new graphs in memory images whatever the flag is set to).
    bool Software() const override { return false; }
    // Different pictures in both buffers, and settings that differ from the input's own.
    void PrepareScreens() {
        SetDrawTarget(-4);
        DrawColorBox(0, 0, kWidth, kHeight, Colour(0, 0, 90), 1);
        DrawColorBox(200, 100, 260, 180, Colour(0, 120, 0), 1);
        SetDrawTarget(-2);
        DrawColorBox(30, 30, 90, 70, Colour(120, 0, 0), 1);
        SetDefaultTransColor(10, 20, 30);
        SetDrawClipRect(100, 50, 300, 200);
    }
};

TEST_F(ModalInputThreadsTest, EnterGivesTheTextEscapeCancelsAndEverythingIsPutBack) {
    PrepareScreens();
    const std::vector<uint32_t> front = Screen(-4), back = Screen(-2);
    ASSERT_FALSE(front.empty());
    const Settings before = ReadSettings();
    // The line asked for at (120, 60) in an area whose corner is (100, 50) is drawn at (20, 10):
    // its cursor bar shows there on the back buffer while the input runs.
    std::atomic<bool> barAtLinePlace{false};
    {
        Typist typist({{{"ab", 0}, {"c", 0}, {nullptr, plat::kKeyBack}, {"\xE3\x81\x82", 0}, kReturn}}, [&] {
            for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 2000 && !barAtLinePlace;
                 plat::SleepMs(20)) {
                EnterLibraryLock();
                barAtLinePlace =
                    Screen(-2)[size_t(10 + 8) * kWidth + 21] == (Colour(255, 255, 255) & 0xFFFFFF);
                LeaveLibraryLock();
            }
        });
        char text[16] = "untouched";
        EXPECT_EQ(InputStringModal(120, 60, 10, text, 1), 1);
        EXPECT_STREQ(text, "abあ");
    }
    EXPECT_TRUE(barAtLinePlace);
    EXPECT_EQ(Screen(-4), front);
    EXPECT_EQ(Screen(-2), back);
    EXPECT_EQ(ReadSettings(), before);

    {
        Typist typist({{{"xy", 0}, kEscape}});
        char text[16] = "untouched";
        EXPECT_EQ(InputStringModal(120, 60, 10, text, 1), 2);
        EXPECT_STREQ(text, "untouched");
    }
    EXPECT_EQ(Screen(-4), front);
    EXPECT_EQ(Screen(-2), back);
    EXPECT_EQ(ReadSettings(), before);
}

TEST_F(ModalInputThreadsTest, NumberIsAskedForAgainUntilItIsInRange) {
    struct Case {
        const char* name;
        int maximum, minimum;
        std::vector<Round> rounds;
        int expected;
    };
    const Case cases[] = {
        {"150 is out of range, then 42", 100, 0, {{{"150", 0}, kReturn}, {{"42", 0}, kReturn}}, 42},
        {"Escape gives maximum + 1", 100, 0, {{{"4", 0}, kEscape}}, 101},
        {"a minus sign first, letters ignored", 100, -5, {{{"-x4", 0}, kReturn}}, -4},
        // Three characters for -5 .. 100: "1234" keeps "124", out of range; then 99.
        {"three characters at most", 100, -5, {{{"1234", 0}, kReturn}, {{"99", 0}, kReturn}}, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Typist typist(c.rounds);
        EXPECT_EQ(InputNumberModal(10, 10, c.maximum, c.minimum, 1), c.expected);
    }
}

TEST_F(ModalInputThreadsTest, TheApplicationEndingDuringTheInputLeavesNoLineOrSnapshot) {
    const int graphs = GetGraphCount(), blocks = GetAllocCount();
    {
        Typist typist({{{"ab", 0}, kCloseWindow}});
        char text[16] = "untouched";
        EXPECT_EQ(InputStringModal(10, 10, 10, text, 1), -1);
        EXPECT_STREQ(text, "untouched");
    }
    EXPECT_EQ(GetGraphCount(), graphs);
    EXPECT_EQ(GetAllocCount(), blocks);
    EnterLibraryLock();
    EXPECT_EQ(GetActiveKeyInputHandle_NoLock(), -1);
    EXPECT_EQ(GetImeView_NoLock().enabled, 0);
    LeaveLibraryLock();
}

// The keys typed into the inputs and the Enter that ended them are not held on the caller's next
// frame (the input clock stands still here, so nothing would have let them go by itself); a
// key held down since before the input is still held.
TEST_F(ModalInputThreadsTest, KeysTypedIntoTheInputAreNotHeldAfterIt) {
    ASSERT_TRUE(plat::InjectKey(Window(), plat::kKeyDown, true, 0));
    {
        Typist typist({{{nullptr, 'F'}, {"F", 0}, {nullptr, 'Q'}, {"Q", 0}, kReturn}});
        char text[16] = {};
        EXPECT_EQ(InputStringModal(10, 10, 10, text, 1), 1);
        EXPECT_STREQ(text, "FQ");
    }
    ProcessMessage();
    EXPECT_EQ(HeldKeyCodes(), std::vector<int>{QV_KEY_DOWN});
    for (int code : {QV_KEY_F, QV_KEY_Q, QV_KEY_ENTER}) EXPECT_EQ(IsKeyDown(code), 0) << code;
    EXPECT_EQ(GetFirstPressedKey(), QV_KEY_DOWN);
    EXPECT_EQ(ReadPadBits(0x1000), 0x01);  // Down alone: Q would be a button
    ASSERT_TRUE(plat::InjectKey(Window(), plat::kKeyDown, false, 0));
    {
        Typist typist({{{nullptr, '4'}, {"4", 0}, kReturn}});
        EXPECT_EQ(InputNumberModal(10, 10, 100, 0, 1), 4);
    }
    ProcessMessage();
    EXPECT_EQ(HeldKeyCodes(), std::vector<int>{});
    EXPECT_EQ(IsKeyDown(QV_KEY_4), 0);
}

}  // namespace
