// Key-input lines and the input method's work as drawn on the back buffer, each compared with
// the same picture drawn by the engine's plain strings and boxes: the line with its cursor bar
// and colours, wrapping at the draw area's edge, the blinking, the composition with its clauses,
// the candidate window and its placement, and the mode name.
#include <string>
#include <vector>

#include "text_input_test_support.h"

namespace {

using namespace textinputtest;

class KeyInputDrawingTest : public TextInputTest {
  protected:
    void SetUp() override {
        TextInputTest::SetUp();
        line_ = CreateKeyInputHandle(20, 1, 0, 0);
        ASSERT_GE(line_, 0);
        ASSERT_EQ(ActivateKeyInputHandle(line_), 0);
    }
    void TearDown() override {
        DeleteAllKeyInputHandles();
        TextInputTest::TearDown();
    }
    // The line's own cursor bar and text, as the plain drawing makes them.
    void ExpectedLine(int x, int y, const std::string& text, int cursorBytes, uint32_t textColour,
                      uint32_t cursorColour) const {
        int cx = x + Width(text.substr(0, size_t(cursorBytes)));
        DrawColorBox(cx, y, cx + 2, y + FontSize(), cursorColour, 1);
        DrawStringWithFontHandle(x, y, text.c_str(), textColour, Font(), Colour(0, 0, 0), 0);
    }
    // A composition of clauses at (x, y) as the plain drawing makes it: its background, the
    // clause at the cursor (the cursor stands at the start of clause `at`) unless there is one
    // clause only, the text, the cursor bar unless candidates show, one underline per clause.
    void ExpectedComposition(int x, int y, const std::vector<std::string>& clauses, size_t at,
                             bool bar) const {
        const int s = FontSize(), u = s / 10;
        std::string all, before;
        for (size_t i = 0; i < clauses.size(); ++i) {
            all += clauses[i];
            if (i < at) before += clauses[i];
        }
        const int cx = x + Width(before);
        DrawColorBox(x, y, x + Width(all), y + s, Colour(255, 255, 0), 1);
        if (clauses.size() > 1) DrawColorBox(cx, y, cx + Width(clauses[at]), y + s, Colour(255, 0, 0), 1);
        DrawStringWithFontHandle(x, y, all.c_str(), Colour(255, 255, 255), Font(), Colour(255, 255, 0), 0);
        if (bar) DrawColorBox(cx, y, cx + 2, y + s, Colour(0, 255, 255), 1);
        int left = x;
        for (const std::string& clause : clauses) {
            const int cw = Width(clause);
            DrawColorBox(left + 2 * u, y + s + u, left + cw - 2 * u, y + s + 2 * u, Colour(255, 255, 255), 1);
            left += cw;
        }
    }
    // A pixel of the cursor bar of an empty line drawn at (10, 20): shown or not.
    bool CursorShownAfterDrawing() const {
        Clear();
        EXPECT_EQ(DrawKeyInputLine(10, 20, line_), 0);
        return Screen()[size_t(20 + FontSize() / 2) * kWidth + 10] == (Colour(255, 255, 255) & 0xFFFFFF);
    }
    // The candidate window of labels at (left, top), the selected line marked, the counter last.
    void ExpectedCandidates(int left, int top, const std::vector<std::string>& labels, int selected,
                            const std::string& counter) const {
        const int s = FontSize(), t3 = s / 3;
        int maxWidth = Width(counter);
        for (const std::string& l : labels) maxWidth = std::max(maxWidth, Width(l));
        const int right = left + maxWidth + 2 * t3, bottom = top + s * (int(labels.size()) + 1) + 2 * t3;
        DrawColorBox(left, top, right, bottom, 0, 1);
        DrawColorBox(left, top, right, bottom, Colour(255, 255, 0), 0);
        for (size_t k = 0; k < labels.size(); ++k) {
            bool mark = int(k) == selected;
            DrawStringWithFontHandle(left + t3, top + t3 + int(k) * s, labels[k].c_str(),
                                     mark ? Colour(255, 0, 0) : Colour(255, 255, 255), Font(), 0, 0);
        }
        DrawStringWithFontHandle(left + t3 + maxWidth - Width(counter), top + t3 + int(labels.size()) * s,
                                 counter.c_str(), Colour(255, 255, 255), Font(), 0, 0);
    }
    int line_ = -1;
};

TEST_F(KeyInputDrawingTest, LineShowsItsTextAndATwoPixelCursorBarInItsColours) {
    ASSERT_EQ(FontSize(), 16);  // the pitch of the wrapping below is 16 + 3 * 1
    ASSERT_EQ(StoreKeyInputText("abc", line_), 0);
    ASSERT_EQ(PushInputChar(0x1D), 0);  // Left: the cursor after "ab"
    ASSERT_EQ(UpdateKeyInputHandles(), 0);
    struct Case {
        const char* name;
        bool setColours;
        uint32_t text, cursor;
    };
    const Case cases[] = {
        {"start-up colours", false, Colour(255, 255, 255), Colour(255, 255, 255)},
        {"colours set", true, Colour(10, 200, 30), Colour(250, 40, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setColours) {
            ASSERT_EQ(SetKeyInputColors(c.text, c.cursor, 1, 2, 3, 4, 5, Colour(0, 0, 0), 7, 8), 0);
        }
        EXPECT_EQ(DifferingPixels([&] { EXPECT_EQ(DrawKeyInputLine(10, 20, line_), 0); },
                                  [&] { ExpectedLine(10, 20, "abc", 2, c.text, c.cursor); }),
                  0);
        // The bar is there, two pixels wide and as tall as the font.
        std::vector<uint32_t> shot = Screen();
        const int barX = 10 + Width("ab");
        EXPECT_EQ(shot[size_t(20 + 15) * kWidth + size_t(barX + 1)], c.cursor & 0xFFFFFF);
    }
    // The reset of the character buffer gives the start-up colours back.
    EnterLibraryLock();
    ResetCharCodeBuffer();
    LeaveLibraryLock();
    int line = CreateKeyInputHandle(20, 1, 0, 0);
    ASSERT_EQ(ActivateKeyInputHandle(line), 0);
    ASSERT_EQ(StoreKeyInputText("abc", line), 0);
    EXPECT_EQ(DifferingPixels(
                  [&] { DrawKeyInputLine(10, 20, line); },
                  [&] { ExpectedLine(10, 20, "abc", 3, Colour(255, 255, 255), Colour(255, 255, 255)); }),
              0);
}

TEST_F(KeyInputDrawingTest, TextWiderThanTheAreaGoesOnFromItsLeftEdgeOneLineLower) {
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";
    const int w = Width(text);
    ASSERT_GT(w, 180);  // three lines at least in an area 100 wide
    const uint32_t white = Colour(255, 255, 255);
    auto inArea = [](auto draw) {
        SetDrawClipRect(40, 10, 140, 200);
        draw();
        SetDrawClipRect(0, 0, kWidth, kHeight);
    };
    // From x 60 the first line shows 80 pixels, each following one the next 100 at the left edge.
    EXPECT_EQ(
        DifferingPixels(
            [&] { inArea([&] { EXPECT_EQ(DrawWrappedText(60, 30, 19, text.c_str(), white, 0, -1), 0); }); },
            [&] {
                inArea([&] {
                    for (int k = 0, shown = 0; shown < w; ++k) {
                        DrawStringWithFontHandle(k == 0 ? 60 : 40 - shown, 30 + 19 * k, text.c_str(), white,
                                                 Font(), 0, 0);
                        shown += k == 0 ? 80 : 100;
                    }
                });
            }),
        0);
    // A start beyond the right edge moves down one pitch per area width until it is inside.
    EXPECT_EQ(DifferingPixels(
                  [&] { inArea([&] { DrawWrappedText(260, 30, 19, "ab", white, 0, -1); }); },
                  [&] { inArea([&] { DrawStringWithFontHandle(60, 68, "ab", white, Font(), 0, 0); }); }),
              0);
    // A box wraps the same way.
    EXPECT_EQ(DifferingPixels([&] { inArea([&] { DrawWrappedBox(120, 30, 170, 35, 19, white, 1); }); },
                              [&] {
                                  inArea([&] {
                                      DrawColorBox(120, 30, 140, 35, white, 1);
                                      DrawColorBox(40, 49, 70, 54, white, 1);
                                  });
                              }),
              0);
    // An area with no width draws the first line only, and the call ends; so does a start far
    // beyond the right edge, at once.
    SetDrawClipRect(40, 10, 40, 200);
    EXPECT_EQ(DrawWrappedText(60, 30, 19, text.c_str(), white, 0, -1), 0);
    SetDrawClipRect(40, 10, 41, 200);
    EXPECT_EQ(DrawWrappedBox(2000000000, 30, 2000000100, 35, 19, white, 1), 0);
    SetDrawClipRect(0, 0, kWidth, kHeight);
}

TEST_F(KeyInputDrawingTest, CursorBlinksAtThePeriodAndShowsAtOnceAfterTyping) {
    ASSERT_EQ(SetKeyInputBlinkPeriod(500), 0);
    struct Frame {
        uint32_t after;  // ms since the blinking started
        bool shown;
    };
    // Turned over only once more than the period has passed since the last turn.
    const Frame blinking[] = {{0, true},    {500, true},  {501, false}, {1001, false},
                              {1002, true}, {1400, true}, {1503, false}};
    const uint32_t start = g_tick;
    ASSERT_EQ(SetKeyInputBlinkEnabled(1), 0);
    for (const Frame& f : blinking) {
        SCOPED_TRACE(f.after);
        g_tick = start + f.after;
        EXPECT_EQ(CursorShownAfterDrawing(), f.shown);
    }
    // A key typed while it is hidden shows it at once.
    ASSERT_EQ(PushInputChar(0x1D), 0);
    ASSERT_EQ(UpdateKeyInputHandles(), 0);
    EXPECT_TRUE(CursorShownAfterDrawing());
    // Not blinking: shown on every frame.
    ASSERT_EQ(SetKeyInputBlinkEnabled(0), 0);
    for (uint32_t t : {600u, 1200u, 1800u}) {
        g_tick = start + 5000 + t;
        EXPECT_TRUE(CursorShownAfterDrawing());
    }
}

TEST_F(KeyInputDrawingTest, AnEndedLineOrABadHandleDrawsNothing) {
    ASSERT_EQ(StoreKeyInputText("abc", line_), 0);
    ASSERT_EQ(PushInputChar(0x0D), 0);
    ASSERT_EQ(UpdateKeyInputHandles(), 0);
    ASSERT_EQ(GetKeyInputHandleState(line_), 1);
    for (int handle : {line_, -1, line_ + 1}) {
        EXPECT_EQ(DifferingPixels([&] { EXPECT_EQ(DrawKeyInputLine(10, 20, handle), -1); }, [] {}), 0);
    }
}

TEST_F(KeyInputDrawingTest, CompositionShowsBackgroundClauseAtCursorCursorAndUnderlines) {
    OpenIme();
    // Three clauses: 亜 | 伊宇 | 江, the cursor at the start of the second.
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "亜伊宇江", 2, {0, 2, 6, 8}));
    Pump();
    const int x = 10, y = 20;
    EXPECT_EQ(DifferingPixels([&] { EXPECT_EQ(DrawKeyInputLine(x, y, line_), 0); },
                              [&] {
                                  ExpectedLine(x, y, "", 0, Colour(255, 255, 255), Colour(255, 255, 255));
                                  // One underline per clause, none for the table's first entry.
                                  ExpectedComposition(x, y, {"亜", "伊宇", "江"}, 1, true);
                              }),
              0);
    // One clause over the whole text: no clause background.
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "亜伊", 0, {}));
    Pump();
    EXPECT_EQ(DifferingPixels([&] { DrawImeComposition(x, y, 5); },
                              [&] { ExpectedComposition(x, y, {"亜伊"}, 0, true); }),
              0);
    // The result of two double-byte characters enters the line as two characters.
    ASSERT_TRUE(plat::FakeImeCommit(Window(), "愛衣"));
    Pump();
    EXPECT_EQ(
        DifferingPixels([&] { DrawKeyInputLine(x, y, line_); },
                        [&] { ExpectedLine(x, y, "愛衣", 4, Colour(255, 255, 255), Colour(255, 255, 255)); }),
        0);
    ASSERT_EQ(PushInputChar(0x08), 0);
    ASSERT_EQ(UpdateKeyInputHandles(), 0);
    char text[32] = {};
    ASSERT_EQ(FetchKeyInputText(text, line_), 0);
    EXPECT_STREQ(text, "愛");
}

