// The QVA archive reader: every version, key and packing reads back byte for byte from a file,
// a loaded copy and a caller's image; lookup ignores ASCII case only; directory walking; and
// damaged archives are refused cleanly, with nothing left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "base/memory.h"
#include "base/qva_archive.h"
#include "qva_test_fixtures.h"
#include "test_support.h"

namespace {

using namespace qvatest;

// The numeric values appear in the trace labels: mode 0 is File, 1 is LoadedWhole and 2 is
// OverMemory.
enum class OpenMode { File, LoadedWhole, OverMemory };

// An archive opened one of the three ways; the memory image lives as long as the record.
struct OpenedArchive {
    // Starts zeroed, because an open on a record already in use is refused.
    ArchiveRecord record{};
    // The destructor body closes the record before the members are destroyed, so these bytes still
    // exist when the close scrambles them again.
    Bytes image;
    int result = -1;
    // The constructor checks nothing itself; the outcome is left in result for the test to
    // compare. The default path is shared, so each file-based open overwrites the archive written
    // by the one before.
    OpenedArchive(const Bytes& archive, OpenMode mode, const char* keyString,
                  const std::string& path = "qva_reader.qva") {
        if (mode == OpenMode::OverMemory) {
            // Works on a copy, because opening over memory changes the bytes in place and the
            // caller's archive is used again for other modes.
            image = archive;
            result = OpenArchiveOverMemory(&record, image.data(), int(image.size()), keyString);
            return;
        }
        WriteBytes(path, archive);
        result = mode == OpenMode::File ? OpenArchiveFile(&record, path.c_str(), keyString)
                                        : OpenArchiveLoadedWhole(&record, path.c_str(), keyString);
    }
    // Runs after a refused open too, so closing a record that did not open must do no harm.
    ~OpenedArchive() { CloseArchive(&record); }
};

// Reads a member with random seeks and reads of random sizes, checking every result against
// the expected bytes.
void ReadRandomly(ArchiveMember* m, const Bytes& expected, uint32_t seed) {
    std::mt19937 rng(seed);
    const int size = int(expected.size());
    // The caller has just read the member to its end. Going back to the start also clears the end
    // flag, which matches the position and flag tracked here.
    ASSERT_EQ(SeekArchiveMember(m, 0, 0), 0);
    // The largest size equals the buffer below, so no request can write beyond it.
    static const int sizes[] = {1, 3, 12, 100, 4095, 1 << 20};
    Bytes buffer(static_cast<size_t>(1 << 20));
    int position = 0;
    bool end = false;
    for (int step = 0; step < 60; ++step) {
        if (rng() % 3 == 0) {
            int origin = int(rng() % 3);
            // Offsets run from -20 to size + 19, so every origin can miss the member at either
            // end. The added 40 keeps the divisor above zero for an empty member.
            int offset = int(rng() % uint32_t(size + 40)) - 20;
            int64_t target = origin == 0 ? offset : (origin == 1 ? position + offset : size + offset);
            ASSERT_EQ(SeekArchiveMember(m, offset, origin), 0);
            // Unlike plain files, members clamp a seek into their range. With 100 bytes, an offset
            // of 19 from the end aims at 119 and lands at 100, and the call still returns 0.
            position = int(std::clamp<int64_t>(target, 0, size));
            end = false;
            ASSERT_EQ(TellArchiveMember(m), position);
        }
        int n = sizes[rng() % 6];
        int got = ReadArchiveMember(m, buffer.data(), n);
        // A short read delivers what is left instead of failing: 4095 bytes asked for with 10
        // remaining give 10.
        int want = end ? 0 : std::min(n, size - position);
        ASSERT_EQ(got, want) << "step " << step;
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, expected.begin() + position));
        // Must come before the position moves. The flag is set by a read that starts at the end,
        // not by the one that arrives there: for a member of 3 bytes, a read of 12 gives 3 with
        // the flag clear, and the next gives 0 and sets it.
        if (!end && position == size) end = true;
        position += got;
        ASSERT_EQ(IsArchiveMemberAtEnd(m), end ? -1 : 0);
    }
}

