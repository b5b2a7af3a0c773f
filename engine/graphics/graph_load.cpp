// Loading graphs from picture files and resources: decoding through the image-loader table
// from the file-access table (so archives work as plain files do), the alpha companion, one
// graph or a divided set, reloads into existing graphs, and the registered resources.
#include "graphics/graph_load.h"

#include <cstdio>
#include <cstring>

#include "app/message_loop.h"
#include "app/module_resources.h"
#include "app/subsystem_hooks.h"
#include "base/library_lock.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/stream.h"
#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_from_image.h"
#include "graphics/graph_table.h"
#include "graphics/prepared_pixels.h"
#include "image/convert_blt.h"
#include "image/dib_convert.h"
#include "image/graph_image.h"

namespace {

constexpr int kCompanionNameBytes = 1024;

uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t LoadU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// A picture mirrored left-right into a new buffer through the converting blitter.
int MirrorIntoNewBuffer(GraphImage* image) {
    size_t bytes = size_t(image->pitch) * size_t(image->height);
    void* mirrored =
        bytes > size_t(INT32_MAX) ? nullptr : AllocTracked_NoLock(int(bytes), __FILE__, __LINE__);
    if (!mirrored) return -1;
    Rect whole{0, 0, image->width, image->height};
    ConvertBltImage_NoLock(mirrored, int(image->pitch), &image->format, image->pixels, int(image->pitch),
                           &image->format, nullptr, 0, nullptr, 0, 0, &whole, 1, 0, 0, 0, 0, 0, 0);
    FreeTracked_NoLock(image->pixels);
    image->pixels = mirrored;
    return 0;
}

// Files larger than this are decoded as they are read, under the lock, rather than read whole
// first (a movie opened as a graph is usually one).
constexpr int kReadWholeMaxBytes = 64 << 20;
constexpr int kReadInPlace = 2;

// One file's picture read whole and decoded: 0, -1, or kReadInPlace when it is too large to be
// read whole. Runs with the lock given up.
int DecodeFileOutsideLock(const char* fileName, const UserImageLoaders& loaders, GraphImage* image) {
    FileBytes bytes;
    const int read = ReadFileInSlices(fileName, kReadWholeMaxBytes, &bytes);
    if (read != 0) return read < 0 ? -1 : kReadInPlace;
    return DecodePictureBytes(bytes.data.get(), bytes.size, loaders, image);
}

// What a load does with its pictures once decoded, while the lock is still given up: mirrors
// them, and makes the pixels of the graph it makes ahead (when forecast is given).
struct AfterDecode {
    bool mirror;
    const NewGraphForecast* forecast;
    PreparedGraphPixels* prepared;
};

// A picture file and its "_a" companion decoded with the lock given up: the result of
// LoadGraphImageAndAlpha_NoLock, or kReadInPlace when the picture's file is too large to be read
// whole. A companion too large is decoded under the lock afterwards; *finished tells whether what
// follows the decode was done meanwhile.
int LoadPicturesOutsideLock(const char* fileName, const AfterDecode& after, GraphImage* image,
                            GraphImage* alpha, bool* finished) {
    if (!fileName) return -1;
    const UserImageLoaders loaders = GetUserImageLoaders_NoLock();
    char companion[kCompanionNameBytes];
    const bool named = MakeAlphaCompanionName(fileName, companion, sizeof companion);
    int result, alphaResult = -1;
    {
        LibraryLockGivenUp away;
        result = DecodeFileOutsideLock(fileName, loaders, image);
        if (result == 0 && named) alphaResult = DecodeFileOutsideLock(companion, loaders, alpha);
        if (result == 0 && alphaResult != kReadInPlace) {
            GraphImage* const alphaPicture = alphaResult == 0 ? alpha : nullptr;
            if (after.mirror) {
                MirrorGraphImage_NoLock(image);
                if (alphaPicture) MirrorGraphImage_NoLock(alphaPicture);
            }
            if (after.forecast)
                after.prepared->Prepare(*after.forecast, image, alphaPicture,
                                        GraphImageWantsAlpha(image, alphaPicture));
            *finished = true;
        }
    }
    if (result != 0) return result;
    AdoptGraphImage_NoLock(image);
    if (alphaResult == kReadInPlace)
        alphaResult = DecodeImageFile(companion, nullptr, 0, 0, 0, 0, alpha, nullptr, nullptr);
    else if (alphaResult == 0)
        AdoptGraphImage_NoLock(alpha);
    after.prepared->Adopt_NoLock();
    return alphaResult == 0 ? 0 : 1;
}

// A load's decoded pictures, mirrored when asked, with the pixels made ahead for the graph it
// makes.
struct Pictures {
    GraphImage image{};
    GraphImage alpha{};
    bool loaded = false;
    bool hasAlpha = false;
    PreparedGraphPixels prepared;
    ~Pictures() {
        if (loaded) FreeGraphImage_NoLock(&image);
        if (hasAlpha) FreeGraphImage_NoLock(&alpha);
    }
    // forecast: the graph's body as forecast before the lock is given up, or null for a refill.
    bool Load(const char* fileName, DecodeLock lock, int mirror, const NewGraphForecast* forecast = nullptr) {
        bool finished = false;
        int r = lock == DecodeLock::GivenUp
                    ? LoadPicturesOutsideLock(fileName, AfterDecode{mirror == 1, forecast, &prepared}, &image,
                                              &alpha, &finished)
                    : kReadInPlace;
        if (r == kReadInPlace)
            r = LoadGraphImageAndAlpha_NoLock(fileName, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0);
        loaded = r != -1;
        hasAlpha = r == 0;
        if (loaded && !finished && mirror == 1) {
            MirrorGraphImage_NoLock(&image);
            if (hasAlpha) MirrorGraphImage_NoLock(&alpha);
        }
        return loaded;
    }
    GraphImage* Alpha() { return hasAlpha ? &alpha : nullptr; }
    // The graph about to be made as the settings now say: when they changed while the lock was
    // given up (a mode change), its pixels are made again with the lock given up once more, a few
    // times at most; past that the graph's making converts them.
    void PrepareForNow(const NewGraphForecast& forecast, int textureAsked, DecodeLock lock) {
        if (lock == DecodeLock::GivenUp && loaded)
            PrepareForTheGraphNow_NoLock(&prepared, forecast, textureAsked, &image, Alpha());
    }
    // The graph is made: a load that decoded with the lock given up gives its pictures and the
    // pixels no graph took back with the lock given up again. Whether graphs may still be made
    // (the library did not end meanwhile).
    bool Done(DecodeLock lock) {
        if (lock != DecodeLock::GivenUp) return true;
        prepared.FreeOutsideLock_NoLock(loaded ? &image : nullptr, hasAlpha ? &alpha : nullptr);
        loaded = hasAlpha = false;
        return GetGraphSystemUpFlag();
    }
};

// Whether a graph may still be made once a decode that gave the lock up is done: the screen may
// have been locked, or the library ended, meanwhile. Graphs are made into the screen that
// stands now, whatever mode changes came in between.
bool GraphsMayBeMade() {
    return GetGraphSystemUpFlag() && !GetDrawSettings().screenLocked;
}

}  // namespace

