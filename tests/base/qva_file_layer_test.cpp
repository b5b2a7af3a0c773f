// The archive-aware file layer through the public file entries: a game directory whose
// "graph", "text" and "data" directories are replaced by archives reads back byte for byte in
// any pieces, after any seeks, under Windows-style names in any letter case; archives are
// found, cached and remembered; plain files are the fallback; the limits hold.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "QvLib.h"
#include "base/archive_file_layer.h"
#include "base/stream.h"
#include "base/memory.h"
#include "base/qva_archive.h"
#include "base/stream.h"
#include "platform/system/system.h"
#include "qva_test_fixtures.h"
#include "test_support.h"

namespace {

using namespace qvatest;
namespace fs = std::filesystem;

// A real picture: a 200 by 150 RGBA gradient with noise, as PNG bytes.
Bytes PngPicture(uint32_t seed) {
    const int w = 200, h = 150;
    Bytes pixels(size_t(w) * h * 4);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x + rng() % 16);
            p[1] = uint8_t(y + rng() % 16);
            p[2] = uint8_t((x * y) >> 6);
            p[3] = 255;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    Bytes png(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));
    png.resize(size);
    return png;
}

// Binary data of a few MB: stretches that repeat and stretches that do not.
Bytes MixedData(size_t n, uint32_t seed) {
    Bytes b = TextBytes(n, seed);
    Bytes noise = RandomBytes(n / 4, seed + 1);
    for (size_t i = 0; i < noise.size(); i += 4096)
        std::copy_n(noise.begin() + long(i), std::min<size_t>(1024, noise.size() - i),
                    b.begin() + long(i * 3));
    return b;
}

// The game's files: archive directory -> (name inside -> contents).
std::map<std::string, std::map<std::string, Bytes>> GameFiles() {
    return {
        {"graph",
         {{"space.png", PngPicture(1)},
          {"railway_a.png", PngPicture(2)},
          {"train/train_a.png", PngPicture(3)}}},
        {"text", {{"readme.txt", TextBytes(400000, 4)}, {"empty.txt", {}}}},
        {"data", {{"level.bin", MixedData(2500000, 5)}}},
    };
}

// Each test works in its own game directory with the default table installed and an empty
// archive layer, and leaves nothing behind in the layer.
class QvaFileLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        oldDir_ = qvtest::CurrentDir();
        dir_ = oldDir_ + "/qva_game_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(plat::SetCurrentDir(dir_.c_str()));
        qvtest::StartFreshLog();
        RestorePlainFilesFlag_NoLock(0);
        InitStreamSystem_NoLock();
        ResetArchiveState();
        baseline_ = GetAllocCount_NoLock();
    }
    void TearDown() override {
        EXPECT_EQ(GetArchiveLayerOpenFileCount(), 0) << "a test left a file open";
        TermArchiveCache();
        EXPECT_EQ(GetCachedArchiveCount(), 0);
        EXPECT_EQ(GetAllocCount_NoLock(), baseline_);
        ResetArchiveState();
        plat::SetCurrentDir(oldDir_.c_str());
        fs::remove_all(dir_);
    }

    // Writes the files of one directory as plain files under root.
    static void WritePlain(const std::string& root, const std::map<std::string, Bytes>& files) {
        for (auto& [name, data] : files) {
            fs::create_directories(fs::path(root + "/" + name).parent_path());
            WriteBytes(root + "/" + name, data);
        }
    }
    // Packs the files as the tool does: written to disk, then the directory packed.
    static void PackDirectory(const std::map<std::string, Bytes>& files, const std::string& archive,
                              const QvaPackOptions& o) {
        fs::remove_all("src");
        WritePlain("src", files);
        std::string error;
        ASSERT_TRUE(PackQvaDirectory("src", archive, o, error)) << error;
        fs::remove_all("src");
    }

    std::string oldDir_, dir_;
    int baseline_ = 0;
};