// Reads each member three ways: in one call, in random pieces and through the whole-member
// function. Any difference between these paths shows up under the member's name.
void ExpectTreeReadsBack(ArchiveRecord* a, const std::map<std::string, Bytes>& tree,
                         const std::string& what) {
    for (auto& [name, data] : tree) {
        SCOPED_TRACE(what + " " + name);
        ArchiveMember m;
        ASSERT_EQ(OpenArchiveMember(&m, a, name.c_str()), 0);
        EXPECT_EQ(GetArchiveMemberSize(&m), int(data.size()));
        // One byte more than the member holds, so the read has to stop at the member's size by
        // itself and return that size, not the requested one.
        Bytes whole(data.size() + 1);
        EXPECT_EQ(ReadArchiveMember(&m, whole.data(), int(whole.size())), int(data.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), whole.begin()));
        // The size serves as the seed, so a given member meets the same steps in every version,
        // packing and open mode.
        ReadRandomly(&m, data, uint32_t(data.size()));
        EXPECT_EQ(CloseArchiveMember(&m), 0);

        Bytes copy(data.size());
        // The whole-member read returns 0 on success, not a byte count. A buffer of exactly the
        // member's size must be enough, and an empty member succeeds with a size of 0.
        EXPECT_EQ(ReadWholeArchiveMember(a, name.c_str(), copy.data(), int(copy.size())),
                  data.empty() ? int(0) : 0);
        EXPECT_EQ(copy, data);
    }
}

// ---------------------------------------------------------------- reading back

TEST(QvaArchiveReader, EveryVersionKeyAndPackingReadsBackFromEveryKindOfOpen) {
    const auto tree = SampleTree();
    // Taken before the first open. Every record below is closed at the end of its loop pass, so
    // the count must be back here at the end.
    const int baseline = GetAllocCount_NoLock();
    for (int version = 0; version <= kArchiveMaxVersion; ++version) {
        // Kind 0 is written without a key string, kind 1 with one, and kind 2 with the fallback
        // option. With packing on and off that makes six archives per version, each opened three
        // ways. Only kind 1 passes a string when opening.
        for (int keyKind = 0; keyKind < 3; ++keyKind) {
            for (bool pack : {false, true}) {
                QvaPackOptions o = Options(version, keyKind == 1 ? "railway" : "", pack, keyKind == 2);
                Bytes archive = Build(tree, o);
                for (OpenMode mode : {OpenMode::File, OpenMode::LoadedWhole, OpenMode::OverMemory}) {
                    std::string what = "v" + std::to_string(version) + " key" + std::to_string(keyKind) +
                                       (pack ? " packed" : " stored") + " mode" + std::to_string(int(mode));
                    OpenedArchive a(archive, mode, keyKind == 1 ? "railway" : nullptr);
                    ASSERT_EQ(a.result, 0) << what;
                    EXPECT_EQ(a.record.header.version, version);
                    ExpectTreeReadsBack(&a.record, tree, what);
                }
            }
        }
    }
    EXPECT_EQ(GetAllocCount_NoLock(), baseline);
}

TEST(QvaArchiveReader, PackingShrinksCompressibleMembersOnlyFromVersionTwo) {
    const auto tree = SampleTree();
    // The version 1 archive must be more than 20000 bytes larger, which shows that packing takes
    // effect from version 2. A smaller margin would also let plain differences in layout pass.
    EXPECT_LT(Build(tree, Options(2)).size(), Build(tree, Options(1)).size() - 20000);
    // Without packing, version 2 only adds 4 bytes per entry, over four entries more than the tree
    // has members. A tree of 10 members would grow by 4 * 14 = 56 bytes.
    EXPECT_EQ(Build(tree, Options(2, "", false)).size(),
              Build(tree, Options(1)).size() + 4 * (tree.size() + 4));
}

// ---------------------------------------------------------------- keys and versions

