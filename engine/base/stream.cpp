// Streams and the file-access table: the nine dispatchers every file read starts from, the
// mode that picks the default set (archive-aware or plain), memory streams, the two stream
// tables handed to image loaders and decoders, and the public file-reading entries.
#include "base/stream.h"

#include <algorithm>
#include <new>

#include "base/archive_file_layer.h"
#include "base/entry.h"
#include "base/memory.h"
#include "base/plain_file.h"
#include "base/text_routines.h"
#include "platform/system/system.h"

// ---------------------------------------------------------------- state

namespace {

// The installed table; until one is installed the current mode's default set serves.
FileAccessTable g_table;
bool g_tableInstalled = false;
// The plain-files flag: 1 plain files only, 0 (the initial value) the archive-aware set.
int g_plainFiles = 0;

// ---------------------------------------------------------------- internal helpers

const FileAccessTable& Installed() {
    return g_tableInstalled ? g_table : *GetDefaultFileAccessTable_NoLock();
}

bool SameOperations(const FileAccessTable& a, const FileAccessTable& b) {
    // The idle check is not compared: a program may replace it alone and still count as default.
    return a.open == b.open && a.close == b.close && a.tell == b.tell && a.seek == b.seek &&
           a.read == b.read && a.eof == b.eof && a.setDir == b.setDir && a.getDir == b.getDir;
}

// ---- the file stream table: the user pointer carries a file-access handle

int FileStreamTell(void* user) {
    return FileAccessTell(StreamUserToFileHandle(user));
}
int FileStreamSeek(void* user, int offset, int origin) {
    return FileAccessSeek(StreamUserToFileHandle(user), offset, origin);
}
int FileStreamRead(void* buffer, int itemSize, int count, void* user) {
    return FileAccessRead(buffer, itemSize, count, StreamUserToFileHandle(user));
}
int FileStreamEof(void* user) {
    return FileAccessEof(StreamUserToFileHandle(user));
}
int FileStreamIsIdle(void* user) {
    return FileAccessIsIdle(StreamUserToFileHandle(user));
}
int FileStreamClose(void* user) {
    return FileAccessClose(StreamUserToFileHandle(user));
}

// ---- the memory stream table

int MemOpTell(void* user) {
    return MemStreamTell(static_cast<MemStream*>(user));
}
int MemOpSeek(void* user, int offset, int origin) {
    return MemStreamSeek(static_cast<MemStream*>(user), offset, origin);
}
int MemOpRead(void* buffer, int itemSize, int count, void* user) {
    return MemStreamRead(buffer, itemSize, count, static_cast<MemStream*>(user));
}
int MemOpEof(void* user) {
    return MemStreamEof(static_cast<MemStream*>(user));
}
int MemOpIsIdle(void* user) {
    return MemStreamIsIdle(static_cast<MemStream*>(user));
}
int MemOpClose(void* user) {
    return CloseMemStream_NoLock(static_cast<MemStream*>(user));
}

// Both tables are complete from the start, so a stream can be made before start-up too.
const StreamOps kFileStreamOps = {FileStreamTell, FileStreamSeek,   FileStreamRead,
                                  FileStreamEof,  FileStreamIsIdle, FileStreamClose};
const StreamOps kMemStreamOps = {MemOpTell, MemOpSeek, MemOpRead, MemOpEof, MemOpIsIdle, MemOpClose};

}  // namespace

// ---------------------------------------------------------------- dispatchers

int FileAccessOpen(const char* path, int threaded, int reserved) {
    auto op = Installed().open;
    return op ? op(path, threaded, reserved) : 0;
}
int FileAccessClose(int handle) {
    auto op = Installed().close;
    return op ? op(handle) : -1;
}
int FileAccessTell(int handle) {
    auto op = Installed().tell;
    return op ? op(handle) : -1;
}
int FileAccessSeek(int handle, int offset, int origin) {
    auto op = Installed().seek;
    return op ? op(handle, offset, origin) : -1;
}
int FileAccessRead(void* buffer, int itemSize, int count, int handle) {
    auto op = Installed().read;
    return op ? op(buffer, itemSize, count, handle) : -1;
}
int FileAccessEof(int handle) {
    auto op = Installed().eof;
    return op ? op(handle) : -1;
}
int FileAccessIsIdle(int handle) {
    auto op = Installed().idle;
    return op ? op(handle) : 1;
}
int FileAccessSetDir(const char* path) {
    auto op = Installed().setDir;
    return op ? op(path) : -1;
}
int FileAccessGetDir(char* buffer) {
    auto op = Installed().getDir;
    return op ? op(buffer) : -1;
}

