// Graphs made from pictures: the core operations on GraphImage records (make, refill, cut
// into divided graphs, refill a divided set, empty divided graphs for a picture) and the
// variants that first turn a memory picture or a BITMAPINFO into a GraphImage.
#include "graphics/graph_from_image.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "app/message_loop.h"
#include "app/subsystem_hooks.h"
#include "base/library_lock.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/stream.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"
#include "graphics/graph_table.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/prepared_pixels.h"
#include "graphics/surfaces_2d.h"
#include "image/color_format.h"
#include "image/dib_convert.h"
#include "image/graph_image.h"

namespace {

// Fills just the two picture slots of the source record; the other slots stay null or zero, so a
// transfer given this record has the GraphImage pair alone to read from.
ImageSource PictureSource(const GraphImage* image, const GraphImage* alpha) {
    return ImageSource{nullptr, nullptr, nullptr, nullptr, 0, image, alpha};
}

// A missing alpha picture counts as matching, so callers can pass their optional alpha straight
// in; a must not be null.
bool SameSize(const GraphImage* a, const GraphImage* b) {
    return !b || (a->width == b->width && a->height == b->height);
}

// A grid of xNum x yNum pieces of xSize x ySize lies within the picture: counted in 64 bits, so
// no product wraps, and no count or size is negative.
bool GridFits(const GraphImage* image, int xNum, int yNum, int xSize, int ySize) {
    if (xNum < 0 || yNum < 0 || xSize < 0 || ySize < 0) return false;
    // Pixels left over at the right or bottom are accepted. With a 100-pixel-wide picture, three
    // pieces of 32 need 96 and fit, while four need 128 and do not.
    return int64_t(xNum) * xSize <= image->width && int64_t(yNum) * ySize <= image->height;
}

void RecomputeMasks(GraphImage* image, GraphImage* alpha) {
    RecomputeNoneMask_NoLock(&image->format);
    if (alpha) RecomputeNoneMask_NoLock(&alpha->format);
}

// The transparent colour for one call: with the top-left option, the picture's first pixel.
struct TransColorScope {
    // The colour found on entry, read even when the option is off; the destructor writes it back
    // only if changed is set.
    uint32_t kept;
    bool changed;
    explicit TransColorScope(const GraphImage* image) : kept(GetDrawSettings().transColor), changed(false) {
        if (GetGraphSystemSettings().topLeftPixelTransColor) {
            // The mask drops the alpha byte, so a first pixel of 0xFF00FF00 gives the colour
            // 0x00FF00.
            MutableDrawSettings().transColor = GetGraphImagePixelARGB_NoLock(image, 0, 0) & 0xFFFFFF;
            changed = true;
        }
    }
    // Runs on each way out of the enclosing function, early returns included, so one picture's
    // colour does not leak into later calls.
    ~TransColorScope() {
        if (changed) MutableDrawSettings().transColor = kept;
    }
};

// Mirrors both pictures for the length of a call when asked.
struct MirrorScope {
    GraphImage* image;
    GraphImage* alpha;
    bool on;
    // The constructor flips once and the destructor flips again. Mirroring twice gives back the
    // original rows, so the caller's picture ends as it was given. Members are initialised in
    // declaration order, so on is set before Flip reads it.
    MirrorScope(GraphImage* i, GraphImage* a, bool mirror) : image(i), alpha(a), on(mirror) { Flip(); }
    ~MirrorScope() { Flip(); }
    void Flip() {
        if (!on) return;
        MirrorGraphImage_NoLock(image);
        if (alpha) MirrorGraphImage_NoLock(alpha);
    }
};

// The textureAsked of no graph: the pictures refill graphs that exist.
constexpr int kRefillOnly = -1;

}  // namespace

// Brings pixels made ahead into line with the graph that would be made at this moment. The
// forecast in made was taken earlier, and if a fresh one differs, the pixels are prepared again
// for the new one and the comparison is repeated.
void PrepareForTheGraphNow_NoLock(PreparedGraphPixels* prepared, NewGraphForecast made, int textureAsked,
                                  GraphImage* image, GraphImage* alpha) {
    // Three rounds at most, so settings that keep changing cannot hold the caller here. After the
    // third preparation there is no further comparison, so leaving the loop does not prove that
    // the pixels match. It also stops once the library is down or the screen is locked.
    for (int round = 0; round < 3 && GetGraphSystemUpFlag() && !GetDrawSettings().screenLocked; ++round) {
        const NewGraphForecast now = ForecastNewGraph_NoLock(textureAsked);
        if (SameForecast(now, made)) return;
        made = now;
        prepared->PrepareAgain_NoLock(made, image, alpha, GraphImageWantsAlpha(image, alpha));
    }
}

