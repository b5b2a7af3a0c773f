// A key-input line drawn every frame in the real window of an X server while xdotool types at
// it: the editing keys and Japanese text as the line holds them, the window's picture against
// the same picture drawn with plain strings and boxes (the text, the cursor bar and a line
// wrapped at the draw area's edge), and the cursor bar blinking at the set period. Only the
// textinput_desktop_x11 test runs these (under Xvfb, with QV_DESKTOP_X11_TEST set).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/system.h"
#include "text_input_test_support.h"
#include "x11_window_dump.h"
#include "watchdog.h"

namespace {

using namespace textinputtest;

constexpr char kTitle[] = "QvTextInputX11";

class TextInputDesktopX11Test : public TextInputTest {
  protected:
    void SetUp() override {
        if (!std::getenv("QV_DESKTOP_X11_TEST"))
            GTEST_SKIP() << "runs only under the textinput_desktop_x11 test";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        TextInputTest::SetUp();
        // The window takes the focus, as a user's click would give it.
        Pump();
        ASSERT_EQ(Xdotool(std::string("search --sync --name ") + kTitle + " windowfocus --sync"), 0);
    }
    void TearDown() override {
        DeleteAllKeyInputHandles();
        TextInputTest::TearDown();
    }
    void BeforeStart() override {
        UseWindowedMode(1);
        SetMainWindowTitle(kTitle);
    }
    static int Xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }
    // Frames of the program's loop (messages, the line drawn on a cleared back buffer, the flip)
    // until done says so; false when it does not within 4 seconds.
    static bool FramesUntil(const std::function<void()>& draw, const std::function<bool()>& done) {
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 4000;) {
            ProcessMessage();
            Clear();
            draw();
            FlipOutputScreen();
            if (done()) return true;
        }
        return false;
    }
    static std::string Text(int line) {
        char text[80] = {};
        FetchKeyInputText(text, line);
        return text;
    }
    static x11dump::Screenshot Shot(const std::function<void()>& draw, const char* file) {
        Clear();
        draw();
        x11dump::Screenshot shot;
        EXPECT_TRUE(x11dump::PresentAndTakeWindowDump(kTitle, file, shot));
        return shot;
    }
};

TEST_F(TextInputDesktopX11Test, TypedKeysEditTheLineAndTheWindowShowsItWrapped) {
    plat::SetInputClockForTest(nullptr);
    const int line = CreateKeyInputHandle(4, 1, 0, 0);
    ASSERT_EQ(ActivateKeyInputHandle(line), 0);
    // A second line, not active, wrapped in a draw area 100 pixels wide.
    const int wide = CreateKeyInputHandle(40, 1, 0, 0);
    ASSERT_EQ(StoreKeyInputText("ABCDEFGHIJKLMNOPQRSTU", wide), 0);
    auto draw = [&] {
        DrawKeyInputLine(10, 20, line);
        SetDrawClipRect(40, 80, 140, 200);
        DrawKeyInputLine(60, 100, wide);
        SetDrawClipRect(0, 0, kWidth, kHeight);
    };
    const uint32_t white = Colour(255, 255, 255), black = Colour(0, 0, 0);
    const int s = FontSize(), pitch = s + 3 * (s / 10);

    // A line of four given "abcde" gives up its last character for the fifth.
    ASSERT_EQ(Xdotool("type --delay 60 abcde &"), 0);
    ASSERT_TRUE(FramesUntil(draw, [&] { return Text(line) == "abce"; })) << Text(line);
    ASSERT_EQ(Xdotool("key --delay 60 BackSpace Left Delete &"), 0);
    ASSERT_TRUE(FramesUntil(draw, [&] { return Text(line) == "ab"; })) << Text(line);
    // The hiragana a (UTF-8) arrives as its two Shift-JIS bytes, one character at the cursor.
    ASSERT_EQ(Xdotool("type --delay 250 '\xE3\x81\x82' &"), 0);
    ASSERT_TRUE(FramesUntil(draw, [&] { return Text(line) == "abあ"; })) << Text(line);
    plat::SleepMs(300);  // xdotool has let go of the key it borrowed

    x11dump::Screenshot got = Shot(draw, "textinput_line.xwd");
    x11dump::Screenshot want = Shot(
        [&] {
            const int cx = 10 + Width("abあ");
            DrawColorBox(cx, 20, cx + 2, 20 + s, white, 1);
            DrawStringWithFontHandle(10, 20, "abあ", white, Font(), black, 0);
            SetDrawClipRect(40, 80, 140, 200);
            const std::string text = "ABCDEFGHIJKLMNOPQRSTU";
            const int w = Width(text);
            // The cursor after the text: moved down one line per area width it lies beyond.
            const int rows = std::max(0, (w - 80 + 99) / 100), barX = 60 + w - 100 * rows;
            DrawColorBox(barX, 100 + rows * pitch, barX + 2, 100 + rows * pitch + s, white, 1);
            for (int k = 0, shown = 0; shown < w; ++k) {
                DrawStringWithFontHandle(k == 0 ? 60 : 40 - shown, 100 + k * pitch, text.c_str(), white,
                                         Font(), black, 0);
                shown += k == 0 ? 80 : 100;
            }
            SetDrawClipRect(0, 0, kWidth, kHeight);
        },
        "textinput_expected.xwd");
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    int wrong = 0, lit = 0;
    for (size_t p = 0; p < want.pixels.size(); ++p) {
        wrong += got.pixels[p] != want.pixels[p];
        lit += got.pixels[p] == (white & 0xFFFFFF);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 200);  // the text and bars are there at all

    // Return ends the line: it is no longer drawn.
    ASSERT_EQ(Xdotool("key Return &"), 0);
    ASSERT_TRUE(FramesUntil(draw, [&] { return GetKeyInputHandleState(line) == 1; }));
    EXPECT_EQ(DrawKeyInputLine(10, 20, line), -1);
    EXPECT_EQ(Text(line), "abあ");
}