// Reads a whole file through the entries in pieces of random sizes after random seeks and
// checks every byte and every count.
void ExpectReadsBack(const std::string& path, const Bytes& expected, uint32_t seed) {
    SCOPED_TRACE(path);
    int h = OpenDataFile(path.c_str());
    ASSERT_NE(h, 0);
    EXPECT_EQ(GetDataFileSize(path.c_str()), int(expected.size()));
    std::mt19937 rng(seed);
    const int size = int(expected.size());
    Bytes whole;
    Bytes buffer(70000);
    while (true) {  // in pieces from the start
        int n = int(rng() % 70000) + 1;
        int got = ReadDataFile(buffer.data(), n, h);
        ASSERT_EQ(got, std::min(n, size - int(whole.size())));
        if (got == 0) break;
        whole.insert(whole.end(), buffer.begin(), buffer.begin() + got);
    }
    ASSERT_TRUE(whole == expected);
    EXPECT_EQ(IsDataFileAtEnd(h), 1);
    for (int step = 0; step < 40; ++step) {  // then after seeks
        int origin = int(rng() % 3);
        int target = size ? int(rng() % uint32_t(size)) : 0;
        int offset = origin == 0 ? target : (origin == 1 ? target - TellDataFile(h) : target - size);
        ASSERT_EQ(SeekDataFile(h, offset, origin), 0);
        ASSERT_EQ(TellDataFile(h), target);
        int n = int(rng() % 9000) + 1;
        int got = ReadDataFile(buffer.data(), n, h);
        ASSERT_EQ(got, std::min(n, size - target));
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, expected.begin() + target));
    }
    EXPECT_EQ(CloseDataFile(h), 0);
}

// A UTF-8 name as it lies on disk (u8 literals escape the Shift-JIS execution charset).
std::string Disk(const char8_t* utf8) {
    return reinterpret_cast<const char*>(utf8);
}

// Windows spellings of a name: "\" separators, and the letters upper- and mixed-case.
std::vector<std::string> Spellings(const std::string& dir, const std::string& name) {
    std::string windows = dir + "\\" + name;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    std::string upper = windows, mixed = windows;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(toupper(c)); });
    for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = char(toupper(mixed[i]));
    return {windows, upper, mixed, dir + "/" + name};
}

// ---------------------------------------------------------------- reading members

TEST_F(QvaFileLayer, PackedGameDirectoriesReadBackAtEveryVersionKeyAndPacking) {
    const auto game = GameFiles();
    const std::map<std::string, std::string> archiveNames = {
        {"graph", "graph.qva"}, {"text", "TEXT.QVA"}, {"data", "data.Qva"}};  // any letter case on disk
    for (int version = 0; version <= kArchiveMaxVersion; ++version) {
        for (const char* key : {"", "railway"}) {
            for (bool pack : {false, true}) {
                if (version < kArchiveFirstPackedVersion && pack) continue;  // the same archive as stored
                SCOPED_TRACE("version " + std::to_string(version) + " key '" + key + "' " +
                             (pack ? "packed" : "stored"));
                for (auto& [dir, files] : game)
                    PackDirectory(files, archiveNames.at(dir), Options(version, key, pack));
                SetArchiveKeyString(*key ? key : nullptr);
                for (auto& [dir, files] : game)
                    for (auto& [name, data] : files)
                        for (const std::string& path : Spellings(dir, name))
                            ExpectReadsBack(path, data, uint32_t(data.size() + version));
                EXPECT_EQ(GetCachedArchiveCount(), 3);
                TermArchiveCache();  // the next round writes new archives under the same names
                SetArchiveKeyString(nullptr);
            }
        }
    }
}

