// The input method's state: compositions with their cursor and clauses, committed results
// reaching the active key-input line, candidates and their faults, switching off, the mode
// names, the reopen sequence after activation, and the desktop's text-editing events.
#include <string>
#include <vector>

#include "app/main_window.h"
#include "input_test_support.h"
#include "platform/input/ime.h"
#include "platform/window/window.h"

namespace {

using namespace inputtest;

// The desktop's events carry UTF-8, whatever the engine's literals are.
template <class C>
const char* Utf8(const C* text) {
    return reinterpret_cast<const char*>(text);
}

class ImeStateTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Start();
        plat::UseFakeIme(true);
        line_ = CreateKeyInputHandle(20, 1, 0, 0);
        ASSERT_GE(line_, 0);
        ASSERT_EQ(ActivateKeyInputHandle(line_), 0);
    }
    void TearDown() override {
        DeleteAllKeyInputHandles();
        plat::UseFakeIme(false);
        InputTest::TearDown();
    }
    static ImeView View() {
        EnterLibraryLock();
        ImeView v = GetImeView_NoLock();
        LeaveLibraryLock();
        return v;
    }
    static std::string Candidate(int i) {
        EnterLibraryLock();
        const char* c = GetImeCandidate_NoLock(i);
        std::string s = c ? c : "(none)";
        LeaveLibraryLock();
        return s;
    }
    std::string LineText() const {
        char text[64] = {};
        EXPECT_EQ(FetchKeyInputText(text, line_), 0);
        return text;
    }
    static std::string ModeName() {
        char out[13] = {};
        return GetImeModeName(out) == 0 ? std::string(out) : std::string("-1");
    }
    // Opens the input method the way the desktop reports it: an open-status notice.
    static void Reopen() {
        ASSERT_TRUE(plat::SetImeOpenStatus(Window(), false));
        ASSERT_TRUE(plat::SetImeOpenStatus(Window(), true));
        Pump();
    }
    int line_ = -1;
};

TEST_F(ImeStateTest, CompositionKeepsTextCursorInCharactersAndClauses) {
    // Three clauses of one, two and one double-byte characters; the cursor after the second.
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "亜伊宇江", 4, {0, 2, 6, 8}));
    Pump();
    ImeView v = View();
    EXPECT_STREQ(v.composition, "亜伊宇江");
    EXPECT_EQ(v.cursor, 2);
    ASSERT_EQ(v.clauseCount, 4);
    EXPECT_EQ(std::vector<int>(v.clauses, v.clauses + 4), (std::vector<int>{0, 2, 6, 8}));
    EXPECT_EQ(LineText(), "");  // nothing committed yet

    // No clauses from the input method: one over the whole text.
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "abc", 3, {}));
    Pump();
    v = View();
    EXPECT_EQ(std::vector<int>(v.clauses, v.clauses + v.clauseCount), (std::vector<int>{0, 3}));
    EXPECT_EQ(v.cursor, 3);

    ASSERT_TRUE(plat::FakeImeCompose(Window(), "", 0, {}));
    Pump();
    EXPECT_STREQ(View().composition, "");
}

TEST_F(ImeStateTest, CommittedResultEntersTheActiveLineOnce) {
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "あい", 4, {}));
    ASSERT_TRUE(plat::FakeImeCommit(Window(), "愛衣"));
    Pump();
    EXPECT_EQ(LineText(), "愛衣");
    EXPECT_STREQ(View().composition, "");
    // Two characters: one Backspace takes the second whole.
    ASSERT_EQ(PushInputChar(0x08), 0);
    ASSERT_EQ(UpdateKeyInputHandles(), 0);
    EXPECT_EQ(LineText(), "愛");
}

// Two commits before the window handles the first: each message reads its own text.
TEST_F(ImeStateTest, CommitsQueuedBeforeTheLoopRunsEnterInTheirOrder) {
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "あい", 4, {}));
    ASSERT_TRUE(plat::FakeImeCommit(Window(), "愛"));
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "う", 2, {}));
    ASSERT_TRUE(plat::FakeImeCommit(Window(), "宇"));
    Pump();
    EXPECT_EQ(LineText(), "愛宇");
}

TEST_F(ImeStateTest, CandidatesAreCopiedAndReplacedAndClosed) {
    std::vector<std::string> nine = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
    ASSERT_TRUE(plat::FakeImeShowCandidates(Window(), nine, 7));
    Pump();
    ImeView v = View();
    EXPECT_EQ(v.candidateCount, 9);
    EXPECT_EQ(v.candidateSelection, 7);
    EXPECT_EQ(Candidate(0), "一");
    EXPECT_EQ(Candidate(8), "九");
    EXPECT_EQ(Candidate(9), "(none)");

    ASSERT_TRUE(plat::FakeImeShowCandidates(Window(), {"甲", "乙"}, 1));
    Pump();
    EXPECT_EQ(View().candidateCount, 2);
    EXPECT_EQ(Candidate(1), "乙");

    ASSERT_TRUE(plat::FakeImeShowCandidates(Window(), {}, 0));
    Pump();
    EXPECT_EQ(View().candidateCount, 0);
    EXPECT_EQ(Candidate(0), "(none)");
}