namespace {

// Decodes a memory picture and its alpha picture (a failing alpha means none); with the lock
// given up when asked, the pictures adopted once it is taken again. A load that makes a graph
// (makeTexture its textureAsked) makes the graph's pixels ahead too while the lock is given up.
int DecodeMemoryPictures(const void* data, int size, const void* alphaData, int alphaSize, int mirror,
                         GraphImage* image, GraphImage* alpha, bool* hasAlpha, DecodeLock lock,
                         int makeTexture, PreparedGraphPixels* prepared) {
    *hasAlpha = false;
    // The loaders and the forecast are both fetched before the lock is given up, so the unlocked
    // part below works from local copies and arguments.
    const UserImageLoaders loaders = GetUserImageLoaders_NoLock();
    // Making pixels ahead pays only when the lock is released for it and a graph will be created;
    // a refill passes kRefillOnly and skips it.
    const bool ahead = lock == DecodeLock::GivenUp && makeTexture != kRefillOnly;
    const NewGraphForecast forecast = ahead ? ForecastNewGraph_NoLock(makeTexture) : NewGraphForecast{};
    int result;
    {
        // The optional lets one block serve both modes. When it is engaged, leaving the block
        // destroys it, which ends the unlocked stretch before any of the _NoLock steps further
        // down run.
        std::optional<LibraryLockGivenUp> away;
        if (lock == DecodeLock::GivenUp) away.emplace();
        result = DecodePictureBytes(data, size, loaders, image);
        if (result == 0 && alphaData && alphaSize > 0)
            *hasAlpha = DecodePictureBytes(alphaData, alphaSize, loaders, alpha) == 0;
        // Mirroring happens here, on the decoded pixels, so callers pass 0 for in-place mirroring
        // to the core operation. Asking for it there too would turn the picture back.
        if (result == 0 && mirror) {
            MirrorGraphImage_NoLock(image);
            if (*hasAlpha) MirrorGraphImage_NoLock(alpha);
        }
        // This has to follow the mirroring, since the prepared pixels must show the picture as the
        // graph will. The alpha picture is passed only if its decode succeeded.
        if (result == 0 && ahead) {
            GraphImage* const alphaPicture = *hasAlpha ? alpha : nullptr;
            prepared->Prepare(forecast, image, alphaPicture, GraphImageWantsAlpha(image, alphaPicture));
        }
    }
    // A failed main picture ends the call before anything is adopted, and the alpha picture was
    // not decoded in that case.
    if (result != 0) return -1;
    AdoptGraphImage_NoLock(image);
    if (*hasAlpha) AdoptGraphImage_NoLock(alpha);
    prepared->Adopt_NoLock();
    // Settings may have moved while the lock was away, so the forecast used above is compared with
    // a new one before the pixels are relied on.
    if (ahead)
        PrepareForTheGraphNow_NoLock(prepared, forecast, makeTexture, image, *hasAlpha ? alpha : nullptr);
    return 0;
}

// hasAlpha must be the flag set by the decode or conversion that filled the pair; without it the
// alpha record holds nothing to free.
void FreePictures(GraphImage* image, GraphImage* alpha, bool hasAlpha) {
    FreeGraphImage_NoLock(image);
    if (hasAlpha) FreeGraphImage_NoLock(alpha);
}

// A BITMAPINFO picture as a private copy, mirrored when asked: the caller's bits stay as given.
int ConvertBitmapPictures(const void* info, const void* bits, const void* alphaInfo, const void* alphaBits,
                          int mirror, GraphImage* image, GraphImage* alpha, bool* hasAlpha) {
    *hasAlpha = false;
    // On this failure there is nothing to release, so the caller can simply return.
    if (!info || !bits || ConvertDibToGraphImage_NoLock(info, bits, image, 1) < 0) return -1;
    // Alpha counts as given only when both its header and its bits are present. Unlike the
    // memory-picture route, an alpha that fails to convert fails the whole call, and the main
    // picture already converted is freed first.
    if (alphaInfo && alphaBits) {
        if (ConvertDibToGraphImage_NoLock(alphaInfo, alphaBits, alpha, 1) < 0) {
            FreeGraphImage_NoLock(image);
            return -1;
        }
        *hasAlpha = true;
    }
    if (mirror) {
        MirrorGraphImage_NoLock(image);
        if (*hasAlpha) MirrorGraphImage_NoLock(alpha);
    }
    return 0;
}

// Runs a core operation on a decoded memory picture pair (with the pixels made ahead for the graph
// it makes, makeTexture its textureAsked), freeing the pictures after.
template <class Core>
int OnMemoryPictures(const void* data, int size, const void* alphaData, int alphaSize, int mirror,
                     DecodeLock lock, int makeTexture, Core core) {
    // Both records start zeroed, and hasAlpha is set to false as the first act of the decode, so
    // it holds a value on every path.
    GraphImage image{}, alpha{};
    bool hasAlpha;
    PreparedGraphPixels prepared;
    if (DecodeMemoryPictures(data, size, alphaData, alphaSize, mirror, &image, &alpha, &hasAlpha, lock,
                             makeTexture, &prepared) != 0)
        return -1;
    // The core borrows the pictures for the length of the call and must keep no pointer to them,
    // because they are freed right after it returns.
    int result = core(&image, hasAlpha ? &alpha : nullptr, &prepared);
    // If the lock was held throughout, the pictures are freed under it and the core's result
    // stands unchanged.
    if (lock != DecodeLock::GivenUp) {
        FreePictures(&image, &alpha, hasAlpha);
        return result;
    }
    // What the decode made goes back with the lock given up again; the library may end meanwhile.
    prepared.FreeOutsideLock_NoLock(&image, hasAlpha ? &alpha : nullptr);
    // If the library went down during the freeing, a handle or a success code would refer to
    // something that no longer exists, so any result becomes -1.
    return GetGraphSystemUpFlag() || result == -1 ? result : -1;
}

// The same on a converted BITMAPINFO pair.
template <class Core>
int OnBitmapPictures(const void* info, const void* bits, const void* alphaInfo, const void* alphaBits,
                     int mirror, Core core) {
    GraphImage image{}, alpha{};
    bool hasAlpha;
    // A failed conversion has already released whatever it made, so nothing is freed here.
    if (ConvertBitmapPictures(info, bits, alphaInfo, alphaBits, mirror, &image, &alpha, &hasAlpha) != 0)
        return -1;
    int result = core(&image, hasAlpha ? &alpha : nullptr);
    FreePictures(&image, &alpha, hasAlpha);
    return result;
}

// Raw 24-bit rows described as a top-down BITMAPINFOHEADER, re-laid with 4-byte aligned rows
// when the caller's pitch differs from that.
struct Rgb24Rows {
    // Zeroed first, so the fields not stored below stay 0, among them the compression field, where
    // 0 means plain uncompressed rows.
    uint8_t header[40] = {};
    const void* bits = nullptr;
    const void* alphaBits = nullptr;
    // Re-laid rows owned by this object, main picture first and alpha second. They stay null when
    // the caller's rows are used directly.
    void* copies[2] = {nullptr, nullptr};