TEST_F(QvaFileLayer, MembersCountBytesWherePlainFilesCountItems) {
    PackDirectory({{"a.bin", TextBytes(100, 1)}}, "arch.qva", Options(3));
    WritePlain("plain", {{"a.bin", TextBytes(100, 1)}});
    int member = ArchiveLayerOpen("arch\\a.bin", 0, 1);
    int plain = ArchiveLayerOpen("plain\\a.bin", 0, 1);
    ASSERT_NE(member, 0);
    ASSERT_NE(plain, 0);
    EXPECT_LT(member, 0);  // slot | 0xF0000000
    char buffer[128];
    EXPECT_EQ(ArchiveLayerRead(buffer, 4, 3, member), 12);
    EXPECT_EQ(ArchiveLayerRead(buffer, 4, 3, plain), 3);
    // Near the end a member gives what is left, a plain file only whole items.
    ArchiveLayerSeek(member, -10, 2);
    ArchiveLayerSeek(plain, -10, 2);
    EXPECT_EQ(ArchiveLayerRead(buffer, 4, 3, member), 10);
    EXPECT_EQ(ArchiveLayerRead(buffer, 4, 3, plain), 2);
    EXPECT_EQ(ArchiveLayerRead(buffer, 4, 3, member), 0);
    EXPECT_EQ(ArchiveLayerEof(member), -1);
    EXPECT_EQ(ArchiveLayerRead(buffer, INT_MAX, 4, member), 0);  // the product does not wrap
    ArchiveLayerSeek(member, 0, 0);
    EXPECT_EQ(ArchiveLayerEof(member), 0);
    EXPECT_EQ(ArchiveLayerRead(buffer, 1 << 20, 1 << 12, member), 100);
    EXPECT_EQ(ArchiveLayerIsIdle(member), 1);
    EXPECT_EQ(ArchiveLayerClose(member), 0);
    EXPECT_EQ(ArchiveLayerClose(plain), 0);
}

// ---------------------------------------------------------------- choosing archive or file

TEST_F(QvaFileLayer, AnArchiveStandsInForItsDirectoryAndDecidesAlone) {
    PackDirectory({{"space.png", ToBytes("from the archive")}}, "graph.qva", Options(3));
    WritePlain("graph",
               {{"space.png", ToBytes("from the directory")}, {"missing.png", ToBytes("plain only")}});
    WritePlain("graph2", {{"x.png", ToBytes("graph2's own")}});
    char buffer[64] = {};
    int h = OpenDataFile("graph\\space.png");
    ASSERT_NE(h, 0);
    EXPECT_EQ(ReadDataFile(buffer, 64, h), 16);
    EXPECT_EQ(std::string(buffer, 16), "from the archive");
    CloseDataFile(h);
    // Inside an archive the file system is not tried.
    EXPECT_EQ(OpenDataFile("graph\\missing.png"), 0);
    // A path with a doubled separator is no archive path: the plain file is read.
    h = OpenDataFile("graph\\\\space.png");
    ASSERT_NE(h, 0);
    EXPECT_EQ(ReadDataFile(buffer, 18, h), 1);
    EXPECT_EQ(std::string(buffer, 18), "from the directory");
    CloseDataFile(h);
    // GRAPH2 is not GRAPH.
    h = OpenDataFile("graph2\\x.png");
    ASSERT_NE(h, 0);
    EXPECT_EQ(ReadDataFile(buffer, 12, h), 1);
    EXPECT_EQ(std::string(buffer, 12), "graph2's own");
    CloseDataFile(h);
    EXPECT_EQ(GetCachedArchiveCount(), 1);
}

TEST_F(QvaFileLayer, WithoutArchivesPlainFilesAreReadByTheCallersPath) {
    const auto game = GameFiles();
    WritePlain("Graph", game.at("graph"));  // a different case on disk than in the program
    int h = OpenDataFile("graph\\space.png");
    ASSERT_NE(h, 0);
    Bytes data = game.at("graph").at("space.png");
    Bytes buffer(data.size());
    EXPECT_EQ(ReadDataFile(buffer.data(), int(data.size()), h), 1);  // a plain file counts one item
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(ReadDataFile(buffer.data(), 1, h), 0);
    CloseDataFile(h);
    EXPECT_EQ(OpenDataFile("graph\\nothing.png"), 0);
    EXPECT_EQ(GetCachedArchiveCount(), 0);
}