// The desktop's input method says nothing of being open; its first composition opens it for
// the drawing.
TEST_F(KeyInputDrawingTest, DesktopCompositionIsDrawnOnceTheInputMethodComposes) {
    plat::UseFakeIme(false);
    EXPECT_EQ(DrawImeComposition(10, 20, 5), -1);
    // "あいう" with "い" selected: three clauses, the cursor at the selection.
    ASSERT_TRUE(plat::InjectTextEditing(Window(), reinterpret_cast<const char*>(u8"あいう"), 1, 1));
    Pump();
    const int x = 10, y = 20;
    EXPECT_EQ(DifferingPixels([&] { EXPECT_EQ(DrawImeComposition(x, y, 5), 0); },
                              [&] {
                                  ExpectedComposition(x, y, {"あ", "い", "う"}, 1, true);
                              }),
              0);
}

TEST_F(KeyInputDrawingTest, CandidatePageOfFiveShowsTheSelectedPageAndCounter) {
    OpenIme();
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "かん", 4, {}));
    ASSERT_TRUE(
        plat::FakeImeShowCandidates(Window(), {"一", "二", "三", "四", "五", "六", "七", "八", "九"}, 7));
    Pump();
    const int s = FontSize(), x = 10, y = 20;
    const int cursorX = x + Width("かん");
    EXPECT_EQ(DifferingPixels(
                  [&] { EXPECT_EQ(DrawImeComposition(x, y, 5), 0); },
                  [&] {
                      ExpectedComposition(x, y, {"かん"}, 0,
                                          false);  // no composition cursor while candidates show
                      ExpectedCandidates(cursorX, y + s + s / 2, {"1:六", "2:七", "3:八", "4:九"}, 2, "8/9");
                  }),
              0);
    int pageSize = 0, pageStart = 0;
    ASSERT_TRUE(plat::FakeImeCandidatePage(Window(), &pageSize, &pageStart));
    EXPECT_EQ(pageSize, 5);
    EXPECT_EQ(pageStart, 5);
}

