// The movie table and the opening and closing of a movie's streams: the surface mode settled
// first, the steps in order with a log line for the one that fails, a temporary copy for a
// file that only the file layer can read (one inside an archive), and the frame image that
// receives each decoded frame in the sample's pixel format.
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/handle_check.h"
#include "base/library_lock.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/plain_file.h"
#include "base/stream.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/mem_img.h"
#include "image/color_format.h"
#include "movie/movie_records.h"
#include "platform/movie/movie.h"
#include "platform/system/system.h"
#include "screen/screen.h"

namespace {

constexpr int kMessageBytes = 256;
constexpr int kCopyPieceBytes = 1 << 20;

struct MovieTable {
    MovieRecord* slots[kMovieCapacity];
    int count;
    HandleCheckCounter checks;
};
MovieTable g_movies{};

// The failing step's message, cut to the buffer as the log takes it.
struct OpenMessage {
    char text[kMessageBytes] = {};
    void Set(const char* message) { snprintf(text, sizeof text, "%s", message); }
    void Write() const {
        if (!text[0]) return;
        size_t n = strlen(text);
        if (text[n - 1] == '\n') {
            WriteLogText(text);
        } else {
            WriteLogLineFmt("%s", text);
        }
    }
};

constexpr const char* kNoMovie = "動画ファイルではない可能性があります！";

bool IsReadable(const char* fileName) {
    plat::FileDesc file = plat::OpenFileRead(fileName);
    if (file == plat::kNoFile) return false;
    plat::CloseFile(file);
    return true;
}

int RequestedColorBits() {
    int bits = 0;
    QueryRequestedScreenMode(nullptr, nullptr, &bits);
    return bits;
}

// No display here has an overlay plane: a movie asked for one gets frames in memory instead.
int SettleSurfaceMode(int asked) {
    const int bits = RequestedColorBits();
    if (asked == kMovieOverlay) return bits == 32 ? kMovieScreenFormat : kMovieRgb24;
    if (asked == kMovieRgb24) return bits == 32 ? kMovieScreenFormat : kMovieRgb24;
    return asked;
}

// The pixel layout frames are asked in: 24-bit RGB, or the format the screen draws with.
bool SampleLayoutFor(int mode, plat::MoviePixelLayout* layout) {
    if (mode == kMovieRgb24) {
        *layout = {24, 0xFF0000, 0xFF00, 0xFF};
        return true;
    }
    const DDPixelFormat* pf = nullptr;
    if (screen::GetSoftRenderFlag_NoLock() && screen::GetMainColorBits_NoLock() != 8) {
        int bits = RequestedColorBits();
        pf = GetStdDDPixelFormat((bits ? bits : 16) != 16 ? kMemImgXrgb : kMemImg565, 0, 0);
    } else {
        pf = screen::GetScreenDDPixelFormat_NoLock();
    }
    if (!pf || !pf->rgbBitCount) return false;
    *layout = {int(pf->rgbBitCount), pf->redMask, pf->greenMask, pf->blueMask};
    return true;
}

void FreeFrameImage(MovieRecord* r) {
    if (r->frameImage.pixels) FreeTracked_NoLock(r->frameImage.pixels);
    r->frameImage.pixels = nullptr;
}

// Copies a file the file layer reads into a new temporary file, whose name replaces copyName;
// false when it cannot be read or made (nothing is left behind then).
bool CopyToTemporaryFile(char (&copyName)[kMovieFileNameBytes], const char* fileName) {
    int source = FileAccessOpen(fileName, 0, 1);
    if (!source) return false;
    FileAccessSeek(source, 0, 2);
    const int size = FileAccessTell(source);
    FileAccessSeek(source, 0, 0);
    // Pieces of up to 1 MB; a smaller file needs no more room than its own size.
    const int bufferBytes = size > 0 && size < kCopyPieceBytes ? size : kCopyPieceBytes;
    void* buffer = AllocTracked_NoLock(bufferBytes, __FILE__, __LINE__);
    if (!buffer) {
        FileAccessClose(source);
        return false;
    }
    plat::FileDesc copy = CreateTempFile(copyName);
    if (copy == plat::kNoFile) {
        FileAccessClose(source);
        FreeTracked_NoLock(buffer);
        return false;
    }
    for (int offset = 0; offset < size;) {
        int piece = size - offset < kCopyPieceBytes ? size - offset : kCopyPieceBytes;
        FileAccessRead(buffer, piece, 1, source);
        if (plat::WriteFile(copy, buffer, size_t(piece)) != piece) break;
        offset += piece;
    }
    FileAccessClose(source);
    plat::CloseFile(copy);
    FreeTracked_NoLock(buffer);
    return true;
}

bool MakeFrameImage(MovieRecord* r, const plat::MoviePixelLayout& layout) {
    MakeColorFormatFromMasks_NoLock(&r->frameImage.format, layout.bits, layout.redMask, layout.greenMask,
                                    layout.blueMask, 0);
    const int bpp = layout.bits / 8;
    r->frameImage.width = r->width;
    r->frameImage.height = r->height;
    r->frameImage.pitch = uint32_t((bpp * r->width + 3) / 4 * 4);
    int64_t bytes = int64_t(r->frameImage.pitch) * r->height;
    if (bytes <= 0 || bytes > INT32_MAX) return false;
    r->frameImage.pixels = AllocTrackedZero_NoLock(int(bytes), __FILE__, __LINE__);
    return r->frameImage.pixels != nullptr;
}

// A movie's stream opened for a file before a record takes it, and the file it plays from: the
// file itself, or the temporary copy of one that only the file layer reads.
struct OpenedStream {
    plat::MovieStream* stream = nullptr;
    bool temporaryFile = false;
    char fileName[kMovieFileNameBytes] = {};
    // What a record did not take: the stream closed, the copy deleted.
    void Discard() {
        if (stream) plat::CloseMovieStream(stream);
        stream = nullptr;
        if (temporaryFile) plat::DeleteFile(fileName);
        temporaryFile = false;
    }
};

// The answer of an open given up because the library ended, or the screen was locked, while it
// ran without the lock: nothing more is done, and nothing is said.
constexpr char kOvertaken[] = "";

bool Overtaken() {
    return !GetGraphSystemUpFlag() || GetDrawSettings().screenLocked;
}

// Opens the stream of a file into o: null, or the failing step's line (o then holds nothing,
// except a copy given as the file, which is kept), or kOvertaken. With the lock given up,
// FFmpeg's libraries load and the file is opened, probed and its first frame decoded without it,
// so the other threads run meanwhile; the copy of a file inside an archive is made under it.
const char* OpenStreamOfFile(const char* fileName, bool isCopy, DecodeLock lock, OpenedStream* o,
                             char (&cannotOpen)[kMessageBytes]) {
    // The file: a name that does not fit the record is refused whole, never cut to another one.
    snprintf(cannotOpen, sizeof cannotOpen, "ファイル:%s が開けませんでした", fileName ? fileName : "");
    if (!fileName || strlen(fileName) >= kMovieFileNameBytes) return cannotOpen;
    memcpy(o->fileName, fileName, strlen(fileName) + 1);
    // A frame stated larger than a surface can be, or a first frame that does not decode at the
    // stated size, is refused by the stream before anything of that size is made.
    plat::MovieOpenError why{};
    auto refused = [&] {
        return why == plat::MovieOpenError::kTooLarge ? "DirectDrawSurface オブジェクトの作成に失敗しました"
               : why == plat::MovieOpenError::kNoFile ? static_cast<const char*>(cannotOpen)
                                                      : kNoMovie;
    };
    auto open = [&] {
        std::optional<LibraryLockGivenUp> away;
        if (lock == DecodeLock::GivenUp) away.emplace();
        o->stream = plat::OpenMovieStream(o->fileName, true, &why);
        return o->stream != nullptr;
    };
    if (open()) {
        o->temporaryFile = isCopy;
        return nullptr;
    }
    if (lock == DecodeLock::GivenUp && Overtaken()) return kOvertaken;
    // Only real files open: one the file layer reads (inside an archive) plays from a copy. A
    // file on disk that failed would fail again as a copy of itself: no copy is made of it.
    if (isCopy) return cannotOpen;
    // A file that could be read but is no movie (or none of the kinds played) says so, not
    // that it could not be opened.
    if (plat::FileExists(fileName)) return IsReadable(fileName) ? refused() : cannotOpen;
    if (!CopyToTemporaryFile(o->fileName, fileName)) return cannotOpen;
    o->temporaryFile = true;
    if (open()) return nullptr;
    o->Discard();
    return lock == DecodeLock::GivenUp && Overtaken() ? kOvertaken : refused();
}

// Makes what a record needs of the stream opened for it, under the lock, into the screen that
// stands now: the sample in its pixel format and the frame image. -1, with the failing step's
// line in message, when the movie cannot be shown; the record then holds no stream (its copy is
// still named for the caller to delete).
int AttachStream(MovieRecord* r, OpenedStream* o, int* width, int* height, int surfaceMode,
                 OpenMessage* message) {
    auto fail = [&](const char* text) {
        message->Set(text);
        ReleaseMovieStreams(r);
        return -1;
    };
    r->stream = o->stream;
    o->stream = nullptr;
    r->temporaryFile = o->temporaryFile;
    o->temporaryFile = false;
    memcpy(r->fileName, o->fileName, strlen(o->fileName) + 1);
    r->frameImage.pixels = nullptr;
    r->frameMarkedKey = r->keyToMark = -1;  // a new stream marks nothing until asked
    surfaceMode = SettleSurfaceMode(surfaceMode);
    r->stopPosition = plat::GetMovieStopPosition(r->stream);

    int frameWidth = 0, frameHeight = 0;
    plat::GetMovieFrameSize(r->stream, &frameWidth, &frameHeight);
    if (frameWidth == 0 || frameHeight == 0) return fail(kNoMovie);
    plat::MoviePixelLayout layout{};
    if (!SampleLayoutFor(surfaceMode, &layout))
        return fail("DirectDrawSurface オブジェクトの作成に失敗しました");

    r->surfaceMode = surfaceMode;
    if (!plat::CreateMovieSample(r->stream, &layout)) {
        // The stream makes a sample of its own choosing.
        r->surfaceMode = kMovieScreenFormat;
        if (!plat::CreateMovieSample(r->stream, nullptr))
            return fail("ストリームサンプルを作成できませんでした！");
        layout = plat::GetMovieSampleLayout(r->stream);
    }
    r->frameSurface = true;
    r->frameRect = Rect{0, 0, frameWidth, frameHeight};
    r->width = frameWidth;
    r->height = frameHeight;
    if (width) *width = r->alpha ? r->width / 2 : r->width;
    if (height) *height = r->height;
    if (!MakeFrameImage(r, layout)) return fail("メモリの確保に失敗しました in OpenMovieToGraph");

    r->updateEvent = new plat::Event(true, false);
    r->updatePending = 0;
    r->lastPullFrameCount = -1;
    r->lastPullTime = 0xFFFFFFFFu;
    r->timePerFrame = plat::GetMovieTimePerFrame(r->stream);
    return 0;
}

constexpr const char* kNoDirectDraw = "DirectDraw4オブジェクトを取得できませんでした";

int FreeSlot() {
    int slot = 0;
    while (slot < kMovieCapacity && g_movies.slots[slot]) ++slot;
    return slot;
}

}  // namespace