TEST_F(QvaFileLayer, ArchivesInDeeperDirectoriesAndTheRememberedArchive) {
    fs::create_directories("levels/world1");
    PackDirectory({{"map.dat", ToBytes("world one")}, {"sub/more.dat", ToBytes("more")}},
                  "levels/world1/maps.qva", Options(2));
    char buffer[16] = {};
    int h = OpenDataFile("levels\\world1\\maps\\map.dat");
    ASSERT_NE(h, 0);
    EXPECT_EQ(ReadDataFile(buffer, 16, h), 9);
    CloseDataFile(h);
    // The same directory again: the remembered archive, found without a new search.
    fs::rename("levels/world1/maps.qva", "levels/world1/moved.qva");
    h = OpenDataFile("LEVELS/WORLD1/MAPS/SUB/MORE.DAT");
    ASSERT_NE(h, 0);
    EXPECT_EQ(ReadDataFile(buffer, 16, h), 4);
    EXPECT_EQ(std::string(buffer, 4), "more");
    CloseDataFile(h);
    EXPECT_EQ(GetCachedArchiveCount(), 1);
}

TEST_F(QvaFileLayer, TheExtensionCanBeChanged) {
    PackDirectory({{"space.png", ToBytes("pak")}}, "graph.pak", Options(3));
    EXPECT_EQ(OpenDataFile("graph\\space.png"), 0);
    SetArchiveExtension("PAK");
    int h = OpenDataFile("graph\\space.png");
    EXPECT_NE(h, 0);
    CloseDataFile(h);
    TermArchiveCache();
    SetArchiveExtension("");
    EXPECT_EQ(OpenDataFile("graph\\space.png"), 0);
    SetArchiveExtension(std::string(64, 'x').c_str());  // too long: the default again
    EXPECT_EQ(OpenDataFile("graph\\space.png"), 0);
    PackDirectory({{"space.png", ToBytes("qva")}}, "graph.QVA", Options(3));
    h = OpenDataFile("graph\\space.png");
    EXPECT_NE(h, 0);
    CloseDataFile(h);
}

// A new run starts from the default extension and key, while a file the program left open
// still reads from its archive.
TEST_F(QvaFileLayer, StartUpForgetsTheSettingsButNotTheArchivesOfOpenFiles) {
    PackDirectory({{"space.png", ToBytes("pak")}}, "graph.pak", Options(3));
    SetArchiveExtension("PAK");
    int h = OpenDataFile("graph\\space.png");
    ASSERT_NE(h, 0);
    ResetArchiveState();
    EXPECT_EQ(OpenDataFile("graph\\space.png"), 0);
    EXPECT_EQ(GetCachedArchiveCount(), 1);
    char text[4] = {};
    EXPECT_EQ(ReadDataFile(text, 3, h), 3);
    EXPECT_STREQ(text, "pak");
    CloseDataFile(h);
}

TEST_F(QvaFileLayer, TheKeyStringDecidesWhichArchivesOpen) {
    PackDirectory({{"a.txt", ToBytes("keyed")}}, "k.qva", Options(3, "0123456789AB"));
    EXPECT_EQ(OpenDataFile("k\\a.txt"), 0);  // no key string: the archive does not open
    EXPECT_EQ(GetCachedArchiveCount(), 0);
    SetArchiveKeyString("0123456789ABCDEF");  // cut to its first 12 bytes
    int h = OpenDataFile("k\\a.txt");
    EXPECT_NE(h, 0);
    CloseDataFile(h);
    SetArchiveKeyString(nullptr);
    h = OpenDataFile("k\\a.txt");  // a cached archive keeps the key it was opened with
    EXPECT_NE(h, 0);
    CloseDataFile(h);
}

