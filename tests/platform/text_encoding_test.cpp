// Text at the platform edge: Shift-JIS engine text against the system's UTF-8, both ways, and
// the names the system gives back (working directory, temporary files) as engine text. A text
// that does not convert exactly is refused, never turned into another name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/system/system.h"
#include "platform/system/text_encoding.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string U8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

TEST(TextEncoding, ConvertsBothWaysAndRefusesWhatHasNoExactCounterpart) {
    struct Case {
        std::string sjis;
        std::string utf8;
    } pairs[] = {
        {"plain/ascii.txt", "plain/ascii.txt"},
        {"\x89\x46\x92\x88", U8(u8"宇宙")},
        {"\x95\x5C\\\x94\x5C", U8(u8"表\\能")},  // second bytes 0x5C stay inside their characters
        {"\x83\x61", U8(u8"ヂ")},
        {"\xB6\xC5", U8(u8"ｶﾅ")},
        {"\x81\x60", U8(u8"～")},
        {"", ""},
    };
    for (const Case& c : pairs) {
        std::string out;
        EXPECT_TRUE(plat::ShiftJisToUtf8(c.sjis, out)) << c.utf8;
        EXPECT_EQ(out, c.utf8);
        EXPECT_TRUE(plat::Utf8ToShiftJis(c.utf8, out)) << c.utf8;
        EXPECT_EQ(out, c.sjis);
    }
    // No Shift-JIS character: a byte no character starts with, a lead byte cut off or followed
    // by a byte no character ends with.
    for (const char* bad : {"a\x80", "\xA0", "\xFD\x40", "x\x81", "\x81\x20"}) {
        std::string out = "kept";
        EXPECT_FALSE(plat::ShiftJisToUtf8(bad, out));
        EXPECT_EQ(out, "kept");
    }
    // No Shift-JIS form, or one that reads back as another character: "¥" would be "\" and
    // "〜" (U+301C) would come back as "～" (U+FF5E).
    for (const std::string& bad : {U8(u8"é"), U8(u8"😀"), U8(u8"¥"), U8(u8"〜"), std::string("\xE5\xAE")}) {
        std::string out = "kept";
        EXPECT_FALSE(plat::Utf8ToShiftJis(bad, out)) << bad;
        EXPECT_EQ(out, "kept");
    }
}

// Shown text (titles, typed characters, the debugger output) keeps every character that
// converts and loses only the others.
TEST(TextEncoding, TextForDisplayDropsOnlyWhatDoesNotConvert) {
    struct Case {
        std::string from;
        std::string to;
    };
    const Case toUtf8[] = {
        {"QvLib", "QvLib"},
        {"\x89\x46\x92\x88 ok", U8(u8"宇宙 ok")},
        {"a\x80"
         "b\x89\x46",
         U8(u8"ab宇")},
        {"end\x81", "end"},
    };
    for (const Case& c : toUtf8) EXPECT_EQ(plat::ShiftJisToUtf8ForDisplay(c.from), c.to) << c.to;
    const Case toSjis[] = {
        {U8(u8"宇宙"), "\x89\x46\x92\x88"},
        {U8(u8"caf\u00e9 \U0001F600!"), "caf !"},
        {U8(u8"\u00a5100"), "\\100"},
    };
    for (const Case& c : toSjis) EXPECT_EQ(plat::Utf8ToShiftJisForDisplay(c.from), c.to) << c.from;
}

TEST(TextEncoding, NamesFromTheSystemComeBackAsShiftJis) {
    const std::string home = qvtest::CurrentDir();
    const std::string root = home + "/text_encoding_names";
    fs::remove_all(root);
    fs::create_directories(root + "/" + U8(u8"宇宙"));
    fs::create_directories(root + "/" + U8(u8"¥円"));

    // The working directory, set and read back by its Shift-JIS name in any letter case.
    ASSERT_TRUE(plat::SetCurrentDir((root + "\\\x89\x46\x92\x88").c_str()));
    std::string cwd;
    ASSERT_TRUE(plat::GetCurrentDir(cwd));
    EXPECT_EQ(cwd, root + "/\x89\x46\x92\x88");
    ASSERT_TRUE(plat::SetCurrentDir("..\\..\\TEXT_ENCODING_NAMES\\\x89\x46\x92\x88"));
    // A directory whose name has no exact Shift-JIS form is given by a descriptor held open
    // on it, a name that reaches the same directory.
    fs::current_path(fs::path(root + "/" + U8(u8"¥円")));
    ASSERT_TRUE(plat::GetCurrentDir(cwd));
    EXPECT_EQ(cwd.rfind("/proc/self/fd/", 0), 0u) << cwd;
    EXPECT_EQ(fs::canonical(cwd), fs::canonical(fs::current_path()));
    EXPECT_TRUE(plat::CurrentDirNeededStandIn());

    // Temporary files in a Japanese directory: the name handed out opens the file.
    ASSERT_TRUE(plat::SetCurrentDir(home.c_str()));
    const char* old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", (root + "/" + U8(u8"宇宙")).c_str(), 1);
    EXPECT_EQ(plat::TempDirectory(), root + "/\x89\x46\x92\x88/");
    std::string path;
    plat::FileDesc fd = plat::CreateTempFile("tmp", path);
    ASSERT_NE(fd, plat::kNoFile);
    plat::WriteFile(fd, "abc", 3);
    plat::CloseFile(fd);
    EXPECT_EQ(path.rfind(root + "/\x89\x46\x92\x88/tmp", 0), 0u) << path;
    plat::FileDesc in = plat::OpenFileRead(path.c_str());
    ASSERT_NE(in, plat::kNoFile);
    char buffer[4] = {};
    EXPECT_EQ(plat::ReadFile(in, buffer, 4), 3);
    plat::CloseFile(in);
    EXPECT_TRUE(plat::DeleteFile(path.c_str()));
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    fs::remove_all(root);
}

}  // namespace