MovieRecord* GetMovieRecord(int movie) {
    if (movie < 0 || ((movie >> 27) & 0xF) != kMovieHandleType) return nullptr;
    int slot = movie & 0xFFFF;
    if (slot >= kMovieCapacity) return nullptr;
    MovieRecord* r = g_movies.slots[slot];
    if (!r || uint32_t(r->check) != ((uint32_t(movie) >> 16) & 0x7FF)) return nullptr;
    return r;
}

MovieRecord* MovieInSlot(int slot) {
    return slot >= 0 && slot < kMovieCapacity ? g_movies.slots[slot] : nullptr;
}

int GetOpenMovieCount() {
    return g_movies.count;
}

void ReleaseMovieStreams(MovieRecord* r) {
    if (r->stream) plat::CloseMovieStream(r->stream);
    r->stream = nullptr;
    r->frameSurface = false;
    FreeFrameImage(r);
    delete r->updateEvent;
    r->updateEvent = nullptr;
    r->updatePending = 0;
}

int OpenMovieStreams(MovieRecord* r, const char* fileName, int* width, int* height, int surfaceMode) {
    OpenMessage message;
    r->frameImage.pixels = nullptr;
    if (!screen::GetDirectDrawObject_NoLock()) {
        ReleaseMovieStreams(r);
        message.Set(kNoDirectDraw);
        message.Write();
        return -1;
    }
    // Reopened in the middle of a display change: the lock stays held.
    OpenedStream opened;
    char cannotOpen[kMessageBytes];
    const char* failed =
        OpenStreamOfFile(fileName, r->temporaryFile != 0, DecodeLock::Held, &opened, cannotOpen);
    if (failed) message.Set(failed);
    if (failed || AttachStream(r, &opened, width, height, surfaceMode, &message) == -1) {
        ReleaseMovieStreams(r);
        message.Write();
        return -1;
    }
    return 0;
}