int MakeFullPath(const char* path, char* output, int outputSize, const char* base) {
    char dir[kArchivePathSize];
    if (!base) {
        dir[0] = 0;
        FileAccessGetDir(dir);
        base = dir;
    }
    return JoinFullPath(base, path, output, outputSize);
}

// ---------------------------------------------------------------- memory streams

MemStream* OpenMemStream_NoLock(const void* data, int size) {
    if (size < 0 || (!data && size > 0)) return nullptr;
    MemStream* s = static_cast<MemStream*>(QvAllocZero(sizeof(MemStream)));
    if (!s) return nullptr;
    s->data = static_cast<const unsigned char*>(data);
    s->size = size;
    return s;
}

int CloseMemStream_NoLock(MemStream* stream) {
    if (stream) QvFree(stream);
    return 0;
}

int MemStreamTell(MemStream* stream) {
    return stream->position;
}

int MemStreamSeek(MemStream* stream, int offset, int origin) {
    int64_t base;
    if (!SeekBase(origin, stream->position, stream->size, &base)) return -1;  // nothing changes
    int64_t target = base + offset;
    if (target > stream->size) target = stream->size;
    if (target < 0) target = 0;
    stream->position = int(target);
    stream->endFlag = 0;
    return 0;
}

int MemStreamRead(void* buffer, int itemSize, int count, MemStream* stream) {
    if (itemSize <= 0 || count <= 0) return 0;
    if (stream->position >= stream->size) {
        stream->endFlag = 1;
        return 0;
    }
    int left = stream->size - stream->position;
    int n = count;
    if (int64_t(itemSize) * count > left) n = left / itemSize;
    const unsigned char* from = stream->data + stream->position;
    stream->endFlag = 0;
    if (n > 0) {
        int bytes = n * itemSize;
        MemMove(buffer, from, bytes);
        stream->position += bytes;
        return n;
    }
    // Less than one item remains: it is handed over and counts as one item read.
    MemMove(buffer, from, left);
    stream->position = stream->size;
    return 1;
}

int MemStreamEof(MemStream* stream) {
    return stream->endFlag ? 1 : 0;
}

int MemStreamIsIdle(MemStream*) {
    return 1;
}

// ---------------------------------------------------------------- stream tables

const StreamOps* GetFileStreamOps() {
    return &kFileStreamOps;
}
const StreamOps* GetMemStreamOps() {
    return &kMemStreamOps;
}

StreamData MakeFileStreamData(int handle) {
    return StreamData{kFileStreamOps, FileHandleToStreamUser(handle)};
}
StreamData MakeMemStreamData(MemStream* stream) {
    return StreamData{kMemStreamOps, stream};
}

// ---------------------------------------------------------------- table control

const FileAccessTable* GetDefaultFileAccessTable_NoLock() {
    return g_plainFiles ? GetPlainFileAccessSet() : GetArchiveFileAccessSet();
}

const FileAccessTable* GetInstalledFileAccessTable_NoLock() {
    return &Installed();
}

int SetFileAccessTable_NoLock(const FileAccessTable* table) {
    g_table = table ? *table : *GetDefaultFileAccessTable_NoLock();
    g_tableInstalled = true;
    return 0;
}

int IsDefaultFileAccessTable_NoLock() {
    return SameOperations(Installed(), *GetDefaultFileAccessTable_NoLock()) ? 1 : 0;
}

int SetUseArchiveFiles_NoLock(int use) {
    int plain = use == 0 ? 1 : 0;
    if (plain == g_plainFiles) return 0;
    // A table the program installed stays; only the old mode's default set is replaced.
    int wasDefault = IsDefaultFileAccessTable_NoLock();
    g_plainFiles = plain;
    if (wasDefault) SetFileAccessTable_NoLock(nullptr);
    return 0;
}

int InitStreamSystem_NoLock() {
    return SetFileAccessTable_NoLock(nullptr);
}

int GetPlainFilesFlag_NoLock() {
    return g_plainFiles;
}
void RestorePlainFilesFlag_NoLock(int flag) {
    g_plainFiles = flag ? 1 : 0;
}

void ResetStreamState() {
    g_table = FileAccessTable{};
    g_tableInstalled = false;
}

