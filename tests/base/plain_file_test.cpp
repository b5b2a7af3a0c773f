// Plain files: direct and read-ahead reading, whole-item clamping, seeks, the plain set's
// handles, and temporary files. A read through a read-ahead thread must give exactly what a
// direct read gives, for any mix of seeks and reads.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/plain_file.h"
#include "base/text_routines.h"
#include "platform/system/system.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The same size and seed give the same bytes on every run, so a failure repeats exactly. Only the
// low byte of each generator output is kept, which lets every byte value occur, zeros included.
std::string PatternBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = char(rng() & 0xFF);
    return s;
}

// An existing file of that name is emptied first. The stream closes as the function returns, so
// the bytes are written out before the caller opens the file. The name comes back so that the call
// can initialise a path directly.
std::string WriteFixture(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return name;
}

// What any plain file must do, as a model: whole items only, end flag when nothing is left.
struct ModelFile {
    // Held by reference, not copied: the string must outlive the model and stay unchanged while it
    // runs.
    const std::string& bytes;
    int64_t position = 0;
    // Set only by a read that cannot deliver one whole item, and cleared only by Seek. A later
    // read that does deliver something leaves it set.
    bool end = false;

    int Read(std::string& out, int itemSize, int count) {
        out.clear();
        // Requests for nothing and positions before the start return ahead of the end test, so
        // they leave the end flag as it was.
        if (itemSize <= 0 || count <= 0 || position < 0) return 0;
        int64_t size = int64_t(bytes.size());
        if (position >= size) {
            end = true;
            return 0;
        }
        // The product is taken in 64 bits, since item size times count may not fit an int. With 10
        // bytes left, 5 items of 4 ask for 20, so the count becomes 10 / 4 = 2 and the position
        // moves by 8. Asking for one more item then gives 2 / 4 = 0 and sets the end flag.
        if (int64_t(itemSize) * count > size - position) {
            count = int((size - position) / itemSize);
            if (count == 0) {
                end = true;
                return 0;
            }
        }
        out = bytes.substr(size_t(position), size_t(itemSize) * size_t(count));
        position += int64_t(out.size());
        return count;
    }
    // Any origin other than 0 or 1 counts from the end. Targets before the start are accepted
    // here, although direct mode refuses them, so the callers filter the operations first.
    void Seek(int offset, int origin) {
        int64_t base = origin == 0 ? 0 : origin == 1 ? position : int64_t(bytes.size());
        position = base + offset;
        end = false;
    }
};

// One step of a test sequence. The meaning of the two numbers depends on the kind: a read takes
// item size and count, a seek takes offset and origin, and a settle ignores both.
struct Op {
    enum Kind { kRead, kSeek, kSettle } kind;
    int a;  // item size / offset
    int b;  // count / origin
};

// Lets the read-ahead thread fill its buffer, so the next read is served from memory.
void WaitForReadAhead(PlainFile* f) {
    // Running out of tries is not reported as a failure. The caller simply goes on, and results
    // compared with the model must hold whether or not the buffer was full.
    for (int i = 0; i < 1000; i++) {  // up to 10 s on a loaded machine
        int offset, fill;
        GetReadAheadBufferState(f, &offset, &fill);
        // Near the end of the file the buffer cannot fill completely, so only the bytes left are
        // waited for. With 5000 bytes and an offset of 4900, a fill of 100 is enough. Past the end
        // the value is negative, so a fill of 0 already satisfies it.
        int64_t wanted = std::min<int64_t>(kReadAheadBufferSize, int64_t(PlainFileSize(f)) - offset);
        // A negative offset does not count as settled, so the loop keeps polling until the offset
        // changes or the tries run out.
        if (offset >= 0 && fill >= wanted) return;
        plat::SleepMs(10);
    }
}