TEST_F(QvaFileLayer, DamagedArchivesAreRefusedCleanlyWithALogLine) {
    Bytes archive = Build({{"space.png", RandomBytes(3000, 1)}}, Options(3));
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"truncated", Bytes(archive.begin(), archive.begin() + long(archive.size() / 2))},
        {"header only", Bytes(archive.begin(), archive.begin() + kArchiveHeaderSize)},
        {"empty", {}},
        {"flipped magic",
         [&] {
             Bytes b = archive;
             b[0] ^= 1;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("graph.qva", c.bytes);
        size_t logBefore = qvtest::ReadLog().size();
        EXPECT_EQ(OpenDataFile("graph\\space.png"), 0);
        EXPECT_GT(qvtest::ReadLog().size(), logBefore);
        EXPECT_EQ(GetCachedArchiveCount(), 0);
        EXPECT_EQ(GetArchiveLayerOpenFileCount(), 0);
        EXPECT_EQ(GetAllocCount_NoLock(), baseline_);
    }
}

// ---------------------------------------------------------------- limits and handles

TEST_F(QvaFileLayer, FiveHundredTwelveFilesAtOnce) {
    PackDirectory({{"a.txt", ToBytes("a")}}, "many.qva", Options(3));
    std::vector<int> handles;
    for (int i = 0; i < kArchiveLayerFileSlots; ++i) {
        int h = ArchiveLayerOpen("many\\a.txt", 0, 1);
        ASSERT_NE(h, 0) << i;
        handles.push_back(h);
    }
    size_t logBefore = qvtest::ReadLog().size();
    EXPECT_EQ(ArchiveLayerOpen("many\\a.txt", 0, 1), 0);
    std::string log = qvtest::ReadLog().substr(logBefore);
    EXPECT_NE(log.find("同時に開けるファイルの数が限界を超えました"), std::string::npos);
    EXPECT_EQ(ArchiveLayerClose(handles[100]), 0);
    int again = ArchiveLayerOpen("many\\a.txt", 0, 1);
    EXPECT_EQ(again, handles[100]);  // the lowest free slot
    for (int h : handles) EXPECT_EQ(ArchiveLayerClose(h), 0);
    EXPECT_EQ(GetCachedArchiveCount(), 1);  // cached until shut-down or a full cache
}

TEST_F(QvaFileLayer, InvalidHandlesAreRefused) {
    PackDirectory({{"a.txt", ToBytes("a")}}, "h.qva", Options(3));
    int h = ArchiveLayerOpen("h\\a.txt", 0, 1);
    ASSERT_NE(h, 0);
    ASSERT_EQ(ArchiveLayerClose(h), 0);
    char buffer[4];
    for (int bad :
         {0, h, int(kArchiveLayerHandleMarker | 512u), int(0xE0000000u | (uint32_t(h) & 0x1FF)), 1}) {
        EXPECT_EQ(ArchiveLayerClose(bad), -1);
        EXPECT_EQ(ArchiveLayerTell(bad), -1);
        EXPECT_EQ(ArchiveLayerSeek(bad, 0, 0), -1);
        EXPECT_EQ(ArchiveLayerRead(buffer, 1, 1, bad), -1);
        EXPECT_EQ(ArchiveLayerEof(bad), -1);
    }
    EXPECT_EQ(ReleaseCachedArchive(0), -1);  // its count is already 0
    EXPECT_EQ(ReleaseCachedArchive(600), -1);
}

TEST_F(QvaFileLayer, ReadWholeFileReportsTheSizeAndReadsWhatFits) {
    Bytes data = TextBytes(5000, 9);
    PackDirectory({{"w.bin", data}}, "whole.qva", Options(3));
    Bytes buffer(5000);
    EXPECT_EQ(ReadWholeFile("whole\\w.bin", nullptr, 0), 5000);
    EXPECT_EQ(ReadWholeFile("whole\\w.bin", buffer.data(), 4999), 5000);
    EXPECT_EQ(buffer, Bytes(5000, 0));
    EXPECT_EQ(ReadWholeFile("whole\\w.bin", buffer.data(), 5000), 5000);
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(ReadWholeFile("whole\\none.bin", buffer.data(), 5000), 0);
}