TEST(QvaArchiveReader, KeysDecideWhoCanOpenTheArchive) {
    const auto tree = SampleTree();
    const int baseline = GetAllocCount_NoLock();
    // In the rows below, "abcabc" opens what "abc" wrote, since repeating the string gives the
    // same key, and characters after the twelfth make no difference. An archive written with the
    // fallback option opens with any string or none.
    struct Case {
        const char* writtenWith;
        bool fallback;
        const char* openedWith;
        int result;
    } cases[] = {
        {"", false, nullptr, 0},
        {"", false, "abc", -1},
        {"abc", false, "abc", 0},
        {"abc", false, "abcabc", 0},
        {"abc", false, nullptr, -1},
        {"abc", false, "abd", -1},
        {"0123456789AB", false, "0123456789ABxyz", 0},
        {"", true, nullptr, 0},
        {"", true, "anything", 0},
    };
    for (const Case& c : cases) {
        Bytes archive = Build(tree, Options(3, c.writtenWith, true, c.fallback));
        for (OpenMode mode : {OpenMode::File, OpenMode::LoadedWhole, OpenMode::OverMemory}) {
            OpenedArchive a(archive, mode, c.openedWith);
            EXPECT_EQ(a.result, c.result) << c.writtenWith << " / " << (c.openedWith ? c.openedWith : "null");
            // A wrong key shows only after the open has begun to unscramble, so a refused open has
            // to undo its changes to the caller's bytes.
            if (mode == OpenMode::OverMemory && a.result != 0) {
                EXPECT_EQ(a.image, archive);  // left as given
            }
        }
    }
    EXPECT_EQ(GetAllocCount_NoLock(), baseline);
}

TEST(QvaArchiveReader, VersionAboveThreeIsRefused) {
    QvaPackOptions o = Options(3);
    // The header is scrambled on disk, so the version is changed in an unscrambled image and the
    // whole is scrambled again. Otherwise the open could fail over a garbled header and say
    // nothing about the version.
    OpenImage image(Build(SampleTree(), o), o);
    StoreArchiveU16(image.bytes.data() + kArchiveHeaderVersion, 4);
    OpenedArchive a(image.Scrambled(), OpenMode::File, nullptr);
    EXPECT_EQ(a.result, -1);
}

TEST(QvaArchiveReader, AnOpenRecordIsNotOpenedAgain) {
    Bytes archive = Build(SampleTree(), Options(3));
    OpenedArchive a(archive, OpenMode::File, nullptr);
    ASSERT_EQ(a.result, 0);
    // The path is the valid archive just opened, so only the record being in use can make this
    // fail.
    EXPECT_EQ(OpenArchiveFile(&a.record, "qva_reader.qva", nullptr), -1);
    EXPECT_EQ(OpenArchiveFile(&a.record, "qva_missing.qva", nullptr), -1);
    // A fresh record shows the other reason for refusal: here the missing file alone makes the
    // open fail.
    ArchiveRecord none{};
    EXPECT_EQ(OpenArchiveFile(&none, "qva_missing.qva", nullptr), -1);
}

TEST(QvaArchiveReader, CallerImageIsUnscrambledWhileOpenAndGivenBackScrambled) {
    Bytes archive = Build(SampleTree(), Options(3, "img"));
    // The untouched original is kept to compare with after the close.
    Bytes image = archive;
    ArchiveRecord a{};
    ASSERT_EQ(OpenArchiveOverMemory(&a, image.data(), int(image.size()), "img"), 0);
    // The record works directly on the caller's buffer, so that buffer must stay alive and must
    // not be changed until the record is closed.
    EXPECT_EQ(GetArchiveImage(&a), image.data());
    EXPECT_EQ(image[0], 'Q');
    EXPECT_EQ(image[1], 'V');
    ASSERT_EQ(CloseArchiveRecord(&a), 0);
    // Closing scrambles the bytes again, so the buffer ends up exactly as it was given and could
    // be opened once more.
    EXPECT_EQ(image, archive);
    EXPECT_EQ(GetArchiveImage(&a), nullptr);
}

// ---------------------------------------------------------------- names and directories