// Runs the operations on a file and on the model and compares every result.
void RunAgainstModel(const std::string& path, const std::string& bytes, int threaded,
                     const std::vector<Op>& ops, const std::string& label) {
    PlainFile* f = PlainFileOpen(path.c_str(), threaded, 1);
    // A failed assertion here returns from this helper only, and the calling test goes on with its
    // next sequence. The label tells which file size, sequence and mode failed.
    ASSERT_NE(f, nullptr) << label;
    ModelFile model{bytes};
    std::vector<char> buffer;
    std::string expected;
    for (size_t i = 0; i < ops.size(); i++) {
        const Op& op = ops[i];
        SCOPED_TRACE(label + " op " + std::to_string(i));
        if (op.kind == Op::kSeek) {
            // Every seek must succeed, which holds in direct mode only because the operations have
            // passed through WithoutNegativeTargets.
            ASSERT_EQ(PlainFileSeek(f, op.a, op.b), 0);
            model.Seek(op.a, op.b);
        } else if (op.kind == Op::kSettle) {
            // Direct mode has no buffer to wait for, so the step does nothing there. The position
            // and end flag are still checked below.
            if (threaded == 1) WaitForReadAhead(f);
        } else {
            int want = model.Read(expected, op.a, op.b);
            size_t room = size_t(op.a) * size_t(op.b);
            // The buffer covers the full request plus 16 guard bytes, all preset to one value. For
            // 5 items of 4 from a 10-byte file it has 36 bytes: the first 8 must match the file
            // and the other 28 must keep the preset value.
            buffer.assign(room + 16, '\x5A');
            int got = PlainFileRead(buffer.data(), op.a, op.b, f);
            ASSERT_EQ(got, want);
            ASSERT_EQ(std::string(buffer.data(), expected.size()), expected);
            // Nothing beyond the whole items delivered is touched.
            for (size_t k = expected.size(); k < buffer.size(); k++) ASSERT_EQ(buffer[k], '\x5A');
        }
        // Checked after every operation, settles included, so a thread that fills its buffer must
        // not move the position the caller sees.
        ASSERT_EQ(PlainFileTell(f), int(model.position));
        // The end flag is reported as -1 when set and 0 when clear.
        ASSERT_EQ(PlainFileEof(f), model.end ? -1 : 0);
    }
    EXPECT_EQ(PlainFileClose(f), 0);
}

constexpr int kBuf = kReadAheadBufferSize;

struct SizeCase {
    const char* name;
    int size;
};
// The sizes sit just below, at and just above the buffer size, where a file stops fitting into one
// fill. The extra 17 bytes of the last one keep its length from being a multiple of 4096, so large
// items leave a remainder.
const SizeCase kSizes[] = {
    {"empty", 0},
    {"one", 1},
    {"buffer_less_1", kBuf - 1},
    {"buffer", kBuf},
    {"buffer_plus_1", kBuf + 1},
    {"three_mb", 3 * 1024 * 1024 + 17},
};

struct OpsCase {
    const char* name;
    std::vector<Op> ops;
};

// Fixed sequences; sizes are relative to nothing, so each meets every file size differently.
std::vector<OpsCase> FixedSequences() {
    // In whole_items_at_end, on a file of 10 bytes or more, 5 items of 4 from 10 bytes before the
    // end give 2 items, and the next read gives none. After the second seek 3 bytes remain: one
    // item of 2 is read, the next attempt sets the end flag, and the last byte is still delivered
    // with the flag set.
    return {
        {"odd_sequential",
         {{Op::kRead, 1, 1},
          {Op::kRead, 7, 13},
          {Op::kSettle, 0, 0},
          {Op::kRead, 1000, 1},
          {Op::kRead, 3, 333},
          {Op::kRead, 1, kBuf},
          {Op::kRead, 65537, 1},
          {Op::kRead, 4096, 300},
          {Op::kRead, 5, 100000},
          {Op::kRead, 1, 1}}},
        {"whole_items_at_end",
         {{Op::kSeek, -10, 2},
          {Op::kRead, 4, 5},
          {Op::kRead, 4, 1},
          {Op::kSeek, -3, 2},
          {Op::kRead, 2, 1},
          {Op::kRead, 2, 1},
          {Op::kRead, 1, 1}}},
        {"seeks_forward_back_end_past",
         {{Op::kSettle, 0, 0},
          {Op::kRead, 100, 1},
          {Op::kSeek, 5000, 1},
          {Op::kRead, 1, 777},
          {Op::kSeek, -2000, 1},
          {Op::kRead, 1, 2000},
          {Op::kSeek, 0, 2},
          {Op::kRead, 1, 1},
          {Op::kSeek, 100, 2},
          {Op::kRead, 1, 10},
          {Op::kSeek, kBuf - 3, 0},
          {Op::kSettle, 0, 0},
          {Op::kRead, 2, 5},
          {Op::kSeek, 0, 0},
          {Op::kRead, 1, kBuf + 1},
          {Op::kSeek, 1, 0},
          {Op::kSettle, 0, 0},
          {Op::kRead, 1, 10}}},
        {"buffer_boundaries",
         {{Op::kSettle, 0, 0},
          {Op::kRead, 1, kBuf - 1},
          {Op::kRead, 1, 2},
          {Op::kSettle, 0, 0},
          {Op::kRead, kBuf, 1},
          {Op::kSeek, kBuf, 0},
          {Op::kRead, 1, 1},
          {Op::kSeek, 2 * kBuf, 0},
          {Op::kSettle, 0, 0},
          {Op::kRead, kBuf + 1, 2}}},
    };
}