    Rgb24Rows(int width, int height, int pitch, const void* rows, const void* alphaRows) {
        // Each early return leaves bits null, which Ready reports as failure. The width limit
        // keeps width * 3 and the rounding after it inside an int.
        if (width <= 0 || height <= 0 || !rows || width > 0x3FFFFFFF / 3) return;
        int rowBytes = width * 3;
        // Rounds up to a multiple of four, as DIB rows require. A width of 5 gives 15 bytes and
        // rounds to 16; a width of 4 gives 12 and stays 12.
        int aligned = (rowBytes + 3) & ~3;
        // A pitch of 0 means tightly packed rows. One shorter than a row, which includes any
        // negative pitch, is refused next.
        if (pitch == 0) pitch = rowBytes;
        if (pitch < rowBytes) return;
        StoreLE32(header, 40);
        StoreLE32(header + 4, uint32_t(width));
        // A negative height marks the rows as top-down in a BITMAPINFOHEADER; a positive one would
        // have the picture read upside down.
        StoreLE32(header + 8, uint32_t(-height));
        // One plane and 24 bits per pixel. Both are 16-bit little-endian fields, so writing the
        // low byte is enough in a zeroed header.
        header[12] = 1;
        header[14] = 24;
        // The rows already have the DIB layout, so the caller's memory is used in place and must
        // stay valid as long as this object is used.
        if (pitch == aligned) {
            bits = rows;
            alphaBits = alphaRows;
            return;
        }
        const void* sources[2] = {rows, alphaRows};
        for (int i = 0; i < 2; ++i) {
            if (!sources[i]) continue;
            copies[i] = AllocTracked_NoLock(aligned * height, __FILE__, __LINE__);
            // bits is still null here, so the object reports not ready, and the destructor frees
            // the first copy if it was the second that failed.
            if (!copies[i]) return;
            // Source rows are stepped by the caller's pitch and target rows by the aligned size,
            // while only the pixel bytes are copied. With width 5 and pitch 15, row 2 moves from
            // offset 30 to offset 32, and the one padding byte per row is left unwritten.
            for (int y = 0; y < height; ++y)
                memcpy(static_cast<uint8_t*>(copies[i]) + size_t(y) * size_t(aligned),
                       static_cast<const uint8_t*>(sources[i]) + size_t(y) * size_t(pitch), size_t(rowBytes));
        }
        // Set only after each given source has been copied, so Ready cannot be true for
        // half-finished rows.
        bits = copies[0];
        alphaBits = copies[1];
    }
    ~Rgb24Rows() {
        for (void* c : copies)
            if (c) FreeTracked_NoLock(c);
    }
    bool Ready() const { return bits != nullptr; }
    // The alpha rows share the main header because they have the same size, pitch and depth. Null
    // when there is no alpha, which the conversion takes as none given.
    const void* AlphaInfo() const { return alphaBits ? header : nullptr; }

