// The program's registered resources and the inactive-screen image: found by name and type,
// refused when missing or empty, decoded from a file or memory, and freed by shut-down.
#include <cstdint>
#include <vector>

#include "app/inactive_screen.h"
#include "library_life_test_support.h"
#include "platform/window/window.h"

namespace {

using namespace lifetest;

TEST(ModuleResources, FoundByNameAndTypeWhateverTheirAsciiCase) {
    static const uint8_t kTitle[] = {1, 2, 3, 4, 5};
    static const uint8_t kOther[] = {9};
    ASSERT_EQ(AddModuleResource("TitlePicture", "Png", kTitle, sizeof kTitle), 0);
    ASSERT_EQ(AddModuleResource("Empty", "DATA", kOther, 0), 0);

    struct Case {
        const char* name;
        const char* type;
        int result;
    };
    const Case cases[] = {
        {"TitlePicture", "Png", 0},   {"TITLEPICTURE", "png", 0}, {"titlepicture", "PNG", 0},
        {"TitlePicture", "DATA", -1}, {"Missing", "Png", -1},     {"Empty", "DATA", -1},
    };
    for (const Case& c : cases) {
        void* data = nullptr;
        int size = -7;
        EXPECT_EQ(GetModuleResourceData(c.name, c.type, &data, &size), c.result) << c.name << " " << c.type;
        if (c.result == 0) {
            EXPECT_EQ(data, kTitle);
            EXPECT_EQ(size, int(sizeof kTitle));
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, -7);
        }
    }
    // Both pointers are optional, and a second registration replaces the first.
    EXPECT_EQ(GetModuleResourceData("TitlePicture", "Png", nullptr, nullptr), 0);
    ASSERT_EQ(AddModuleResource("titlepicture", "PNG", kOther, sizeof kOther), 0);
    int size = 0;
    EXPECT_EQ(GetModuleResourceData("TitlePicture", "Png", nullptr, &size), 0);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(AddModuleResource(nullptr, "PNG", kOther, 1), -1);
    EXPECT_EQ(AddModuleResource("Bad", "PNG", nullptr, 4), -1);
}

class InactiveScreenImageTest : public LibraryLifeTest {};

TEST_F(InactiveScreenImageTest, PicturesFromFileAndMemoryAreKeptUntilShutDown) {
    std::string totals = LeakTotalsNow();
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);

    // Null data changes nothing; bytes that no loader reads are refused.
    EXPECT_EQ(SetInactiveScreenImageMem(nullptr, 10), 0);
    EXPECT_EQ(GetInactiveScreenImage_NoLock(), nullptr);
    const char junk[] = "not a picture at all";
    EXPECT_EQ(SetInactiveScreenImageMem(junk, sizeof junk), -1);
    EXPECT_EQ(SetInactiveScreenImageFile("no such picture.png"), -1);
    EXPECT_EQ(GetInactiveScreenImage_NoLock(), nullptr);

    std::string path = std::string(QV_TEST_DATA_DIR) + "/pictures/png_gradient.png";
    ASSERT_EQ(SetInactiveScreenImageFile(path.c_str()), 0);
    const GraphImage* image = GetInactiveScreenImage_NoLock();
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->width, 0);

    // A refused picture leaves the loaded one in place; a new one replaces it.
    EXPECT_EQ(SetInactiveScreenImageMem(junk, sizeof junk), -1);
    EXPECT_EQ(GetInactiveScreenImage_NoLock(), image);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(SetInactiveScreenImageMem(bytes.data(), int(bytes.size())), 0);
    ASSERT_NE(GetInactiveScreenImage_NoLock(), nullptr);

    // Losing the focus with a picture loaded draws nothing yet, and does not stop the loop.
    plat::InjectFocus(GetMainWindowHwnd(), false);
    plat::InjectFocus(GetMainWindowHwnd(), true);
    EXPECT_EQ(ProcessMessage(), 0);

    ASSERT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(GetInactiveScreenImage_NoLock(), nullptr);
    std::vector<LogLine> lines = ReadLog();
    EXPECT_GE(FindLastLineEndingWith(lines, totals), 0) << "the picture was not freed by shut-down";
}

}  // namespace
