// Streams and the file-access table: memory streams at their edges, the dispatchers and the
// table control with the plain/archive mode switch, and the public file-reading entries
// (line and byte reading included).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QvLib.h"
#include "base/archive_file_layer.h"
#include "base/library_lock.h"
#include "base/memory.h"
#include "base/plain_file.h"
#include "base/stream.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs and zero bytes exactly as given, which the byte and line tests
// depend on. The file is closed when the function returns, so the returned name can be opened at
// once. The caller removes the file.
std::string WriteStreamFixture(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return name;
}

// Every test leaves the table as it found it: archive-aware mode, default set installed.
class StreamTest : public ::testing::Test {
  protected:
    // The mode flag goes back first because InitStreamSystem_NoLock installs the default set of
    // the mode in force. In the other order, a leftover plain mode would bring in the plain set.
    void SetUp() override {
        RestorePlainFilesFlag_NoLock(0);
        InitStreamSystem_NoLock();
    }
    // Several tests end with a recording table, an empty table or plain mode still in place. This
    // also runs after a failed ASSERT in the test body, so that state does not reach the next
    // test.
    void TearDown() override {
        RestorePlainFilesFlag_NoLock(0);
        InitStreamSystem_NoLock();
    }
};

// ---------------------------------------------------------------- memory streams

using MemStreamTest = StreamTest;

TEST_F(MemStreamTest, ReadsWholeItemsThenThePartialLastItemThenTheEnd) {
    const char data[] = "0123456789";
    MemStream* s = OpenMemStream(data, 10);
    ASSERT_NE(s, nullptr);
    char out[32];
    std::memset(out, '.', sizeof out);
    // Twenty bytes are asked for and ten exist. Two whole items (8 bytes) are copied, and the 2
    // bytes left over stay for the next call, so out[8] keeps its dot and the position is 8 rather
    // than 10.
    EXPECT_EQ(MemStreamRead(out, 4, 5, s), 2);
    EXPECT_EQ(std::string(out, 9), "01234567.");
    EXPECT_EQ(MemStreamTell(s), 8);
    std::memset(out, '.', sizeof out);
    EXPECT_EQ(MemStreamRead(out, 4, 1, s), 1);  // the last 2 bytes count as one item
    EXPECT_EQ(std::string(out, 3), "89.");
    EXPECT_EQ(MemStreamTell(s), 10);
    // Standing at position 10 is not yet the end. The flag goes up when a read finds nothing left,
    // as the next read does, and a seek lowers it even when it moves by 0.
    EXPECT_EQ(MemStreamEof(s), 0);
    EXPECT_EQ(MemStreamRead(out, 4, 1, s), 0);
    EXPECT_EQ(MemStreamEof(s), 1);
    EXPECT_EQ(MemStreamSeek(s, 0, 1), 0);
    EXPECT_EQ(MemStreamEof(s), 0);
    EXPECT_EQ(MemStreamIsIdle(s), 1);
    EXPECT_EQ(CloseMemStream(s), 0);
}

// Origins 0, 1 and 2 count from the start, the current position and the end: from 4, an offset of
// 3 with origin 1 gives 7, and -3 with origin 2 gives 10 - 3 = 7. A target outside 0..10 is pulled
// to the nearer edge and the seek still reports success. The INT_MAX row would overflow if 4 +
// INT_MAX were added in 32 bits, so the sum has to be clamped without wrapping.
TEST_F(MemStreamTest, SeeksClampToTheBlock) {
    const char data[10] = {};
    MemStream* s = OpenMemStream_NoLock(data, 10);
    struct Case {
        int start, offset, origin, position;
    } cases[] = {
        {4, -5, 0, 0}, {4, 15, 0, 10}, {4, 3, 1, 7},   {4, -9, 1, 0},       {4, 100, 1, 10},
        {4, -3, 2, 7}, {4, 5, 2, 10},  {4, -20, 2, 0}, {4, INT_MAX, 1, 10}, {4, INT_MIN, 1, 0},
    };
    for (const Case& c : cases) {
        // Puts the stream at the row's start position, so a row does not depend on where the
        // previous one ended.
        MemStreamSeek(s, c.start, 0);
        EXPECT_EQ(MemStreamSeek(s, c.offset, c.origin), 0);
        EXPECT_EQ(MemStreamTell(s), c.position) << c.offset << " from " << c.origin;
    }
    EXPECT_EQ(MemStreamSeek(s, 3, 0), 0);
    EXPECT_EQ(MemStreamSeek(s, 1, 7), -1);  // an unknown origin changes nothing
    EXPECT_EQ(MemStreamTell(s), 3);
    CloseMemStream_NoLock(s);
}