int OpenMovieToGraph(const char* fileName, int* width, int* height, int surfaceMode, DecodeLock lock) {
    auto failed = [](const char* text) {
        OpenMessage message;
        message.Set(text);
        message.Write();
        WriteLogText("ムービーファイルオープン処理時にエラーが発生しました\n");
        return -1;
    };
    if (FreeSlot() == kMovieCapacity) return -1;
    if (!screen::GetDirectDrawObject_NoLock()) return failed(kNoDirectDraw);
    OpenedStream opened;
    char cannotOpen[kMessageBytes];
    if (const char* text = OpenStreamOfFile(fileName, false, lock, &opened, cannotOpen))
        return text == kOvertaken ? -1 : failed(text);
    // With the lock given up, the library may have ended, or the screen been locked, meanwhile:
    // the stream is given up then, and a mode change has made the screen the record is made for.
    const int slot = FreeSlot();
    if (Overtaken() || slot == kMovieCapacity) {
        opened.Discard();
        return -1;
    }
    if (!screen::GetDirectDrawObject_NoLock()) {
        opened.Discard();
        return failed(kNoDirectDraw);
    }
    auto* r =
        static_cast<MovieRecord*>(AllocTrackedZero_NoLock(int(sizeof(MovieRecord)), __FILE__, __LINE__));
    if (!r) {
        opened.Discard();
        WriteLogText("メモリの確保に失敗しました in OpenMovieToGraph\n");
        return -1;
    }
    g_movies.slots[slot] = r;
    r->alpha = GetGraphSystemSettings().movieGraphAlpha;
    OpenMessage message;
    if (AttachStream(r, &opened, width, height, surfaceMode, &message) == -1) {
        if (r->temporaryFile) plat::DeleteFile(r->fileName);
        FreeTracked_NoLock(r);
        g_movies.slots[slot] = nullptr;
        message.Write();
        WriteLogText("ムービーファイルオープン処理時にエラーが発生しました\n");
        return -1;
    }
    r->playing = 0;
    r->check = int(g_movies.checks.Take());
    ++g_movies.count;
    return slot | ((r->check | 0x1800) << 16);
}

int CloseMovie(int movie) {
    MovieRecord* r = GetMovieRecord(movie);
    if (!r) return -1;
    ReleaseMovieStreams(r);
    // The stream is closed first: it holds the copy open until then.
    if (r->temporaryFile) {
        plat::DeleteFile(r->fileName);
        r->temporaryFile = 0;
    }
    g_movies.slots[movie & 0xFFFF] = nullptr;
    FreeTracked_NoLock(r);
    --g_movies.count;
    return 0;
}

int CloseMovieOfGraph(int graph) {
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return -1;
    if (g->movie < 0) return 0;
    return CloseMovie(g->movie);
}