// A seeded mix of seeks (every origin, inside, at and past the end) and reads of odd sizes.
std::vector<Op> RandomSequence(int size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Op> ops;
    // Targets run from 0 to size + 63, so some lie past the end. The added 64 also keeps the
    // divisor above zero for the empty file.
    int span = size + 64;
    for (int i = 0; i < 150; i++) {
        // Of the 20 values, 0 to 3 give a seek, 4 gives a settle and the other 15 give a read.
        uint32_t r = rng() % 20;
        if (r < 4) {
            int origin = int(rng() % 3);
            int target = int(rng() % uint32_t(span));
            // For origin 2 the target is turned into a distance from the end: with size 1 and
            // target 40 the offset is 39. Relative seeks take -2000 to 2000 without knowing the
            // position, so they can point before the start and need filtering afterwards.
            int offset = origin == 0 ? target : origin == 2 ? target - size : int(rng() % 4001) - 2000;
            ops.push_back({Op::kSeek, offset, origin});
        } else if (r == 4) {
            ops.push_back({Op::kSettle, 0, 0});
        } else {
            static const int kItems[] = {1, 2, 3, 4, 7, 13, 512, 4099};
            int item = kItems[rng() % 8];
            // Draws 5 to 7 give short reads of 1 to 3 items. The others ask for roughly 40000
            // bytes at most: items of 4099 get a count from 1 to 10, since 40000 / 4099 + 1 is 10.
            int count = 1 + int(rng() % (r < 8 ? 3u : 40000u / uint32_t(item) + 1));
            ops.push_back({Op::kRead, item, count});
        }
    }
    return ops;
}

// Seeks before the start are refused in direct mode; keep the random sequences to targets
// both modes accept.
std::vector<Op> WithoutNegativeTargets(const std::vector<Op>& ops, int size) {
    std::vector<Op> out;
    // The position has to be followed through reads as well, because whether a relative seek goes
    // below zero depends on all the steps before it.
    int64_t position = 0;
    for (const Op& op : ops) {
        if (op.kind == Op::kSeek) {
            int64_t base = op.b == 0 ? 0 : op.b == 1 ? position : size;
            // A dropped seek leaves the position alone, so later relative seeks are judged from
            // where the file will really stand. At position 100, a relative seek of -2000 is left
            // out.
            if (base + op.a < 0) continue;
            position = base + op.a;
        } else if (op.kind == Op::kRead && position < size) {
            int64_t bytes = int64_t(op.a) * op.b;
            int64_t left = size - position;
            // Uses the same whole-item rule as the model: with 10 bytes left, 5 items of 4 move
            // the position by 8. Reads at or past the end move nothing but stay in the list, so
            // the end flag is still exercised.
            position += bytes <= left ? bytes : (left / op.a) * op.a;
        }
        out.push_back(op);
    }
    return out;
}

// Has no state or setup of its own; it only gathers these tests under a suite name of their own.
class PlainFileThreads : public ::testing::Test {};

TEST_F(PlainFileThreads, ReadAheadGivesTheBytesOfDirectReadsForEveryMixOfSeeksAndReads) {
    uint32_t seed = 1;
    for (const SizeCase& sc : kSizes) {
        std::string bytes = PatternBytes(size_t(sc.size), seed++);
        std::string path = WriteFixture(std::string("pf_mix_") + sc.name + ".bin", bytes);
        std::vector<OpsCase> cases = FixedSequences();
        // The seed goes up twice per file size, once for the contents and once for the operations,
        // so no two uses share a random stream and each run repeats the last.
        cases.push_back({"random", WithoutNegativeTargets(RandomSequence(sc.size, seed++), sc.size)});
        for (const OpsCase& oc : cases) {
            // The random sequence is already filtered, and a second pass changes nothing in it.
            // The fixed sequences need it: a seek to 10 bytes before the end, for instance, has no
            // valid target in the empty file.
            std::vector<Op> ops = WithoutNegativeTargets(oc.ops, sc.size);
            std::string label = std::string(sc.name) + "/" + oc.name;
            // Both modes are held to the same model with the same operations, so passing both
            // means they agree with each other too.
            RunAgainstModel(path, bytes, 0, ops, label + "/direct");
            RunAgainstModel(path, bytes, 1, ops, label + "/read-ahead");
        }
        fs::remove(path);
    }
}

