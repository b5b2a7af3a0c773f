// The menu bar's entries without a window: building by text and id, free ids, popups made on
// demand, removal, texts cut to the table's size, the selection list and its
// handlers, accelerators refused without an entry, menus read from registered templates, and
// refusals of the system.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QvLib.h"
#include "app/module_resources.h"
#include "menu/menus.h"
#include "platform/menu/menu.h"

namespace {

class MenuTableTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetMenuSettings(); }
    void TearDown() override { ResetMenuSettings(); }
    static std::string TextOf(int id) {
        char buffer[256];
        memset(buffer, 'x', sizeof buffer);
        if (GetMenuEntryText(id, buffer) != 0) return "<none>";
        return buffer;
    }
    // A command as the window procedure hands it on.
    static void Choose(int id) { HandleMenuCommand_NoLock(uintptr_t(id)); }
};

TEST_F(MenuTableTest, AppendingUnderAMissingParentGoesToTheBarAndASecondTurnsItIntoAPopup) {
    EXPECT_EQ(IsMenuBarEnabled(), 0);
    EXPECT_EQ(AppendMenuEntryByName("File", "Open"), 0);  // no File: Open goes on the bar
    EXPECT_EQ(IsMenuBarEnabled(), 1);
    EXPECT_EQ(AppendMenuEntryByName("Open", "Recent"), 0);
    EXPECT_EQ(AppendMenuEntryByName("Open", "Other"), 0);
    // Free ids start at the number of recorded entries.
    EXPECT_EQ(GetMenuEntryId("Open"), 0);
    EXPECT_EQ(GetMenuEntryId("Recent"), 1);
    EXPECT_EQ(GetMenuEntryId("Other"), 2);
    EXPECT_EQ(GetMenuEntryId("File"), -1);
    EXPECT_EQ(TextOf(1), "Recent");
}

TEST_F(MenuTableTest, InsertingRescansSoLaterEntriesAreFoundAtTheirNewPlaces) {
    ASSERT_EQ(AppendMenuEntryById(kMenuBarParentId, "File", 100), 0);
    ASSERT_EQ(AppendMenuEntryById(100, "Open", 101), 0);
    ASSERT_EQ(AppendMenuEntryById(100, "Save", 102), 0);
    ASSERT_EQ(InsertMenuSeparatorById(102), 0);
    ASSERT_EQ(InsertMenuEntryByName("Open", "New"), 0);
    // Removing New (by text) leaves Open, the separator and Save; Save is still found.
    EXPECT_EQ(RemoveMenuEntryByName("New"), 0);
    EXPECT_EQ(EnableMenuEntryById(102, 0), 0);
    EXPECT_EQ(TextOf(102), "Save");
    EXPECT_EQ(RemoveMenuEntryById(102), 0);
    EXPECT_EQ(RemoveMenuEntryById(102), -1);
    EXPECT_EQ(GetMenuEntryId("Save"), -1);
    // An entry inserted by id has no text; an anchor that names nothing appends to the bar.
    EXPECT_EQ(InsertMenuEntryById(101, 200), 0);
    EXPECT_EQ(TextOf(200), "");
    EXPECT_EQ(InsertMenuEntryByName("Nothing", "Help"), 0);
    EXPECT_NE(GetMenuEntryId("Help"), -1);
}

TEST_F(MenuTableTest, EntriesThatNameNothingOrNeedAMenuFailAndChangeNothing) {
    EXPECT_EQ(TakeMenuSelectionById(1), -1);
    EXPECT_EQ(ResetMenuBar(), -1);
    EXPECT_EQ(EnableMenuEntryByName("Open", 1), -1);
    EXPECT_EQ(GetMenuEntryText(1, nullptr), -1);
    ASSERT_EQ(AppendMenuEntryById(kMenuBarParentId, "File", 5), 0);
    EXPECT_EQ(MarkMenuEntryByName("Nothing", 1), -1);
    EXPECT_EQ(AddMenuAcceleratorByName("Nothing", 0x18, 1, 0, 0), -1);
    EXPECT_EQ(RemoveMenuEntry("Nothing", 0), -1);
    // Only appending and inserting exist; other modes and mark kinds are refused.
    EXPECT_EQ(AddMenuEntry(2, nullptr, kMenuBarParentId, 0, "Bad", -1), -1);
    EXPECT_EQ(MarkMenuEntryById(5, 3), -1);
    EXPECT_EQ(GetMenuEntryId("Bad"), -1);
}

TEST_F(MenuTableTest, LongTextsAreCutAtACharacterBoundaryAndCopiedOutAtMost128Bytes) {
    // 126 ASCII bytes and then a two-byte character: the cut drops the whole character.
    std::string text(126, 'a');
    text += "\x82\xA0\x82\xA0";
    ASSERT_EQ(AppendMenuEntryById(kMenuBarParentId, text.c_str(), 7), 0);
    char buffer[256];
    memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(GetMenuEntryText(7, buffer), 0);
    EXPECT_EQ(std::string(buffer), std::string(126, 'a'));
    EXPECT_EQ(buffer[127], 'x');  // nothing beyond the NUL was written
    std::string plain(300, 'b');
    ASSERT_EQ(AppendMenuEntryById(kMenuBarParentId, plain.c_str(), 8), 0);
    memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(GetMenuEntryText(8, buffer), 0);
    EXPECT_EQ(strlen(buffer), 127u);
    EXPECT_EQ(buffer[128], 'x');
}