TEST(QvaArchiveReader, LookupIgnoresAsciiCaseButComparesDoubleByteCharactersExactly) {
    OpenedArchive a(Build(SampleTree(), Options(3)), OpenMode::File, nullptr);
    ASSERT_EQ(a.result, 0);
    // Some double-byte characters below have 0x5C, the backslash value, as their second byte,
    // which must not split the path. Second bytes 0x41 and 0x61 equal "A" and "a" but must stay
    // distinct, while ordinary letters match in either case.
    struct Case {
        std::string path;
        bool found;
    } cases[] = {
        {"README.TXT", true},
        {"readme.txt", true},
        {"ReadMe.Txt", true},
        {"graph\\SPACE.png", true},
        {"Graph/Sub/Deep.BIN", true},
        {"\\graph\\space.png", true},  // a leading separator starts at the root
        {kDbcsDir + "\\" + kDbcsFile, true},
        {kDbcsDir + "/\x94\x5C.TXT", true},
        {kLowerTrail, true},
        {"\x83\x61.DAT", true},
        {"\x83\x41.dat", false},  // "a" as a second byte is not a letter
        {"readme.tx", false},
        {"readme.txt2", false},
        {"", false},
    };
    for (const Case& c : cases) {
        ArchiveFileEntry e;
        EXPECT_EQ(FindArchiveFileEntry(c.path.c_str(), &a.record, &e), c.found ? 0 : -1) << c.path;
    }
}

TEST(QvaArchiveReader, DirectoriesAreWalkedButNeverTakenForFiles) {
    OpenedArchive a(Build(SampleTree(), Options(3)), OpenMode::File, nullptr);
    ASSERT_EQ(a.result, 0);
    ArchiveRecord* r = &a.record;
    ArchiveFileEntry e;
    // With or without a trailing separator, a path that ends at a directory gives no file entry.
    // The root on its own is refused too.
    for (const char* dir : {"graph", "graph\\", "graph\\sub", "text/", "\\"})
        EXPECT_EQ(FindArchiveFileEntry(dir, r, &e), -1) << dir;
    // A missing directory on the way is not skipped.
    EXPECT_EQ(FindArchiveFileEntry("nothere\\README.TXT", r, &e), -1);
    // The rest of this path exists from the root, so it would be found if the unknown first part
    // were ignored.
    EXPECT_EQ(FindArchiveFileEntry("nothere\\graph\\space.png", r, &e), -1);
    EXPECT_EQ(FindArchiveFileEntry("graph\\README.TXT", r, &e), -1);

    // From here on, paths without a leading separator start in this directory, so names in the
    // root are no longer found.
    ASSERT_EQ(ChangeArchiveDirectory(r, "graph"), 0);
    EXPECT_EQ(FindArchiveFileEntry("space.png", r, &e), 0);
    EXPECT_EQ(FindArchiveFileEntry("sub\\deep.bin", r, &e), 0);
    EXPECT_EQ(FindArchiveFileEntry("README.TXT", r, &e), -1);
    EXPECT_EQ(ChangeArchiveDirectory(r, "."), 0);
    EXPECT_EQ(FindArchiveFileEntry("space.png", r, &e), 0);  // lookup left the directory alone
    EXPECT_EQ(ChangeArchiveDirectory(r, ".."), 0);
    // The refused step up leaves the current directory at the root, as the next lookup shows.
    EXPECT_EQ(ChangeArchiveDirectory(r, ".."), -1);  // at the root
    EXPECT_EQ(FindArchiveFileEntry("README.TXT", r, &e), 0);

    // A failed walk with restore leaves the directory; without, it stops where it failed.
    ArchiveNameKey key;
    // The key receives the part where the walk failed, in upper case, not the last part of the
    // path. The third argument asks for the old directory to be restored.
    EXPECT_EQ(ChangeArchiveDirectoryPath(r, "graph\\missing\\x", 1, &key), -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key.bytes)), "MISSING");
    EXPECT_EQ(FindArchiveFileEntry("README.TXT", r, &e), 0);
    EXPECT_EQ(ChangeArchiveDirectoryPath(r, "graph\\missing", 0, &key), -1);
    // The walk entered graph before it failed at the next part, so a file there is now found
    // without its directory prefix.
    EXPECT_EQ(FindArchiveFileEntry("space.png", r, &e), 0);
    // A lone separator goes back to the root, and a null key is accepted when the caller does not
    // need the name.
    EXPECT_EQ(ChangeArchiveDirectoryPath(r, "\\", 1, nullptr), 0);
    EXPECT_EQ(FindArchiveFileEntry("README.TXT", r, &e), 0);
    // The trailing separator adds no empty part: the key still holds the last directory name. The
    // restore argument matters only on failure, so a successful walk changes the directory.
    EXPECT_EQ(ChangeArchiveDirectoryPath(r, "graph\\sub\\", 1, &key), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key.bytes)), "SUB");
    EXPECT_EQ(FindArchiveFileEntry("deep.bin", r, &e), 0);
}

