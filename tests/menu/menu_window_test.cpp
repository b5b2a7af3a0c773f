// The menu bar on the running engine's window: the window grows by the bar, the bar and its
// popups show (read back from the window's pixels), clicks choose enabled entries, marks
// reach the menu, Ctrl+O through an accelerator, a bar from a template, and the full-screen
// bar that shows only near the top with auto-hide.
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "menu/menus.h"
#include "platform/menu/menu.h"
#include "platform/window/window.h"

namespace {

using namespace lifetest;

constexpr uint32_t kFace = 0xD4D0C8;
constexpr uint32_t kText = 0x000000;
constexpr int kDikO = 0x18;

class MenuWindowTest : public LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        ResetMenuSettings();
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        ResetMenuSettings();
    }
    static void Pump() {
        for (int i = 0; i < 3; ++i) ProcessMessage();
    }
    static plat::Rect ItemRect(int level, int position) {
        plat::Rect r{};
        EXPECT_TRUE(plat::menu::GetMenuItemRect(GetMainWindowHwnd(), level, position, r))
            << level << position;
        return r;
    }
    static void Click(int level, int position) {
        plat::Rect r = ItemRect(level, position);
        int x = r.left + 12, y = (r.top + r.bottom) / 2;
        plat::InjectMouseButton(GetMainWindowHwnd(), 1, true, x, y);
        plat::InjectMouseButton(GetMainWindowHwnd(), 1, false, x, y);
        Pump();
    }
    static uint32_t Pixel(int x, int y) {
        uint32_t color = 0xFFFFFFFF;
        EXPECT_TRUE(plat::ReadWindowPixel(GetMainWindowHwnd(), x, y, color)) << x << "," << y;
        return color;
    }
    static plat::Rect Outer() {
        plat::Rect r{};
        plat::GetWindowRect(GetMainWindowHwnd(), r);
        return r;
    }
    // File (Open, Save, separator, a greyed Exit) and View (two radio entries, a check entry
    // and a Japanese text).
    static void BuildFileAndView() {
        ASSERT_EQ(AppendMenuEntryByName(nullptr, "File"), 0);
        ASSERT_EQ(AppendMenuEntryByName("File", "Open"), 0);
        ASSERT_EQ(AppendMenuEntryByName("File", "Save"), 0);
        ASSERT_EQ(AppendMenuSeparatorByName("File"), 0);
        ASSERT_EQ(AppendMenuEntryByName("File", "Exit"), 0);
        ASSERT_EQ(EnableMenuEntryByName("Exit", 0), 0);
        ASSERT_EQ(AppendMenuEntryByName(nullptr, "View"), 0);
        ASSERT_EQ(AppendMenuEntryByName("View", "Small"), 0);
        ASSERT_EQ(AppendMenuEntryByName("View", "Large"), 0);
        ASSERT_EQ(AppendMenuEntryByName("View", "Grid"), 0);
        ASSERT_EQ(AppendMenuEntryByName("View", "表示設定"), 0);
        ASSERT_EQ(MarkMenuEntryByName("Small", 2), 0);
        ASSERT_EQ(MarkMenuEntryByName("Grid", 1), 0);
    }
};

