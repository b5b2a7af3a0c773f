// Window identity and run modes as a program sets them: title and class, run-mode flags,
// extra message windows, activation callback, the task-switch keyboard grab, dropped files,
// and window shapes cut from pictures.
#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "platform/window.h"

namespace {

using namespace lifetest;

// Drives the library's window functions against a live main window, with the platform layer
// standing in for the user. Events are injected or posted there and take effect once
// ProcessMessage runs, so the tests act, pump the loop, then look at the window, the library's
// state or a callback's record. The region tests need no window: they turn pixel arrays into
// rectangles. The last test joins both halves by writing small BMP files and checking the shape
// that the window gets from them.
class WindowIdentityTest : public LibraryLifeTest {
protected:
    // Called from the test bodies rather than from SetUp, so that a test can make settings before
    // start-up. A failed ASSERT leaves only this helper: main_ then stays null and the calling
    // test carries on.
    void StartWindowed() {
        UseWindowedMode();
        ASSERT_EQ(InitializeLibrary(), 0);
        main_ = GetMainWindowHwnd();
    }
    QvWindow* main_ = nullptr;
};

// Keeps the region's own rectangle order, since the callers compare by index.
std::vector<Rect> RectsOf(const QvRegion* region) {
    std::vector<Rect> out;
    for (const plat::Rect& r : plat::RegionRects(region)) out.push_back(Rect{r.left, r.top, r.right, r.bottom});
    return out;
}

MATCHER_P4(IsRect, l, t, r, b, "") { return arg.left == l && arg.top == t && arg.right == r && arg.bottom == b; }

// ---------------------------------------------------------------- identity and run modes

TEST_F(WindowIdentityTest, CaptionSetBeforeStartUpNamesTheClassAndLaterOnesReachTheWindow) {
    EXPECT_EQ(SetWindowCaptionText("Railway"), 0);
    StartWindowed();
    EXPECT_EQ(plat::GetWindowClassName(main_), "Railway");
    // The class name is fixed once the window exists: the call is refused and the setting keeps
    // the caption given before start-up.
    EXPECT_EQ(SetWindowClassNameText("Other"), -1);
    EXPECT_STREQ(Settings().className, "Railway");

    EXPECT_EQ(SetMainWindowTitle("線路"), 0);
    EXPECT_EQ(plat::GetWindowTitle(main_), "線路");
    // The u8 literal pins the shown title to UTF-8 bytes, while the plain literal above has the
    // compiler's execution character set. The two expectations can therefore differ in bytes.
    EXPECT_EQ(plat::GetShownTitle(main_), reinterpret_cast<const char*>(u8"線路"));
    // Texts beyond 255 bytes are cut, never written past the field.
    EXPECT_EQ(SetWindowCaptionText(std::string(400, 'x').c_str()), 0);
    EXPECT_EQ(plat::GetWindowTitle(main_), std::string(255, 'x'));
}

TEST_F(WindowIdentityTest, NoWindowModeAlsoSwitchesGraphicsOffUntilGraphicsAreAskedForAgain) {
    EXPECT_EQ(SetNoWindowMode(1), 0);
    EXPECT_EQ(GetNoGraphicsFlag(), 1);
    EXPECT_EQ(SetNoWindowMode(0), 0);
    // The link runs one way: leaving no-window mode does not bring graphics back.
    EXPECT_EQ(GetNoGraphicsFlag(), 1);
    EXPECT_EQ(SetNoGraphicsMode(0), 0);
    EXPECT_EQ(GetNoGraphicsFlag(), 0);
}

TEST_F(WindowIdentityTest, CloseSettingKeepsTheWindowWhenSetThroughTheApi) {
    // With this setting at 0 a close request leaves the window alive and is reported through
    // CheckWindowCloseRequest instead.
    EXPECT_EQ(SetCloseDestroysWindow(0), 0);
    StartWindowed();
    plat::InjectCloseRequest(main_);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(plat::IsWindow(main_));
    EXPECT_EQ(CheckWindowCloseRequest(1), 1);
}

// ---------------------------------------------------------------- message routing

int g_extraMessages = 0;
// Counts one message number only and passes everything on to the default handling. The count is a
// global because a window procedure is a plain function with no object of its own.
intptr_t ExtraWindowProc(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == plat::kMsgUser + 5) ++g_extraMessages;
    return plat::DefWindowProc(window, message, wParam, lParam);
}

