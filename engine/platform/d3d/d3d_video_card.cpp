// Platform layer, 3D device module: the display device as the machine describes it, for the
// report start-up writes on request: GL's vendor, renderer and version texts, EGL's driver, the
// kernel's driver behind the DRM device, and the video memory from GL's memory extensions, the
// kernel driver's files, or the machine's memory for a software renderer. Depends on OpenGL,
// sysfs and the system module's memory query.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d/d3d_internal.h"
#include "platform/system/system.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace plat::d3d {

namespace {

// The memory extensions' queries, in kilobytes.
constexpr GLenum kNvxTotalAvailableKb = 0x9048;     // GL_NVX_gpu_memory_info
constexpr GLenum kNvxCurrentAvailableKb = 0x9049;   // GL_NVX_gpu_memory_info
constexpr GLenum kAtiFreeTextureMemoryKb = 0x87FC;  // GL_ATI_meminfo: total free first
constexpr uint64_t kKilobyte = 1024;

const char* GlText(GLenum name) {
    const char* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

bool HasGlExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (e && strcmp(e, name) == 0) return true;
    }
    return false;
}

// Up to four dotted numbers at p, each held to 16 bits; false when p holds no digit.
bool ReadDottedNumbers(const char* p, uint16_t out[4]) {
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    for (int part = 0; part < 4 && isdigit(static_cast<unsigned char>(*p)); ++part) {
        unsigned long v = 0;
        while (isdigit(static_cast<unsigned char>(*p))) {
            if (v < 0xFFFF) v = v * 10 + unsigned(*p - '0');
            ++p;
        }
        out[part] = uint16_t(v > 0xFFFF ? 0xFFFF : v);
        if (*p != '.') break;
        ++p;
    }
    return true;
}

// The driver's version in GL's version text: the first word after the GL version that starts
// with a digit ("4.5 (Core Profile) Mesa 23.2.1-1" gives 23.2.1.0, "4.6.0 NVIDIA 535.104.05"
// 535.104.5.0); without one, the GL version itself.
void ParseDriverVersion(const char* text, uint16_t out[4]) {
    const char* p = strchr(text, ' ');
    while (p && *p) {
        while (*p == ' ') ++p;
        if (ReadDottedNumbers(p, out)) return;
        p = strchr(p, ' ');
    }
    ReadDottedNumbers(text, out);
}

std::string FirstLine(const std::string& path) {
    std::string line;
    if (FILE* f = fopen(path.c_str(), "r")) {
        char buffer[256];
        if (fgets(buffer, sizeof buffer, f)) line = buffer;
        fclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

bool ReadNumberFile(const std::string& path, uint64_t& value) {
    std::string line = FirstLine(path);
    if (line.empty() || !isdigit(static_cast<unsigned char>(line[0]))) return false;
    value = strtoull(line.c_str(), nullptr, 10);
    return true;
}

// The kernel's name of the driver behind a DRM device file, from its device's driver link, and
// the device's video memory where the driver gives it in files (amdgpu does).
std::string ReadKernelDevice(const std::string& drmFile, VideoCard& card) {
    size_t slash = drmFile.rfind('/');
    if (drmFile.empty() || slash == std::string::npos) return "";
    const std::string device = "/sys/class/drm/" + drmFile.substr(slash + 1) + "/device/";
    char target[512];
    ssize_t n = readlink((device + "driver").c_str(), target, sizeof target - 1);
    std::string driver;
    if (n > 0) {
        target[n] = 0;
        const char* name = strrchr(target, '/');
        driver = name ? name + 1 : target;
    }
    uint64_t total = 0, used = 0;
    if (!card.memoryKnown && ReadNumberFile(device + "mem_info_vram_total", total) &&
        ReadNumberFile(device + "mem_info_vram_used", used) && used <= total) {
        card.totalMemory = total;
        card.freeMemory = total - used;
        card.memoryKnown = true;
    }
    return driver;
}

void ReadGlMemory(VideoCard& card) {
    if (HasGlExtension("GL_NVX_gpu_memory_info")) {
        GLint total = 0, free = 0;
        glGetIntegerv(kNvxTotalAvailableKb, &total);
        glGetIntegerv(kNvxCurrentAvailableKb, &free);
        if (total > 0) {
            card.totalMemory = uint64_t(total) * kKilobyte;
            card.freeMemory = uint64_t(free > 0 ? free : 0) * kKilobyte;
            card.memoryKnown = true;
        }
    } else if (HasGlExtension("GL_ATI_meminfo")) {
        // Only the free part is told; the whole is what the kernel driver's files say, if anything.
        GLint free[4] = {};
        glGetIntegerv(kAtiFreeTextureMemoryKb, free);
        card.freeMemory = uint64_t(free[0] > 0 ? free[0] : 0) * kKilobyte;
    }
}

}  // namespace

VideoCard DescribeVideoCard() {
    VideoCard card;
    if (!ContextAvailable() || !MakeCurrent()) return card;
    const RendererInfo renderer = DescribeRenderer(false);
    const std::string vendor = GlText(GL_VENDOR), name = GlText(GL_RENDERER);
    ParseDriverVersion(GlText(GL_VERSION), card.version);
    // The renderer's own text usually names its maker; where it does not, the vendor goes first.
    const std::string vendorWord = vendor.substr(0, vendor.find(' '));
    card.description =
        vendorWord.empty() || name.find(vendorWord) != std::string::npos ? name : vendor + " " + name;

    ReadGlMemory(card);
    std::string eglDriver, drmFile;
    DescribeContextDevice(eglDriver, drmFile);
    const std::string kernelDriver = ReadKernelDevice(drmFile, card);
    if (!kernelDriver.empty())
        card.driver = eglDriver.empty() || eglDriver == kernelDriver ? kernelDriver
                                                                     : kernelDriver + " (" + eglDriver + ")";
    else
        card.driver = !eglDriver.empty() ? eglDriver : vendor;
    if (!card.memoryKnown && renderer.software) {
        // A software renderer keeps its pictures in the machine's own memory.
        const MemoryInfo memory = QueryMemory();
        card.totalMemory = memory.totalBytes;
        card.freeMemory = memory.availableBytes;
        card.memoryKnown = true;
    }
    card.known = true;
    return card;
}

}  // namespace plat::d3d