TEST_F(PlainFileThreads, ReadAheadServesSequentialReadsFromItsBuffer) {
    std::string bytes = PatternBytes(300000, 77);
    std::string path = WriteFixture("pf_buffered.bin", bytes);
    PlainFile* f = PlainFileOpen(path.c_str(), 1, 1);
    ASSERT_NE(f, nullptr);
    // The buffer must be full before the file is overwritten below; otherwise the thread could
    // still pick up the new bytes.
    WaitForReadAhead(f);
    int offset, fill;
    GetReadAheadBufferState(f, &offset, &fill);
    ASSERT_EQ(offset, 0);
    ASSERT_EQ(fill, kBuf);

    // Change the file under the thread: what the buffer holds still comes from memory.
    {
        // Opening for both input and output keeps the existing file and its length, where output
        // alone would empty it. The enclosing block closes the stream, so the new bytes are
        // written out before the next read.
        std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
        std::string other(bytes.size(), '\x11');
        io.write(other.data(), std::streamsize(other.size()));
    }
    std::vector<char> buffer(1000);
    ASSERT_EQ(PlainFileRead(buffer.data(), 1000, 1, f), 1);
    EXPECT_EQ(std::string(buffer.data(), 1000), bytes.substr(0, 1000));
    GetReadAheadBufferState(f, &offset, &fill);
    EXPECT_EQ(offset, 1000);
    // Only a lower bound can be asked for: the thread may already have begun to refill the 1000
    // bytes that were taken.
    EXPECT_GE(fill, kBuf - 1000);

    // Together with the first 1000 bytes this takes exactly one buffer's worth. Anything fetched
    // after the overwrite would be 0x11, so the request stops where the original fill ended.
    std::vector<char> rest(kBuf - 1000);
    ASSERT_EQ(PlainFileRead(rest.data(), 1, int(rest.size()), f), int(rest.size()));
    EXPECT_EQ(std::string(rest.data(), rest.size()), bytes.substr(1000, rest.size()));

    // A read elsewhere goes to the disk.
    ASSERT_EQ(PlainFileSeek(f, 200000, 0), 0);
    ASSERT_EQ(PlainFileRead(buffer.data(), 1000, 1, f), 1);
    EXPECT_EQ(std::string(buffer.data(), 1000), std::string(1000, '\x11'));
    EXPECT_EQ(PlainFileClose(f), 0);
    fs::remove(path);
}

