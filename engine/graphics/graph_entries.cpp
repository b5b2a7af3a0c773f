// Public entries of graphs: each takes the library lock around its body, except the handle's
// slot, which only computes on its argument.
#include "QvLib.h"
#include "base/entry.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_from_image.h"
#include "graphics/graph_load.h"
#include "graphics/graph_screen_ops.h"
#include "graphics/graph_palettes.h"
#include "graphics/graph_system.h"
#include "graphics/graph_table.h"
#include "image/graph_image.h"

namespace {

// A program's load decodes its pictures with the lock given up: its other threads run on meanwhile.
constexpr DecodeLock kGivenUp = DecodeLock::GivenUp;

// Gathers the loose picture arguments of the public entries into the one source the bodies take.
// The braces fill ImageSource by position, and the two bitmaps share a type, as do the two images,
// so a swapped pair would still compile. Only pointers are stored: the caller's pictures must stay
// alive until the call returns.
ImageSource SourceOf(const ColorFormat* format, const void* bitmap, const void* alphaBitmap,
                     const char* fileName, int mode, const GraphImage* image, const GraphImage* alpha) {
    return ImageSource{format, bitmap, alphaBitmap, fileName, mode, image, alpha};
}

}  // namespace

// The flag is passed on in its own sense, where 1 asks for no texture; the file loaders below turn
// it round first.
int CreateEmptyGraph(int width, int height, int noTexture) {
    return LockedCall([&] { return CreateEmptyGraph_NoLock(width, height, noTexture); });
}
int MakeDrawableGraph(int width, int height) {
    return LockedCall([&] { return MakeDrawableGraph_NoLock(width, height); });
}
int DeleteGraphHandle(int graph, int logFlag) {
    return LockedCall([&] { return DeleteGraphHandle_NoLock(graph, logFlag); });
}
// Same path as DeleteGraphHandle with logFlag fixed at 0.
int DeleteGraphHandleNoLog(int graph) {
    return LockedCall([&] { return DeleteGraphHandle_NoLock(graph, 0); });
}
int DeleteAllGraphHandles(int logFlag) {
    return LockedCall([&] { return DeleteAllGraphHandles_NoLock(logFlag); });
}
int GetGraphCount() {
    return LockedCall([&] { return GetGraphCount_NoLock(); });
}
int SetGraphDeleteFlagPointer(int graph, int* flag) {
    return LockedCall([&] { return SetGraphDeleteFlagPointer_NoLock(graph, flag); });
}
// Alpha comes last, after the three colour components.
int FillGraphWithColor(int graph, int r, int g, int b, int a) {
    return LockedCall([&] { return FillGraphWithColor_NoLock(graph, r, g, b, a); });
}
int SetGraphTransColor(int graph, int r, int g, int b) {
    return LockedCall([&] { return SetGraphTransColor_NoLock(graph, r, g, b); });
}
int SetGraphZBufferFlag(int target, int flag) {
    return LockedCall([&] { return SetGraphZBufferFlag_NoLock(target, flag); });
}
// The library lock covers this call alone and is given back before the caller touches the pixels.
// Other threads can therefore enter the library between this call and UnlockGraphPixels, and the
// caller has to pair the two itself.
int LockGraphPixels(int target, int* pitch, void** pixels, const ColorFormat** format) {
    return LockedCall([&] { return LockGraphPixels_NoLock(target, pitch, pixels, format); });
}
int UnlockGraphPixels(int target) {
    return LockedCall([&] { return UnlockGraphPixels_NoLock(target); });
}
int GetGraphWidthHeight(int target, int* width, int* height) {
    return LockedCall([&] { return GetGraphWidthHeight_NoLock(target, width, height); });
}
// Keeps the low 16 bits, so 0x12340005 gives 5. Nothing is looked up or checked: -1 gives 65535,
// and a result says nothing about whether the graph exists. With no shared state read, no lock is
// needed.
int GetHandleIndex(int handle) {
    return handle & 0xFFFF;
}
int DeriveGraphFromRect(int x, int y, int width, int height, int source) {
    return LockedCall([&] { return DeriveGraphFromRect_NoLock(x, y, width, height, source); });
}
int RestoreGraph(int graph) {
    return LockedCall([&] { return RestoreGraph_NoLock(graph); });
}
int RestoreAllGraphSurfaces() {
    return LockedCall([&] { return RestoreAllGraphSurfaces_NoLock(); });
}
// Readiness is tested inside the lock, so the screen cannot be taken down by another locked call
// between the test and the clear. Without a ready screen the result is -1 and nothing is drawn.
int ClearDrawTargetImage() {
    return LockedCall([&] { return ScreenOutputReady() ? ClearDrawTargetAndPresent() : -1; });
}
// Repeats the readiness test and does not call its partner, so a change to one has to be made in
// both.
int ClearDrawTargetImageAlt() {
    return LockedCall([&] { return ScreenOutputReady() ? ClearDrawTargetAndPresent() : -1; });
}
// The source is a temporary built in the call expression; it lives until the body returns, which
// is as long as the body may use it.
int BltImageToGraph(const ColorFormat* format, const void* bitmap, const void* alphaBitmap,
                    const char* fileName, int mode, const GraphImage* image, const GraphImage* alpha,
                    const Rect* rect, int x, int y, int graph, int mirror) {
    return LockedCall([&] {
        return BltImageToGraph_NoLock(SourceOf(format, bitmap, alphaBitmap, fileName, mode, image, alpha),
                                      rect, x, y, graph, mirror);
    });
}
// Takes a destination point but no source rectangle, and has its own body for that.
int BltImagePointToGraph(const ColorFormat* format, const void* bitmap, const void* alphaBitmap,
                         const char* fileName, int mode, const GraphImage* image, const GraphImage* alpha,
                         int x, int y, int graph, int mirror) {
    return LockedCall([&] {
        return BltImagePointToGraph_NoLock(
            SourceOf(format, bitmap, alphaBitmap, fileName, mode, image, alpha), x, y, graph, mirror);
    });
}
// The handles are const because they name graphs that already exist; the pieces are written into
// those graphs and the caller's array is left alone.
int BltBmpToDivGraph(const ColorFormat* format, const void* bitmap, const void* alphaBitmap,
                     const char* fileName, int mode, const GraphImage* image, const GraphImage* alpha,
                     int allNum, int xNum, int yNum, int xSize, int ySize, const int* handles, int mirror) {
    return LockedCall([&] {
        return BltBmpToDivGraph_NoLock(SourceOf(format, bitmap, alphaBitmap, fileName, mode, image, alpha),
                                       allNum, xNum, yNum, xSize, ySize, handles, mirror);
    });
}
// The typed DibSection pointers become untyped in the source, so the mode is fixed at 1 and both
// GraphImage slots are null. A caller of this entry cannot pair the bitmaps with another mode.
int BltBitmapToGraph(const ColorFormat* format, const DibSection* bitmap, const DibSection* alphaBitmap,
                     const char* fileName, int x, int y, int graph, int mirror) {
    return LockedCall([&] {
        return BltImagePointToGraph_NoLock(
            SourceOf(format, bitmap, alphaBitmap, fileName, 1, nullptr, nullptr), x, y, graph, mirror);
    });
}
// The divided form of BltBitmapToGraph, with the same fixed mode 1 and null images.
int BltBitmapToDivGraph(const ColorFormat* format, const DibSection* bitmap, const DibSection* alphaBitmap,
                        const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                        const int* handles, int mirror) {
    return LockedCall([&] {
        return BltBmpToDivGraph_NoLock(SourceOf(format, bitmap, alphaBitmap, fileName, 1, nullptr, nullptr),
                                       allNum, xNum, yNum, xSize, ySize, handles, mirror);
    });
}
// Neither image is const, so a caller that needs the pixels afterwards should expect that they may
// be changed, above all with mirrorInPlace set. A null alpha means that there is no separate alpha
// picture, which is how the shorter entries below call this.
int CreateGraphFromGraphImageWithAlpha(GraphImage* image, GraphImage* alpha, int texture, int mirror,
                                       int mirrorInPlace) {
    return LockedCall([&] {
        return CreateGraphFromGraphImageWithAlpha_NoLock(image, alpha, texture, mirror, mirrorInPlace);
    });
}
// Takes no lock of its own, because the entry it calls takes it.
int CreateGraphFromGraphImage(GraphImage* image, int texture, int mirror, int mirrorInPlace) {
    return CreateGraphFromGraphImageWithAlpha(image, nullptr, texture, mirror, mirrorInPlace);
}
int CreateGraphForGraphImage(const GraphImage* image, const GraphImage* alpha, int textureAsked) {
    return LockedCall([&] { return CreateGraphForGraphImage_NoLock(image, alpha, textureAsked); });
}
int SetGraphFileName(int graph, const char* fileName) {
    return LockedCall([&] { return SetGraphFileName_NoLock(graph, fileName); });
}
// The defaults are texture 1, mirror 0 and mirrorInPlace 0.
int CreateGraphFromGraphImageDefault(GraphImage* image) {
    return CreateGraphFromGraphImageWithAlpha(image, nullptr, 1, 0, 0);
}
// The unnamed parameter is accepted and dropped: the body is given no texture choice, only the
// graph to reload. It keeps its place in the signature, so callers must still pass something
// there.
int ReloadGraphFromGraphImageWithAlpha(GraphImage* image, GraphImage* alpha, int graph, int, int mirror,
                                       int mirrorInPlace) {
    return LockedCall([&] {
        return ReloadGraphFromGraphImageWithAlpha_NoLock(image, alpha, graph, mirror, mirrorInPlace);
    });
}
// Hands on the ignored value only to fill the matching slot; it has no effect on the result.
int ReloadGraphFromGraphImage(GraphImage* image, int graph, int ignored, int mirror, int mirrorInPlace) {
    return ReloadGraphFromGraphImageWithAlpha(image, nullptr, graph, ignored, mirror, mirrorInPlace);
}
int ReloadGraphFromGraphImageDefault(GraphImage* image, int graph) {
    return ReloadGraphFromGraphImageWithAlpha(image, nullptr, graph, 0, 0, 0);
}
// The handle array is writable here, unlike in the reload entries, because the new graphs are
// handed back through it. The caller provides the array.
int CreateDivGraphFromGraphImage(GraphImage* image, GraphImage* alpha, int allNum, int xNum, int yNum,
                                 int xSize, int ySize, int* handles, int texture, int mirror,
                                 int mirrorInPlace) {
    return LockedCall([&] {
        return CreateDivGraphFromGraphImage_NoLock(image, alpha, allNum, xNum, yNum, xSize, ySize, handles,
                                                   texture, mirror, mirrorInPlace);
    });
}
int CreateDivGraphFromSingleGraphImage(GraphImage* image, int allNum, int xNum, int yNum, int xSize,
                                       int ySize, int* handles, int texture, int mirror, int mirrorInPlace) {
    return CreateDivGraphFromGraphImage(image, nullptr, allNum, xNum, yNum, xSize, ySize, handles, texture,
                                        mirror, mirrorInPlace);
}
// The last three arguments are texture 1, mirror 0 and mirrorInPlace 1. The single-graph default
// passes 0 for mirrorInPlace, so the two sets of defaults are not interchangeable.
int CreateDivGraphFromGraphImageDefault(GraphImage* image, int allNum, int xNum, int yNum, int xSize,
                                        int ySize, int* handles) {
    return CreateDivGraphFromGraphImage(image, nullptr, allNum, xNum, yNum, xSize, ySize, handles, 1, 0, 1);
}
// As in the single reload, the unnamed parameter after the handles is dropped before the body is
// called.
int ReloadDivGraphFromGraphImageWithAlpha(GraphImage* image, GraphImage* alpha, int allNum, int xNum,
                                          int yNum, int xSize, int ySize, const int* handles, int, int mirror,
                                          int mirrorInPlace) {
    return LockedCall([&] {
        return ReloadDivGraphFromGraphImageWithAlpha_NoLock(image, alpha, allNum, xNum, yNum, xSize, ySize,
                                                            handles, mirror, mirrorInPlace);
    });
}
int ReloadDivGraphFromGraphImage(GraphImage* image, int allNum, int xNum, int yNum, int xSize, int ySize,
                                 const int* handles, int ignored, int mirror, int mirrorInPlace) {
    return ReloadDivGraphFromGraphImageWithAlpha(image, nullptr, allNum, xNum, yNum, xSize, ySize, handles,
                                                 ignored, mirror, mirrorInPlace);
}
// Both images are const and there are no mirror flags, in contrast to
// CreateDivGraphFromGraphImage.
int CreateQVDivGraph(const GraphImage* image, const GraphImage* alpha, int allNum, int xNum, int yNum,
                     int xSize, int ySize, int* handles, int texture) {
    return LockedCall([&] {
        return CreateQVDivGraph_NoLock(image, alpha, allNum, xNum, yNum, xSize, ySize, handles, texture);
    });
}
// The null test has to come before the locked part, which reads the size from src; a null on
// either side gives -1 without taking the lock. The source rectangle is the whole picture with
// exclusive right and bottom edges: a 64 by 32 image is passed as 0, 0, 64, 32. The x and y are
// the place in dest.
int BltWholeGraphImage(int x, int y, const GraphImage* src, GraphImage* dest) {
    if (!src || !dest) return -1;
    return LockedCall([&] { return BltGraphImage_NoLock(0, 0, src->width, src->height, x, y, src, dest); });
}
int CreateGraphFromBitmapData(const void* info, const void* bits, const void* alphaInfo,
                              const void* alphaBits, int texture, int mirror) {
    return LockedCall(
        [&] { return CreateGraphFromBitmapData_NoLock(info, bits, alphaInfo, alphaBits, texture, mirror); });
}
// The graph sits between the colour pair and the alpha pair here, while the creating entry has no
// such argument. The unnamed int before mirror is ignored.
int ReloadGraphFromBitmapData(const void* info, const void* bits, int graph, const void* alphaInfo,
                              const void* alphaBits, int, int mirror) {
    return LockedCall(
        [&] { return ReloadGraphFromBitmapData_NoLock(info, bits, graph, alphaInfo, alphaBits, mirror); });
}
// With kGivenUp the lock is released during decoding, so this call is not one unbroken step. Other
// threads may create, delete or change settings meanwhile, and they must leave both memory blocks
// alone until the call returns.
int CreateGraphFromMemoryFile(const void* data, int size, const void* alphaData, int alphaSize, int texture,
                              int mirror) {
    return LockedCall([&] {
        return CreateGraphFromMemoryFile_NoLock(data, size, alphaData, alphaSize, texture, mirror, kGivenUp);
    });
}
// Another thread can delete or alter the target graph while the picture is decoded, so what held
// for the handle on entry need not hold afterwards. The caller has to keep the graph in place for
// the whole call.
int ReloadGraphFromMemoryFile(const void* data, int size, int graph, const void* alphaData, int alphaSize,
                              int, int mirror) {
    return LockedCall([&] {
        return ReloadGraphFromMemoryFile_NoLock(data, size, graph, alphaData, alphaSize, mirror, kGivenUp);
    });
}
// The alpha block comes at the very end, after mirror, while CreateGraphFromMemoryFile takes it
// straight after the colour block.
int CreateDividedGraphsFromMemoryFile(const void* data, int size, int allNum, int xNum, int yNum, int xSize,
                                      int ySize, int* handles, int texture, int mirror, const void* alphaData,
                                      int alphaSize) {
    return LockedCall([&] {
        return CreateDividedGraphsFromMemoryFile_NoLock(data, size, allNum, xNum, yNum, xSize, ySize, handles,
                                                        texture, mirror, alphaData, alphaSize, kGivenUp);
    });
}
// Raw bitmap data goes to a body that takes no DecodeLock, unlike the memory-file form above.
int CreateDividedGraphsFromBitmapData(const void* info, const void* bits, int allNum, int xNum, int yNum,
                                      int xSize, int ySize, int* handles, int texture, int mirror,
                                      const void* alphaInfo, const void* alphaBits) {
    return LockedCall([&] {
        return CreateDividedGraphsFromBitmapData_NoLock(info, bits, allNum, xNum, yNum, xSize, ySize, handles,
                                                        texture, mirror, alphaInfo, alphaBits);
    });
}
// The handles are read only, and the unnamed int after them is ignored.
int ReloadDividedGraphsFromBitmapData(const void* info, const void* bits, int allNum, int xNum, int yNum,
                                      int xSize, int ySize, const int* handles, int, int mirror,
                                      const void* alphaInfo, const void* alphaBits) {
    return LockedCall([&] {
        return ReloadDividedGraphsFromBitmapData_NoLock(info, bits, allNum, xNum, yNum, xSize, ySize, handles,
                                                        mirror, alphaInfo, alphaBits);
    });
}
// The lock is given up while decoding here too, so every graph in the array has to stay in
// existence until the call returns.
int ReloadDividedGraphsFromMemoryFile(const void* data, int size, int allNum, int xNum, int yNum, int xSize,
                                      int ySize, const int* handles, int, int mirror, const void* alphaData,
                                      int alphaSize) {
    return LockedCall([&] {
        return ReloadDividedGraphsFromMemoryFile_NoLock(data, size, allNum, xNum, yNum, xSize, ySize, handles,
                                                        mirror, alphaData, alphaSize, kGivenUp);
    });
}
// Serves creation and reload alike: the graph handle is part of the body's arguments, and the
// reload entry below calls straight into this one.
int CreateGraphFromRgb24(int width, int height, int pitch, const void* bits, const void* alphaBits,
                         int graph) {
    return LockedCall(
        [&] { return CreateGraphFromRgb24_NoLock(width, height, pitch, bits, alphaBits, graph); });
}
// Only the argument order differs: graph comes before alphaBits here and after it in the call.
int ReloadGraphFromRgb24(int width, int height, int pitch, const void* bits, int graph,
                         const void* alphaBits) {
    return CreateGraphFromRgb24(width, height, pitch, bits, alphaBits, graph);
}
int CreateDivGraphFromRgb24(int width, int height, int pitch, const void* bits, int allNum, int xNum,
                            int yNum, int xSize, int ySize, int* handles, const void* alphaBits) {
    return LockedCall([&] {
        return CreateDivGraphFromRgb24_NoLock(width, height, pitch, bits, allNum, xNum, yNum, xSize, ySize,
                                              handles, alphaBits);
    });
}
int DrawGraphImage(int x, int y, const GraphImage* image) {
    return LockedCall([&] { return DrawGraphImage_NoLock(x, y, image); });
}
// The lock is released before the caller sees the pointer, and nothing here keeps the record
// alive. If another thread deletes the graph, the pointer must no longer be used.
GraphRecord* GetGraphRecord(int graph) {
    return LockedCall([&] { return GetGraphRecord_NoLock(graph); });
}
// Reads the handle straight from the record without a lock, so the caller must know that the
// record still exists. A null record gives -1.
int GetGraphRecordHandle(const GraphRecord* record) {
    return record ? record->handle : -1;
}
int GetCreateGraphColorFormat(ColorFormat* format, const uint8_t* options) {
    return LockedCall([&] { return GetCreateGraphColorFormat_NoLock(format, options); });
}
// The body wants the opposite flag, so noTexture is turned round: 0 becomes texture 1, and any
// other value, such as 5, becomes 0. Mirroring and the movie mode are both 0.
int LoadGraphFile(const char* fileName, int noTexture) {
    return LockedCall([&] { return LoadGraphWithOptions_NoLock(fileName, noTexture == 0, 0, 0, kGivenUp); });
}
// Differs from LoadGraphFile only in the 1 passed for mirror.
int LoadGraphFileMirrored(const char* fileName, int noTexture) {
    return LockedCall([&] { return LoadGraphWithOptions_NoLock(fileName, noTexture == 0, 1, 0, kGivenUp); });
}
// Here texture has the direct sense, 1 for a texture; a value written for LoadGraphFile's
// noTexture would mean the reverse.
int LoadGraphWithOptions(const char* fileName, int texture, int mirror, int movieMode) {
    return LockedCall(
        [&] { return LoadGraphWithOptions_NoLock(fileName, texture, mirror, movieMode, kGivenUp); });
}
int LoadGraphFileAsBlendGraph(const char* fileName) {
    return LockedCall([&] { return LoadGraphFileAsBlendGraph_NoLock(fileName, kGivenUp); });
}
// The decode gives up the lock, so another thread may change the draw state before the picture is
// drawn. A program that draws from several threads has to order such calls itself.
int LoadAndDrawGraph(int x, int y, const char* fileName, int transparent) {
    return LockedCall([&] { return LoadAndDrawGraph_NoLock(x, y, fileName, transparent, kGivenUp); });
}
// Turns noTexture round and goes through the public entry, which takes the lock.
int LoadGraphFileDivided(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                         int* handles, int noTexture) {
    return LoadDivGraphWithOptions(fileName, allNum, xNum, yNum, xSize, ySize, handles, noTexture == 0, 0);
}
int LoadGraphFileDividedMirrored(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                                 int* handles, int noTexture) {
    return LoadDivGraphWithOptions(fileName, allNum, xNum, yNum, xSize, ySize, handles, noTexture == 0, 1);
}
// The common way in for the divided file loads: the two entries above differ only in the mirror
// value they send here.
int LoadDivGraphWithOptions(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                            int* handles, int texture, int mirror) {
    return LockedCall([&] {
        return LoadDivGraphWithOptions_NoLock(fileName, allNum, xNum, yNum, xSize, ySize, handles, texture,
                                              mirror, kGivenUp);
    });
}
int ReloadGraphFile(const char* fileName, int graph, int mirror) {
    return LockedCall([&] { return ReloadGraphFile_NoLock(fileName, graph, mirror, kGivenUp); });
}
int ReloadGraphFileMirrored(const char* fileName, int graph) {
    return ReloadGraphFile(fileName, graph, 1);
}
// Decoding runs with the lock given up, so the graphs named in handles have to outlive the whole
// call, not just its start.
int ReloadGraphFileDivided(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                           const int* handles, int mirror) {
    return LockedCall([&] {
        return ReloadGraphFileDivided_NoLock(fileName, allNum, xNum, yNum, xSize, ySize, handles, mirror,
                                             kGivenUp);
    });
}
int ReloadGraphFileDividedMirrored(const char* fileName, int allNum, int xNum, int yNum, int xSize, int ySize,
                                   const int* handles) {
    return ReloadGraphFileDivided(fileName, allNum, xNum, yNum, xSize, ySize, handles, 1);
}
// Resource loads pass no DecodeLock, so unlike the file loads they do not ask for the lock to be
// given up.
int LoadGraphFromBmpResource(int resourceId) {
    return LockedCall([&] { return LoadGraphFromBmpResource_NoLock(resourceId); });
}
int LoadGraphFromResource(const char* name, const char* type) {
    return LockedCall([&] { return LoadGraphFromResource_NoLock(name, type); });
}
int LoadDivGraphFromResource(const char* name, const char* type, int allNum, int xNum, int yNum, int xSize,
                             int ySize, int* handles) {
    return LockedCall([&] {
        return LoadDivGraphFromResource_NoLock(name, type, allNum, xNum, yNum, xSize, ySize, handles);
    });
}
// File name and memory block are both in the signature, and fromMemory says which one is the
// source. No DecodeLock is passed to this body.
int LoadGraphImageAndAlpha(const char* fileName, const void* memory, int size, int fromMemory,
                           const void* alphaMemory, int alphaSize, int alphaMode, GraphImage* image,
                           GraphImage* alpha, int mirror) {
    return LockedCall([&] {
        return LoadGraphImageAndAlpha_NoLock(fileName, memory, size, fromMemory, alphaMemory, alphaSize,
                                             alphaMode, image, alpha, mirror);
    });
}
// Can deliver a GraphImage or, through bitmapInfo and bits, a bitmap header and its pixels;
// dibFlag goes along to the decoder to choose. The image loaders below share this entry, so a
// change here reaches all of them.
int DecodeImage(const char* fileName, const void* memory, int size, int fromMemory, int dibFlag, int mirror,
                GraphImage* image, void** bitmapInfo, void** bits) {
    return LockedCall([&] {
        return DecodeImageFile(fileName, memory, size, fromMemory, dibFlag, mirror, image, bitmapInfo, bits);
    });
}
// Asks for the GraphImage alone: dibFlag is 0 and the two bitmap outputs are null.
int LoadGraphImageEx(const char* fileName, const void* memory, int size, int fromMemory, GraphImage* image,
                     int mirror) {
    return DecodeImage(fileName, memory, size, fromMemory, 0, mirror, image, nullptr, nullptr);
}
int LoadGraphImageEx2(const char* fileName, const void* memory, int size, int fromMemory, GraphImage* image,
                      int mirror) {
    return LoadGraphImageEx(fileName, memory, size, fromMemory, image, mirror);
}
// A file source has null memory, size 0 and fromMemory 0.
int LoadGraphImageFromFile(const char* fileName, GraphImage* image, int mirror) {
    return LoadGraphImageEx(fileName, nullptr, 0, 0, image, mirror);
}
// A memory source has a null name and fromMemory 1, the reverse of the file form.
int LoadGraphImageFromMem(const void* memory, int size, GraphImage* image, int mirror) {
    return LoadGraphImageEx(nullptr, memory, size, 1, image, mirror);
}
// The pointer is used after the lock is released, so the caller must keep the graph from being
// deleted while it reads the frame.
uint32_t* GetGraphMovieFramePixels(int graph) {
    return LockedCall([&] { return GetGraphMovieFramePixels_NoLock(graph); });
}
// Changing the handler under the lock keeps the change apart from the locked entries below that
// run it.
int SetRestoreGraphHandler(GraphRestoreHandlerFn handler) {
    return LockedCall([&] { return SetGraphRestoreHandler(handler); });
}
int SetRestoreGraphHandler2(GraphRestoreHandlerFn handler) {
    return SetRestoreGraphHandler(handler);
}
// Both steps share one hold of the lock, and the order matters: a run still owed after the first
// step is carried out before the entry returns. The result is 0 whatever the handler did.
int RunGraphRestoreHandler() {
    return LockedCall([&] {
        RunGraphRestoreHandler_NoLock();
        RunOwedGraphRestoreHandler();
        return 0;
    });
}
// Calls the default handler directly, so a handler set by the program is bypassed, and returns 0
// in every case.
int ReloadAllFileGraphs() {
    return LockedCall([&] {
        DefaultGraphRestoreHandler();
        return 0;
    });
}
int RestoreGraphSystem() {
    // Between lives there is no display to rebuild.
    return LockedCall([&] {
        if (!ScreenOutputReady()) return -1;
        // The result is kept before the handler runs, so the caller gets the outcome of the
        // rebuild itself. The owed handler runs after the rebuild, when there are surfaces to fill
        // again, and it runs even if the rebuild reported a failure.
        const int result = RestoreGraphSystem_NoLock();
        RunOwedGraphRestoreHandler();
        return result;
    });
}
int GetGraphPaletteEntry(int graph, int index, int* r, int* g, int* b) {
    return LockedCall([&] { return GetGraphPaletteEntry_NoLock(graph, index, r, g, b); });
}
int GetGraphOriginalPaletteEntry(int graph, int index, int* r, int* g, int* b) {
    return LockedCall([&] { return GetGraphOriginalPaletteEntry_NoLock(graph, index, r, g, b); });
}
// Takes one packed screen colour, while the two getters above give separate red, green and blue
// values.
int SetGraphPaletteEntry(int graph, int index, uint32_t screenColor) {
    return LockedCall([&] { return SetGraphPaletteEntry_NoLock(graph, index, screenColor); });
}
int RestoreGraphPaletteEntries(int graph) {
    return LockedCall([&] { return RestoreGraphPaletteEntries_NoLock(graph); });
}
// Returns a DibSection pointer and not a graph handle, so the result does not belong in the
// entries that take a graph.
DibSection* CreateDIBGraph(const char* fileName, const void* memory, int size, int fromMemory, int mirror,
                           ColorFormat* format) {
    return LockedCall(
        [&] { return CreateDIBGraph_NoLock(fileName, memory, size, fromMemory, mirror, format); });
}
DibSection* CreateDIBGraphFromFile(const char* fileName, int mirror, ColorFormat* format) {
    return CreateDIBGraph(fileName, nullptr, 0, 0, mirror, format);
}
// Two bitmaps come back, so they are returned through pointers and the int carries the status.
int CreateDIBGraphFromFileWithAlpha(const char* fileName, DibSection** bitmap, DibSection** alphaBitmap,
                                    int mirror, ColorFormat* format) {
    return LockedCall([&] {
        return CreateDIBGraphFromFileWithAlpha_NoLock(fileName, bitmap, alphaBitmap, mirror, format);
    });
}
// A single fromMemory covers both the colour and the alpha block, and it follows the alpha size
// here, while LoadGraphImageAndAlpha has it before the alpha block. The arguments around it are
// plain integers and pointers, so check the order when moving a call from one to the other.
int CreateDIBGraphWithAlpha(const char* fileName, const void* memory, int size, const void* alphaMemory,
                            int alphaSize, int fromMemory, DibSection** bitmap, DibSection** alphaBitmap,
                            int mirror, ColorFormat* format) {
    return LockedCall([&] {
        return CreateDIBGraphWithAlpha_NoLock(fileName, memory, size, alphaMemory, alphaSize, fromMemory,
                                              bitmap, alphaBitmap, mirror, format);
    });
}
