// Platform layer, movie module: FFmpeg's libraries loaded by their names for the version the
// module was compiled against, and never unloaded (a decoder's threads may outlive a stream).
#include "platform/movie/movie_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <iterator>

namespace plat {
namespace {

#define QV_FFMPEG_STRING(x) #x
#define QV_FFMPEG_SONAME(lib, major) "lib" lib ".so." QV_FFMPEG_STRING(major)
// Each library after those it needs.
constexpr const char* kLibraries[] = {
    QV_FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    QV_FFMPEG_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    QV_FFMPEG_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    QV_FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    QV_FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};

FfmpegFunctions g_functions;

bool Load() {
    void* handles[std::size(kLibraries)] = {};
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            // Said once, on the terminal: the movie is refused as one the machine cannot play.
            fprintf(stderr, "movies cannot play: %s\n", dlerror());
            return false;
        }
    }
    auto find = [&](const char* name) -> void* {
        for (void* handle : handles)
            if (void* f = dlsym(handle, name)) return f;
        fprintf(stderr, "movies cannot play: FFmpeg has no %s\n", name);
        return nullptr;
    };
    bool found = true;
#define QV_FFMPEG_FIND(name)                                                      \
    g_functions.name = reinterpret_cast<decltype(g_functions.name)>(find(#name)); \
    found = found && g_functions.name;
    QV_FFMPEG_FUNCTIONS(QV_FFMPEG_FIND)
#undef QV_FFMPEG_FIND
    return found;
}

}  // namespace

bool LoadFfmpeg() {
    static const bool loaded = Load();
    return loaded;
}

const FfmpegFunctions& Ffmpeg() {
    return g_functions;
}

}  // namespace plat
