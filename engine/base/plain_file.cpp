// Plain files: the plain set of the file-access table. A file is read either directly or
// through its own read-ahead thread, which keeps a 128 KB buffer filled ahead of the caller and
// never takes the library lock; the two sides meet only through a command event and an idle
// event. Handles of the set are slots of a table here, since records do not fit in an int.
#include "base/plain_file.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "base/log.h"
#include "base/memory.h"
#include "base/seek_origin.h"

// ---------------------------------------------------------------- records and constants

namespace {

// What the caller hands the read-ahead thread.
enum ReadAheadCommand : int {
    kCommandOpen = 0,
    kCommandRead = 2,
    kCommandSeek = 3,
    kCommandEnd = 4,
};

// The thread tests for a command this often while it reads ahead.
constexpr int kReadAheadWaitMs = 100;

constexpr uint32_t kHandleMarkerMask = 0xF0000000u;
constexpr int kHandleCheckShift = 16;
constexpr uint32_t kHandleCheckMask = 0xFFFu;
constexpr uint32_t kHandleSlotMask = 0xFFFFu;

}  // namespace

struct PlainFile {
    // The caller's side.
    plat::FileDesc fd;  // direct mode's read handle; kNoFile in read-ahead mode
    int readAhead;      // 1: read-ahead mode
    int pipe;           // 1: a pipe in direct mode, read as it comes
    int endFlag;        // 1 after a read found nothing left; cleared by a seek
    int position;       // the caller's position
    int size;           // taken at open

    // The handshake: written by the caller only while the idle event is set, read by the
    // thread only after the command event.
    plat::Thread* thread;
    plat::Event* commandEvent;  // manual reset, created unset
    plat::Event* idleEvent;     // manual reset, created set
    int command;
    int threadEnded;
    int openFailed;
    char path[kPlainPathSize];
    unsigned char* readDestination;
    int readPosition;
    int readCount;
    int readDone;  // bytes the read command delivered
    int seekPosition;

    // The thread's own: its file handle and the buffer. The held bytes are
    // buffer[bufferStart .. bufferStart + fill) and belong at file offset bufferOffset.
    plat::FileDesc threadFd;
    unsigned char* buffer;
    int bufferStart;
    std::atomic<int> bufferOffset;
    std::atomic<int> bufferFill;
};

// ---------------------------------------------------------------- state