TEST(QvaArchiveReader, NameKeysStepOverDoubleByteCharacters) {
    ArchiveNameKey key;
    int consumed = 0;
    std::string text = kDbcsDir + "\\rest";
    ASSERT_EQ(MakeArchiveNameKey(&consumed, text.c_str(), &key), 0);
    // The directory name is two double-byte characters, both with second byte 0x5C. The scan takes
    // them as pairs and stops at the real separator after 4 bytes.
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(key.words, 2);
    // The sum adds every byte of the name, 131 + 92 + 149 + 92 = 464, with second bytes counted
    // like any other.
    EXPECT_EQ(key.sum, 0x83 + 0x5C + 0x95 + 0x5C);
    ASSERT_EQ(MakeArchiveNameKey(&consumed, "abcd", &key), 0);
    EXPECT_EQ(key.words, 2);  // a whole word of zeros ends a name of four bytes
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key.bytes), 8), std::string("ABCD\0\0\0\0", 8));
    std::string tooLong(kArchiveNameMaxBytes + 1, 'x');
    EXPECT_EQ(MakeArchiveNameKey(&consumed, tooLong.c_str(), &key), -1);
    // Even on failure the count tells how many bytes the name took, here one more than the limit.
    EXPECT_EQ(consumed, kArchiveNameMaxBytes + 1);
}

TEST(QvaArchiveReader, MemberLocationAndWholeReads) {
    // Packing is off so that the stored bytes are the member itself once the key is removed.
    QvaPackOptions o = Options(3, "loc", false);
    Bytes archive = Build(SampleTree(), o);
    OpenedArchive a(archive, OpenMode::File, "loc");
    ASSERT_EQ(a.result, 0);
    int offset = 0, size = 0;
    ASSERT_EQ(GetArchiveMemberLocation(&a.record, "graph\\space.png", &offset, &size), 0);
    Bytes stored(archive.begin() + offset, archive.begin() + offset + size);
    // The key is applied according to the position in the file, so the member's absolute offset
    // has to be passed. Starting at 0 would line the key up wrongly for most offsets.
    XorArchiveBytes(stored.size(), stored.data(), uint32_t(offset), KeyOf(o).data());
    EXPECT_EQ(stored, SampleTree()["graph/space.png"]);
    EXPECT_EQ(GetArchiveMemberLocation(&a.record, "graph", &offset, &size), -1);

    Bytes small(10);
    // A buffer that is too small, or null with size 0, makes the call return the size needed
    // instead of 0. A caller can therefore ask once for the size, allocate and call again.
    EXPECT_EQ(ReadWholeArchiveMember(&a.record, "text\\long.txt", nullptr, 0), 30011);
    EXPECT_EQ(ReadWholeArchiveMember(&a.record, "text\\long.txt", small.data(), 10), 30011);
    EXPECT_EQ(ReadWholeArchiveMember(&a.record, "text\\none.txt", small.data(), 10), -1);

    Bytes header(kArchiveHeaderSize);
    // Despite the name, the bytes arrive unscrambled, as the first header letter shows.
    EXPECT_EQ(ReadArchiveScrambled(&a.record, header.data(), kArchiveHeaderSize, 0), kArchiveHeaderSize);
    EXPECT_EQ(header[0], 'Q');
}