TEST_F(PlainFileThreads, ReadAheadSeekReturnsAtOnceAndTellSeesTheTarget) {
    std::string bytes = PatternBytes(5000, 3);
    std::string path = WriteFixture("pf_seek.bin", bytes);
    PlainFile* f = PlainFileOpen(path.c_str(), 1, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PlainFileIsIdle(f), 1);
    EXPECT_EQ(PlainFileSeek(f, 1234, 0), 0);
    EXPECT_EQ(PlainFileTell(f), 1234);
    // The relative seek counts from the target just set, although nothing has been read there yet:
    // 1234 - 34 = 1200.
    EXPECT_EQ(PlainFileSeek(f, -34, 1), 0);
    EXPECT_EQ(PlainFileTell(f), 1200);
    char c[4];
    ASSERT_EQ(PlainFileRead(c, 4, 1, f), 1);
    EXPECT_EQ(std::string(c, 4), bytes.substr(1200, 4));
    // A target before the start is kept; reading there delivers nothing and writes nothing.
    EXPECT_EQ(PlainFileSeek(f, -10, 0), 0);
    EXPECT_EQ(PlainFileTell(f), -10);
    // Known nonzero contents make a write into the buffer visible. Direct mode would have refused
    // the seek itself.
    char guard[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(PlainFileRead(guard, 1, 8, f), 0);
    EXPECT_EQ(guard[0], 1);
    EXPECT_EQ(PlainFileClose(f), 0);
    fs::remove(path);
}

TEST_F(PlainFileThreads, ReadAheadOpenOfMissingFileFailsAndCloseEndsTheThread) {
    int before = GetAllocCount_NoLock();
    // A failed open must give back whatever it allocated, which the unchanged allocation count
    // shows.
    EXPECT_EQ(PlainFileOpen("pf_missing_file.bin", 1, 1), nullptr);
    EXPECT_EQ(GetAllocCount_NoLock(), before);
    // Open and close many times: every thread ends and every record is freed.
    std::string path = WriteFixture("pf_cycle.bin", PatternBytes(100, 5));
    for (int i = 0; i < 20; i++) {
        PlainFile* f = PlainFileOpen(path.c_str(), 1, 1);
        ASSERT_NE(f, nullptr);
        char b;
        ASSERT_EQ(PlainFileRead(&b, 1, 1, f), 1);
        ASSERT_EQ(PlainFileClose(f), 0);
    }
    // Compared right after the last close with no waiting, so a close must have finished its
    // freeing by the time it returns.
    EXPECT_EQ(GetAllocCount_NoLock(), before);
    fs::remove(path);
}

TEST_F(PlainFileThreads, ShortReadsAdvanceByTheBytesThatCame) {
    // The file shrinks after open: the recorded size promises more than the disk gives.
    for (int threaded : {0, 1}) {
        SCOPED_TRACE(threaded);
        // The file is written anew for each mode, because the previous round cut it to 10 bytes.
        std::string bytes = PatternBytes(100, 9);
        std::string path = WriteFixture("pf_short.bin", bytes);
        PlainFile* f = PlainFileOpen(path.c_str(), threaded, 1);
        ASSERT_NE(f, nullptr);
        fs::resize_file(path, 10);
        ASSERT_EQ(PlainFileSeek(f, 0, 0), 0);  // drops whatever was read ahead before
        char buffer[100];
        // The recorded size of 100 lets the request for 40 bytes through unclamped. The disk gives
        // 10, so 10 / 4 = 2 items are reported while the position moves by all 10 bytes, not by 8.
        EXPECT_EQ(PlainFileRead(buffer, 4, 10, f), 2);  // 10 bytes came: two whole items
        EXPECT_EQ(PlainFileTell(f), 10);
        EXPECT_EQ(std::string(buffer, 10), bytes.substr(0, 10));
        EXPECT_EQ(PlainFileRead(buffer, 1, 5, f), 0);
        EXPECT_EQ(PlainFileTell(f), 10);
        EXPECT_EQ(PlainFileClose(f), 0);
        fs::remove(path);
    }
}

TEST(PlainFile, TenByteFileGivesWholeItemsOnlyAndSetsTheEndFlag) {
    std::string path = WriteFixture("pf_ten.bin", "0123456789");
    for (int threaded : {0, 1}) {
        SCOPED_TRACE(threaded);
        PlainFile* f = PlainFileOpen(path.c_str(), threaded, 1);
        ASSERT_NE(f, nullptr);
        char buffer[20] = {};
        EXPECT_EQ(PlainFileRead(buffer, 4, 5, f), 2);
        EXPECT_EQ(PlainFileTell(f), 8);
        EXPECT_EQ(std::string(buffer, 8), "01234567");
        EXPECT_EQ(PlainFileEof(f), 0);
        EXPECT_EQ(PlainFileRead(buffer, 4, 1, f), 0);  // the 2 bytes left are not an item
        EXPECT_EQ(PlainFileTell(f), 8);
        EXPECT_EQ(PlainFileEof(f), -1);
        // A seek by zero moves nothing but clears the end flag, as any successful seek does.
        EXPECT_EQ(PlainFileSeek(f, 0, 1), 0);
        EXPECT_EQ(PlainFileEof(f), 0);
        EXPECT_EQ(PlainFileRead(buffer, 0, 5, f), 0);  // item size 0 reads nothing
        EXPECT_EQ(PlainFileRead(buffer, 1, 0, f), 0);
        EXPECT_EQ(PlainFileTell(f), 8);
        EXPECT_EQ(PlainFileClose(f), 0);
    }
    fs::remove(path);
}

TEST(PlainFile, DirectSeekRefusesPositionsBeforeTheStartAndAllowsPastTheEnd) {
    std::string path = WriteFixture("pf_dseek.bin", "abcdef");
    PlainFile* f = PlainFileOpen(path.c_str(), 0, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PlainFileSeek(f, 3, 0), 0);
    // 3 - 4 would be -1, so the seek is refused and the position stays at 3.
    EXPECT_EQ(PlainFileSeek(f, -4, 1), -1);
    EXPECT_EQ(PlainFileTell(f), 3);
    EXPECT_EQ(PlainFileSeek(f, 5, 2), 0);
    EXPECT_EQ(PlainFileTell(f), 11);
    char c;
    EXPECT_EQ(PlainFileRead(&c, 1, 1, f), 0);
    EXPECT_EQ(PlainFileEof(f), -1);
    EXPECT_EQ(PlainFileSeek(f, 7, 9), -1);  // no such origin
    // The position is 11 here, and 11 + INT_MAX does not fit an int, so the sum must be refused
    // rather than wrap round.
    EXPECT_EQ(PlainFileSeek(f, INT_MAX, 1), -1);
    EXPECT_EQ(PlainFileIsIdle(f), 1);
    EXPECT_EQ(PlainFileClose(f), 0);
    fs::remove(path);
}

TEST(PlainFile, OpensByBackslashPathsWithoutRegardToCase) {
    fs::create_directories("pf_Dir/Sub");
    WriteFixture("pf_Dir/Sub/Data.Bin", "xyz");
    for (const char* p : {"pf_dir\\sub\\data.bin", "PF_DIR/SUB/DATA.BIN", "pf_Dir/Sub/Data.Bin"}) {
        PlainFile* f = PlainFileOpen(p, 0, 1);
        ASSERT_NE(f, nullptr) << p;
        EXPECT_EQ(PlainFileSize(f), 3);
        PlainFileClose(f);
    }
    EXPECT_EQ(PlainFileOpen("pf_dir", 0, 1), nullptr);  // a directory is not a file
    EXPECT_EQ(PlainFileOpen("pf_missing.bin", 0, 1), nullptr);
    EXPECT_EQ(PlainFileOpen(nullptr, 0, 1), nullptr);
    fs::remove_all("pf_Dir");
}

TEST(PlainFile, FilesOfTwoGigabytesOrMoreAreRefused) {
    struct Case {
        int64_t size;
        bool opens;
    };
    // INT_MAX is the largest size whose end can still be given as an int position, and one byte
    // more must be refused in both modes.
    for (Case c : {Case{int64_t(INT_MAX), true}, Case{int64_t(INT_MAX) + 1, false}}) {
        std::string path = "pf_huge.bin";
        WriteFixture(path, "");
        fs::resize_file(path, uintmax_t(c.size));  // sparse: takes no disk space
        for (int threaded : {0, 1}) {
            PlainFile* f = PlainFileOpen(path.c_str(), threaded, 1);
            EXPECT_EQ(f != nullptr, c.opens) << c.size << " threaded " << threaded;
            if (f) {
                EXPECT_EQ(PlainFileSeek(f, 0, 2), 0);
                EXPECT_EQ(PlainFileTell(f), INT_MAX);
                PlainFileClose(f);
            }
        }
        fs::remove(path);
    }
}

TEST(PlainFile, PlainSetHandlesCarryTheMarkerAndGoStaleOnClose) {
    std::string path = WriteFixture("pf_handles.bin", "hello");
    const FileAccessTable* set = GetPlainFileAccessSet();
    int h = set->open(path.c_str(), 0, 1);
    ASSERT_NE(h, 0);
    // The top four bits of a handle carry the marker that tells the plain set's handles from other
    // numbers.
    EXPECT_EQ(uint32_t(h) & 0xF0000000u, kPlainHandleMarker);
    EXPECT_NE(GetPlainFileFromHandle(h), nullptr);
    char b[5];
    EXPECT_EQ(set->read(b, 5, 1, h), 1);
    EXPECT_EQ(set->tell(h), 5);
    EXPECT_EQ(set->close(h), 0);

    // The slot is used again; the old handle does not name the new file.
    int h2 = set->open(path.c_str(), 0, 1);
    ASSERT_NE(h2, 0);
    EXPECT_NE(h2, h);
    // The stale handle comes first, then the failure value 0 and other numbers no open returned.
    // The calls report -1, except idle, which says 1, so a loop waiting for idle ends on a bad
    // handle.
    for (int bad : {h, 0, -1, 1, int(0xF0000000u), int(kPlainHandleMarker | 0xFFFFu)}) {
        EXPECT_EQ(set->close(bad), -1) << bad;
        EXPECT_EQ(set->tell(bad), -1);
        EXPECT_EQ(set->seek(bad, 0, 0), -1);
        EXPECT_EQ(set->read(b, 1, 1, bad), -1);
        EXPECT_EQ(set->eof(bad), -1);
        EXPECT_EQ(set->idle(bad), 1);
    }
    // The new file still stands at 0, so none of the calls through the old handle reached it.
    EXPECT_EQ(set->tell(h2), 0);
    EXPECT_EQ(set->close(h2), 0);
    EXPECT_EQ(set->open("pf_nothing_here.bin", 0, 1), 0);
    fs::remove(path);
}

TEST(PlainFile, CurrentDirectoryRoundTrips) {
    char buffer[kPlainPathSize];
    int n = PlainFileGetDir(buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer), qvtest::CurrentDir());
    EXPECT_EQ(n, int(std::string(buffer).size()));
    fs::create_directories("pf_cd");
    // Nonzero means success here and 0 means failure, the reverse of seek and close.
    EXPECT_NE(PlainFileSetDir("pf_cd"), 0);
    EXPECT_EQ(qvtest::CurrentDir(), std::string(buffer) + "/pf_cd");
    EXPECT_NE(PlainFileSetDir(buffer), 0);
    EXPECT_EQ(PlainFileSetDir("pf_cd_missing"), 0);
    EXPECT_EQ(qvtest::CurrentDir(), std::string(buffer));
    fs::remove("pf_cd");
}

