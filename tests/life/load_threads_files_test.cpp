// How a program thread's load reads its file beside the main thread: a file of the file system is
// read without the library lock (a load that waits for a pipe's writer holds no frame up, and lets
// the file go when the library ends), a program's own file operations are called under it one at
// a time, and the engine's open files stay whole while loads and the program's own file entries
// open and close files side by side.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "life/load_threads_fixture.h"
#include "watchdog.h"

namespace load_threads_test {

namespace pipe_loads {

const char kPipe[] = "load_threads_pipe";

// A named pipe the test writes into: held open for reading and writing, so that the load's open
// comes back at once and the pipe ends only when the test closes it.
struct Pipe {
    int fd = -1;
    Pipe() {
        std::remove(kPipe);
        EXPECT_EQ(mkfifo(kPipe, 0600), 0);
        fd = open(kPipe, O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
    }
    ~Pipe() {
        End();
        std::remove(kPipe);
    }
    void Write(const uint8_t* bytes, size_t n) {
        // The pipe holds 64 KB: past that the write waits for the load to read on.
        for (size_t done = 0; done < n;) {
            const ssize_t w = write(fd, bytes + done, n - done);
            ASSERT_GT(w, 0);
            done += size_t(w);
        }
    }
    // Bytes written that no reader took yet.
    int Unread() const {
        int n = -1;
        return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
    }
    void End() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

std::vector<uint8_t> FileBytesOf(const std::string& path) {
    const std::string text = qvtest::ReadFileBytes(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct PipeCase {
    const char* name;
    bool sound;
    std::vector<uint8_t> bytes;
    std::function<int()> load;               // the load of the pipe: a handle, or -1
    std::function<void(int handle)> expect;  // what the handle shows, for the whole file
};

// expectPicture: what a graph of the fixture's picture shows.
std::vector<PipeCase> PipeCases(const std::function<void(int)>& expectPicture) {
    const std::string sound = std::string(QV_TEST_DATA_DIR) + "/music/tone_stereo.ogg";
    return {
        {"a picture", false, PictureBytes(), [] { return LoadGraphFile(kPipe, 0); },
         [expectPicture](int graph) {
             expectPicture(graph);
             DeleteGraphHandle(graph, 0);
         }},
        {"a sound decoded at load", true, FileBytesOf(sound), [] { return LoadSoundFile(kPipe, 1); },
         [sound](int handle) {
             ASSERT_GT(handle, 0);
             const int fromFile = LoadSoundFile(sound.c_str(), 1);
             ASSERT_GT(fromFile, 0);
             EXPECT_GT(GetSoundTotalTime(handle), 0);
             EXPECT_EQ(GetSoundTotalTime(handle), GetSoundTotalTime(fromFile));
             DeleteSound(handle, 0);
             DeleteSound(fromFile, 0);
         }},
    };
}

}  // namespace pipe_loads

// A load reading a file of the file system holds no lock while it waits for the file's bytes: a
// load from a pipe whose writer has given only the file's first bytes waits there, and the main
// thread's frames go on meanwhile (a watchdog ends the run where they wait for the load); given
// the rest, the load makes what the whole file makes. Pictures on the surface road and the 3D
// device, and sounds.
TEST_F(LoadThreadsTest, ALoadWaitingForAPipesBytesHoldsNoFrameUp) {
    using namespace pipe_loads;
    for (const RoadCase& road : kRoads) {
        SCOPED_TRACE(road.name);
        Start(road);
        for (const PipeCase& c : PipeCases(ExpectDrawn)) {
            // A sound's decode is the same on every road.
            if (road.device && c.sound) continue;
            SCOPED_TRACE(c.name);
            ASSERT_GT(c.bytes.size(), size_t(64));
            Pipe pipe;
            pipe.Write(c.bytes.data(), 64);
            std::atomic<bool> done{false};
            int handle = 0;
            plat::Thread* loader = plat::StartThread([&] {
                handle = c.load();
                done = true;
            });
            // The load took the first bytes and waits for more.
            EXPECT_TRUE(WaitFor([&] { return pipe.Unread() == 0 || done.load(); }));
            EXPECT_FALSE(done.load()) << "the load did not wait for the pipe";
            {
                qvtest::Watchdog watchdog("the main thread's frames beside a load waiting for a pipe", 5);
                for (int frame = 0; frame < kFramesMeanwhile; ++frame)
                    DrawFrame(
                        frame, [](auto&& entry) { entry(); }, [] {});
            }
            // A load that ended already would leave a full pipe's writer waiting for ever.
            EXPECT_FALSE(done.load()) << "the load ended before its file did";
            if (!done.load()) pipe.Write(c.bytes.data() + 64, c.bytes.size() - 64);
            pipe.End();
            plat::JoinThread(loader);
            c.expect(handle);
        }
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
    }
}

// The library ended while a load waits for a pipe's bytes: the end waits for the load to let its
// file go, the load answers -1, and the shut-down's leak report lists nothing of it.
TEST_F(LoadThreadsTest, TheLibrarysEndLetsALoadWaitingForAPipeGoWithNothingLeaked) {
    using namespace pipe_loads;
    for (const PipeCase& c : PipeCases(ExpectDrawn)) {
        SCOPED_TRACE(c.name);
        Start(kRoads[0]);
        Pipe pipe;
        pipe.Write(c.bytes.data(), 64);
        int handle = 0;
        plat::Thread* loader = plat::StartThread([&] { handle = c.load(); });
        EXPECT_TRUE(WaitFor([&] { return pipe.Unread() == 0; }));
        {
            qvtest::Watchdog watchdog("TerminateLibrary beside a load waiting for a pipe", 5);
            EXPECT_EQ(TerminateLibrary(), 0);
        }
        plat::JoinThread(loader);
        EXPECT_EQ(handle, -1);
        const std::vector<LogLine> log = ReadLog();
        const int dump = FindLine(log, "Alloc memory dump");
        ASSERT_GE(dump, 0);
        EXPECT_EQ(log[size_t(dump)].text, "Alloc memory dump\tTotal size:0(0.000kb)  Alloc num:0");
        EXPECT_EQ(GetAllocCount(), 0) << LeakTotalsNow();
    }
}

namespace own_operations {

// A program's own file operations over the picture's bytes in memory, whose records are not
// guarded: the engine calls them one at a time, under its lock, as they were written to be.
std::vector<uint8_t> g_bytes;
struct OpenFile {
    bool open = false;
    size_t at = 0;
};
OpenFile g_files[8];
int g_inside = 0;  // calls under way; more than one at once is counted in g_overlaps
int g_overlaps = 0;
int g_reads = 0;

struct Inside {
    Inside() { g_overlaps += ++g_inside > 1; }
    ~Inside() { --g_inside; }
};
OpenFile* Of(int handle) {
    return handle >= 1 && handle <= 8 && g_files[handle - 1].open ? &g_files[handle - 1] : nullptr;
}
// The picture's file alone (its alpha companion is missing, as on disk).
int Open(const char* path, int, int) {
    Inside inside;
    const size_t n = std::strlen(path), name = std::strlen(kPictureFile);
    if (n < name || std::strcmp(path + n - name, kPictureFile) != 0) return 0;
    for (int i = 0; i < 8; ++i)
        if (!g_files[i].open) {
            g_files[i] = OpenFile{true, 0};
            return i + 1;
        }
    return 0;
}
int Close(int handle) {
    Inside inside;
    OpenFile* f = Of(handle);
    if (!f) return -1;
    *f = OpenFile{};
    return 0;
}
int Tell(int handle) {
    Inside inside;
    OpenFile* f = Of(handle);
    return f ? int(f->at) : -1;
}
int Seek(int handle, int offset, int origin) {
    Inside inside;
    OpenFile* f = Of(handle);
    if (!f) return -1;
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(f->at) : int64_t(g_bytes.size());
    f->at = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(g_bytes.size())));
    return 0;
}
int Read(void* buffer, int itemSize, int count, int handle) {
    Inside inside;
    OpenFile* f = Of(handle);
    if (!f || itemSize <= 0) return -1;
    ++g_reads;
    plat::SleepMs(1);  // a slow device: another thread's call would come in meanwhile
    const size_t n = std::min(size_t(itemSize) * size_t(count), g_bytes.size() - f->at);
    std::memcpy(buffer, g_bytes.data() + f->at, n);
    f->at += n;
    return int(n / size_t(itemSize));
}
int Eof(int handle) {
    Inside inside;
    OpenFile* f = Of(handle);
    return f && f->at >= g_bytes.size() ? 1 : 0;
}
int Idle(int) {
    return 1;
}
int SetDir(const char*) {
    return 0;
}
int GetDir(char* buffer) {
    std::snprintf(buffer, 256, "%s", qvtest::CurrentDir().c_str());
    return 0;
}
constexpr FileAccessTable kTable{&Open, &Close, &Tell, &Seek, &Read, &Eof, &Idle, &SetDir, &GetDir};

}  // namespace own_operations

// Three threads that each load the picture file `each` times, into their own places of graphs;
// finished counts the threads that are done.
std::vector<plat::Thread*> ThreeThreadsLoadingThePicture(std::vector<int>& graphs, int each,
                                                         std::atomic<int>& finished) {
    std::vector<plat::Thread*> loaders;
    for (int t = 0; t < 3; ++t)
        loaders.push_back(plat::StartThread([&graphs, &finished, each, t] {
            for (int i = 0; i < each; ++i) graphs[size_t(t * each + i)] = LoadGraphFile(kPictureFile, 0);
            ++finished;
        }));
    return loaders;
}

// A program's own file operations, installed with SetFileAccessTable, are called under the lock
// one at a time while three threads load through them and the main thread reads through them
// too; each load shows the picture.
TEST_F(LoadThreadsTest, AProgramsOwnFileOperationsAreCalledOneAtATimeBesideThreeThreadsLoads) {
    using namespace own_operations;
    Start(kRoads[0]);
    g_bytes = PictureBytes();
    g_overlaps = g_reads = 0;
    ASSERT_EQ(SetFileAccessTable(&kTable), 0);
    constexpr int kLoadsEach = 3;
    std::atomic<int> finished{0};
    std::vector<int> graphs(3 * kLoadsEach, 0);
    const std::vector<plat::Thread*> loaders = ThreeThreadsLoadingThePicture(graphs, kLoadsEach, finished);
    std::vector<uint8_t> read(g_bytes.size());
    while (finished.load() < 3) {
        const int file = OpenDataFile(kPictureFile);
        EXPECT_NE(file, 0);
        EXPECT_EQ(ReadDataFile(read.data(), int(read.size()), file), 1);
        EXPECT_EQ(CloseDataFile(file), 0);
        EXPECT_EQ(read, g_bytes);
    }
    for (plat::Thread* loader : loaders) plat::JoinThread(loader);
    EXPECT_EQ(SetFileAccessTable(nullptr), 0);
    EXPECT_EQ(g_overlaps, 0) << "the program's operations were called on two threads at once";
    EXPECT_GE(g_reads, 3 * kLoadsEach);
    for (const int graph : graphs) {
        ExpectDrawn(graph);
        DeleteGraphHandle(graph, 0);
    }
}

// Loads on three threads open, read and close files of the file system while the main thread
// opens, reads and closes files of its own through the same file entries: every file read gives
// its own bytes, and every load its picture, through the archive-aware files and the plain ones.
TEST_F(LoadThreadsTest, ThreeThreadsLoadsAndTheMainThreadsFilesKeepEachTheirOwnFile) {
    Start(kRoads[0]);
    const std::vector<uint8_t> picture = PictureBytes();
    const char kOther[] = "load_threads_other.dat";
    std::vector<uint8_t> other(3000);
    for (size_t i = 0; i < other.size(); ++i) other[i] = uint8_t(i * 7 + 3);
    qvatest::WriteBytes(kOther, other);
    for (const int archives : {1, 0}) {
        SCOPED_TRACE(archives ? "archive-aware files" : "plain files");
        ASSERT_EQ(SetUseArchiveFiles(archives), 0);
        constexpr int kLoadsEach = 6;
        std::atomic<int> finished{0};
        std::vector<int> graphs(3 * kLoadsEach, 0);
        const std::vector<plat::Thread*> loaders =
            ThreeThreadsLoadingThePicture(graphs, kLoadsEach, finished);
        int rounds = 0;
        std::vector<uint8_t> read(other.size());
        while (finished.load() < 3 || rounds < 3) {
            ++rounds;
            // Two files open at once, closed in the other order.
            const int first = OpenDataFile(kOther);
            const int second = OpenDataFile(kPictureFile);
            EXPECT_NE(first, 0);  // handles are nonzero, of either sign
            EXPECT_NE(second, 0);
            EXPECT_EQ(GetDataFileSize(kOther), int(other.size()));
            std::fill(read.begin(), read.end(), 0);
            EXPECT_EQ(ReadDataFile(read.data(), int(picture.size()), second), 1);
            EXPECT_TRUE(std::equal(picture.begin(), picture.end(), read.begin()));
            EXPECT_EQ(CloseDataFile(second), 0);
            EXPECT_EQ(ReadDataFile(read.data(), int(other.size()), first), 1);
            EXPECT_EQ(read, other);
            EXPECT_EQ(CloseDataFile(first), 0);
            EXPECT_EQ(CloseDataFile(first), -1) << "a closed file's handle reached another file";
        }
        for (plat::Thread* loader : loaders) plat::JoinThread(loader);
        for (const int graph : graphs) {
            ExpectDrawn(graph);
            DeleteGraphHandle(graph, 0);
        }
    }
    EXPECT_EQ(SetUseArchiveFiles(1), 0);
    std::remove(kOther);
}

}  // namespace load_threads_test