// A read with no position goes on where the last one stopped, over memory as over a file.
TEST(QvaArchiveReader, ScrambledReadsWithoutAPositionGoOnFromTheLastOne) {
    QvaPackOptions o = Options(3, "pos");
    const Bytes archive = Build(SampleTree(), o);
    const OpenImage plain(archive, o);
    // The table offset plus its size gives the first byte behind the table block, which is where
    // an open leaves the read position.
    const uint32_t tableEnd = plain.Table() + plain.U32(kArchiveHeaderTableSize);
    for (OpenMode mode : {OpenMode::File, OpenMode::LoadedWhole, OpenMode::OverMemory}) {
        SCOPED_TRACE(int(mode));
        OpenedArchive a(archive, mode, "pos");
        ASSERT_EQ(a.result, 0);
        Bytes buffer(100);
        // After the open every kind stands behind the table block.
        int left = int(archive.size() - tableEnd);
        // Fewer than 100 bytes may follow the table, so the expected count is cut to what is left.
        // A position of -1 means to continue from the current place.
        ASSERT_EQ(ReadArchiveScrambled(&a.record, buffer.data(), 100, -1), std::min(left, 100));
        EXPECT_TRUE(
            std::equal(buffer.begin(), buffer.begin() + std::min(left, 100), plain.bytes.begin() + tableEnd));
        ASSERT_EQ(ReadArchiveScrambled(&a.record, buffer.data(), 30, 50), 30);
        // The first read covers bytes 50 to 79, so this one must continue at 80. Joined together
        // they equal 100 bytes from position 50.
        ASSERT_EQ(ReadArchiveScrambled(&a.record, buffer.data() + 30, 70, -1), 70);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), plain.bytes.begin() + 50));
        // Only 10 bytes lie between this position and the end, so the read comes back short and
        // the next one gives 0.
        ASSERT_EQ(ReadArchiveScrambled(&a.record, buffer.data(), 100, int(archive.size()) - 10), 10);
        EXPECT_EQ(ReadArchiveScrambled(&a.record, buffer.data(), 100, -1), 0);  // at the end
    }
}

// ---------------------------------------------------------------- damaged archives