bool MakeAlphaCompanionName(const char* name, char* out, size_t size) {
    const char* dot = nullptr;
    for (const char* p = name; *p;) {
        if (*p == '\\' || *p == '/')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
        p += CheckMultiByteLeadChar_NoLock(p, kMultiByteRuleShiftJis) && p[1] ? 2 : 1;
    }
    size_t stem = dot ? size_t(dot - name) : strlen(name);
    int n = snprintf(out, size, "%.*s_a%s", int(stem), name, dot ? dot : "");
    return n >= 0 && size_t(n) < size;
}

int DecodeImageFile(const char* fileName, const void* memory, int size, int fromMemory, int dibFlag,
                    int mirror, GraphImage* image, void** bitmapInfo, void** bits) {
    GraphImage local{};
    int result;
    if (fromMemory) {
        MemStream* ms = OpenMemStream_NoLock(memory, size);
        if (!ms) return -1;
        StreamData sd{*GetMemStreamOps(), ms};
        result = LoadGraphImageFromStream_NoLock(&sd, &local);
        CloseMemStream_NoLock(ms);
        if (result != 0) return -1;
    } else {
        if (!fileName) return -1;
        int handle = FileAccessOpen(fileName, 0, 1);
        if (!handle) return -1;
        StreamData sd{*GetFileStreamOps(), reinterpret_cast<void*>(intptr_t(handle))};
        result = LoadGraphImageFromStream_NoLock(&sd, &local);
        FileAccessClose(handle);
        if (result != 0) return -1;
    }
    if (mirror == 1 && MirrorIntoNewBuffer(&local) != 0) {
        FreeGraphImage_NoLock(&local);
        return -1;
    }
    if (dibFlag) {
        void* info = AllocTrackedZero_NoLock(kBitmapInfoMaxSize, __FILE__, __LINE__);
        void* pixels = nullptr;
        if (!info || ConvertGraphImageToDib_NoLock(&local, info, &pixels, 1, 0) < 0) {
            if (info) FreeTracked_NoLock(info);
            FreeGraphImage_NoLock(&local);
            return -1;
        }
        FreeGraphImage_NoLock(&local);
        if (bitmapInfo)
            *bitmapInfo = info;
        else
            FreeTracked_NoLock(info);
        if (bits)
            *bits = pixels;
        else
            FreeTracked_NoLock(pixels);
        return 0;
    }
    if (image)
        *image = local;
    else
        FreeGraphImage_NoLock(&local);
    return 0;
}