TEST(PlainFile, TempFileIsNewWritableAndNamedInTheTemporaryDirectory) {
    fs::create_directories("pf_tmp");
    std::string dir = qvtest::CurrentDir() + "/pf_tmp";
    const char* old = getenv("TMPDIR");
    // The value is copied because the setenv call below may invalidate the pointer from getenv.
    // Afterwards the pointer serves only to tell an unset variable from one that was set.
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.c_str(), 1);

    char name[kPlainPathSize];
    plat::FileDesc fd = CreateTempFile(name);
    ASSERT_NE(fd, plat::kNoFile);
    std::string path(name);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(path.rfind(dir + "/tmp", 0), 0u) << path;
    EXPECT_EQ(plat::WriteFile(fd, "abc", 3), 3);
    plat::CloseFile(fd);
    EXPECT_EQ(qvtest::ReadFileBytes(path), "abc");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    char second[kPlainPathSize];
    plat::FileDesc fd2 = CreateTempFile(second);
    ASSERT_NE(fd2, plat::kNoFile);
    // The first file still exists, so the second call has to find a name that is not taken.
    EXPECT_NE(std::string(second), path);
    plat::CloseFile(fd2);
    plat::FileDesc fd3 = CreateTempFile(nullptr);
    EXPECT_NE(fd3, plat::kNoFile);
    plat::CloseFile(fd3);
    // The three are the two named files and the one made with a null name, which is created on
    // disk like the others.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);

    setenv("TMPDIR", (dir + "/missing").c_str(), 1);
    // With a missing directory the call fails instead of falling back to another place.
    EXPECT_EQ(CreateTempFile(name), plat::kNoFile);
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    fs::remove_all("pf_tmp");
}

}  // namespace

// A directory fails to open as a file does, whether its name is ASCII or Japanese: through
// the plain set, the archive-aware file layer and the size query alike.
TEST(PlainFile, DirectoriesNeverOpenAsFilesWhateverTheirName) {
    struct Case {
        const char* onDisk;  // UTF-8
        const char* name;    // as the program names it (Shift-JIS)
    };
    // The second row is one name in two encodings, so the lookup has to convert it to reach the
    // directory. Without that step the opens would fail merely because nothing was found.
    const Case cases[] = {{"pf_space", "pf_space"}, {"\xE5\xAE\x87\xE5\xAE\x99", "\x89\x46\x92\x88"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onDisk);
        fs::create_directories(c.onDisk);
        // Each layer has its own failure value: null from the plain open, 0 from the data file
        // open and -1 from the size query.
        EXPECT_EQ(PlainFileOpen(c.name, 0, 1), nullptr);
        EXPECT_EQ(OpenDataFile(c.name), 0);
        EXPECT_EQ(GetDataFileSize(c.name), -1);
        fs::remove_all(c.onDisk);
    }
}
