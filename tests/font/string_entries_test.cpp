// The string and number entries and the measuring entries: each entry draws the same pixels
// as the font-handle string of the text it should build, the default-font forms follow the
// default font's settings, the widths are FreeType's advances, and the built texts are
// bounded by their buffers without splitting a character.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "font/font_defaults.h"
#include "font/font_text.h"
#include "font_test_support.h"
#include "draw/draw.h"
#include "graphics/graph_screen_ops.h"
#include "platform/display/display.h"
#include "screen/screen_state.h"

namespace {

namespace dd = plat::dd;

class StringEntriesTest : public fonttest::StartedFontTest {
  protected:
    void SetUp() override {
        StartedFontTest::SetUp();
        EnterLibraryLock();
        SetDrawTarget_NoLock(-2);
        LeaveLibraryLock();
        Clear();
    }
    static void Clear() { dd::BltColorFill(screen::Screen().back, nullptr, kBackground); }
    // The whole back buffer.
    static std::vector<uint32_t> Back() {
        dd::LockInfo info;
        EXPECT_EQ(dd::Lock(screen::Screen().back, nullptr, info), dd::kOk);
        std::vector<uint32_t> out(size_t(info.width * info.height));
        for (int y = 0; y < info.height; ++y)
            std::memcpy(&out[size_t(y * info.width)], info.pixels + ptrdiff_t(y) * info.pitch,
                        size_t(info.width) * 4);
        dd::Unlock(screen::Screen().back);
        for (uint32_t& p : out) p &= 0xFFFFFF;
        return out;
    }
    // The pixels one drawing leaves on a cleared back buffer.
    static std::vector<uint32_t> Drawn(const std::function<int()>& draw, int expected = 0) {
        Clear();
        EXPECT_EQ(draw(), expected);
        return Back();
    }
    static int Changed(const std::vector<uint32_t>& picture) {
        int n = 0;
        for (uint32_t p : picture) n += p != kBackground;
        return n;
    }
    static uint32_t Value(int r, int g, int b) { return ScreenOps().makeScreenColorValue(r, g, b); }
    static constexpr uint32_t kBackground = 0x203040;
};

TEST_F(StringEntriesTest, EachEntryDrawsTheTextItBuilds) {
    const int font = CreateFontToHandle(nullptr, 16, -1, 1, -1, -1, 0, -1, -1);
    const uint32_t c = Value(255, 255, 0), e = Value(0, 0, 200);
    struct Case {
        const char* name;
        std::function<int()> draw;
        const char* text;
        uint32_t edge;
        int vertical;
    };
    const Case cases[] = {
        {"integer radix 16", [&] { return DrawIntegerWithFontHandle(4, 5, -255, 16, c, font, e); }, "-ff", e,
         0},
        {"integer 0", [&] { return DrawIntegerWithFontHandle(4, 5, 0, 10, c, font, e); }, "0", e, 0},
        {"float", [&] { return DrawFloatWithFontHandle(4, 5, 3.14159, 2, c, font, e); }, "3.14", e, 0},
        {"float no digits", [&] { return DrawFloatWithFontHandle(4, 5, 3.7, 0, c, font, e); }, "4", e, 0},
        {"negative digits", [&] { return DrawFloatWithFontHandle(4, 5, 3.2, -3, c, font, e); }, "3", e, 0},
        {"label", [&] { return DrawLabeledIntegerWithFontHandle(4, 5, "HP", 7, 10, c, font, e); }, "HP=7", e,
         0},
        {"label float", [&] { return DrawLabeledFloatWithFontHandle(4, 5, "v", 2.5, 1, c, font, e); },
         "v=2.5", e, 0},
        {"printf", [&] { return DrawFormatStringWithFontHandle(4, 5, c, font, "x=%d %s", 5, "日本"); },
         "x=5 日本", 0, 0},
        {"printf vertical", [&] { return DrawFormatVerticalStringWithFontHandle(4, 5, c, font, "%d", 42); },
         "42", 0, 1},
        {"vertical", [&] { return DrawVerticalStringWithFontHandle(4, 5, "縦書き", c, font, e); }, "縦書き",
         e, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto got = Drawn(k.draw);
        const auto want =
            Drawn([&] { return DrawStringWithFontHandle(4, 5, k.text, c, font, k.edge, k.vertical); });
        EXPECT_GT(Changed(want), 10);
        EXPECT_TRUE(got == want);
    }
}

TEST_F(StringEntriesTest, DefaultFontEntriesDrawWithTheDefaultFontAsItsSettingsSay) {
    const uint32_t c = Value(250, 250, 250);
    const int def = QueryDefaultFontHandle();
    struct Case {
        const char* name;
        std::function<int()> draw;
        const char* text;
    };
    const Case cases[] = {
        {"string", [&] { return DrawStringWithDefaultFont(2, 3, "abc 日本", c, 0); }, "abc 日本"},
        {"printf", [&] { return DrawFormatStringWithDefaultFont(2, 3, c, "%s=%03d", "n", 7); }, "n=007"},
        {"integer", [&] { return DrawIntegerWithDefaultFont(2, 3, -255, 16, c, 0); }, "-ff"},
        {"float", [&] { return DrawFloatWithDefaultFont(2, 3, 3.14159, 2, c, 0); }, "3.14"},
        {"label", [&] { return DrawLabeledIntegerWithDefaultFont(2, 3, "HP", 7, 10, c, 0); }, "HP=7"},
        {"label float", [&] { return DrawLabeledFloatWithDefaultFont(2, 3, "t", 0.5, 2, c, 0); }, "t=0.50"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto got = Drawn(k.draw);
        EXPECT_TRUE(got == Drawn([&] { return DrawStringWithFontHandle(2, 3, k.text, c, def, 0, 0); }));
        EXPECT_GT(Changed(got), 10);
    }
    EXPECT_EQ(Changed(Drawn([&] { return DrawFormatStringWithDefaultFont(2, 3, c, "%s", ""); })), 0);

    // The very next default-font string after a setting changed uses a font made at 24.
    ASSERT_EQ(SetDefaultFontSize(24), 0);
    const auto got = Drawn([&] { return DrawStringWithDefaultFont(2, 3, "Size 24", c, 0); });
    const int made = CreateFontToHandle(nullptr, 24, 6, 0, 1, -1, 0, -1, -1);
    EXPECT_TRUE(got == Drawn([&] { return DrawStringWithFontHandle(2, 3, "Size 24", c, made, 0, 0); }));

    // A default font that cannot be made: its forms fail as for a bad handle.
    plat::font::FailNextFontCreations(3);  // every fallback of the default face
    ASSERT_EQ(SetDefaultFontSize(30), 0);
    EXPECT_EQ(QueryDefaultFontHandle(), -1);
    EXPECT_EQ(GetDefaultFontSize(), 30);   // the next refresh made it
    plat::font::FailNextFontCreations(3);  // every fallback of the default face
    ASSERT_EQ(SetDefaultFontSize(31), 0);
    EXPECT_EQ(DrawStringWithDefaultFont(2, 3, "x", c, 0), 0);  // refreshed again first
}

// FreeType's own advances of a text with the font's size and edge.
int FreeTypeWidth(const FontRecord* f, const char* text) {
    plat::font::TextMetrics tm;
    plat::font::GetTextMetrics(f->platformFont, &tm);
    fonttest::FreeTypeReference ref(plat::font::GetFontSource(f->platformFont));
    const int e = (f->type & 1) ? f->edgeSize : 0;
    int width = 0;
    for (uint32_t u : fonttest::CodePoints(text))
        width += ref.Render(u, f->type & 2, tm.ascent).advance + 2 * e + f->spacing;
    return width;
}

TEST_F(StringEntriesTest, WidthsAreTheAdvancesOfTheString) {
    const char text[] = "Width 日本語テキスト";
    for (int type : {0, 1, 3}) {
        SCOPED_TRACE(type);
        const int font = CreateFontToHandle(nullptr, 17, 4, type, -1, 2, 0, -1, -1);
        ASSERT_EQ(SetFontHandleSpacing(2, font), 0);
        const int want = FreeTypeWidth(Record(font), text);
        EXPECT_EQ(GetStringWidthWithFont(text, -1, font, 0), want);
        EXPECT_EQ(GetStringWidthWithFont(text, 1000, font, 0), want);
        EXPECT_EQ(GetStringWidthWithFont(text, -1, font, 1), want);  // the column is as long
        EXPECT_EQ(GetFormatStringWidthWithFont(font, "%s", text), want);
        EXPECT_EQ(GetScaledStringWidthWithFont(2.0, text, -1, font, 0), want);  // memory cache: unscaled
        EXPECT_EQ(GetScaledFormatStringWidthWithFont(2.0, font, "Width %s", "日本語テキスト"), want);
        EXPECT_EQ(GetStringWidthWithFont(text, 5, font, 0), FreeTypeWidth(Record(font), "Width"));
        EXPECT_EQ(GetStringWidthWithFont(text, 0, font, 0), 0);
        EXPECT_EQ(GetStringWidthWithFont("", -1, font, 0), 0);
        EXPECT_EQ(GetStringWidthWithFont(nullptr, -1, font, 0), 0);
        DeleteFontHandle(font);
        EXPECT_EQ(GetStringWidthWithFont(text, -1, font, 0), -1);
    }
    // Thickness 6 is drawn bold by widening, which FreeType's own advances do not show.
    ASSERT_EQ(SetDefaultFontThickness(4), 0);
    ASSERT_EQ(SetDefaultFontSpacing(1), 0);
    const int want = FreeTypeWidth(Record(QueryDefaultFontHandle()), text);
    EXPECT_EQ(GetStringWidthWithDefaultFont(text, -1, 0), want);
    EXPECT_EQ(GetFormatStringWidthWithDefaultFont("Width %s", "日本語テキスト"), want);
    EXPECT_EQ(GetScaledStringWidthWithDefaultFont(3.0, text, -1, 0), want);
    EXPECT_EQ(GetScaledFormatStringWidthWithDefaultFont(3.0, "%s", text), want);
    // Changing a setting measures with the font made again.
    ASSERT_EQ(SetDefaultFontSize(28), 0);
    EXPECT_EQ(GetStringWidthWithDefaultFont(text, -1, 0),
              FreeTypeWidth(Record(QueryDefaultFontHandle()), text));
}

TEST(FontTextTest, BuiltTextsAreBoundedAndNeverSplitACharacter) {
    char text[kNumberTextBytes];
    struct Case {
        int value, radix;
        const char* want;
    };
    for (Case c : {Case{-255, 16, "-ff"}, Case{0, 10, "0"}, Case{35, 36, "z"}, Case{5, 2, "101"}}) {
        IntegerText(text, c.value, c.radix);
        EXPECT_STREQ(text, c.want);
    }
    FloatText(text, 3.14159, 2);
    EXPECT_STREQ(text, "3.14");
    FloatText(text, -1.5, -4);
    EXPECT_STREQ(text, "-2");
    FloatText(text, 1e300, 2);  // 300 digits: cut at the buffer
    EXPECT_EQ(std::strlen(text), size_t(kNumberTextBytes - 1));
    LabeledIntegerText(text, "HP", 7, 10);
    EXPECT_STREQ(text, "HP=7");

    // A label that fills the buffer up to a double-byte character that would cross its end.
    std::string label(kNumberTextBytes - 2, 'a');
    label += "日";
    LabeledIntegerText(text, label.c_str(), 1, 10);
    EXPECT_EQ(std::string(text), std::string(kNumberTextBytes - 2, 'a') + "=");
    LabeledFloatText(text, nullptr, 0.25, 2);
    EXPECT_STREQ(text, "=0.25");

    std::string many;
    for (int i = 0; i < 600; ++i) many += "本";
    char formatted[kFormatTextBytes];
    const auto format = [&](const char* f, ...) {
        va_list args;
        va_start(args, f);
        const int n = FormatFontTextV(formatted, sizeof formatted, f, args);
        va_end(args);
        return n;
    };
    EXPECT_EQ(format("x%s", many.c_str()), 1023);  // "x" and 511 characters fill the buffer
    EXPECT_EQ(format("%s", many.c_str()), 1022);   // the 512th would be cut in two
    EXPECT_EQ(std::strlen(formatted), 1022u);
    EXPECT_EQ(format("%d%%", 5), 2);
    EXPECT_STREQ(formatted, "5%");
}

}  // namespace