int LoadGraphImageAndAlpha_NoLock(const char* fileName, const void* memory, int size, int fromMemory,
                                  const void* alphaMemory, int alphaSize, int alphaMode, GraphImage* image,
                                  GraphImage* alpha, int mirror) {
    if (DecodeImageFile(fileName, memory, size, fromMemory, 0, mirror, image, nullptr, nullptr) != 0)
        return -1;
    if (alphaMode == 0 && fileName) {
        char companion[kCompanionNameBytes];
        if (MakeAlphaCompanionName(fileName, companion, sizeof companion) &&
            DecodeImageFile(companion, nullptr, 0, 0, 0, mirror, alpha, nullptr, nullptr) == 0)
            return 0;
    } else if (alphaMode == 1 && alphaMemory && alphaSize > 0) {
        if (DecodeImageFile(nullptr, alphaMemory, alphaSize, 1, 0, mirror, alpha, nullptr, nullptr) == 0)
            return 0;
    }
    return 1;
}

namespace {

// A file that is no picture may be a movie: a graph of the movie's size that shows its frames.
// It is made with the screen's requested depth and, on the 2D road, a memory-image body; a
// movie whose frames are not in the screen's format (24-bit RGB) gets a 2D graph. The
// program's settings for new graphs are as before afterwards. With the lock given up, the movie
// opens without it; the settings are read once it is held again.
int LoadMovieAsGraph(const char* fileName, int textureAsked, int movieMode, DecodeLock lock) {
    int file = fileName ? FileAccessOpen(fileName, 0, 1) : 0;
    if (!file) {
        WriteLogLineFmt("グラフィックファイル %s がありません", fileName ? fileName : "");
        return -1;
    }
    FileAccessClose(file);
    int width = 0, height = 0;
    const int movie = hook::OpenMovieToGraph(fileName, &width, &height, movieMode, lock);
    if (movie == -1) {
        // One overtaken by the library's end or a screen lock says nothing, as a picture's load does.
        if (GraphsMayBeMade())
            WriteLogLineFmt("右記のグラフィックファイルのロードに失敗しました：%s ", fileName);
        return -1;
    }
    const DrawSettings& ds = GetDrawSettings();
    const int keptDepth = ds.createColorBitDepth, keptMemImg = ds.createMemImgBody;
    const int keptTextures = IsUsingTextureGraphs_NoLock();
    if (hook::GetMovieSurfaceMode(movie) != 0) SetUseTextureGraphs_NoLock(0);
    int requestedBits = 0;
    QueryRequestedScreenMode(nullptr, nullptr, &requestedBits);
    SetNewGraphColorDepth_NoLock(requestedBits ? requestedBits : 16);
    SetCreateSoftImageGraphFlag_NoLock(1);
    const int alpha = GetGraphSystemSettings().movieGraphAlpha ? 1 : ds.createDefaultAlpha;
    const int handle = CreateGraphWithFlags(width, height, textureAsked, alpha, 0);
    GraphRecord* g = handle > 0 ? GetGraphRecord_NoLock(handle) : nullptr;
    if (!g)
        WriteLogLineFmt("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s",
                        fileName);
    SetNewGraphColorDepth_NoLock(keptDepth);
    // Put back as it was: the setter would make it 1 under GDI output.
    MutableDrawSettings().createMemImgBody = keptMemImg;
    SetUseTextureGraphs_NoLock(keptTextures);
    if (!g) {
        // A movie no graph shows is not kept open.
        hook::CloseMovie(movie);
        return -1;
    }
    g->movie = movie;
    return handle;
}

}  // namespace