    static void StoreLE32(uint8_t* p, uint32_t v) {
        // Stores byte by byte, lowest first, so neither the alignment of the target nor the byte
        // order of the machine matters: 40 becomes 28 00 00 00 in hexadecimal.
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
};

}  // namespace

int CreateGraphForGraphImage_NoLock(const GraphImage* image, const GraphImage* alpha, int textureAsked) {
    if (!image || !SameSize(image, alpha)) return -1;
    bool alphaWanted = GraphImageWantsAlpha(image, alpha);
    // A palette graph is made only for one-byte pixels without alpha; an eight-bit picture that
    // comes with an alpha picture gets a graph with an alpha channel instead.
    int palette = image->format.bytesPerPixel == 1 && !alphaWanted;
    return CreateGraphWithFlags(image->width, image->height, textureAsked, alphaWanted, palette);
}

// Alpha is wanted if the pixel format has alpha bits of its own or if a separate alpha picture is
// given. The graph and the pixels made ahead both follow this answer, so they agree.
bool GraphImageWantsAlpha(const GraphImage* image, const GraphImage* alpha) {
    return image->format.alphaWidth != 0 || alpha != nullptr;
}

int CreateGraphFromGraphImageWithAlpha_NoLock(GraphImage* image, GraphImage* alpha, int textureAsked,
                                              int mirror, int mirrorInPlace, PreparedGraphPixels* prepared) {
    if (!image) return -1;
    RecomputeMasks(image, alpha);
    // Taken before the mirroring below, so the transparent colour comes from the top-left pixel of
    // the picture as given and not from its top-right one.
    TransColorScope trans(image);
    // Both flags must be 1. With mirror alone the picture is left as it is, which is what callers
    // with an already mirrored picture rely on.
    MirrorScope mirrored(image, alpha, mirror == 1 && mirrorInPlace == 1);
    // Pixels made ahead from the picture before it was mirrored here do not show it.
    if (mirrored.on) prepared = nullptr;
    int handle;
    {
        // The body takes the pixels made ahead, when they fit, instead of memory the transfer fills.
        PreparedPixelsOffer offer(prepared);
        handle = CreateGraphForGraphImage_NoLock(image, alpha, textureAsked);
    }
    // The graph exists but its pixels did not arrive, so it is deleted and not handed out blank. A
    // failed creation skips the transfer and its result is returned as it came.
    if (handle > 0 &&
        BltImagePointToGraph_NoLock(PictureSource(image, alpha), 0, 0, handle, 0, prepared) != 0) {
        DeleteGraphHandle_NoLock(handle, 0);
        return -1;
    }
    return handle;
}

int CreateGraphFromGraphImageDefault_NoLock(const GraphImage* image) {
    // The core mirrors nothing here, so the picture is not changed.
    return CreateGraphFromGraphImageWithAlpha_NoLock(const_cast<GraphImage*>(image), nullptr, 1, 0, 0);
}

int ReloadGraphFromGraphImageWithAlpha_NoLock(GraphImage* image, GraphImage* alpha, int graph, int mirror,
                                              int mirrorInPlace) {
    const DrawSettings& ds = GetDrawSettings();
    // Nothing could be drawn now, so the refill is skipped and reported as success, before the
    // arguments are looked at.
    if (ds.screenLocked || ds.drawAreaEmpty) return 0;
    if (!image) return -1;
    RecomputeMasks(image, alpha);
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    // A refill does not resize: the graph, the picture and any alpha picture must match exactly in
    // width and height.
    if (!g || g->width != image->width || g->height != image->height || !SameSize(image, alpha)) return -1;
    TransColorScope trans(image);
    // With the top-left option, the graph is also told its new transparent colour, split into red,
    // green and blue: 0x123456 gives 0x12, 0x34 and 0x56.
    if (trans.changed) {
        uint32_t c = GetDrawSettings().transColor;
        SetGraphTransColor_NoLock(graph, int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF));
    }
    MirrorScope mirrored(image, alpha, mirror == 1 && mirrorInPlace == 1);
    BltImagePointToGraph_NoLock(PictureSource(image, alpha), 0, 0, graph, 0);
    return 0;
}

