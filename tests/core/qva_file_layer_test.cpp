// The archive-aware file layer through the public file entries: a game directory whose
// "graph", "text" and "data" directories are replaced by archives reads back byte for byte in
// any pieces, after any seeks, under Windows-style names in any letter case; archives are
// found, cached and remembered; plain files are the fallback; the limits hold.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "QvLib.h"
#include "core/archive_file_layer.h"
#include "core/memory.h"
#include "core/stream.h"
#include "platform/system.h"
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
        std::copy_n(noise.begin() + long(i), std::min<size_t>(1024, noise.size() - i), b.begin() + long(i * 3));
    return b;
}

// The game's files: archive directory -> (name inside -> contents).
std::map<std::string, std::map<std::string, Bytes>> GameFiles() {
    return {
        {"graph", {{"space.png", PngPicture(1)}, {"railway_a.png", PngPicture(2)}, {"train/train_a.png", PngPicture(3)}}},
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
                SCOPED_TRACE("version " + std::to_string(version) + " key '" + key + "' " + (pack ? "packed" : "stored"));
                for (auto& [dir, files] : game) PackDirectory(files, archiveNames.at(dir), Options(version, key, pack));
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
    WritePlain("graph", {{"space.png", ToBytes("from the directory")}, {"missing.png", ToBytes("plain only")}});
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
    PackDirectory({{"map.dat", ToBytes("world one")}, {"sub/more.dat", ToBytes("more")}}, "levels/world1/maps.qva",
                  Options(2));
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
        {"flipped magic", [&] {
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
    for (int bad : {0, h, int(kArchiveLayerHandleMarker | 512u), int(0xE0000000u | (uint32_t(h) & 0x1FF)), 1}) {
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

}  // namespace