namespace {

// The graph of pictures already decoded and mirrored (a movie's when the file held no picture).
int MakeLoadedGraph(Pictures& pictures, const char* fileName, int textureAsked, int mirror, int movieMode,
                    DecodeLock lock) {
    if (!GraphsMayBeMade()) return -1;
    if (!pictures.loaded) return LoadMovieAsGraph(fileName, textureAsked, movieMode, lock);
    int handle = CreateGraphFromGraphImageWithAlpha_NoLock(&pictures.image, pictures.Alpha(), textureAsked, 0,
                                                           0, &pictures.prepared);
    if (handle > 0) {
        SetGraphFileName_NoLock(handle, fileName);
        // Recorded mirrored, so that a reload after a display loss mirrors again.
        if (mirror == 1) GetGraphRecord_NoLock(handle)->mirror = 1;
    }
    return handle;
}

}  // namespace

int LoadGraphWithOptions_NoLock(const char* fileName, int textureAsked, int mirror, int movieMode,
                                DecodeLock lock) {
    if (GetDrawSettings().screenLocked) return -1;
    // Ended (or not started): no file is opened, so no archive opens again after shut-down closed them.
    if (!GetGraphSystemUpFlag()) return -1;
    WaitWhileInactive();
    const NewGraphForecast forecast = ForecastNewGraph_NoLock(textureAsked);
    Pictures pictures;
    pictures.Load(fileName, lock, mirror, &forecast);
    pictures.PrepareForNow(forecast, textureAsked, lock);
    const int handle = MakeLoadedGraph(pictures, fileName, textureAsked, mirror, movieMode, lock);
    // The library may end while the pictures go back with the lock given up.
    return pictures.Done(lock) || handle <= 0 ? handle : -1;
}

int LoadDivGraphWithOptions_NoLock(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                                   int* handles, int textureAsked, int mirror, DecodeLock lock) {
    if (GetDrawSettings().screenLocked) return 0;
    if (!GetGraphSystemUpFlag()) return -1;
    WaitWhileInactive();
    const NewGraphForecast forecast = ForecastNewGraph_NoLock(textureAsked);
    Pictures pictures;
    if (!pictures.Load(fileName, lock, mirror, &forecast)) {
        WriteLogLineFmt("右記のグラフィックファイルのロードに失敗しました：%s", fileName ? fileName : "");
        return -1;
    }
    if (GetDrawSettings().screenLocked) return 0;
    if (!GetGraphSystemUpFlag()) return -1;
    pictures.PrepareForNow(forecast, textureAsked, lock);
    int result =
        CreateDivGraphFromGraphImage_NoLock(&pictures.image, pictures.Alpha(), allNum, xNum, yNum, xSize,
                                            ySize, handles, textureAsked, mirror, 0, &pictures.prepared);
    if (result == 0)
        for (int i = 0; i < allNum; ++i) {
            SetGraphFileName_NoLock(handles[i], fileName);
            if (GraphRecord* g = GetGraphRecord_NoLock(handles[i])) g->mirror = mirror == 1;
        }
    return pictures.Done(lock) || result != 0 ? result : -1;
}

int ReloadGraphFile_NoLock(const char* fileName, int graph, int mirror, DecodeLock lock) {
    if (GetDrawSettings().screenLocked) return 0;
    if (!GetGraphRecord_NoLock(graph)) return -1;
    Pictures pictures;
    if (!pictures.Load(fileName, lock, mirror)) {
        WriteLogLineFmt("右記のグラフィックファイルのリロードに失敗しました：%s", fileName ? fileName : "");
        return -1;
    }
    // The graph may have been deleted, or the screen locked, while the decode let the lock go.
    if (GetDrawSettings().screenLocked) return 0;
    if (!GetGraphRecord_NoLock(graph)) return -1;
    if (ReloadGraphFromGraphImageWithAlpha_NoLock(&pictures.image, pictures.Alpha(), graph, 0, 0) != 0)
        return -1;
    return graph;
}