// ---------------------------------------------------------------- paths

TEST_F(QvaFileLayer, PathsAreNormalisedAgainstTheCurrentDirectory) {
    std::string cwd = qvtest::CurrentDir();
    std::string up = cwd;
    std::transform(up.begin(), up.end(), up.begin(), [](char c) { return char(toupper(c)); });
    struct Case {
        const char* path;
        std::string expected;  // "" for a refusal
    } cases[] = {
        {"graph\\space.png", up + "/GRAPH/SPACE.PNG"},
        {"graph/sub\\..\\space.png", up + "/GRAPH/SPACE.PNG"},
        {".\\a\\.\\b", up + "/A/B"},
        {"\\etc\\x", "/ETC/X"},
        {"/", "/"},
        {"\\..\\..\\x", "/X"},
        {"\x83\x5C\\\x83\x61", up + "/\x83\x5C/\x83\x61"},  // second bytes are neither "\" nor letters
        {"a\\\\b", ""},
        {"a\\", ""},
        {"\\\\server\\x", ""},
    };
    char out[kArchivePathSize];
    for (const Case& c : cases) {
        int r = NormalizeArchivePath(c.path, out, sizeof out);
        EXPECT_EQ(r, c.expected.empty() ? -1 : 0) << c.path;
        if (r == 0) {
            EXPECT_EQ(std::string(out), c.expected) << c.path;
        }
    }
    EXPECT_EQ(NormalizeArchivePath(nullptr, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), up);
    EXPECT_EQ(NormalizeArchivePath("graph\\space.png", out, int(up.size()) + 5), -1);  // does not fit

    EXPECT_EQ(MakeFullPath("x\\Y/", out, sizeof out, "/base/Dir"), 0);
    EXPECT_EQ(std::string(out), "/base/Dir/x/Y");
    EXPECT_EQ(MakeFullPath("..\\z", out, sizeof out, nullptr), 0);
    EXPECT_EQ(std::string(out), fs::path(cwd).parent_path().string() + "/z");
    EXPECT_EQ(MakeFullPath("x\\\\y", out, sizeof out, "/base"), -1);
}

// ---------------------------------------------------------------- names on disk

// Names as the program writes them (Shift-JIS) and as they lie on disk (UTF-8).
struct DiskName {
    std::string program;
    std::string disk;
};

std::vector<DiskName> JapaneseNames() {
    return {
        {"readme.txt", "readme.txt"},
        {"\x89\x46\x92\x88.txt", Disk(u8"宇宙.txt")},
        {"\x95\x5C.txt", Disk(u8"表.txt")},                         // second byte 0x5C, the byte of "\"
        {"\x83\x5C\x95\x5C\\\x94\x5C.txt", Disk(u8"ソ表/能.txt")},  // so is the directory's last
        {"MIXED\x89\x46.Txt", Disk(u8"mixed宇.tXT")},  // letter case differs beside a Japanese character
        {"\x83\x61.DAT", Disk(u8"ヂ.dat")},            // second byte "a", which no upper-casing may touch
        {"\xB6\xC5.bin", Disk(u8"ｶﾅ.bin")},            // half-width katakana, a byte each
    };
}

// Opens a plain file or a member and reads it whole, in pieces of items of one byte, which both
// count alike.
void ExpectOpensAs(const std::string& path, const Bytes& expected) {
    SCOPED_TRACE(path);
    EXPECT_EQ(GetDataFileSize(path.c_str()), int(expected.size()));
    int h = OpenDataFile(path.c_str());
    ASSERT_NE(h, 0);
    StreamData stream = MakeFileStreamData(h);
    Bytes whole, buffer(333);
    while (int got = stream.ops.read(buffer.data(), 1, int(buffer.size()), stream.user))
        whole.insert(whole.end(), buffer.begin(), buffer.begin() + got);
    EXPECT_TRUE(whole == expected);
    EXPECT_EQ(CloseDataFile(h), 0);
}

