// The toolbar on the windowed engine: buttons cut from a 160 by 16 bitmap of 10 images above
// the drawing area, which moves down by the strip; clicks on push and grouped check buttons;
// the refusals with their log lines; the window given back its size when the toolbar goes.
#include <fstream>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "menu/menus.h"
#include "platform/menu/toolbar.h"
#include "platform/window/window.h"

namespace {

using namespace lifetest;

// Each test starts the engine itself, attaches a generated strip bitmap and checks three views of
// the result: the library's return values, the window's geometry and its pixels. The fixture
// writes the strip before each test. Clicks travel as injected mouse events that become visible to
// QueryToolbarButton once messages are pumped. Buttons are clicked by their position in the strip
// but queried by the id given when they were appended, so the two numbers must be kept apart.
constexpr int kImages = 10;
constexpr int kImageSize = 16;

// Image i of the strip is filled with its own colour.
uint32_t ImageColor(int i) {
    // Red alone tells the images apart: image 3 gives 0x400040 and image 9 gives 0xA00040. From
    // index 15 on the sum would no longer fit in 24 bits.
    return 0x100000u * uint32_t(i + 1) + 0x000040u;
}

// Builds an uncompressed 24-bit BMP by hand. A row is 160 * 3 = 480 bytes, already a multiple of
// four, so no row padding is written; another image size or count may need it. A positive height
// means rows are stored bottom-up, which does not matter here because all rows are alike.
void WriteStripBmp(const std::string& path) {
    int width = kImages * kImageSize, height = kImageSize, pitch = width * 3;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Fields not set below
    // stay zero, which includes the compression field.
    std::vector<uint8_t> file(54 + size_t(pitch) * height, 0);
    auto Put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    Put32(2, uint32_t(file.size()));
    Put32(10, 54);
    Put32(14, 40);
    Put32(18, uint32_t(width));
    Put32(22, uint32_t(height));
    file[26] = 1, file[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t c = ImageColor(x / kImageSize);
            uint8_t* p = &file[54 + size_t(y) * pitch + size_t(x) * 3];
            // BMP pixels are stored blue, green, red.
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

class ToolbarTest : public LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        WriteStripBmp("strip.bmp");
    }
    static void Pump() {
        for (int i = 0; i < 3; ++i) ProcessMessage();
    }
    // The index counts gaps as well as buttons. If the lookup fails, the expectation is recorded
    // and an empty rectangle comes back.
    static plat::Rect ButtonRect(int index) {
        plat::Rect r{};
        EXPECT_TRUE(
            plat::toolbar::GetButtonRect(plat::toolbar::GetWindowToolbar(GetMainWindowHwnd()), index, r));
        return r;
    }
    // Press and release both land at the button's centre, and pumping afterwards lets the click
    // take effect before the caller queries it.
    static void Click(int index) {
        plat::Rect r = ButtonRect(index);
        int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        plat::InjectMouseButton(GetMainWindowHwnd(), 1, true, x, y);
        plat::InjectMouseButton(GetMainWindowHwnd(), 1, false, x, y);
        Pump();
    }
};

TEST_F(ToolbarTest, ButtonsShowAboveTheDrawingAreaAndClicksAreReported) {
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(AttachToolbar("strip.bmp", kImages), 0);
    int height = GetToolbarHeight();
    EXPECT_EQ(height, kImageSize + plat::toolbar::kFrameRows);
    EXPECT_EQ(plat::toolbar::ImageWidth(plat::toolbar::GetWindowToolbar(GetMainWindowHwnd())), 16);
    Rect draw{};
    GetDrawClientRect(&draw);
    plat::Point origin{0, 0};
    plat::ClientToScreen(GetMainWindowHwnd(), origin);
    // The drawing rectangle is in screen coordinates, so the client origin is converted before the
    // two are compared.
    EXPECT_EQ(draw.top - origin.y, height);  // the drawing area starts below the strip
    plat::Rect client{};
    plat::GetClientRect(GetMainWindowHwnd(), client);
    EXPECT_EQ(client.bottom, 480 + height);  // the window grew by it

    // The arguments are type, state, image and id. The gap takes position 1, so ids 2 to 5 sit at
    // positions 2 to 5 while id 1 sits at position 0.
    ASSERT_EQ(AppendToolbarButton(0, 0, 3, 1), 0);  // push, image 3
    ASSERT_EQ(AppendToolbarGap(), 0);
    ASSERT_EQ(AppendToolbarButton(2, 1, 4, 2), 0);  // a group: 2 starts checked
    ASSERT_EQ(AppendToolbarButton(2, 0, 5, 3), 0);
    ASSERT_EQ(AppendToolbarButton(0, 0, 42, 4), 0);  // an image outside the bitmap
    ASSERT_EQ(AppendToolbarButton(1, 2, 6, 5), 0);   // disabled check button
    plat::PresentWindow(GetMainWindowHwnd());
    plat::Rect push = ButtonRect(0);
    uint32_t color = 0;
    ASSERT_TRUE(plat::ReadWindowPixel(GetMainWindowHwnd(), push.left + 8, push.top + 8, color));
    EXPECT_EQ(color, ImageColor(3));
    plat::Rect blank = ButtonRect(4);
    ASSERT_TRUE(plat::ReadWindowPixel(GetMainWindowHwnd(), blank.left + 8, blank.top + 8, color));
    // An image number out of range is accepted, but must not fall back to the first image.
    EXPECT_NE(color, ImageColor(0));

    Click(0);
    Click(0);  // two clicks before asking: one report
    // Asking about a push button uses up its click, so the second query gives 0.
    EXPECT_EQ(QueryToolbarButton(1), 1);
    EXPECT_EQ(QueryToolbarButton(1), 0);
    EXPECT_EQ(QueryToolbarButton(2), 1);
    EXPECT_EQ(QueryToolbarButton(3), 0);
    // Checking id 3 releases id 2, its neighbour in the group.
    Click(3);
    EXPECT_EQ(QueryToolbarButton(2), 0);
    EXPECT_EQ(QueryToolbarButton(3), 1);
    Click(5);  // disabled: nothing
    EXPECT_EQ(QueryToolbarButton(5), 0);
    // The push button held on reports 1 while on.
    ASSERT_EQ(ChangeToolbarButtonState(1, 1), 0);
    EXPECT_EQ(QueryToolbarButton(1), 1);
    EXPECT_EQ(QueryToolbarButton(1), 1);

    // A null path with no images removes the toolbar and its buttons, so id 1 is unknown
    // afterwards.
    ASSERT_EQ(AttachToolbar(nullptr, 0), 0);
    EXPECT_EQ(GetToolbarHeight(), 0);
    EXPECT_EQ(QueryToolbarButton(1), -1);
    plat::GetClientRect(GetMainWindowHwnd(), client);
    EXPECT_EQ(client.bottom, 480);
}

TEST_F(ToolbarTest, BadButtonsAndCountsAreRefusedWithTheirLogLines) {
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(AppendToolbarButton(0, 0, 0, 1), -1);  // no toolbar
    EXPECT_EQ(AttachToolbar("strip.bmp", 0), -1);
    // The strip is 160 pixels wide, so 161 images would get less than one pixel each.
    EXPECT_EQ(AttachToolbar("strip.bmp", 161), -1);
    EXPECT_EQ(IsToolbarInUse_NoLock(), 0);  // nothing changed
    EXPECT_EQ(AttachToolbar("missing.bmp", 10), -1);
    ASSERT_EQ(AttachToolbar("strip.bmp", kImages), 0);
    EXPECT_EQ(AppendToolbarButton(5, 0, 0, 1), -1);
    EXPECT_EQ(AppendToolbarButton(0, 7, 0, 1), -1);
    EXPECT_EQ(AppendToolbarButton(0, 0, 0, kToolbarMaxButtonId + 1), -1);
    EXPECT_EQ(QueryToolbarButton(77), -1);
    EXPECT_EQ(ChangeToolbarButtonState(77, 0), -1);
    ASSERT_EQ(AppendToolbarButton(0, 0, 0, kToolbarMaxButtonId), 0);
    EXPECT_EQ(ChangeToolbarButtonState(kToolbarMaxButtonId, 4), -1);
    // One button is already there; the loop adds 63 more items, 32 gaps and 31 buttons, which
    // shows that gaps count towards the limit of 64.
    for (int i = 1; i < kToolbarButtonCapacity; ++i)
        ASSERT_EQ(i % 2 ? AppendToolbarGap() : AppendToolbarButton(0, 0, 0, i), 0);
    EXPECT_EQ(AppendToolbarButton(0, 0, 0, 100), -1);
    EXPECT_EQ(AppendToolbarGap(), -1);
    // Clearing empties the strip but leaves the toolbar attached, so appending works again at
    // once.
    EXPECT_EQ(ClearToolbarButtons(), 0);
    EXPECT_EQ(AppendToolbarButton(0, 0, 0, 100), 0);
    TerminateLibrary();
    std::vector<LogLine> lines = ReadLog();
    EXPECT_NE(FindLine(lines, "ツールバーのボタン用のビットマップファイルの読み込みに失敗しました"), -1);
    EXPECT_NE(FindLine(lines, "ツールバーのボタン追加関数において Type の値が不正な値 5 となっています"), -1);
    EXPECT_NE(FindLine(lines, "ツールバーのボタン追加関数において State の値が不正な値 7 となっています"),
              -1);
    EXPECT_NE(FindLine(lines, "指定のＩＤ 77 を持ったツールバーのボタンがありませんでした"), -1);
    EXPECT_NE(
        FindLine(lines, "ツールバーのボタンの数が最大数の 64 に達している為ボタンを追加できませんでした"),
        -1);
    EXPECT_NE(
        FindLine(lines, "ツールバーのアイテムの数が最大数の 64 に達している為隙間を追加できませんでした"),
        -1);
    // The formatted lines carry one more line end: an empty line follows each.
    int at = FindLine(lines, "指定のＩＤ 77");
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, int(lines.size()));
    EXPECT_EQ(lines[size_t(at) + 1].text, "");
}

TEST_F(ToolbarTest, FullScreenAttachesNothingAndAToolbarKeptThroughASwitchGoesAtShutDown) {
    // Taken before start-up as the baseline that the log's closing totals must match.
    std::string totals = LeakTotalsNow();
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(AttachToolbar("strip.bmp", kImages), 0);
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(GetToolbarHeight(), 0);             // no room in full screen
    EXPECT_EQ(AttachToolbar("strip.bmp", 5), 0);  // nothing happens
    // Still 16 pixels: had the second call replaced the strip, five images would have been 160 / 5
    // = 32 wide.
    EXPECT_EQ(plat::toolbar::ImageWidth(plat::toolbar::GetWindowToolbar(GetMainWindowHwnd())), 16);
    ASSERT_EQ(TerminateLibrary(), 0);
    EXPECT_NE(FindLastLineEndingWith(ReadLog(), totals), -1);  // the bitmap went with it
}

}  // namespace