namespace {

struct PlainFileSlots {
    PlainFile* files[kPlainFileSlots];
    uint16_t check[kPlainFileSlots];
    int count;
    uint32_t nextCheck;
};
PlainFileSlots g_slots;

// ---------------------------------------------------------------- internal helpers

PlainFile* NewPlainFile() {
    void* memory = QvAllocZero(sizeof(PlainFile));
    if (!memory) return nullptr;
    PlainFile* f = new (memory) PlainFile();
    f->fd = plat::kNoFile;
    f->threadFd = plat::kNoFile;
    return f;
}

void FreePlainFile(PlainFile* f) {
    if (f->buffer) QvFree(f->buffer);
    delete f->commandEvent;
    delete f->idleEvent;
    f->~PlainFile();
    QvFree(f);
}

// The size of the file at path, or -1 when it cannot be opened or is 2 GB or more.
int ProbeFileSize(const char* path) {
    plat::FileDesc fd = plat::OpenFileRead(path);
    if (fd == plat::kNoFile) return -1;
    int64_t size = plat::FileSize(fd);
    plat::CloseFile(fd);
    return (size < 0 || size > INT_MAX) ? -1 : int(size);
}

// ---- the read-ahead thread

// One read-ahead step: fill the free part of the buffer from the file.
void ReadAheadChunk(PlainFile* f) {
    int offset = f->bufferOffset.load(std::memory_order_relaxed);
    int fill = f->bufferFill.load(std::memory_order_relaxed);
    if (f->threadFd == plat::kNoFile || fill >= kReadAheadBufferSize || offset < 0) return;
    int64_t next = int64_t(offset) + fill;
    if (next >= f->size) return;
    if (f->bufferStart > 0) {
        std::memmove(f->buffer, f->buffer + f->bufferStart, size_t(fill));
        f->bufferStart = 0;
    }
    if (plat::SeekFile(f->threadFd, next, 0) < 0) return;
    int64_t got = plat::ReadFile(f->threadFd, f->buffer + fill, size_t(kReadAheadBufferSize - fill));
    if (got > 0) f->bufferFill.store(fill + int(got), std::memory_order_relaxed);
}

// A read command: what the buffer holds at the read position first, the rest from the file,
// after which the read-ahead starts again where the read ended.
void ServeRead(PlainFile* f) {
    unsigned char* destination = f->readDestination;
    int position = f->readPosition;
    int count = f->readCount;
    int done = 0;
    int offset = f->bufferOffset.load(std::memory_order_relaxed);
    int fill = f->bufferFill.load(std::memory_order_relaxed);
    if (position == offset && fill > 0 && count > 0) {
        int k = count < fill ? count : fill;
        std::memcpy(destination, f->buffer + f->bufferStart, size_t(k));
        destination += k;
        position += k;
        count -= k;
        done += k;
        offset += k;
        fill -= k;
        f->bufferStart = fill > 0 ? f->bufferStart + k : 0;
    }
    if (count > 0) {
        int got = 0;
        if (position >= 0 && plat::SeekFile(f->threadFd, position, 0) >= 0) {
            int64_t r = plat::ReadFile(f->threadFd, destination, size_t(count));
            if (r > 0) got = int(r);
        }
        done += got;
        offset = position + got;
        fill = 0;
        f->bufferStart = 0;
    }
    f->bufferOffset.store(offset, std::memory_order_relaxed);
    f->bufferFill.store(fill, std::memory_order_relaxed);
    f->readDone = done;
}

void ReadAheadThreadProc(PlainFile* f) {
    for (;;) {
        if (!f->commandEvent->Wait(kReadAheadWaitMs)) {
            ReadAheadChunk(f);
            continue;
        }
        f->commandEvent->Reset();
        f->idleEvent->Reset();
        switch (f->command) {
            case kCommandOpen:
                f->threadFd = plat::OpenFileRead(f->path);
                if (f->threadFd == plat::kNoFile) {
                    f->openFailed = 1;
                    f->threadEnded = 1;
                    f->idleEvent->Set();
                    return;
                }
                break;
            case kCommandRead:
                ServeRead(f);
                break;
            case kCommandSeek:
                f->bufferOffset.store(f->seekPosition, std::memory_order_relaxed);
                f->bufferFill.store(0, std::memory_order_relaxed);
                f->bufferStart = 0;
                break;
            case kCommandEnd:
                if (f->threadFd != plat::kNoFile) plat::CloseFile(f->threadFd);
                f->threadFd = plat::kNoFile;
                f->threadEnded = 1;
                f->idleEvent->Set();
                return;
            default:
                break;
        }
        f->idleEvent->Set();
    }
}

// ---- the caller's side of the handshake

void WaitForIdle(PlainFile* f) {
    f->idleEvent->Wait(-1);
}

// Hands over the command whose fields were written after WaitForIdle.
void SendCommand(PlainFile* f, int command) {
    f->command = command;
    f->idleEvent->Reset();
    f->commandEvent->Set();
}

// Stops the thread and frees everything of a read-ahead record.
void EndReadAheadThread(PlainFile* f) {
    WaitForIdle(f);
    if (!f->threadEnded) {
        SendCommand(f, kCommandEnd);
        WaitForIdle(f);
    }
    plat::JoinThread(f->thread);
    f->thread = nullptr;
}

PlainFile* OpenReadAhead(PlainFile* f, const char* path) {
    if (std::strlen(path) >= size_t(kPlainPathSize)) return nullptr;
    f->buffer = static_cast<unsigned char*>(QvAlloc(kReadAheadBufferSize));
    if (!f->buffer) return nullptr;
    f->commandEvent = new plat::Event(true, false);
    f->idleEvent = new plat::Event(true, true);
    f->thread = plat::StartThread([f] { ReadAheadThreadProc(f); });
    if (!f->thread) {
        WriteLogText("ファイルアクセス専用スレッドの作成に失敗しました\n");
        return nullptr;
    }
    WaitForIdle(f);
    std::strcpy(f->path, path);
    SendCommand(f, kCommandOpen);
    WaitForIdle(f);
    if (f->openFailed) {
        plat::JoinThread(f->thread);
        f->thread = nullptr;
        WriteLogText("ファイルのオープンに失敗しました\n");
        return nullptr;
    }
    return f;
}

// ---- the plain set over handles

bool DecodeHandle(int handle, int* slot) {
    uint32_t h = uint32_t(handle);
    if ((h & kHandleMarkerMask) != kPlainHandleMarker) return false;
    uint32_t s = h & kHandleSlotMask;
    if (s >= uint32_t(kPlainFileSlots) || !g_slots.files[s]) return false;
    if (g_slots.check[s] != ((h >> kHandleCheckShift) & kHandleCheckMask)) return false;
    *slot = int(s);
    return true;
}

int PlainSetOpen(const char* path, int threaded, int reserved) {
    if (g_slots.count >= kPlainFileSlots) {
        WriteLogText("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = 0;
    while (g_slots.files[slot]) slot++;
    PlainFile* f = PlainFileOpen(path, threaded, reserved);
    if (!f) return 0;
    uint32_t check = g_slots.nextCheck;
    g_slots.nextCheck = (g_slots.nextCheck + 1) & kHandleCheckMask;
    g_slots.files[slot] = f;
    g_slots.check[slot] = uint16_t(check);
    g_slots.count++;
    return int(kPlainHandleMarker | (check << kHandleCheckShift) | uint32_t(slot));
}

// The record of a live handle, its slot freed; null for any other handle.
PlainFile* TakeSlot(int handle) {
    int slot;
    if (!DecodeHandle(handle, &slot)) return nullptr;
    PlainFile* f = g_slots.files[slot];
    g_slots.files[slot] = nullptr;
    g_slots.count--;
    return f;
}

int PlainSetClose(int handle) {
    PlainFile* f = TakeSlot(handle);
    return f ? PlainFileClose(f) : -1;
}

int PlainSetTell(int handle) {
    int slot;
    return DecodeHandle(handle, &slot) ? PlainFileTell(g_slots.files[slot]) : -1;
}

int PlainSetSeek(int handle, int offset, int origin) {
    int slot;
    return DecodeHandle(handle, &slot) ? PlainFileSeek(g_slots.files[slot], offset, origin) : -1;
}

int PlainSetRead(void* buffer, int itemSize, int count, int handle) {
    int slot;
    return DecodeHandle(handle, &slot) ? PlainFileRead(buffer, itemSize, count, g_slots.files[slot]) : -1;
}

int PlainSetEof(int handle) {
    int slot;
    return DecodeHandle(handle, &slot) ? PlainFileEof(g_slots.files[slot]) : -1;
}

int PlainSetIsIdle(int handle) {
    int slot;
    return DecodeHandle(handle, &slot) ? PlainFileIsIdle(g_slots.files[slot]) : 1;
}

const FileAccessTable kPlainFileAccessSet = {
    PlainSetOpen, PlainSetClose,  PlainSetTell,    PlainSetSeek,    PlainSetRead,
    PlainSetEof,  PlainSetIsIdle, PlainFileSetDir, PlainFileGetDir,
};

}  // namespace

// ---------------------------------------------------------------- public bodies

PlainFile* PlainFileOpen(const char* path, int threaded, int /*reserved*/) {
    if (!path) return nullptr;
    PlainFile* f = NewPlainFile();
    if (!f) return nullptr;
    f->readAhead = threaded == 1 ? 1 : 0;
    if (f->readAhead) {
        // The size first, through a handle of its own; the thread opens the file itself.
        f->size = ProbeFileSize(path);
        if (f->size < 0 || !OpenReadAhead(f, path)) {
            FreePlainFile(f);
            return nullptr;
        }
        return f;
    }
    f->fd = plat::OpenFileRead(path);
    if (f->fd == plat::kNoFile) {
        FreePlainFile(f);
        return nullptr;
    }
    int64_t size = plat::FileSize(f->fd);
    if (size < 0 || size > INT_MAX) {  // files of 2 GB or more do not fit the int positions
        plat::CloseFile(f->fd);
        FreePlainFile(f);
        return nullptr;
    }
    f->size = int(size);
    f->pipe = plat::IsPipe(f->fd) ? 1 : 0;
    return f;
}

int PlainFileClose(PlainFile* f) {
    if (!f) return -1;
    int result = 0;
    if (f->readAhead) {
        EndReadAheadThread(f);
    } else if (!plat::CloseFile(f->fd)) {
        result = -1;
    }
    FreePlainFile(f);
    return result;
}

int PlainFileTell(PlainFile* f) {
    return f ? f->position : -1;
}

int PlainFileSize(PlainFile* f) {
    return f ? f->size : -1;
}

bool PlainFileIsPipe(PlainFile* f) {
    return f && f->pipe;
}

int PlainFileReadPipe(PlainFile* f, void* buffer, int bytes, int waitMs) {
    if (!f || !f->pipe || bytes < 0) return -1;
    const int64_t got = plat::ReadPipe(f->fd, buffer, size_t(bytes), waitMs);
    if (got < 0) return int(got);
    f->position += int(got);
    return int(got);
}

int PlainFileSeek(PlainFile* f, int offset, int origin) {
    if (!f) return -1;
    int64_t base;
    if (!SeekBase(origin, f->position, f->size, &base)) return -1;
    int64_t target = base + offset;
    if (target < INT_MIN || target > INT_MAX) return -1;
    if (f->readAhead) {
        WaitForIdle(f);
        f->seekPosition = int(target);
        SendCommand(f, kCommandSeek);  // the next operation waits for it
    } else if (plat::SeekFile(f->fd, target, 0) < 0) {
        return -1;
    }
    f->position = int(target);
    f->endFlag = 0;
    return 0;
}

int PlainFileRead(void* buffer, int itemSize, int count, PlainFile* f) {
    if (!f || itemSize <= 0 || count <= 0) return 0;
    // A position before the start (a read-ahead seek stores it unchecked) delivers nothing.
    if (f->position < 0) return 0;
    if (f->position >= f->size) {
        f->endFlag = 1;
        return 0;
    }
    int64_t left = int64_t(f->size) - f->position;
    if (int64_t(itemSize) * count > left) {
        // Only whole items: a final partial item is never returned.
        count = int(left / itemSize);
        if (count == 0) {
            f->endFlag = 1;
            return 0;
        }
    }
    int bytes = itemSize * count;
    int done = 0;
    if (f->readAhead) {
        WaitForIdle(f);
        f->readDestination = static_cast<unsigned char*>(buffer);
        f->readPosition = f->position;
        f->readCount = bytes;
        f->readDone = 0;
        SendCommand(f, kCommandRead);
        WaitForIdle(f);
        done = f->readDone;
    } else {
        // Placed at the caller's position every time, so a failed read earlier cannot shift
        // later ones.
        if (plat::SeekFile(f->fd, f->position, 0) >= 0) {
            int64_t got = plat::ReadFile(f->fd, buffer, size_t(bytes));
            if (got > 0) done = int(got);
        }
    }
    // The position moves by what actually came.
    f->position += done;
    return done / itemSize;
}

int PlainFileEof(PlainFile* f) {
    return (f && f->endFlag) ? -1 : 0;
}

int PlainFileIsIdle(PlainFile* f) {
    if (!f || !f->readAhead) return 1;
    return f->idleEvent->IsSet() ? 1 : 0;
}

int PlainFileSetDir(const char* path) {
    return plat::SetCurrentDir(path) ? 1 : 0;
}

int PlainFileGetDir(char* buffer) {
    std::string dir;
    if (!buffer) return 0;
    if (!plat::GetCurrentDir(dir) || dir.size() >= size_t(kPlainPathSize)) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return int(dir.size());
}

const FileAccessTable* GetPlainFileAccessSet() {
    return &kPlainFileAccessSet;
}

PlainFile* GetPlainFileFromHandle(int handle) {
    int slot;
    return DecodeHandle(handle, &slot) ? g_slots.files[slot] : nullptr;
}

PlainFile* TakePlainFileFromHandle(int handle) {
    return TakeSlot(handle);
}

plat::FileDesc CreateTempFile(char* nameBuffer) {
    std::string path;
    plat::FileDesc fd = plat::CreateTempFile("tmp", path);
    if (fd == plat::kNoFile) return plat::kNoFile;
    if (nameBuffer) {
        if (path.size() >= size_t(kPlainPathSize)) {
            plat::CloseFile(fd);
            plat::DeleteFile(path.c_str());
            return plat::kNoFile;
        }
        std::memcpy(nameBuffer, path.c_str(), path.size() + 1);
    }
    return fd;
}

void GetReadAheadBufferState(PlainFile* f, int* offset, int* fill) {
    bool readAhead = f && f->readAhead;
    if (offset) *offset = readAhead ? f->bufferOffset.load(std::memory_order_relaxed) : -1;
    if (fill) *fill = readAhead ? f->bufferFill.load(std::memory_order_relaxed) : -1;
}