TEST_F(ImeStateTest, UnreadableCandidatesAreLoggedAndLeaveNoList) {
    struct Case {
        bool sizeZero;
        std::string logged;
    };
    const Case cases[] = {{true, "漢字変換候補のデータサイズが０でした  DefHWND:"},
                          {false, "漢字変換候補の取得に失敗しました  BufSize:"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ASSERT_TRUE(plat::FakeImeShowCandidates(Window(), {"一"}, 0));
        Pump();
        size_t before = LogBytes().size();
        ASSERT_TRUE(plat::FakeImeFailCandidates(Window(), c.sizeZero));
        Pump();
        std::string written = LogBytes().substr(before);
        EXPECT_NE(written.find(c.logged), std::string::npos) << written;
        if (c.sizeZero) {
            // A list of size 0 leaves the copy already held; only a failed read drops it.
            EXPECT_EQ(View().candidateCount, 1);
        } else {
            EXPECT_EQ(View().candidateCount, 0);
        }
    }
}

TEST_F(ImeStateTest, SwitchingOffDropsCompositionAndCandidatesAndIgnoresNewOnes) {
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "あ", 2, {}));
    ASSERT_TRUE(plat::FakeImeShowCandidates(Window(), {"亜", "阿"}, 0));
    Pump();
    ASSERT_STREQ(View().composition, "あ");
    ASSERT_EQ(SetImeEnabled(0), 0);
    EXPECT_STREQ(View().composition, "");
    EXPECT_EQ(View().candidateCount, 0);
    EXPECT_FALSE(plat::FakeImeCompose(Window(), "い", 2, {}));
    EXPECT_FALSE(plat::FakeImeCommit(Window(), "い"));
    Pump();
    EXPECT_STREQ(View().composition, "");
    EXPECT_EQ(LineText(), "");
}

// A program that switches the input method on itself, with no key-input line to switch it off:
// the candidates copied while it ran are let go by shut-down, not left to the leak report.
using ImeShutDownTest = InputTest;
TEST_F(ImeShutDownTest, CandidatesOfAnInputMethodEnabledWithoutALineAreFreedAtShutDown) {
    const std::string totals = lifetest::LeakTotalsNow();
    Start();
    plat::UseFakeIme(true);
    ASSERT_EQ(SetImeEnabled(1), 0);
    ASSERT_TRUE(plat::FakeImeShowCandidates(Window(), {"日本語", "二本後"}, 0));
    Pump();
    EnterLibraryLock();
    const int candidates = GetImeView_NoLock().candidateCount;
    LeaveLibraryLock();
    EXPECT_EQ(candidates, 2);
    EXPECT_EQ(TerminateLibrary(), 0);
    plat::UseFakeIme(false);
    EXPECT_GE(lifetest::FindLastLineEndingWith(lifetest::ReadLog(), totals), 0);
}

TEST_F(ImeStateTest, ModeNamesFollowTheConversionModeWhileOpen) {
    EXPECT_EQ(ModeName(), "-1");  // not open until the input method says so
    Reopen();
    struct Case {
        uint32_t mode;
        const char* name;
    };
    const Case cases[] = {{0x19, "全角ひらがな"}, {0x0B, "全角カタカナ"}, {0x03, "半角カタカナ"},
                          {0x09, "全角ひらがな"}, {0x08, "全角英数"},     {0x0A, "全角英数"},
                          {0x00, "半角英数"},     {0x01, "半角英数"}};
    for (const Case& c : cases) {
        plat::FakeImeSetConversionMode(c.mode);
        EXPECT_EQ(ModeName(), c.name) << c.mode;
    }
    ASSERT_TRUE(plat::SetImeOpenStatus(Window(), false));
    Pump();
    EXPECT_EQ(ModeName(), "-1");
}

TEST_F(ImeStateTest, ReopenAfterActivationPutsTheCompositionBack) {
    EXPECT_EQ(IsImeReopenRequested_NoLock(), 0);  // enabled, but not yet known open
    Reopen();
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "かな", 4, {}));
    Pump();
    EXPECT_EQ(IsImeReopenRequested_NoLock(), 1);
    EnterLibraryLock();
    StartImeReopenSequence_NoLock();
    LeaveLibraryLock();
    ASSERT_EQ(UpdateKeyInputHandles(), 0);  // the whole sequence at once
    Pump();
    EXPECT_STREQ(View().composition, "かな");
    EXPECT_EQ(ModeName(), "半角英数");  // open again
    EXPECT_EQ(LineText(), "");          // the composition was not committed
}

// The desktop's own input method through SDL's events, without the fake.
TEST_F(ImeStateTest, DesktopEditingEventsBecomeCompositionAndResult) {
    plat::UseFakeIme(false);
    // "あいう" with "い" selected: three clauses around the selection, cursor at its start.
    ASSERT_TRUE(plat::InjectTextEditing(Window(), Utf8(u8"あいう"), 1, 1));
    Pump();
    ImeView v = View();
    EXPECT_STREQ(v.composition, "あいう");
    EXPECT_EQ(v.cursor, 1);
    EXPECT_EQ(std::vector<int>(v.clauses, v.clauses + v.clauseCount), (std::vector<int>{0, 2, 4, 6}));
    // Committed while composing: once, as the result.
    ASSERT_TRUE(plat::InjectText(Window(), Utf8(u8"愛")));
    Pump();
    EXPECT_EQ(LineText(), "愛");
    EXPECT_STREQ(View().composition, "");
    // Without a composition typing is plain characters; while switched off, compositions are ignored.
    ASSERT_EQ(SetImeEnabled(0), 0);
    ASSERT_TRUE(plat::InjectTextEditing(Window(), Utf8(u8"か"), 1, 0));
    ASSERT_TRUE(plat::InjectText(Window(), "b"));
    Pump();
    EXPECT_STREQ(View().composition, "");
    EXPECT_EQ(LineText(), "愛b");
}

}  // namespace