// ---------------------------------------------------------------- a file read in slices

namespace {

// A file is read a slice at a time: read under the lock (an archive member, a program's own
// operations), no read of a large file holds it for long; read without it, the library's end is
// looked for between the slices.
constexpr int kSliceBytes = 256 << 10;
// A pipe's bytes are gathered in a block that starts this large and doubles.
constexpr int kFirstPipeBlock = 1 << 20;
// A read of a pipe that waits for its writer looks this often for the library's end.
constexpr int kPipeWaitMs = 20;

bool SameFileOperations(const FileAccessTable& a, const FileAccessTable* b) {
    return a.open == b->open && a.close == b->close && a.tell == b->tell && a.seek == b->seek &&
           a.read == b->read;
}

// The file of the file system behind a handle of the engine's own sets, taken out of its set:
// it is then the load's alone, and its reads touch nothing but its record, so they run without
// the lock. Null (the handle left open) for an archive member, whose reads share the archive's
// file and unpack under the lock, and for a program's own operations, which were written to run
// under it.
PlainFile* TakeOwnPlainFile(const FileAccessTable& table, int handle) {
    if (SameFileOperations(table, GetPlainFileAccessSet())) return TakePlainFileFromHandle(handle);
    if (SameFileOperations(table, GetArchiveFileAccessSet())) return TakePlainFileFromArchiveLayer(handle);
    return nullptr;
}

// A pipe read to its end into a block that grows, the library's end looked for while it waits:
// 0, or -1 when it fails, the library ends meanwhile, or it gives more than maxBytes (it cannot be
// opened again to be read in place).
int ReadPipeWhole(PlainFile* file, int maxBytes, FileBytes* out) {
    int capacity = 0, got = 0;
    for (;;) {
        if (ListedBlocksInFlight::LetGoAsked()) return -1;
        if (got == capacity && (capacity < maxBytes || !out->data)) {
            const int grown = int(std::max<int64_t>(
                0, std::min<int64_t>(capacity ? int64_t(capacity) * 2 : kFirstPipeBlock, maxBytes)));
            std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(grown) + 1]);
            if (!block) return -1;
            if (got) MemMove(block.get(), out->data.get(), got);
            out->data = std::move(block);
            capacity = grown;
        }
        // Full, the block's spare byte tells whether the pipe ends there.
        const int room = got < capacity ? std::min(kSliceBytes, capacity - got) : 1;
        const int n = PlainFileReadPipe(file, out->data.get() + got, room, kPipeWaitMs);
        if (n == plat::kPipeNothingYet) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        if (got == capacity) return -1;
        got += n;
    }
    out->size = got;
    return 0;
}

}  // namespace

int ReadFileInSlices(const char* path, int maxBytes, FileBytes* out) {
    out->data.reset();
    out->size = 0;
    // The open file's blocks are listed while the lock is given up during the reads.
    ListedBlocksInFlight inFlight;
    FileAccessTable table{};
    PlainFile* plain = nullptr;
    int handle = 0, size = -1;
    LockedCall([&] {
        // The library ended since the load began: no file is opened, no archive opened again.
        if (ListedBlocksInFlight::LetGoAsked()) return;
        table = Installed();
        handle = table.open ? table.open(path, 0, 1) : 0;
        if (!handle) return;
        plain = TakeOwnPlainFile(table, handle);
        if (plain) {
            size = PlainFileSize(plain);
            return;
        }
        if (!table.seek || !table.tell) return;
        table.seek(handle, 0, 2);
        size = table.tell(handle);
        table.seek(handle, 0, 0);
    });
    if (!handle) return -1;
    auto close = [&] {
        LockedCall([&] { return plain ? PlainFileClose(plain) : table.close ? table.close(handle) : -1; });
    };
    if (PlainFileIsPipe(plain)) {
        const int result = ReadPipeWhole(plain, maxBytes, out);
        close();
        if (result != 0) {
            out->data.reset();
            out->size = 0;
        }
        return result;
    }
    if (size < 0 || size > maxBytes || (!plain && !table.read)) {
        close();
        return 1;
    }
    out->data.reset(new (std::nothrow) uint8_t[size_t(size) + 1]);
    if (!out->data) {
        close();
        return 1;
    }
    int got = 0;
    while (got < size) {
        // The library ends: the file is let go at once, and the load fails as it would have.
        if (ListedBlocksInFlight::LetGoAsked()) {
            close();
            out->data.reset();
            return -1;
        }
        const int want = std::min(kSliceBytes, size - got);
        uint8_t* const into = out->data.get() + got;
        const int n = plain ? PlainFileRead(into, 1, want, plain)
                            : LockedCall([&] { return table.read(into, 1, want, handle); });
        if (n <= 0) break;
        got += std::min(n, want);
    }
    close();
    out->size = got;
    return 0;
}