int CreateDivGraphFromGraphImage_NoLock(GraphImage* image, GraphImage* alpha, int allNum, int xNum, int yNum,
                                        int xSize, int ySize, int* handles, int textureAsked, int mirror,
                                        int mirrorInPlace, PreparedGraphPixels* prepared) {
    // Checked before any graph is made, so on this return the handles array is untouched.
    if (!handles || allNum <= 0 || xNum <= 0 || yNum <= 0 || xSize <= 0 || ySize <= 0) return -1;
    // More pieces than the grid holds would leave the last entries unwritten: nothing is made.
    if (int64_t(xNum) * yNum < allNum) {
        WriteLogText("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        return -1;
    }
    // The whole picture becomes one graph first, and the pieces are then cut out of it as
    // rectangles, so the pixels are transferred once.
    int whole = CreateGraphFromGraphImageWithAlpha_NoLock(image, alpha, textureAsked, mirror, mirrorInPlace,
                                                          prepared);
    if (whole <= 0) return -1;
    int made = 0;
    for (int row = 0; row < yNum && made < allNum; ++row) {
        // Handles are filled row by row. In a mirrored picture the original left column lies at
        // the right, so columns are taken in reverse: with four columns of 32 pixels, the first
        // piece starts at x = 96, and handle order still follows the unmirrored picture.
        for (int col = 0; col < xNum && made < allNum; ++col) {
            // In 64 bits: a place past the int range lies past the picture, and fails as one there.
            const int64_t x = int64_t(xSize) * (mirror == 1 ? xNum - 1 - int64_t(col) : col),
                          y = int64_t(ySize) * row;
            const int piece = x > INT_MAX || y > INT_MAX
                                  ? -1
                                  : DeriveGraphFromRect_NoLock(int(x), int(y), xSize, ySize, whole);
            // All or nothing: the pieces cut so far and the whole graph are deleted. Entries
            // already written keep their old numbers, so after -1 the array must not be used.
            if (piece <= 0) {
                WriteLogText("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                for (int i = 0; i < made; ++i) DeleteGraphHandle_NoLock(handles[i], 0);
                DeleteGraphHandle_NoLock(whole, 0);
                return -1;
            }
            handles[made++] = piece;
        }
    }
    // Callers receive only the pieces, so the whole graph's handle is given back once the last
    // piece has been cut.
    DeleteGraphHandle_NoLock(whole, 0);
    return 0;
}

int ReloadDivGraphFromGraphImageWithAlpha_NoLock(GraphImage* image, GraphImage* alpha, int allNum, int xNum,
                                                 int yNum, int xSize, int ySize, const int* handles,
                                                 int mirror, int mirrorInPlace) {
    if (!image || !handles || allNum <= 0) return -1;
    RecomputeMasks(image, alpha);
    // Only the first handle is checked here, as a quick test that the set exists.
    if (!GetGraphRecord_NoLock(handles[0])) return -1;
    if (!GridFits(image, xNum, yNum, xSize, ySize))
        return WriteLogText("指定のサイズで分割できません in ReloadDivGraphFromGraphImage\n");
    if (!SameSize(image, alpha)) return -1;
    // In contrast to the single refill, the colour is set on each graph of the set whether or not
    // the top-left option replaced it.
    TransColorScope trans(image);
    uint32_t c = GetDrawSettings().transColor;
    for (int i = 0; i < allNum; ++i)
        SetGraphTransColor_NoLock(handles[i], int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF));
    MirrorScope mirrored(image, alpha, mirrorInPlace == 1);
    return BltBmpToDivGraph_NoLock(PictureSource(image, alpha), allNum, xNum, yNum, xSize, ySize, handles,
                                   mirror);
}

int CreateQVDivGraph_NoLock(const GraphImage* image, const GraphImage* alpha, int allNum, int xNum, int yNum,
                            int xSize, int ySize, int* handles, int textureAsked) {
    // Makes empty graphs only: the picture supplies its size, pixel depth and alpha, and none of
    // its pixels are copied here.
    WaitWhileInactive();
    // With the screen locked this returns 0 without writing to handles, so a success code alone
    // does not prove that graphs were made.
    if (GetDrawSettings().screenLocked) return 0;
    if (!image || !handles || allNum <= 0 || !SameSize(image, alpha)) return -1;
    // Pieces of no width or height are refused on every road: no surface holds them.
    if (xSize <= 0 || ySize <= 0 || !GridFits(image, xNum, yNum, xSize, ySize))
        return WriteLogText("指定のサイズで分割できません in CreateQVDivGraph\n");
    // One record pointer per graph, filled as handles are added, so the storage step below can
    // treat the set as a whole. It is released on both ways out.
    auto** list = static_cast<GraphRecord**>(QvAllocZero(sizeof(GraphRecord*) * size_t(allNum)));
    if (!list) return WriteLogText("CreateQVDivGraph 関数内でメモリの確保に失敗しました");
    bool alphaWanted = GraphImageWantsAlpha(image, alpha);
    int palette = image->format.bytesPerPixel == 1 && !alphaWanted;
    // Each entry gets a known value first, so the cleanup can tell graphs that were made from
    // slots not reached.
    for (int i = 0; i < allNum; ++i) handles[i] = -1;
    int made = 0;
    for (; made < allNum; ++made) {
        handles[made] = AddGraphHandle(xSize, ySize, textureAsked, &list[made], alphaWanted, palette);
        // Stopping early leaves made below allNum, which the steps below take as failure.
        if (handles[made] <= 0) break;
    }
    // The count is tested first, since list[0] may be unset if the first handle failed. The first
    // graph speaks for the set, as all were added with the same arguments.
    const bool texture = made == allNum && list[0]->options[0] != 0;
    // Three outcomes share one result: missing graphs or an absent texture operation give -1, and
    // otherwise the texture or the 2D surface road reports its own result, 0 being success.
    const int tiles = made < allNum ? -1
                      : texture     ? (TextureOps().addDivGraphs
                                           ? TextureOps().addDivGraphs(list, allNum, xNum, yNum, xSize, ySize)
                                           : -1)
                                    : AddSurface2DForGraphs(list, allNum);
    if (tiles != 0) {
        WriteLogText(
            "グラフィックファイルの格納用グラフィック領域の作成に失敗しました in CreateQVDivGraph Point1");
        // Covers the full array, not just the made entries, so the caller gets -1 in each slot.
        for (int i = 0; i < allNum; ++i) {
            if (handles[i] > 0) DeleteGraphHandle_NoLock(handles[i], 0);
            handles[i] = -1;
        }
        FreeTracked_NoLock(list);
        return -1;
    }
    FreeTracked_NoLock(list);
    return 0;
}

int CreateGraphFromMemoryFile_NoLock(const void* data, int size, const void* alphaData, int alphaSize,
                                     int textureAsked, int mirror, DecodeLock lock) {
    return OnMemoryPictures(data, size, alphaData, alphaSize, mirror, lock, textureAsked,
                            [&](GraphImage* img, GraphImage* alp, PreparedGraphPixels* prepared) {
                                // The library may have ended while the decode let the lock go.
                                if (!GetGraphSystemUpFlag()) return -1;
                                // The decode has already mirrored the picture, hence the two
                                // zeros; this also keeps the pixels made ahead usable, as the core
                                // drops them when it mirrors.
                                return CreateGraphFromGraphImageWithAlpha_NoLock(img, alp, textureAsked, 0, 0,
                                                                                 prepared);
                            });
}

int ReloadGraphFromMemoryFile_NoLock(const void* data, int size, int graph, const void* alphaData,
                                     int alphaSize, int mirror, DecodeLock lock) {
    const DrawSettings& ds = GetDrawSettings();
    // Tested before decoding, so no work is spent on a picture that could not be transferred.
    if (ds.screenLocked || ds.drawAreaEmpty) return 0;
    if (!GetGraphRecord_NoLock(graph)) return -1;
    return OnMemoryPictures(data, size, alphaData, alphaSize, mirror, lock, kRefillOnly,
                            [&](GraphImage* img, GraphImage* alp, PreparedGraphPixels*) {
                                // Asked again because the decode may have run without the lock,
                                // and in that time the screen may have been locked or the graph
                                // deleted.
                                if (ds.screenLocked || ds.drawAreaEmpty) return 0;
                                if (!GetGraphRecord_NoLock(graph)) return -1;
                                return ReloadGraphFromGraphImageWithAlpha_NoLock(img, alp, graph, 0, 0);
                            });
}

int CreateDividedGraphsFromMemoryFile_NoLock(const void* data, int size, int allNum, int xNum, int yNum,
                                             int xSize, int ySize, int* handles, int textureAsked, int mirror,
                                             const void* alphaData, int alphaSize, DecodeLock lock) {
    return OnMemoryPictures(data, size, alphaData, alphaSize, mirror, lock, textureAsked,
                            [&](GraphImage* img, GraphImage* alp, PreparedGraphPixels* prepared) {
                                if (!GetGraphSystemUpFlag()) return -1;
                                // The picture is already mirrored, so in-place mirroring is 0, but
                                // mirror itself is still passed on: it makes the cutting take the
                                // columns in reverse.
                                return CreateDivGraphFromGraphImage_NoLock(img, alp, allNum, xNum, yNum,
                                                                           xSize, ySize, handles,
                                                                           textureAsked, mirror, 0, prepared);
                            });
}

int CreateGraphFromBitmapData_NoLock(const void* info, const void* bits, const void* alphaInfo,
                                     const void* alphaBits, int textureAsked, int mirror) {
    return OnBitmapPictures(info, bits, alphaInfo, alphaBits, mirror, [&](GraphImage* img, GraphImage* alp) {
        return CreateGraphFromGraphImageWithAlpha_NoLock(img, alp, textureAsked, 0, 0);
    });
}

int ReloadGraphFromBitmapData_NoLock(const void* info, const void* bits, int graph, const void* alphaInfo,
                                     const void* alphaBits, int mirror) {
    return OnBitmapPictures(info, bits, alphaInfo, alphaBits, mirror, [&](GraphImage* img, GraphImage* alp) {
        return ReloadGraphFromGraphImageWithAlpha_NoLock(img, alp, graph, 0, 0);
    });
}

int CreateDividedGraphsFromBitmapData_NoLock(const void* info, const void* bits, int allNum, int xNum,
                                             int yNum, int xSize, int ySize, int* handles, int textureAsked,
                                             int mirror, const void* alphaInfo, const void* alphaBits) {
    return OnBitmapPictures(info, bits, alphaInfo, alphaBits, mirror, [&](GraphImage* img, GraphImage* alp) {
        return CreateDivGraphFromGraphImage_NoLock(img, alp, allNum, xNum, yNum, xSize, ySize, handles,
                                                   textureAsked, mirror, 0);
    });
}

int ReloadDividedGraphsFromBitmapData_NoLock(const void* info, const void* bits, int allNum, int xNum,
                                             int yNum, int xSize, int ySize, const int* handles, int mirror,
                                             const void* alphaInfo, const void* alphaBits) {
    return OnBitmapPictures(info, bits, alphaInfo, alphaBits, mirror, [&](GraphImage* img, GraphImage* alp) {
        // The converted copy is already mirrored; mirror goes along so that the transfer to the
        // pieces can account for it.
        return ReloadDivGraphFromGraphImageWithAlpha_NoLock(img, alp, allNum, xNum, yNum, xSize, ySize,
                                                            handles, mirror, 0);
    });
}

int ReloadDividedGraphsFromMemoryFile_NoLock(const void* data, int size, int allNum, int xNum, int yNum,
                                             int xSize, int ySize, const int* handles, int mirror,
                                             const void* alphaData, int alphaSize, DecodeLock lock) {
    // Refilling creates no graph, so no pixels are made ahead and the third argument of the core
    // goes unused.
    return OnMemoryPictures(data, size, alphaData, alphaSize, mirror, lock, kRefillOnly,
                            [&](GraphImage* img, GraphImage* alp, PreparedGraphPixels*) {
                                return ReloadDivGraphFromGraphImageWithAlpha_NoLock(
                                    img, alp, allNum, xNum, yNum, xSize, ySize, handles, mirror, 0);
                            });
}

int CreateGraphFromRgb24_NoLock(int width, int height, int pitch, const void* bits, const void* alphaBits,
                                int graph) {
    // A named local, because the header and any re-laid rows must live until the call below
    // returns.
    Rgb24Rows rows(width, height, pitch, bits, alphaBits);
    if (!rows.Ready()) return -1;
    // A graph of -1 asks for a new graph and returns its handle; any other value refills that
    // graph, which must already have the picture's size.
    if (graph == -1)
        return CreateGraphFromBitmapData_NoLock(rows.header, rows.bits, rows.AlphaInfo(), rows.alphaBits, 1,
                                                0);
    return ReloadGraphFromBitmapData_NoLock(rows.header, rows.bits, graph, rows.AlphaInfo(), rows.alphaBits,
                                            0);
}

int CreateDivGraphFromRgb24_NoLock(int width, int height, int pitch, const void* bits, int allNum, int xNum,
                                   int yNum, int xSize, int ySize, int* handles, const void* alphaBits) {
    Rgb24Rows rows(width, height, pitch, bits, alphaBits);
    if (!rows.Ready()) return -1;
    return CreateDividedGraphsFromBitmapData_NoLock(rows.header, rows.bits, allNum, xNum, yNum, xSize, ySize,
                                                    handles, 1, 0, rows.AlphaInfo(), rows.alphaBits);
}

int DrawGraphImage_NoLock(int x, int y, const GraphImage* image) {
    if (!image) return -1;
    // For the target -2 the picture is written straight into the locked screen memory, with no
    // graph in between.
    if (GetDrawTarget_NoLock() == -2) {
        const GraphScreenOps& ops = ScreenOps();
        GraphImage screen{};
        int pitch = 0;
        const ColorFormat* format = nullptr;
        // The lock comes last in this chain, so if the operation is absent or the size query
        // fails, the screen has not been locked and needs no unlocking.
        if (!ops.lockScreen || GetGraphWidthHeight_NoLock(-2, &screen.width, &screen.height) != 0 ||
            ops.lockScreen(-2, &pitch, &screen.pixels, &format) != 0)
            return -1;
        // screen merely describes the locked memory and does not own it, so it is not freed and
        // must not be used after the unlock.
        screen.pitch = uint32_t(pitch);
        screen.format = *format;
        BltGraphImage_NoLock(0, 0, image->width, image->height, x, y, image, &screen);
        if (ops.unlockScreen) ops.unlockScreen(-2);
        return 0;
    }
    // Other targets go through a temporary graph, drawn once and deleted at once, so each call
    // pays for a creation and a transfer.
    int graph = CreateGraphFromGraphImageDefault_NoLock(image);
    if (graph <= 0) return -1;
    hook::DrawGraphAt_NoLock(x, y, graph, 0);
    DeleteGraphHandle_NoLock(graph, 0);
    return 0;
}