TEST_F(MemStreamTest, HugeItemCountsDoNotWrapPastTheClamp) {
    // 0x40000000 x 4 is 0 in 32 bits; the clamp still sees that it exceeds the block.
    const char data[] = "0123456789";
    MemStream* s = OpenMemStream_NoLock(data, 10);
    std::vector<char> out(16, '.');
    // The 10 bytes present are less than one item of 0x40000000 bytes, so the partial-item rule
    // applies and the count is 1. Ten bytes are written and the dot at index 10 survives.
    EXPECT_EQ(MemStreamRead(out.data(), 0x40000000, 4, s), 1);
    EXPECT_EQ(std::string(out.data(), 11), "0123456789.");
    EXPECT_EQ(MemStreamTell(s), 10);
    CloseMemStream_NoLock(s);
}

TEST_F(MemStreamTest, EmptyReadsAndBadBlocks) {
    const char data[] = "abc";
    MemStream* s = OpenMemStream_NoLock(data, 3);
    char out[4] = {'.', '.', '.', '.'};
    // A zero count or a zero item size asks for nothing. It returns 0 like a read at the end, but
    // leaves position and end flag alone, so callers cannot take 0 by itself as the end.
    EXPECT_EQ(MemStreamRead(out, 1, 0, s), 0);
    EXPECT_EQ(MemStreamRead(out, 0, 3, s), 0);
    EXPECT_EQ(out[0], '.');
    EXPECT_EQ(MemStreamTell(s), 0);
    EXPECT_EQ(MemStreamEof(s), 0);
    CloseMemStream_NoLock(s);

    // A null block is accepted when its length is 0 and acts as an empty stream whose first read
    // raises the end flag. Null with a positive length, or a negative length, yields no stream.
    MemStream* empty = OpenMemStream_NoLock(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(MemStreamRead(out, 1, 1, empty), 0);
    EXPECT_EQ(MemStreamEof(empty), 1);
    CloseMemStream_NoLock(empty);
    EXPECT_EQ(OpenMemStream_NoLock(nullptr, 5), nullptr);
    EXPECT_EQ(OpenMemStream_NoLock(data, -1), nullptr);
}

TEST_F(MemStreamTest, StreamTablesReachTheirStreams) {
    // Taken before the stream is opened. Closing through the table has to give back what opening
    // allocated, or the count checked after the close would differ.
    int before = GetAllocCount_NoLock();
    const char data[] = "stream";
    // StreamData pairs a copy of the operations with the user value they work on. Callers pass
    // sd.user back as the last or sole stream argument and need not know whether memory or a file
    // lies behind it.
    StreamData sd = MakeMemStreamData(OpenMemStream_NoLock(data, 6));
    EXPECT_EQ(std::memcmp(&sd.ops, GetMemStreamOps(), sizeof(StreamOps)), 0);
    char out[6];
    EXPECT_EQ(sd.ops.seek(sd.user, 2, 0), 0);
    EXPECT_EQ(sd.ops.read(out, 2, 2, sd.user), 2);
    EXPECT_EQ(std::string(out, 4), "ream");
    EXPECT_EQ(sd.ops.tell(sd.user), 6);
    EXPECT_EQ(sd.ops.idle(sd.user), 1);
    EXPECT_EQ(sd.ops.close(sd.user), 0);
    EXPECT_EQ(GetAllocCount_NoLock(), before);

    std::string path = WriteStreamFixture("st_stream.bin", "file bytes");
    int h = FileAccessOpen(path.c_str(), 0, 1);
    ASSERT_NE(h, 0);
    // Here the user value stands for a table handle instead of a memory stream, yet the calls look
    // the same. Seeking to 5 and reading one 5-byte item gives "bytes" and position 10; one
    // further read returns 0 and makes eof nonzero.
    StreamData fd = MakeFileStreamData(h);
    EXPECT_EQ(std::memcmp(&fd.ops, GetFileStreamOps(), sizeof(StreamOps)), 0);
    EXPECT_EQ(fd.ops.seek(fd.user, 5, 0), 0);
    EXPECT_EQ(fd.ops.read(out, 5, 1, fd.user), 1);
    EXPECT_EQ(std::string(out, 5), "bytes");
    EXPECT_EQ(fd.ops.tell(fd.user), 10);
    EXPECT_EQ(fd.ops.read(out, 1, 1, fd.user), 0);
    EXPECT_NE(fd.ops.eof(fd.user), 0);
    EXPECT_EQ(fd.ops.idle(fd.user), 1);
    EXPECT_EQ(fd.ops.close(fd.user), 0);
    fs::remove(path);
}

// ---------------------------------------------------------------- the file-access table

// A program's own table that records what the dispatchers hand it.
struct Recorder {
    // The table holds plain function pointers with no context argument, so the log has to be
    // static. It outlives a test, which is why the user of it clears it first.
    static inline std::vector<std::string> calls;
    // The functions return distinct numbers, 77 here and 11 to 18 below. A dispatcher that reached
    // the wrong slot or dropped the result would show in the returned value as well as in the log.
    static int Open(const char* p, int t, int r) {
        calls.push_back("open " + std::string(p) + " " + std::to_string(t) + " " + std::to_string(r));
        return 77;
    }
    // The comma operator logs the call first and then yields 11 as the result. The one-line
    // functions below work the same way.
    static int Close(int h) { return calls.push_back("close " + std::to_string(h)), 11; }
    static int Tell(int h) { return calls.push_back("tell " + std::to_string(h)), 12; }
    static int Seek(int h, int o, int g) {
        calls.push_back("seek " + std::to_string(h) + " " + std::to_string(o) + " " + std::to_string(g));
        return 13;
    }
    static int Read(void*, int s, int c, int h) {
        calls.push_back("read " + std::to_string(s) + " " + std::to_string(c) + " " + std::to_string(h));
        return 14;
    }
    static int Eof(int h) { return calls.push_back("eof " + std::to_string(h)), 15; }
    static int Idle(int h) { return calls.push_back("idle " + std::to_string(h)), 16; }
    static int SetDir(const char* p) { return calls.push_back("setdir " + std::string(p)), 17; }
    static int GetDir(char*) { return calls.push_back("getdir"), 18; }
    // Initialised by position, so this order has to match the slot order of FileAccessTable. Tell,
    // Eof and Idle share one signature, and the compiler would not notice if they were swapped.
    static constexpr FileAccessTable kTable = {Open, Close, Tell, Seek, Read, Eof, Idle, SetDir, GetDir};
};

using FileAccessTableTest = StreamTest;

TEST_F(FileAccessTableTest, DispatchersPassArgumentsUnchangedToTheInstalledTable) {
    Recorder::calls.clear();
    FileAccessTable mine = Recorder::kTable;
    EXPECT_EQ(SetFileAccessTable(&mine), 0);
    mine.open = nullptr;  // the table was copied
    char b[4];
    EXPECT_EQ(FileAccessOpen("a\\b", 1, 1), 77);
    EXPECT_EQ(FileAccessClose(5), 11);
    // Negative handles and offsets are passed on as they are. The dispatchers do not judge them;
    // that is left to the installed table.
    EXPECT_EQ(FileAccessTell(-6), 12);
    EXPECT_EQ(FileAccessSeek(7, -8, 2), 13);
    EXPECT_EQ(FileAccessRead(b, 3, 4, 9), 14);
    EXPECT_EQ(FileAccessEof(10), 15);
    EXPECT_EQ(FileAccessIsIdle(11), 16);
    EXPECT_EQ(FileAccessSetDir("d"), 17);
    EXPECT_EQ(FileAccessGetDir(b), 18);
    std::vector<std::string> expected = {"open a\\b 1 1", "close 5", "tell -6",  "seek 7 -8 2", "read 3 4 9",
                                         "eof 10",        "idle 11", "setdir d", "getdir"};
    EXPECT_EQ(Recorder::calls, expected);
    EXPECT_EQ(IsDefaultFileAccessTable(), 0);

    // The entries go through the table too.
    Recorder::calls.clear();
    EXPECT_EQ(OpenDataFile("x"), 77);
    // The entry asks for one item of 4 bytes, not four items of 1, hence "read 4 1 3" in the log.
    // This is what makes ReadDataFile succeed completely or not at all. OpenDataFile likewise adds
    // the fixed arguments 0 and 1.
    EXPECT_EQ(ReadDataFile(b, 4, 3), 14);
    expected = {"open x 0 1", "read 4 1 3"};
    EXPECT_EQ(Recorder::calls, expected);

    // Null is not an error: it takes the program's table out and puts the default set back.
    EXPECT_EQ(SetFileAccessTable(nullptr), 0);
    EXPECT_EQ(IsDefaultFileAccessTable(), 1);
}

// Failure values differ by slot. Open gives 0, the value that means no handle, the idle query
// gives 1 (idle), and the others checked here give -1. The byte and line entries are built on
// these slots and pass the failure on as -1.
TEST_F(FileAccessTableTest, EmptySlotsOfAProgramTableFailInsteadOfCrashing) {
    FileAccessTable empty = {};
    SetFileAccessTable_NoLock(&empty);
    char b[4];
    EXPECT_EQ(FileAccessOpen("x", 0, 1), 0);
    EXPECT_EQ(FileAccessClose(1), -1);
    EXPECT_EQ(FileAccessTell(1), -1);
    EXPECT_EQ(FileAccessSeek(1, 0, 0), -1);
    EXPECT_EQ(FileAccessRead(b, 1, 1, 1), -1);
    EXPECT_EQ(FileAccessEof(1), -1);
    EXPECT_EQ(FileAccessIsIdle(1), 1);
    EXPECT_EQ(FileAccessGetDir(b), -1);
    EXPECT_EQ(ReadDataFileByte(1), -1);
    EXPECT_EQ(ReadDataFileLine(b, 4, 1), -1);
}

TEST_F(FileAccessTableTest, TheIdleSlotIsNotComparedForTheDefault) {
    // Starts from a copy of the default table so that one slot differs at a time. With a foreign
    // idle function the table still counts as the default; once getDir differs too, it does not.
    FileAccessTable t = *GetDefaultFileAccessTable_NoLock();
    t.idle = Recorder::Idle;
    SetFileAccessTable_NoLock(&t);
    EXPECT_EQ(IsDefaultFileAccessTable_NoLock(), 1);
    t.getDir = Recorder::GetDir;
    SetFileAccessTable_NoLock(&t);
    EXPECT_EQ(IsDefaultFileAccessTable_NoLock(), 0);
}

TEST_F(FileAccessTableTest, ModeSwitchReplacesOnlyTheOldModesDefaultSet) {
    // Default archive-aware set installed: switching to plain files installs the plain set.
    EXPECT_EQ(SetUseArchiveFiles(0), 0);
    EXPECT_EQ(GetPlainFilesFlag_NoLock(), 1);
    EXPECT_EQ(IsDefaultFileAccessTable(), 1);
    EXPECT_EQ(GetInstalledFileAccessTable_NoLock()->open, GetPlainFileAccessSet()->open);
    std::string path = WriteStreamFixture("st_mode.bin", "plain");
    int h = OpenDataFile(path.c_str());
    ASSERT_NE(h, 0);
    // A non-null result shows that the handle belongs to the plain-file layer, so the switch
    // affects real opens and not just the table's pointers.
    EXPECT_EQ(GetPlainFileFromHandle(h) != nullptr, true);  // read plainly
    EXPECT_EQ(CloseDataFile(h), 0);

    // Back again: the archive-aware set returns.
    EXPECT_EQ(SetUseArchiveFiles(1), 0);
    EXPECT_EQ(GetPlainFilesFlag_NoLock(), 0);
    EXPECT_EQ(GetInstalledFileAccessTable_NoLock()->open, GetArchiveFileAccessSet()->open);
    EXPECT_EQ(IsDefaultFileAccessTable(), 1);

    // A program's table stays installed through switches either way.
    SetFileAccessTable(&Recorder::kTable);
    // Covers a repeated value, a nonzero value other than 1, and changes in both directions. The
    // mode still follows the last value, 0, although the table is left alone, so the plain flag
    // reads 1 after the loop.
    for (int use : {0, 0, 5, 1, 0}) {
        EXPECT_EQ(SetUseArchiveFiles(use), 0);
        EXPECT_EQ(GetInstalledFileAccessTable_NoLock()->open, Recorder::kTable.open) << use;
        EXPECT_EQ(IsDefaultFileAccessTable(), 0);
    }
    EXPECT_EQ(GetPlainFilesFlag_NoLock(), 1);
    fs::remove(path);
}

TEST_F(FileAccessTableTest, StartUpInstallsTheDefaultSetAndKeepsTheMode) {
    SetUseArchiveFiles_NoLock(0);
    SetFileAccessTable_NoLock(&Recorder::kTable);
    // What start-up does: the state is cleared except the mode, then the default installed.
    int kept = GetPlainFilesFlag_NoLock();
    // The reset would lose the mode, so it is read beforehand and restored right after. The plain
    // set is then already in place, before InitStreamSystem_NoLock is called.
    ResetStreamState();
    RestorePlainFilesFlag_NoLock(kept);
    EXPECT_EQ(GetPlainFilesFlag_NoLock(), 1);
    EXPECT_EQ(GetInstalledFileAccessTable_NoLock()->open, GetPlainFileAccessSet()->open);
    SetFileAccessTable_NoLock(&Recorder::kTable);
    // Unlike a mode switch, initialising does replace a program's table. The set it installs
    // follows the kept mode, so it is the plain one here.
    EXPECT_EQ(InitStreamSystem_NoLock(), 0);
    EXPECT_EQ(GetInstalledFileAccessTable_NoLock()->open, GetPlainFileAccessSet()->open);
    EXPECT_EQ(IsDefaultFileAccessTable_NoLock(), 1);
    EXPECT_EQ(GetFileStreamOps()->read != nullptr && GetMemStreamOps()->read != nullptr, true);
}

// ---------------------------------------------------------------- file-reading entries

using DataFileTest = StreamTest;

TEST_F(DataFileTest, SizeOfAMissingFileIsMinusOneAndTheLockIsFree) {
    EXPECT_EQ(GetDataFileSize("st_no_such_file.bin"), -1);
    // Taken straight after the failed lookup, because the early way out has to release the library
    // lock just as the successful one does. A lock left held would block other threads later on.
    LibraryLockSnapshot lock = GetLibraryLockSnapshot();
    EXPECT_EQ(lock.held, 0);
    EXPECT_EQ(lock.recursion, 0);
    std::string path = WriteStreamFixture("st_size.bin", std::string(1234, 'z'));
    EXPECT_EQ(GetDataFileSize(path.c_str()), 1234);
    EXPECT_EQ(GetLibraryLockSnapshot().held, 0);
    EXPECT_EQ(OpenDataFile("st_no_such_file.bin"), 0);
    fs::remove(path);
}

// Follows one 7-byte file from start to end. It separates two notions of the end: the flag raised
// by a read that came up short, and the question whether a further byte exists.
TEST_F(DataFileTest, ReadsBytesWholeOrNotAtAllAndKnowsTheEnd) {
    std::string path = WriteStreamFixture("st_read.bin", "abcdefg");
    int h = OpenDataFile(path.c_str());
    ASSERT_NE(h, 0);
    char out[8] = "-------";
    EXPECT_EQ(ReadDataFile(out, 4, h), 1);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(IsDataFileAtEnd(h), 0);
    std::memset(out, '-', 7);
    // The position is 4 and three bytes remain, too few for one 4-byte item. Both the buffer and
    // the position stay as they were, so the caller can ask again for less after a seek.
    EXPECT_EQ(ReadDataFile(out, 4, h), 0);  // only 3 remain: nothing is read
    EXPECT_EQ(std::string(out, 4), "----");
    EXPECT_EQ(TellDataFile(h), 4);
    EXPECT_EQ(ReadDataFileByte(h), -1);  // that read set the end flag; a seek clears it
    EXPECT_EQ(SeekDataFile(h, 0, 1), 0);
    EXPECT_EQ(ReadDataFileByte(h), 'e');
    EXPECT_EQ(ReadDataFileByte(h), 'f');
    // Position 6 of 7 is not the end. After the next byte the answer is 1 straight away, without a
    // failed read first, unlike MemStreamEof.
    EXPECT_EQ(IsDataFileAtEnd(h), 0);
    EXPECT_EQ(ReadDataFileByte(h), 'g');
    EXPECT_EQ(IsDataFileAtEnd(h), 1);
    EXPECT_EQ(TellDataFile(h), 7);  // the test put the position back
    EXPECT_EQ(ReadDataFileByte(h), -1);
    EXPECT_EQ(ReadDataFileByte(h), -1);
    // One byte back from the end is position 6. Besides moving, the seek clears the end state left
    // by the two failed reads, otherwise 'g' would not come.
    EXPECT_EQ(SeekDataFile(h, -1, 2), 0);
    EXPECT_EQ(ReadDataFileByte(h), 'g');
    EXPECT_EQ(CloseDataFile(h), 0);
    EXPECT_EQ(GetLibraryLockSnapshot().held, 0);
    fs::remove(path);
}

TEST_F(DataFileTest, ByteReadingGivesHighBytesAsUnsigned) {
    // The length 3 is given explicitly because the last byte is zero and would otherwise end the
    // string early.
    std::string path = WriteStreamFixture("st_byte.bin", std::string("\xFF\x80\x00", 3));
    int h = OpenDataFile(path.c_str());
    // The byte 0xFF has to come back as 255. Sign-extended it would be -1, which is the
    // end-of-file answer, and a reader would stop in the middle of the data. A zero byte is data
    // as well.
    EXPECT_EQ(ReadDataFileByte(h), 255);
    EXPECT_EQ(ReadDataFileByte(h), 128);
    EXPECT_EQ(ReadDataFileByte(h), 0);
    EXPECT_EQ(ReadDataFileByte(h), -1);
    CloseDataFile(h);
    fs::remove(path);
}

// One line-reading scenario: file bytes, buffer size, and the lines expected (-1 ends).
struct LineCase {
    const char* name;
    std::string bytes;
    // Counts the terminator too: with 4, a piece holds at most 3 bytes.
    int bufferSize;
    std::vector<std::pair<int, std::string>> lines;  // result and text; position after each
    // Runs parallel to lines, one entry for each call. A CR LF that ended a line is included:
    // after "AB" from "AB\r\nXY" the position is 4, not 2.
    std::vector<int> positions;
};

const char kSjisA0[] = "\x82\xA0";  // a two-byte character
const char kSjisSo[] = "\x83\x5C";  // second byte is "\"

// With a buffer of 3 there is room for 2 bytes. After "A", the two-byte character would be cut, so
// the call stops at position 1 and the next returns it whole. With a buffer of 2 it can never fit,
// so its bytes come singly and reading still advances. A CR filling the last free place stays
// text, and its LF opens the next piece. A zero byte ends the returned text, yet the position
// moves on to 8, past the bytes behind it.
std::vector<LineCase> LineCases() {
    return {
        {"crlf_lines", "AB\r\nXY", 64, {{2, "AB"}, {2, "XY"}, {-1, ""}}, {4, 6, 6}},
        {"lone_lf_is_text", "A\nB\r\n", 64, {{3, "A\nB"}, {-1, ""}}, {5, 5}},
        {"lone_cr_is_text", "A\rB", 64, {{3, "A\rB"}, {-1, ""}}, {3, 3}},
        {"empty_lines", "\r\n\r\nZ", 64, {{0, ""}, {0, ""}, {1, "Z"}, {-1, ""}}, {2, 4, 5, 5}},
        {"lead_byte_last_in_buffer_of_3",
         std::string("A") + kSjisA0 + "B",
         3,
         {{1, "A"}, {2, kSjisA0}, {1, "B"}},
         {1, 3, 4}},
        {"whole_character_in_buffer_of_4",
         std::string("A") + kSjisA0 + "B",
         4,
         {{3, std::string("A") + kSjisA0}, {1, "B"}, {-1, ""}},
         {3, 4, 4}},
        {"long_line_in_pieces",
         "ABCDEFG\r\nH",
         4,
         {{3, "ABC"}, {3, "DEF"}, {1, "G"}, {1, "H"}},
         {3, 6, 9, 10}},
        {"crlf_split_between_pieces_stays", "A\r\nB", 3, {{2, "A\r"}, {2, "\nB"}, {-1, ""}}, {2, 4, 4}},
        {"second_byte_5c_is_not_a_separator",
         std::string(kSjisSo) + "\r\n",
         64,
         {{2, kSjisSo}, {-1, ""}},
         {4, 4}},
        {"zero_byte_ends_the_scan", std::string("AB\0CD\r\nE", 8), 64, {{2, "AB"}, {-1, ""}}, {8, 8}},
        {"stray_lead_byte_at_end", "AB\x82", 64, {{2, "AB"}, {1, "\x82"}, {-1, ""}}, {2, 3, 3}},
        {"lead_byte_with_room_for_one", kSjisA0, 2, {{1, "\x82"}, {1, "\xA0"}, {-1, ""}}, {1, 2, 2}},
        {"empty_file", "", 64, {{-1, ""}}, {0}},
    };
}

TEST_F(DataFileTest, LineReadingEndsOnlyAtCrLfAndKeepsDoubleByteCharactersWhole) {
    for (const LineCase& c : LineCases()) {
        SCOPED_TRACE(c.name);
        std::string path = WriteStreamFixture("st_line.txt", c.bytes);
        int h = OpenDataFile(path.c_str());
        ASSERT_NE(h, 0);
        for (size_t i = 0; i < c.lines.size(); i++) {
            // Eight spare bytes follow the size passed in, so a terminator written one place too
            // far lands on a '#' and is noticed instead of damaging memory.
            std::vector<char> buffer(size_t(c.bufferSize) + 8, '#');
            int n = ReadDataFileLine(buffer.data(), c.bufferSize, h);
            ASSERT_EQ(n, c.lines[i].first) << "line " << i;
            // With -1 there is no line, so the buffer's contents are not compared. The position
            // still is, which shows that a call at the end consumes nothing.
            if (n >= 0) {
                EXPECT_EQ(std::string(buffer.data()), c.lines[i].second) << "line " << i;
            }
            EXPECT_EQ(buffer[size_t(c.bufferSize)], '#');  // nothing written past the buffer
            EXPECT_EQ(TellDataFile(h), c.positions[i]) << "line " << i;
        }
        CloseDataFile(h);
    }
    fs::remove("st_line.txt");
}

TEST_F(DataFileTest, LineReadingRefusesBuffersWithoutRoomForAByte) {
    std::string path = WriteStreamFixture("st_small.txt", "AB\r\n");
    int h = OpenDataFile(path.c_str());
    // A size of 1 has room for the terminator alone. Returning an empty string would look like an
    // empty line and the file would not advance, so the call gives -1 and touches neither buffer
    // nor position.
    for (int size : {-5, 0, 1}) {
        char buffer[2] = {'#', '#'};
        EXPECT_EQ(ReadDataFileLine(buffer, size, h), -1) << size;
        EXPECT_EQ(buffer[0], '#');
        EXPECT_EQ(TellDataFile(h), 0);
    }
    CloseDataFile(h);
    fs::remove(path);
}

}  // namespace