// ---------------------------------------------------------------- file-reading bodies

int GetDataFileSize_NoLock(const char* path) {
    int handle = FileAccessOpen(path, 0, 1);
    if (handle == 0) return -1;
    FileAccessSeek(handle, 0, 2);
    int size = FileAccessTell(handle);
    FileAccessClose(handle);
    return size;
}

int IsDataFileAtEnd_NoLock(int handle) {
    int p = FileAccessTell(handle);
    FileAccessSeek(handle, 0, 2);
    int q = FileAccessTell(handle);
    FileAccessSeek(handle, p, 0);
    return p == q ? 1 : 0;
}

int ReadDataFileLine_NoLock(char* buffer, int size, int handle) {
    // Room for at least one byte and the terminator, or nothing is read or written.
    if (!buffer || size < 2) return -1;
    if (FileAccessEof(handle) != 0) return -1;
    int start = FileAccessTell(handle);
    int n = FileAccessRead(buffer, 1, size - 1, handle);
    if (n <= 0) return -1;
    if (n > size - 1) n = size - 1;
    int i = 0;
    while (i < n) {
        char c = buffer[i];
        if (c == 0) break;
        if (CheckMultiByteLeadChar_NoLock(&buffer[i], kMultiByteRuleShiftJis)) {
            if (i + 1 >= n) {
                // Only the lead byte came: read the character whole next time. A lead byte
                // that is the only byte read is taken alone, so the reader always moves on.
                if (i > 0) {
                    FileAccessSeek(handle, start + i, 0);
                    break;
                }
                i = 1;
                break;
            }
            i += 2;
            continue;
        }
        if (c == '\r' && i + 1 < n && buffer[i + 1] == '\n') {
            FileAccessSeek(handle, start + i + 2, 0);
            break;
        }
        i++;
    }
    buffer[i] = 0;
    return i;
}

int ReadDataFileByte_NoLock(int handle) {
    if (FileAccessEof(handle) != 0) return -1;
    unsigned char byte = 0;
    if (FileAccessRead(&byte, 1, 1, handle) != 1) return -1;
    return byte;
}

// ---------------------------------------------------------------- entries

int OpenDataFile(const char* path) {
    return LockedCall([&] { return FileAccessOpen(path, 0, 1); });
}
int GetDataFileSize(const char* path) {
    return LockedCall([&] { return GetDataFileSize_NoLock(path); });
}
int CloseDataFile(int handle) {
    return LockedCall([&] { return FileAccessClose(handle); });
}
int TellDataFile(int handle) {
    return LockedCall([&] { return FileAccessTell(handle); });
}
int SeekDataFile(int handle, int offset, int origin) {
    return LockedCall([&] { return FileAccessSeek(handle, offset, origin); });
}
int ReadDataFile(void* buffer, int byteCount, int handle) {
    return LockedCall([&] { return FileAccessRead(buffer, byteCount, 1, handle); });
}
int IsDataFileAtEnd(int handle) {
    return LockedCall([&] { return IsDataFileAtEnd_NoLock(handle); });
}
int ReadDataFileLine(char* buffer, int size, int handle) {
    return LockedCall([&] { return ReadDataFileLine_NoLock(buffer, size, handle); });
}
int ReadDataFileByte(int handle) {
    return LockedCall([&] { return ReadDataFileByte_NoLock(handle); });
}
int SetFileAccessTable(const FileAccessTable* table) {
    return LockedCall([&] { return SetFileAccessTable_NoLock(table); });
}
int IsDefaultFileAccessTable() {
    return LockedCall([&] { return IsDefaultFileAccessTable_NoLock(); });
}
int SetUseArchiveFiles(int use) {
    return LockedCall([&] { return SetUseArchiveFiles_NoLock(use); });
}
MemStream* OpenMemStream(const void* data, int size) {
    return LockedCall([&] { return OpenMemStream_NoLock(data, size); });
}
int CloseMemStream(MemStream* stream) {
    return LockedCall([&] { return CloseMemStream_NoLock(stream); });
}