TEST_F(MenuWindowTest, TheBarGrowsTheWindowShowsPopupsWithMarksAndClicksChooseEnabledEntries) {
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    plat::Rect before = Outer();
    BuildFileAndView();
    Pump();
    plat::Rect after = Outer();
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + plat::menu::kBarHeight);
    Rect client{};
    GetDrawClientRect(&client);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    EXPECT_EQ(Pixel(300, -5), kFace);  // the bar, above the client area

    Click(0, 0);  // File
    ASSERT_EQ(plat::menu::OpenPopupDepth(GetMainWindowHwnd()), 1);
    plat::Rect open = ItemRect(1, 0);
    EXPECT_EQ(Pixel(open.right - 4, open.top + 2), kFace);  // the popup over the screen
    Click(1, 0);                                            // Open
    EXPECT_EQ(plat::menu::OpenPopupDepth(GetMainWindowHwnd()), 0);
    EXPECT_EQ(TakeMenuSelectionByName("Open"), 1);
    EXPECT_EQ(TakeMenuSelectionByName("Open"), 0);

    Click(0, 0);
    Click(1, 3);  // the greyed Exit: nothing, and the popup stays
    EXPECT_EQ(TakeMenuSelectionByName("Exit"), 0);
    EXPECT_EQ(plat::menu::OpenPopupDepth(GetMainWindowHwnd()), 1);

    Click(0, 1);  // View, from the open File popup
    ASSERT_EQ(plat::menu::OpenPopupDepth(GetMainWindowHwnd()), 1);
    plat::Rect small = ItemRect(1, 0), grid = ItemRect(1, 2), large = ItemRect(1, 1);
    EXPECT_EQ(Pixel(small.left + 9, small.top + 8), kText);  // the radio mark's dot
    EXPECT_EQ(Pixel(large.left + 9, large.top + 8), kFace);  // no mark
    EXPECT_EQ(Pixel(grid.left + 8, grid.top + 10), kText);   // the check mark
    plat::Rect japanese = ItemRect(1, 3);
    int ink = 0;
    for (int y = japanese.top; y < japanese.bottom; ++y)
        for (int x = japanese.left + 20; x < japanese.left + 70; ++x) ink += Pixel(x, y) != kFace;
    EXPECT_GT(ink, 20);  // the Japanese text is drawn

    // Marks reach the menu: a radio mark and then none leave an ordinary entry.
    ASSERT_EQ(MarkMenuEntryByName("Small", 0), 0);
    plat::menu::Item bar, small2;
    plat::menu::Menu* menu = plat::menu::GetWindowMenu(GetMainWindowHwnd());
    ASSERT_TRUE(plat::menu::GetItem(menu, 1, bar));
    ASSERT_TRUE(plat::menu::GetItem(bar.submenu, 0, small2));
    EXPECT_FALSE(small2.checked);
    EXPECT_FALSE(small2.radio);

    Click(1, 2);  // Grid
    EXPECT_EQ(TakeMenuSelectionByName("Grid"), 1);
    // Removing the bar gives the window back its size.
    ASSERT_EQ(EnableMenuBar(0), 0);
    Pump();
    plat::Rect gone = Outer();
    EXPECT_EQ(gone.bottom - gone.top, before.bottom - before.top);
}

std::string g_text;
int g_id = -1;
void OnChosen(const char* text, int id) {
    g_text = text;
    g_id = id;
}

TEST_F(MenuWindowTest, CtrlOThroughAnAcceleratorChoosesOpenAndHandlersSeeIt) {
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    BuildFileAndView();
    ASSERT_EQ(SetMenuSelectHandler(&OnChosen), 0);
    int open = GetMenuEntryId("Open");
    ASSERT_EQ(AddMenuAcceleratorById(open, kDikO, 1, 0, 0), 0);
    plat::InjectKey(GetMainWindowHwnd(), 'O', true, 0);  // without Ctrl: no match
    plat::InjectKey(GetMainWindowHwnd(), 'O', false, 0);
    Pump();
    EXPECT_EQ(TakeMenuSelectionByName("Open"), 0);
    plat::InjectKey(GetMainWindowHwnd(), 'O', true, plat::kModControl);
    plat::InjectKey(GetMainWindowHwnd(), 'O', false, plat::kModControl);
    Pump();
    EXPECT_EQ(TakeMenuSelectionByName("Open"), 1);
    EXPECT_EQ(g_text, "Open");
    EXPECT_EQ(g_id, open);
    ASSERT_EQ(RemoveAllAccelerators(), 0);
    plat::InjectKey(GetMainWindowHwnd(), 'O', true, plat::kModControl);
    Pump();
    EXPECT_EQ(TakeMenuSelectionByName("Open"), 0);
}