std::map<std::string, Bytes> DiskFiles(const std::vector<DiskName>& names) {
    std::map<std::string, Bytes> files;
    for (size_t i = 0; i < names.size(); ++i) files[names[i].disk] = TextBytes(1000 + i * 37, uint32_t(i));
    return files;
}

TEST_F(QvaFileLayer, ShiftJisNamesOpenTheirUtf8FilesAsPlainFilesAndFromArchives) {
    const auto names = JapaneseNames();
    auto files = DiskFiles(names);
    // "ア" (83 41) is what "ヂ" (83 61) would become if its second byte were taken for a letter.
    files[Disk(u8"ア.dat")] = ToBytes("decoy");
    WritePlain("plain", files);
    PackDirectory(files, "packed.qva", Options(3));
    for (const DiskName& n : names)
        for (const char* dir : {"plain", "packed"})
            ExpectOpensAs(std::string(dir) + "\\" + n.program, files.at(n.disk));
    EXPECT_EQ(GetCachedArchiveCount(), 1);

    // A name with no UTF-8 form names no file: not the raw bytes, nor what is left without them.
    WritePlain("plain", {{"bad.txt", ToBytes("dropped")}, {"bad\x80.txt", ToBytes("raw")}});
    for (const char* path : {"plain\\bad\x80.txt", "plain\\bad\x81", "packed\\bad\x80.txt"}) {
        EXPECT_EQ(OpenDataFile(path), 0) << path;
        EXPECT_EQ(GetDataFileSize(path), -1) << path;
    }
}

TEST_F(QvaFileLayer, AJapaneseWorkingDirectoryHoldsArchivesAndPlainFiles) {
    const std::string home = "\x83\x51\x81\x5B\x83\x80";  // ゲーム
    fs::create_directories(Disk(u8"ゲーム"));
    ASSERT_TRUE(plat::SetCurrentDir(home.c_str()));
    std::string cwd;
    ASSERT_TRUE(plat::GetCurrentDir(cwd));
    EXPECT_EQ(cwd, dir_ + "/" + home);
    const auto names = JapaneseNames();
    const auto files = DiskFiles(names);
    WritePlain("plain", files);
    PackDirectory(files, "packed.qva", Options(2, "key"));
    SetArchiveKeyString("key");
    for (const char* dir : {"plain", "packed"}) {
        ExpectOpensAs(std::string(dir) + "\\" + names[1].program, files.at(names[1].disk));
        // The same files by absolute paths through the Japanese directory.
        ExpectOpensAs(cwd + "\\" + dir + "\\" + names[3].program, files.at(names[3].disk));
    }
    SetArchiveKeyString(nullptr);
    EXPECT_EQ(GetCachedArchiveCount(), 1);
}

// ---------------------------------------------------------------- the packing tool

#ifdef QV_QVAPACK_PATH
// Runs the tool through the shell; its exit status (0 when it succeeded).
int RunQvapack(const std::string& arguments) {
    std::string command =
        std::string("\"") + QV_QVAPACK_PATH + "\" " + arguments + " >qvapack.out 2>qvapack.err";
    return std::system(command.c_str());
}