int ReloadGraphFileDivided_NoLock(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                                  const int* handles, int mirror, DecodeLock lock) {
    if (GetDrawSettings().screenLocked) return 0;
    if (!handles || allNum <= 0 || !GetGraphRecord_NoLock(handles[0])) return -1;
    Pictures pictures;
    if (!pictures.Load(fileName, lock, mirror)) {
        WriteLogLineFmt("右記のグラフィックファイルのリロードに失敗しました：%s", fileName ? fileName : "");
        return -1;
    }
    if (GetDrawSettings().screenLocked) return 0;
    if (!GetGraphRecord_NoLock(handles[0])) return -1;
    return ReloadDivGraphFromGraphImageWithAlpha_NoLock(&pictures.image, pictures.Alpha(), allNum, xNum, yNum,
                                                        xSize, ySize, handles, mirror, 0);
}

int LoadGraphFromBmpResource_NoLock(int resourceId) {
    char name[16];
    snprintf(name, sizeof name, "#%d", resourceId);
    void* data = nullptr;
    int size = 0;
    if (GetModuleResourceData_NoLock(name, "BITMAP", &data, &size) != 0 || size < 40) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t headerSize = LoadU32(p);
    int32_t width = int32_t(LoadU32(p + 4)), height = int32_t(LoadU32(p + 8));
    int bitCount = LoadU16(p + 14);
    uint32_t compression = LoadU32(p + 16);
    if (headerSize < 40 || headerSize > uint32_t(size) || width <= 0 || height == 0 || height == INT32_MIN ||
        bitCount <= 0 || bitCount > 32)
        return -1;
    int64_t tableBytes = bitCount <= 8 ? (int64_t(1) << bitCount) * 4 : compression == 3 ? 12 : 0;
    int64_t rowBytes = (int64_t(bitCount) * width + 31) / 32 * 4;
    int64_t pixelBytes = rowBytes * (height < 0 ? -int64_t(height) : height);
    if (40 + tableBytes > kBitmapInfoMaxSize || headerSize + tableBytes + pixelBytes > size) return -1;
    uint8_t info[kBitmapInfoMaxSize] = {};
    memcpy(info, p, 40);
    memcpy(info + 40, p + headerSize, size_t(tableBytes));
    GraphImage image{};
    if (ConvertDibToGraphImage_NoLock(info, p + headerSize + tableBytes, &image, 1) < 0) return -1;
    int handle = CreateGraphFromGraphImageWithAlpha_NoLock(&image, nullptr, 1, 0, 0);
    FreeGraphImage_NoLock(&image);
    return handle;
}

int LoadGraphFromResource_NoLock(const char* name, const char* type) {
    void* data = nullptr;
    int size = 0;
    if (GetModuleResourceData_NoLock(name, type, &data, &size) != 0) return -1;
    return CreateGraphFromMemoryFile_NoLock(data, size, nullptr, 0, 1, 0);
}

int LoadDivGraphFromResource_NoLock(const char* name, const char* type, int allNum, int xNum, int yNum,
                                    int xSize, int ySize, int* handles) {
    void* data = nullptr;
    int size = 0;
    if (GetModuleResourceData_NoLock(name, type, &data, &size) != 0) return -1;
    return CreateDividedGraphsFromMemoryFile_NoLock(data, size, allNum, xNum, yNum, xSize, ySize, handles, 1,
                                                    0, nullptr, 0);
}

int LoadGraphFileAsBlendGraph_NoLock(const char* fileName, DecodeLock lock) {
    if (GetDrawSettings().screenLocked) return -1;
    if (!GetGraphSystemUpFlag()) return -1;
    WaitWhileInactive();
    // Decoded before the setting changes: other threads may run while the decode lets the lock go.
    // No pixels are made ahead: the forecast knows no blend graph's body.
    Pictures pictures;
    pictures.Load(fileName, lock, 0);
    int kept = GetDrawSettings().createBlendGraph;
    SetCreateBlendGraphFlag_NoLock(1);
    // A movie opens under the lock here: the setting above would hold for other threads meanwhile.
    int handle = MakeLoadedGraph(pictures, fileName, 1, 0, 0, DecodeLock::Held);
    SetCreateBlendGraphFlag_NoLock(kept);
    return handle;
}