TEST_F(MenuWindowTest, AGreyedEntryIsNotChosenThroughItsAccelerator) {
    constexpr int kDikE = 0x12;
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    BuildFileAndView();  // Exit starts greyed
    ASSERT_EQ(SetMenuSelectHandler(&OnChosen), 0);
    ASSERT_EQ(AddMenuAcceleratorByName("Exit", kDikE, 1, 0, 0), 0);
    auto ctrlE = [] {
        plat::InjectKey(GetMainWindowHwnd(), 'E', true, plat::kModControl);
        plat::InjectKey(GetMainWindowHwnd(), 'E', false, plat::kModControl);
        Pump();
    };
    struct Step {
        int enabled;
        int chosen;
    };
    for (const Step& step : {Step{0, 0}, Step{1, 1}, Step{0, 0}}) {
        SCOPED_TRACE(step.enabled);
        ASSERT_EQ(EnableMenuEntryByName("Exit", step.enabled), 0);
        g_text.clear();
        ctrlE();
        EXPECT_EQ(TakeMenuSelectionByName("Exit"), step.chosen);
        EXPECT_EQ(g_text, step.chosen ? "Exit" : "");
    }
    EXPECT_EQ(ProcessMessage(), 0);  // nothing asked the program to end
}

TEST_F(MenuWindowTest, AMenuMadeBeforeStartUpAndATemplateBarBothShow) {
    ASSERT_EQ(AppendMenuEntryByName(nullptr, "Early"), 0);
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_NE(plat::menu::GetWindowMenu(GetMainWindowHwnd()), nullptr);
    EXPECT_EQ(GetMenuEntryId("Early"), 0);
    const char* text = "POPUP \"File\"\n ITEM \"Open\" 100\nEND\n";
    ASSERT_EQ(AddModuleResource("7", "MENU", text, int(strlen(text))), 0);
    ASSERT_EQ(LoadMenuBarResource(7), 0);
    EXPECT_EQ(GetMenuEntryId("Early"), -1);
    Click(0, 0);
    Click(1, 0);
    EXPECT_EQ(TakeMenuSelectionById(100), 1);
}

TEST_F(MenuWindowTest, InFullScreenWithAutoHideTheBarShowsOnlyNearTheTop) {
    ASSERT_EQ(InitializeLibrary(), 0);  // full screen
    BuildFileAndView();
    QvWindow* window = GetMainWindowHwnd();
    ASSERT_EQ(SetMenuBarAutoHide(1), 0);
    plat::InjectMouseMove(window, 200, 300);
    Pump();
    EXPECT_EQ(plat::menu::GetWindowMenu(window), nullptr);
    plat::InjectMouseMove(window, 200, 30);
    Pump();
    int mx = 0, my = 0;
    GetMouseCursorPos(&mx, &my);
    EXPECT_EQ(my, 30);
    EXPECT_NE(plat::menu::GetWindowMenu(window), nullptr);
    plat::InjectMouseMove(window, 200, 100);
    Pump();
    EXPECT_EQ(plat::menu::GetWindowMenu(window), nullptr);
    ASSERT_EQ(SetMenuBarAutoHide(0), 0);
    Pump();
    EXPECT_NE(plat::menu::GetWindowMenu(window), nullptr);
    plat::InjectMouseMove(window, 200, 300);
    Pump();
    EXPECT_NE(plat::menu::GetWindowMenu(window), nullptr);
    // The bar lies over the top of the screen and takes clicks there.
    Click(0, 0);
    Click(1, 0);
    EXPECT_EQ(TakeMenuSelectionByName("Open"), 1);
}

TEST_F(MenuWindowTest, BuildingAfterTheCloseRequestIsRefused) {
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    Settings().closeKeepsWindow = 1;
    plat::InjectCloseRequest(GetMainWindowHwnd());
    Pump();
    EXPECT_EQ(AppendMenuEntryByName(nullptr, "Late"), -1);
}

}  // namespace