TEST_F(KeyInputDrawingTest, CandidateWindowPastTheBottomMovesAboveOrUpToTheEdge) {
    OpenIme();
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "かん", 4, {}));
    ASSERT_TRUE(plat::FakeImeShowCandidates(Window(), {"甲", "乙"}, 0));
    Pump();
    const int s = FontSize(), t3 = s / 3, h2 = s / 2;
    const int height = 3 * s + 2 * t3;  // two lines and the counter
    struct Case {
        const char* name;
        Rect area;
        int y;
        int expectedTop;
    };
    const Case cases[] = {
        {"room above: its bottom half a line above the composition",
         {0, 0, kWidth, kHeight},
         200,
         200 - h2 - height},
        {"no room above: its bottom on the area's bottom", {0, 10, kWidth, 100}, 30, 100 - height},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDrawClipRect(c.area.left, c.area.top, c.area.right, c.area.bottom);
        const int x = 10, cursorX = x + Width("かん");
        EXPECT_EQ(DifferingPixels([&] { DrawImeComposition(x, c.y, 5); },
                                  [&] {
                                      ExpectedComposition(x, c.y, {"かん"}, 0, false);
                                      ExpectedCandidates(cursorX, c.expectedTop, {"1:甲", "2:乙"}, 0, "1/2");
                                  }),
                  0);
        SetDrawClipRect(0, 0, kWidth, kHeight);
    }
}

TEST_F(KeyInputDrawingTest, ModeNameSitsInsideTheAreaCornerAndNeedsAnOpenInputMethod) {
    OpenIme();
    plat::FakeImeSetConversionMode(0x19);
    const int s = FontSize();
    const int w = Width("全角ひらがな");
    EXPECT_EQ(DifferingPixels([&] { EXPECT_EQ(DrawImeModeName(kWidth, kHeight), 0); },
                              [&] {
                                  DrawStringWithFontHandle(kWidth - w, kHeight - s - 2, "全角ひらがな",
                                                           Colour(255, 255, 20), Font(), 0, 0);
                              }),
              0);
    // Closed: neither the name nor a composition is drawn.
    ASSERT_TRUE(plat::FakeImeCompose(Window(), "かん", 4, {}));
    ASSERT_TRUE(plat::SetImeOpenStatus(Window(), false));
    Pump();
    EXPECT_EQ(DifferingPixels(
                  [&] {
                      EXPECT_EQ(DrawImeModeName(kWidth, kHeight), 0);
                      EXPECT_EQ(DrawImeComposition(10, 20, 5), -1);
                  },
                  [] {}),
              0);
}

}  // namespace