TEST_F(WindowIdentityTest, ExtraWindowsArePumpedKeptInOrderAndLimitedToAHundred) {
    StartWindowed();
    ASSERT_TRUE(plat::RegisterWindowClass("QvExtraWindow", ExtraWindowProc));
    QvWindow* extra[3];
    for (QvWindow*& w : extra) {
        w = plat::CreateWindow(0, "QvExtraWindow", "extra", plat::kStylePopup, 0, 0, 50, 50);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(AddExtraMessageWindow(w), 0);
    }
    // Removing the first of three entries moves the other two down one slot in their old order. A
    // second removal finds no entry and returns -1.
    EXPECT_EQ(RemoveExtraMessageWindow(extra[0]), 0);
    EXPECT_EQ(RemoveExtraMessageWindow(extra[0]), -1);
    ASSERT_EQ(MessageLoop().extraWindowCount, 2);
    EXPECT_EQ(MessageLoop().extraWindows[0], extra[1]);
    EXPECT_EQ(MessageLoop().extraWindows[1], extra[2]);

    // The loop dispatches their messages beside the main window's, and also when the main
    // window has none.
    g_extraMessages = 0;
    plat::PostMessage(extra[2], plat::kMsgUser + 5, 0, 0);
    plat::PostMessage(main_, plat::kMsgUser + 1, 0, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_extraMessages, 1);
    // Nothing is posted to the main window this time. One ProcessMessage call handles all three
    // messages, taking the count from 1 to 4.
    for (int i = 0; i < 3; ++i) plat::PostMessage(extra[1], plat::kMsgUser + 5, 0, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_extraMessages, 4);

    // A dialog window's messages reach its procedure; the main window's do not go to it.
    ASSERT_EQ(SetDialogWindow(extra[0]), 0);
    // extra[0] has left the extra list, so it is the dialog setting that gets its message
    // dispatched. The main window's message has the same number and would make the count 6 if it
    // reached this procedure.
    plat::PostMessage(extra[0], plat::kMsgUser + 5, 0, 0);
    plat::PostMessage(main_, plat::kMsgUser + 5, 0, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_extraMessages, 5);
    ASSERT_EQ(SetDialogWindow(nullptr), 0);

    // Two entries remain, so 98 more fill the list to 100 and the next is refused. The same window
    // is accepted repeatedly, so duplicates use up slots.
    for (int i = 2; i < 100; ++i) EXPECT_EQ(AddExtraMessageWindow(extra[0]), 0);
    EXPECT_EQ(AddExtraMessageWindow(extra[0]), -1);
    for (QvWindow* w : extra) plat::DestroyWindow(w);
    plat::UnregisterWindowClass("QvExtraWindow");
}

std::vector<int> g_activations;
TEST_F(WindowIdentityTest, ActivationCallbackSeesEveryChangeWithItsData) {
    StartWindowed();
    // Static, so that the lambda can name it without a capture and still convert to a function
    // pointer, and so that the address stays valid while the callback is registered after the body
    // ends.
    static int data = 0;
    g_activations.clear();
    // Adds 10 when the data pointer arrives intact: 10 means deactivated and 11 activated, while 0
    // or 1 would show a wrong pointer.
    EXPECT_EQ(SetActivationChangeCallback(
                  [](int active, void* d) { g_activations.push_back(active + (d == &data ? 10 : 0)); }, &data),
              0);
    SetRunWhileInactive(1);  // an inactive window would otherwise hold ProcessMessage
    plat::InjectFocus(main_, false);
    ASSERT_EQ(ProcessMessage(), 0);
    plat::InjectFocus(main_, true);
    ASSERT_EQ(ProcessMessage(), 0);
    // Only a lower bound, as further notifications are tolerated; the first and last entries are
    // what is pinned down.
    ASSERT_GE(g_activations.size(), 2u);
    EXPECT_EQ(g_activations.front(), 10);
    EXPECT_EQ(g_activations.back(), 11);
}

TEST_F(WindowIdentityTest, TaskSwitchBlockGrabsTheKeyboardWhileActiveAndRefusesTheCloseCommand) {
    StartWindowed();
    SetRunWhileInactive(1);
    // With a null path the hook name reads as the default checked below. The window is already
    // active, so the keyboard is grabbed at once, without a ProcessMessage call.
    EXPECT_EQ(SetTaskSwitchKeyBlock(1, nullptr), 0);
    EXPECT_STREQ(MainWindow().hookDllPath, "Wendop.dll");
    EXPECT_TRUE(plat::IsKeyboardGrabbed(main_));
    plat::InjectFocus(main_, false);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_FALSE(plat::IsKeyboardGrabbed(main_));
    plat::InjectFocus(main_, true);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(plat::IsKeyboardGrabbed(main_));
    // The close box (a close command) does nothing while blocking.
    plat::InjectCloseRequest(main_);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(plat::IsWindow(main_));

    // Switched off, activation changes leave the grab as it is until shut-down.
    EXPECT_EQ(SetTaskSwitchKeyBlock(0, "hook.so"), 0);
    plat::InjectFocus(main_, false);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(plat::IsKeyboardGrabbed(main_));
}