// Changes to the unscrambled image of an archive; each must be refused at open or when the
// member is opened, never followed.
TEST(QvaArchiveReader, DamagedTablesAndEntriesAreRefused) {
    const auto tree = SampleTree();
    QvaPackOptions o = Options(3);
    const Bytes archive = Build(tree, o);
    const OpenImage good(archive, o);
    // The damage is applied to an unscrambled copy. Either the open itself must fail, or it
    // succeeds and the named member must be refused.
    struct Case {
        const char* what;
        std::function<void(OpenImage&)> damage;
        bool openFails;
        const char* member;  // when the open succeeds: a member that must not open
    } cases[] = {
        {"table beyond the file",
         [](OpenImage& i) { i.SetU32(kArchiveHeaderTableSize, i.U32(kArchiveHeaderTableSize) + 1); }, true,
         nullptr},
        {"table offset beyond the file",
         [](OpenImage& i) { i.SetU32(kArchiveHeaderTableOffset, 0xFFFFFFF0u); }, true, nullptr},
        {"data offset beyond the file",
         [](OpenImage& i) { i.SetU32(kArchiveHeaderDataOffset, uint32_t(i.bytes.size() + 1)); }, true,
         nullptr},
        {"directory table beyond the table",
         [](OpenImage& i) { i.SetU32(kArchiveHeaderDirTable, i.U32(kArchiveHeaderTableSize) - 8); }, true,
         nullptr},
        {"entry table beyond the table",
         [](OpenImage& i) { i.SetU32(kArchiveHeaderEntryTable, 0x7FFFFFFFu); }, true, nullptr},
        {"root entry count overflowing",
         [](OpenImage& i) { i.SetU32(i.DirRecord(0) + kArchiveDirCount, 0x40000000u); }, true, nullptr},
        {"root first entry far away",
         [](OpenImage& i) { i.SetU32(i.DirRecord(0) + kArchiveDirFirst, 0xFFFFFF00u); }, true, nullptr},
        {"name offset out of the table",
         [](OpenImage& i) { i.SetU32(i.RootEntry("README.TXT") + kArchiveEntryName, 0xFFFFFFFCu); }, false,
         "README.TXT"},
        {"subdirectory record out of the table",
         [](OpenImage& i) { i.SetU32(i.RootEntry("GRAPH") + kArchiveEntryPosition, 0x7FFFFFF0u); }, false,
         "graph\\space.png"},
        {"subdirectory record is the root again",
         [](OpenImage& i) { i.SetU32(i.RootEntry("TEXT") + kArchiveEntryPosition, 0); }, false,
         "text\\long.txt"},
        {"data position beyond the file",
         [](OpenImage& i) { i.SetU32(i.RootEntry("README.TXT") + kArchiveEntryPosition, 0x7FFFFFF0u); },
         false, "README.TXT"},
        {"stored size beyond the file",
         [](OpenImage& i) { i.SetU32(i.RootEntry("README.TXT") + kArchiveEntrySize, 0x7FFFFFF0u); }, false,
         "README.TXT"},
        {"stored size of 2 GB",
         [](OpenImage& i) { i.SetU32(i.RootEntry("README.TXT") + kArchiveEntrySize, 0x80000000u); }, false,
         "README.TXT"},
        {"packed size below the stream header",
         [](OpenImage& i) { i.SetU32(i.RootEntry("EMPTY.BIN") + kArchiveEntryPackedSize, 8); }, false,
         "empty.bin"},
        {"unpacked size disagreeing with the stream",
         [](OpenImage& i) {
             // text/long.txt is packed; it is the first entry of its directory.
             size_t dir = i.DirRecord(i.U32(i.RootEntry("TEXT") + kArchiveEntryPosition));
             // The path to the entry has three steps: the root entry of TEXT holds the offset of
             // its directory record, that record holds the offset of its first entry, and both are
             // added to the start of their table.
             size_t entry = i.Table() + i.U32(kArchiveHeaderEntryTable) + i.U32(dir + kArchiveDirFirst);
             // One byte too many is enough: the size in the entry must agree exactly with the one
             // recorded in the stream.
             i.SetU32(entry + kArchiveEntrySize, i.U32(entry + kArchiveEntrySize) + 1);
         },
         false, "text\\long.txt"},
        {"unpacked size no stream of its length could give",
         [](OpenImage& i) {
             size_t dir = i.DirRecord(i.U32(i.RootEntry("TEXT") + kArchiveEntryPosition));
             size_t entry = i.Table() + i.U32(kArchiveHeaderEntryTable) + i.U32(dir + kArchiveDirFirst);
             // The size is far beyond what so short a stream can unpack to, so it must be refused
             // rather than taken as the amount to provide.
             i.SetU32(entry + kArchiveEntrySize, 0x7FFFFFF0u);
         },
         false, "text\\long.txt"},
        {"packed size disagreeing with the stream",
         [](OpenImage& i) {
             size_t dir = i.DirRecord(i.U32(i.RootEntry("TEXT") + kArchiveEntryPosition));
             size_t entry = i.Table() + i.U32(kArchiveHeaderEntryTable) + i.U32(dir + kArchiveDirFirst);
             i.SetU32(entry + kArchiveEntryPackedSize, i.U32(entry + kArchiveEntryPackedSize) - 1);
         },
         false, "text\\long.txt"},
        {"packed stream reaching before its start",
         [](OpenImage& i) {
             size_t dir = i.DirRecord(i.U32(i.RootEntry("TEXT") + kArchiveEntryPosition));
             size_t entry = i.Table() + i.U32(kArchiveHeaderEntryTable) + i.U32(dir + kArchiveDirFirst);
             // Entry positions count from the start of the data area, so the data offset is added
             // to reach the stream in the file.
             size_t stream = i.U32(kArchiveHeaderDataOffset) + i.U32(entry + kArchiveEntryPosition);
             // Byte 8 of the stream holds its escape value, and the codes begin at byte 9.
             uint8_t escape = i.bytes[stream + 8];
             i.bytes[stream + 9] = escape;  // a reference as the first code: nothing lies behind it
             // Picks a value that differs from the escape: 1 if the escape is 0, and 0 otherwise.
             i.bytes[stream + 10] = escape == 0 ? 1 : 0;
         },
         false, "text\\long.txt"},
    };
    qvtest::StartFreshLog();
    const int baseline = GetAllocCount_NoLock();
    for (const Case& c : cases) {
        // Each case starts from the sound image, so damage does not add up from one case to the
        // next.
        OpenImage damaged = good;
        c.damage(damaged);
        Bytes bytes = damaged.Scrambled();
        for (OpenMode mode : {OpenMode::File, OpenMode::LoadedWhole, OpenMode::OverMemory}) {
            SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(int(mode)));
            // Taken before the open, because some damage is reported there and some only when the
            // member is opened.
            size_t logBefore = qvtest::ReadLog().size();
            OpenedArchive a(bytes, mode, nullptr);
            if (c.openFails) {
                EXPECT_EQ(a.result, -1);
                if (mode == OpenMode::OverMemory) {
                    // Even when the tables turn out to be damaged, the caller gets the image back
                    // byte for byte.
                    EXPECT_EQ(a.image, bytes);
                }
            } else {
                ASSERT_EQ(a.result, 0);
                ArchiveMember m;
                EXPECT_EQ(OpenArchiveMember(&m, &a.record, c.member), -1);
                // The member was not initialised here, so a failing open has to clear the pointer
                // itself.
                EXPECT_EQ(m.data, nullptr);
                // The rest of the archive still reads.
                Bytes readme(64);
                // Cases that damage README.TXT itself cannot use it as the sound member.
                if (std::string(c.member) != "README.TXT") {
                    EXPECT_EQ(ReadWholeArchiveMember(&a.record, "README.TXT", readme.data(), 64), 0);
                }
            }
            // Here the record offset is valid, so no damage is seen; the walk lands in the root,
            // finds no such name and fails as an ordinary miss.
            if (std::string(c.what) != "subdirectory record is the root again") {  // sound, only wrong
                EXPECT_GT(qvtest::ReadLog().size(), logBefore) << "a log line tells of the damage";
            }
        }
    }
    EXPECT_EQ(GetAllocCount_NoLock(), baseline);
}