TEST_F(QvaFileLayer, TheQvapackToolPacksADirectoryTheLayerReads) {
    const auto game = GameFiles();
    auto graph = game.at("graph");
    graph[Disk(u8"宇宙.png")] = PngPicture(9);
    WritePlain("graph", graph);
    WritePlain("text", game.at("text"));
    // Default output: the directory's name plus ".qva", beside it, trailing "/" or not.
    ASSERT_EQ(RunQvapack("graph/"), 0) << qvtest::ReadFileBytes("qvapack.err");
    ASSERT_TRUE(fs::exists("graph.qva"));
    fs::remove_all("graph");  // from now on only the archive can give the files
    for (auto& [name, data] : game.at("graph")) ExpectReadsBack("graph\\" + name, data, 1);
    ExpectReadsBack("GRAPH\\\x89\x46\x92\x88.PNG", graph.at(Disk(u8"宇宙.png")), 2);

    // Version, key and storing as asked, to the archive named.
    fs::create_directories("out");
    WritePlain("src_f", {{"f.txt", ToBytes("f")}});
    ASSERT_EQ(RunQvapack("-v 1 -k railway -s text out/words.qva"), 0) << qvtest::ReadFileBytes("qvapack.err");
    ArchiveRecord record{};
    EXPECT_EQ(OpenArchiveFile(&record, "out/words.qva", nullptr), -1);  // keyed: not without the key
    ASSERT_EQ(OpenArchiveFile(&record, "out/words.qva", "railway"), 0);
    EXPECT_EQ(record.header.version, 1);
    CloseArchive(&record);
    fs::remove_all("text");
    SetArchiveKeyString("railway");
    for (auto& [name, data] : game.at("text")) ExpectReadsBack("out\\words\\" + name, data, 3);
    SetArchiveKeyString(nullptr);

    // The fallback key opens whatever key string is set.
    ASSERT_EQ(RunQvapack("-f -s src_f out/fallback.qva"), 0) << qvtest::ReadFileBytes("qvapack.err");
    EXPECT_EQ(OpenArchiveFile(&record, "out/fallback.qva", "any key"), 0);
    CloseArchive(&record);

    // Bad usage: a non-zero exit, a word on stderr and no archive.
    fs::create_directories("src");
    WritePlain("src", {{"a.txt", ToBytes("a")}});
    for (const char* arguments : {"", "-v 4 src", "-v x src", "-x src", "src a.qva b.qva", "-k", "missing"}) {
        SCOPED_TRACE(arguments);
        EXPECT_NE(RunQvapack(arguments), 0);
        EXPECT_FALSE(qvtest::ReadFileBytes("qvapack.err").empty());
        EXPECT_FALSE(fs::exists("src.qva"));
        EXPECT_FALSE(fs::exists("a.qva"));
        EXPECT_FALSE(fs::exists("missing.qva"));
    }
    TermArchiveCache();
}
#endif

// ---------------------------------------------------------------- pictures

// A picture decodes to the same pixels from an archive as from a plain file, whether the
// member is stored or packed.
TEST_F(QvaFileLayer, APictureLoadsTheSameFromAnArchiveAsFromAPlainFile) {
    const std::map<std::string, Bytes> files = {{"space.png", PngPicture(4)}};
    WritePlain("plain", files);
    for (const QvaPackOptions& o : {Options(1), Options(3, "pic")}) {
        SCOPED_TRACE(o.version);
        PackDirectory(files, "packed.qva", o);
        SetArchiveKeyString(o.keyString.empty() ? nullptr : o.keyString.c_str());
        GraphImage images[2] = {};
        const char* paths[2] = {"plain\\space.png", "packed\\SPACE.PNG"};
        for (int i = 0; i < 2; ++i) {
            int h = OpenDataFile(paths[i]);
            ASSERT_NE(h, 0) << paths[i];
            StreamData stream = MakeFileStreamData(h);
            EXPECT_EQ(LoadGraphImageFromStream(&stream, &images[i]), 0) << paths[i];
            CloseDataFile(h);
        }
        ASSERT_EQ(images[0].width, 200);
        ASSERT_EQ(images[0].height, 150);
        ASSERT_EQ(images[1].width, images[0].width);
        ASSERT_EQ(images[1].height, images[0].height);
        ASSERT_EQ(images[1].pitch, images[0].pitch);
        EXPECT_EQ(
            memcmp(images[0].pixels, images[1].pixels, size_t(images[0].pitch) * size_t(images[0].height)),
            0);
        FreeGraphImage(&images[0]);
        FreeGraphImage(&images[1]);
        TermArchiveCache();  // the next round writes a new archive under the same name
        SetArchiveKeyString(nullptr);
    }
}

}  // namespace