// ---------------------------------------------------------------- dropped files

TEST_F(WindowIdentityTest, DroppedFilesComeBackNewestFirst) {
    // Taken before start-up and looked for in the log after shut-down, to show that the dropped
    // name still queued at the end is released too.
    std::string totals = LeakTotalsNow();
    StartWindowed();
    EXPECT_EQ(GetDroppedFile(nullptr), -1);
    // Without acceptance a drop brings nothing.
    plat::InjectDropFiles(main_, {"/x/ignored.txt"});
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(GetDroppedFileCount(), 0);

    EXPECT_EQ(SetDragFileAccept(1), 0);
    // 301 characters, more than the 260-byte buffer used below can take.
    std::string tooLong = "/" + std::string(300, 'n');
    plat::InjectDropFiles(main_, {"/maps/a.map", tooLong, reinterpret_cast<const char*>(u8"/maps/駅.png"), "/maps/c"});
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_EQ(GetDroppedFileCount(), 3);  // the name no program buffer holds is left out

    // A null buffer asks for the size: "/maps/c" has 7 characters, plus the terminator makes 8.
    // Asking twice shows that the query does not consume the entry.
    EXPECT_EQ(GetDroppedFile(nullptr), 8);
    EXPECT_EQ(GetDroppedFile(nullptr), 8);
    char name[260];
    EXPECT_EQ(GetDroppedFile(name), 0);
    EXPECT_STREQ(name, "/maps/c");
    EXPECT_EQ(GetDroppedFile(name), 0);
    EXPECT_STREQ(name, "/maps/駅.png");
    // Two of the three names have been read, which leaves "/maps/a.map" for ClearDroppedFiles to
    // discard.
    EXPECT_EQ(GetDroppedFileCount(), 1);
    EXPECT_EQ(ClearDroppedFiles(), 0);
    EXPECT_EQ(GetDroppedFileCount(), 0);
    EXPECT_EQ(GetDroppedFile(name), -1);

    plat::InjectDropFiles(main_, {"/left/at/shut/down"});
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_GE(FindLastLineEndingWith(ReadLog(), totals), 0);
}

// ---------------------------------------------------------------- regions and window shape