TEST_F(TextInputDesktopX11Test, CursorBarBlinksAtTheSetPeriodInTheWindow) {
    plat::SetInputClockForTest(nullptr);
    constexpr uint32_t kPeriod = 300;
    // The turns seen follow the clock, and a loaded machine dumps late.
    qvtest::AgainWhileLoaded([&] {
        const int line = CreateKeyInputHandle(10, 1, 0, 0);
        ASSERT_EQ(ActivateKeyInputHandle(line), 0);
        ASSERT_EQ(SetKeyInputBlinkPeriod(int(kPeriod)), 0);
        ASSERT_EQ(SetKeyInputBlinkEnabled(1), 0);
        const uint32_t white = Colour(255, 255, 255) & 0xFFFFFF;
        // Each sample: a frame drawn and presented, the window dumped, the bar's pixel read.
        struct Sample {
            uint32_t at;
            bool shown;
        };
        std::vector<Sample> samples;
        std::vector<uint32_t> turns;
        const uint32_t start = plat::MilliClock();
        // Until a few turns are seen; a loaded machine dumps slowly, so the deadline is generous.
        while (turns.size() < 7 && plat::MilliClock() - start < 10000) {
            ProcessMessage();
            Clear();
            DrawKeyInputLine(10, 20, line);
            FlipOutputScreen();
            x11dump::Screenshot shot;
            ASSERT_TRUE(x11dump::TakeWindowDump(kTitle, "textinput_blink.xwd", shot));
            samples.push_back({plat::MilliClock() - start, shot.pixels[size_t(28) * kWidth + 11] == white});
            if (samples.size() > 1 && samples.back().shown != samples[samples.size() - 2].shown)
                turns.push_back(samples.back().at);
        }
        // Shown and hidden in turns. A turn is seen at the first dump after it, and a slow dump
        // moves one turn late and shortens the next phase, so the typical phase is the median.
        ASSERT_GE(turns.size(), 3u) << samples.size() << " samples";
        std::vector<uint32_t> phases;
        for (size_t i = 1; i < turns.size(); ++i) phases.push_back(turns[i] - turns[i - 1]);
        std::sort(phases.begin(), phases.end());
        const uint32_t median = phases[phases.size() / 2];
        EXPECT_GE(median, kPeriod - 120);
        EXPECT_LE(median, kPeriod + 250);
    });
}

// A name and a number typed into the modal inputs with xdotool (capitals with Shift, 40 ms
// apart) and ended with Return while F1 is held: the next frame, once xdotool is done, reads
// none of the keys typed, nor Return, nor Shift, whichever way it reads them (the key array,
// one key, the first key, a pad's keyboard bits); F1, still held, reads as held until it is
// let go.
TEST_F(TextInputDesktopX11Test, KeysTypedIntoAModalInputAreNotHeldAfterIt) {
    plat::SetInputClockForTest(nullptr);
    const struct {
        const char* name;
        const char* typed;
        std::function<std::string()> input;  // what the input gave
        std::string wanted;
    } inputs[] = {
        {"string", "QvFred",
         [] {
             char text[17] = {};
             return std::to_string(InputStringModal(10, 20, 16, text, 1)) + " " + text;
         },
         "1 QvFred"},
        {"number", "42", [] { return std::to_string(InputNumberModal(10, 20, 100, 0, 1)); }, "42"},
    };
    int round = 0;
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        // Typed once the input is up; an input that never ends has the window's connection cut.
        const std::string done = "typed_done" + std::to_string(++round),
                          ended = "input_ended" + std::to_string(round);
        std::remove(done.c_str());
        std::remove(ended.c_str());
        ASSERT_EQ(std::system((std::string("(sleep 0.3; xdotool type --delay 40 ") + in.typed +
                               "; xdotool keydown F1 key Return; touch " + done + "; sleep 5; [ -e " + ended +
                               " ] || xdotool search --name " + kTitle + " windowkill) &")
                                  .c_str()),
                  0);
        EXPECT_EQ(in.input(), in.wanted);
        if (std::FILE* f = std::fopen(ended.c_str(), "w")) std::fclose(f);
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 3000; plat::SleepMs(5))
            if (std::FILE* f = std::fopen(done.c_str(), "r")) {
                std::fclose(f);
                break;
            }
        ProcessMessage();
        EXPECT_EQ(HeldKeyCodes(), std::vector<int>{QV_KEY_F1});
        for (int code : {QV_KEY_ENTER, QV_KEY_LEFT_SHIFT, QV_KEY_Q, QV_KEY_F, QV_KEY_D, QV_KEY_4})
            EXPECT_EQ(IsKeyDown(code), 0) << code;
        EXPECT_EQ(GetFirstPressedKey(), QV_KEY_F1);
        EXPECT_EQ(ReadPadBits(0x1000), 0);
        ASSERT_EQ(Xdotool("keyup F1"), 0);
        std::vector<int> now;
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < 2000; plat::SleepMs(10)) {
            ProcessMessage();
            if ((now = HeldKeyCodes()).empty()) break;
        }
        EXPECT_EQ(now, std::vector<int>{});
    }
}

}  // namespace