TEST_F(MenuTableTest, ASelectionIsTakenOnceAndTheListHoldsSixtyFourIds) {
    ASSERT_EQ(AppendMenuEntryById(kMenuBarParentId, "Open", 3), 0);
    Choose(3);
    Choose(3);  // chosen twice, recorded once
    EXPECT_EQ(TakeMenuSelectionByName("Open"), 1);
    EXPECT_EQ(TakeMenuSelectionByName("Open"), 0);
    EXPECT_EQ(TakeMenuSelectionByName("Nothing"), 0);  // stands for id -1
    for (int id = 1000; id < 1065; ++id) Choose(id);
    EXPECT_EQ(TakeMenuSelectionById(1063), 1);
    EXPECT_EQ(TakeMenuSelectionById(1064), 0);  // the 65th was not recorded
    Choose(3);
    EXPECT_EQ(ClearMenuSelections(), 0);
    EXPECT_EQ(TakeMenuSelectionById(3), 0);
}

std::string g_seenText;
int g_seenId = -1;
uintptr_t g_seenCommand = 0;
void OnText(const char* text, int id) {
    g_seenText = text;
    g_seenId = id;
}
void OnCommand(uintptr_t wParam) {
    g_seenCommand = wParam;
}

TEST_F(MenuTableTest, HandlersSeeTheChosenEntrysTextIdAndCommand) {
    ASSERT_EQ(AddModuleResource("300", "MENU", "POPUP \"File\"\n ITEM \"Open\" 40\nEND\n", 33), 0);
    ASSERT_EQ(LoadMenuBarResourceWithHandler(300, &OnCommand), 0);
    ASSERT_EQ(SetMenuSelectHandler(&OnText), 0);
    HandleMenuCommand_NoLock(40 | (1u << 16));
    EXPECT_EQ(g_seenCommand, uintptr_t(40 | (1u << 16)));
    EXPECT_EQ(g_seenText, "Open");
    EXPECT_EQ(g_seenId, 40);
    EXPECT_EQ(TakeMenuSelectionById(40), 1);
    // -1 takes the menu away.
    EXPECT_EQ(LoadMenuBarResourceWithHandler(-1, nullptr), 0);
    EXPECT_EQ(IsMenuBarEnabled(), 0);
}

TEST_F(MenuTableTest, TemplatesBuildTheBarAndBadOnesChangeNothing) {
    const char* good =
        "; the main bar\n"
        "POPUP \"File\"\n"
        "  ITEM \"Open\" 100\n"
        "  SEPARATOR\n"
        "  ITEM \"Exit\" 101 GRAYED\n"
        "END\n"
        "POPUP \"View\"\n"
        "  ITEM \"Say \"\"hi\"\"\" 200 CHECKED RADIO\n"
        "  POPUP \"More\"\n"
        "    ITEM \"Deep\" 65535\n"
        "  END\n"
        "END\n";
    ASSERT_EQ(AddModuleResource("1", "MENU", good, int(strlen(good))), 0);
    ASSERT_EQ(LoadMenuBarResource(1), 0);
    EXPECT_EQ(GetMenuEntryId("Exit"), 101);
    EXPECT_EQ(GetMenuEntryId("Say \"hi\""), 200);
    EXPECT_EQ(GetMenuEntryId("Deep"), 65535);
    const char* bad[] = {
        "POPUP \"File\"\n ITEM \"Open\" 100\n",  // no END
        "ITEM \"Open\" 65536\n",                 // id beyond 16 bits
        "ITEM \"Open\" 12x\n",                   // not a number
        "ITEM \"Open 100\n",                     // unclosed text
        "END\n",                                 // END at the top
        "ITEM \"Open\" 100 BOLD\n",              // unknown flag
        "MENUITEM \"Open\" 100\n",               // unknown keyword
        "",                                      // empty
    };
    for (int i = 0; i < int(std::size(bad)); ++i) {
        std::string name = std::to_string(10 + i);
        ASSERT_EQ(AddModuleResource(name.c_str(), "MENU", bad[i], int(strlen(bad[i])) + 1), 0) << i;
        EXPECT_EQ(LoadMenuBarResource(10 + i), -1) << bad[i];
        EXPECT_EQ(LoadMenuBarResourceWithHandler(10 + i, &OnCommand), -1) << bad[i];
        EXPECT_EQ(GetMenuEntryId("Exit"), 101) << bad[i];  // the bar is unchanged
    }
    EXPECT_EQ(LoadMenuBarResource(999), -1);  // no such resource
}

TEST_F(MenuTableTest, SystemRefusalsGiveMinusOne) {
    plat::menu::FailNextMenuCalls(1);
    EXPECT_EQ(EnableMenuBar(1), -1);
    EXPECT_EQ(EnableMenuBar(1), 0);
    ASSERT_EQ(AppendMenuEntryById(kMenuBarParentId, "File", 1), 0);
    plat::menu::FailNextMenuCalls(1);
    EXPECT_EQ(AppendMenuEntryById(kMenuBarParentId, "Open", 2), -1);
    EXPECT_EQ(GetMenuEntryId("Open"), -1);
    plat::menu::FailNextMenuCalls(1);
    EXPECT_EQ(AddMenuAcceleratorById(1, 0x18, 1, 0, 0), -1);
    EXPECT_EQ(AddMenuAcceleratorById(1, 0x18, 1, 0, 0), 0);
}

}  // namespace