struct RegionCase {
    // Also becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    int width, height, pitch, bytesPerPixel;
    // Must hold pitch * height bytes, padding included.
    std::vector<uint8_t> pixels;
    // Right and bottom are exclusive; rectangles are listed top to bottom, then left to right.
    std::vector<Rect> rects;
};
class RegionFromPixelsTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionFromPixelsTest, NonZeroPixelsMakeTheRegion) {
    const RegionCase& c = GetParam();
    QvRegion* region = CreateRegionFromPixels(c.width, c.height, c.pixels.data(), c.pitch, c.bytesPerPixel);
    ASSERT_NE(region, nullptr);
    std::vector<Rect> got = RectsOf(region);
    // Must stop the test on a mismatch, because the loop indexes c.rects with got's indices.
    ASSERT_EQ(got.size(), c.rects.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_THAT(got[i], IsRect(c.rects[i].left, c.rects[i].top, c.rects[i].right, c.rects[i].bottom)) << i;
    EXPECT_EQ(DeleteRegionHandle(region), 0);
    EXPECT_EQ(DeleteRegionHandle(region), -1);
}

// In RunsAndPadding each row is 4 pixels and 2 padding bytes: row 0 (1 1 0 1) gives columns 0-2
// and 3-4, row 1 (0 1 1 1) gives 1-4, and the 9s add nothing.
INSTANTIATE_TEST_SUITE_P(
    Pixels, RegionFromPixelsTest,
    ::testing::Values(
        RegionCase{"TwoByOne", 2, 1, 2, 1, {0, 7}, {{1, 0, 2, 1}}},
        // A pixel counts as set when any of its bytes is: 00 00 05 is part of the shape.
        RegionCase{"ThreeBytesLastSet", 2, 1, 8, 3, {0, 0, 5, 0, 0, 0, 0, 0}, {{0, 0, 1, 1}}},
        RegionCase{"SixteenBitHighByte", 3, 1, 6, 2, {0, 1, 0, 0, 1, 0}, {{0, 0, 1, 1}, {2, 0, 3, 1}}},
        RegionCase{"ThirtyTwoBit", 2, 1, 8, 4, {0, 0, 0, 0x80, 0, 0, 0, 0}, {{0, 0, 1, 1}}},
        // Runs reaching the row's end are closed there; pitch padding is never read as pixels.
        RegionCase{"RunsAndPadding", 4, 2, 6, 1, {1, 1, 0, 1, 9, 9, 0, 1, 1, 1, 9, 9},
                   {{0, 0, 2, 1}, {3, 0, 4, 1}, {1, 1, 4, 2}}},
        // Equal runs in neighbouring rows make one taller rectangle.
        RegionCase{"Bands", 3, 4, 3, 1, {0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0}, {{1, 0, 2, 2}, {0, 2, 3, 3}}},
        RegionCase{"AllZero", 2, 2, 2, 1, {0, 0, 0, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The four bytes fit a 2 by 2 picture at pitch 2 exactly, so each call has just one bad argument
// to be refused for.
TEST(RegionFromPixels, RefusesWhatItCannotRead) {
    uint8_t px[4] = {1, 1, 1, 1};
    EXPECT_EQ(CreateRegionFromPixels(2, 2, px, 2, 0), nullptr);
    EXPECT_EQ(CreateRegionFromPixels(2, 2, px, 2, 5), nullptr);
    EXPECT_EQ(CreateRegionFromPixels(2, 2, nullptr, 2, 1), nullptr);
    EXPECT_EQ(CreateRegionFromPixels(-1, 2, px, 2, 1), nullptr);
}

// A 24-bit bottom-up BMP of the given rows (top row first), each pixel 0 (black) or not.
void WriteShapeBmp(const std::string& path, const std::vector<std::string>& rows) {
    // The first row sets the width, so there must be at least one row and none may be shorter than
    // it.
    int width = int(rows[0].size()), height = int(rows.size());
    // BMP rows are padded to a multiple of 4 bytes: 4 pixels take 12 bytes, 2 pixels take 6 and
    // are padded to 8.
    int pitch = (width * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + size_t(pitch) * height, 0);
    // Copies bytes because the header fields are not aligned for a 32-bit store. The format is
    // little-endian, so this relies on a little-endian host.
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1;
    file[28] = 24;
    // A positive height means the bottom row is stored first, hence height - 1 - y. In "dot.bmp"
    // the pixel at (1, 1) sets byte 54 + 0 + 3 + 2 = 59.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rows[size_t(y)][size_t(x)] == '#')
                file[54 + size_t(height - 1 - y) * pitch + size_t(x) * 3 + 2] = 0xFF;  // red
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the library opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

TEST_F(WindowIdentityTest, PictureShapeIsKeptBeforeStartUpGivenToTheWindowAndReplacedOrRemoved) {
    WriteShapeBmp("shape.bmp", {".##.", "####", ".##."});
    EXPECT_EQ(SetWindowRegionImage("shape.bmp"), 0);
    EXPECT_EQ(HasWindowRegion(), 1);
    StartWindowed();
    std::vector<plat::Rect> shape;
    ASSERT_TRUE(plat::GetWindowShape(main_, shape));
    // The rows span columns 1-3, 0-4 and 1-3; neighbours differ, so none merge and each gives one
    // rectangle.
    ASSERT_EQ(shape.size(), 3u);
    EXPECT_EQ(shape[1].left, 0);
    EXPECT_EQ(shape[1].right, 4);
    EXPECT_EQ(shape[1].top, 1);
    // The desktop shows it where it can: under X11 through the shape extension.
    EXPECT_EQ(plat::IsWindowShapeApplied(main_), plat::VideoDriverName() == "x11");

    // A picture that cannot be read keeps the shape there is.
    EXPECT_EQ(SetWindowRegionImage("missing.bmp"), -1);
    EXPECT_EQ(HasWindowRegion(), 1);
    WriteShapeBmp("dot.bmp", {"..", ".#"});
    EXPECT_EQ(SetWindowRegionImage("dot.bmp"), 0);
    ASSERT_TRUE(plat::GetWindowShape(main_, shape));
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0].left, 1);
    // The first picture reads the same upside down; this one would give top 0 if the rows were
    // taken in the wrong order.
    EXPECT_EQ(shape[0].top, 1);

    EXPECT_EQ(SetWindowRegionImage(nullptr), 0);
    EXPECT_EQ(HasWindowRegion(), 0);
    EXPECT_FALSE(plat::GetWindowShape(main_, shape));
}

}  // namespace