TEST(QvaArchiveReader, TruncatedArchivesNeverOpen) {
    QvaPackOptions o = Options(3, "cut");
    Bytes archive = Build(SampleTree(), o);
    const int baseline = GetAllocCount_NoLock();
    // Lengths below 64 are tried one by one, since a cut there may fall inside any header field.
    // After that steps of 97 sample the rest, and the full length is left out because it would
    // open.
    for (size_t length = 0; length < archive.size(); length += (length < 64 ? 1 : 97)) {
        Bytes cut(archive.begin(), archive.begin() + long(length));
        for (OpenMode mode : {OpenMode::File, OpenMode::OverMemory}) {
            OpenedArchive a(cut, mode, "cut");
            EXPECT_EQ(a.result, -1) << length;
        }
    }
    EXPECT_EQ(GetAllocCount_NoLock(), baseline);
}

// Any single flipped bit: the open is refused, or every member either reads or is refused;
// nothing is read or written out of bounds (the sanitizer builds check that).
TEST(QvaArchiveReader, BitFlipsAreRefusedOrReadWithinBounds) {
    // The tree is small because the archive is opened three times for every byte it has.
    std::map<std::string, Bytes> tree = {
        {"a.txt", TextBytes(300, 1)}, {"d/b.bin", RandomBytes(40, 2)}, {"d/e/c.txt", TextBytes(500, 3)}};
    Bytes archive = Build(tree, Options(3));
    const int baseline = GetAllocCount_NoLock();
    for (size_t i = 0; i < archive.size(); ++i) {
        for (int bit : {0, 3, 7}) {
            Bytes image = archive;
            // The flip changes the scrambled bytes. Since the key is combined by XOR, the same bit
            // changes in the unscrambled data.
            image[i] ^= uint8_t(1 << bit);
            ArchiveRecord a{};
            // A refused open must leave nothing to close; an allocation left behind would show in
            // the count at the end.
            if (OpenArchiveOverMemory(&a, image.data(), int(image.size()), nullptr) != 0) continue;
            for (auto& [name, data] : tree) {
                Bytes out(data.size() + 8);
                int r = ReadWholeArchiveMember(&a, name.c_str(), out.data(), int(out.size()));
                // A result above the buffer size is the size needed, which a flipped size field
                // can raise. The contents are not compared, because a flip in the data itself may
                // go unnoticed.
                EXPECT_TRUE(r == 0 || r == -1 || r > int(out.size())) << r;
                ArchiveMember m;
                if (OpenArchiveMember(&m, &a, name.c_str()) == 0) {
                    // Small pieces of 7 bytes make the reader stop and resume many times inside a
                    // stream. The loop ends at the end of the data as well as on a negative
                    // result.
                    while (ReadArchiveMember(&m, out.data(), 7) > 0) {
                    }
                    CloseArchiveMember(&m);
                }
            }
            CloseArchiveRecord(&a);
        }
    }
    EXPECT_EQ(GetAllocCount_NoLock(), baseline);
}

}  // namespace