int LoadAndDrawGraph_NoLock(int x, int y, const char* fileName, int transparent, DecodeLock lock) {
    if (GetDrawSettings().screenLocked) return 0;
    int graph = LoadGraphWithOptions_NoLock(fileName, 1, 0, 0, lock);
    if (graph == -1) return -1;
    hook::DrawGraphAt_NoLock(x, y, graph, transparent);
    DeleteGraphHandle_NoLock(graph, 0);
    return 0;
}

uint32_t* GetGraphMovieFramePixels_NoLock(int graph) {
    if (GetDrawSettings().screenLocked) return nullptr;
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    if (!g) return nullptr;
    if (!g->framePixels) {
        const int64_t bytes = int64_t(g->width) * g->height * 4;
        g->framePixels =
            bytes > INT32_MAX
                ? nullptr
                : static_cast<uint32_t*>(AllocTrackedZero_NoLock(int(bytes), __FILE__, __LINE__));
        if (!g->framePixels) {
            WriteLogText("フルカラーの画像イメージデータを格納するメモリ領域を確保出来ませんでした。\n");
            return nullptr;
        }
    }
    if (g->movie < 0) return g->framePixels;
    uint32_t* pixels = g->framePixels;
    return hook::CopyGraphMovieFrameARGB8(graph, pixels) == 0 ? pixels : nullptr;
}

DibSection* CreateDIBGraph_NoLock(const char* fileName, const void* memory, int size, int fromMemory,
                                  int mirror, ColorFormat* format) {
    void* info = nullptr;
    void* bits = nullptr;
    if (DecodeImageFile(fileName, memory, size, fromMemory, 1, 0, nullptr, &info, &bits) != 0) return nullptr;
    // A 16-bit section is not made while 24-bit sections or dithered transfers are asked for.
    const DrawSettings& ds = GetDrawSettings();
    if (format && format->bitDepth == 16 &&
        (GetGraphSystemSettings().createDIB24Bit == 1 || ds.imageTransferFlag))
        format = nullptr;
    DibSection* section = CreateDibSectionFromData_NoLock(info, bits, mirror, format);
    if (!section) WriteLogText("ＤＩＢの作成に失敗しました3\n");
    FreeTracked_NoLock(bits);
    FreeTracked_NoLock(info);
    return section;
}

int CreateDIBGraphFromFileWithAlpha_NoLock(const char* fileName, DibSection** bitmap,
                                           DibSection** alphaBitmap, int mirror, ColorFormat* format) {
    if (!bitmap) return -1;
    *bitmap = CreateDIBGraph_NoLock(fileName, nullptr, 0, 0, mirror, format);
    if (!*bitmap) return -1;
    if (alphaBitmap) {
        char companion[kCompanionNameBytes];
        *alphaBitmap = MakeAlphaCompanionName(fileName, companion, sizeof companion)
                           ? CreateDIBGraph_NoLock(companion, nullptr, 0, 0, mirror, format)
                           : nullptr;
    }
    return 0;
}

int CreateDIBGraphWithAlpha_NoLock(const char* fileName, const void* memory, int size,
                                   const void* alphaMemory, int alphaSize, int fromMemory,
                                   DibSection** bitmap, DibSection** alphaBitmap, int mirror,
                                   ColorFormat* format) {
    if (fromMemory == 0)
        return CreateDIBGraphFromFileWithAlpha_NoLock(fileName, bitmap, alphaBitmap, mirror, format);
    if (fromMemory != 1) return fromMemory;
    if (!bitmap) return -1;
    *bitmap = CreateDIBGraph_NoLock(nullptr, memory, size, 1, mirror, format);
    if (!*bitmap) return -1;
    if (alphaBitmap)
        *alphaBitmap = alphaMemory && alphaSize > 0
                           ? CreateDIBGraph_NoLock(nullptr, alphaMemory, alphaSize, 1, mirror, format)
                           : nullptr;
    return 0;
}
