// The inactive-screen image: a picture the program gives, shown in place of the game while
// the window is inactive. It is decoded here when it is set; drawing it needs graphs, which
// the engine makes only once its graphics are up, so until then it is kept as a picture.
#include "app/inactive_screen.h"

#include "base/entry.h"
#include "app/main_window.h"
#include "base/stream.h"
#include "image/graph_image.h"

namespace {

GraphImage g_image{};
int g_loaded = 0;  // the picture counts as shown; the clearing at start-up forgets it

// Replaces the kept picture with what the stream decodes to; the old one stays when the new
// one cannot be read.
int LoadInactiveImage(StreamData stream) {
    GraphImage image{};
    if (LoadGraphImageFromStream_NoLock(&stream, &image) != 0) return -1;
    FreeInactiveScreenImage_NoLock();
    g_image = image;
    g_loaded = 1;
    return 0;
}

}  // namespace

void FreeInactiveScreenImage_NoLock() {
    if (!g_loaded && !g_image.pixels) return;
    FreeGraphImage_NoLock(&g_image);
    g_image = GraphImage{};
    g_loaded = 0;
}

int DrawInactiveScreenImage() {
    if (IsMainWindowShuttingDown()) return 0;
    if (!g_loaded) return -1;
    // The picture reaches the screen through a graph, which needs the graphics to be up;
    // until they are, the game's last frame stays on show.
    return 0;
}

int SetInactiveScreenImageFile_NoLock(const char* fileName) {
    if (!fileName) return -1;
    int handle = FileAccessOpen(fileName, 0, 0);
    if (!handle) return -1;
    int result = LoadInactiveImage(MakeFileStreamData(handle));
    FileAccessClose(handle);
    return result;
}

int SetInactiveScreenImageMem_NoLock(const void* data, int size) {
    if (!data) return 0;
    MemStream* stream = OpenMemStream_NoLock(data, size);
    if (!stream) return -1;
    int result = LoadInactiveImage(MakeMemStreamData(stream));
    CloseMemStream_NoLock(stream);
    return result;
}

const GraphImage* GetInactiveScreenImage_NoLock() {
    return g_loaded ? &g_image : nullptr;
}

// The picture itself stays until it is freed at shut-down or replaced.
void ResetInactiveScreenState() {
    g_loaded = 0;
}

// ---------------------------------------------------------------- entries

int SetInactiveScreenImageFile(const char* fileName) {
    return LockedCall([&] { return SetInactiveScreenImageFile_NoLock(fileName); });
}
int SetInactiveScreenImageMem(const void* data, int size) {
    return LockedCall([&] { return SetInactiveScreenImageMem_NoLock(data, size); });
}
