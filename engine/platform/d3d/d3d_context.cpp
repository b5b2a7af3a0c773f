// Platform layer, 3D device module: the one off-screen GL 3.3 core context of the process, on
// EGL without any window surface (Mesa's surfaceless platform, else its device platform), and
// the thread it is current on. Depends on EGL and OpenGL.
#include "platform/d3d/d3d_internal.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Has to precede glcorearb.h, which declares callable functions such as glGetString only when this
// is defined, and otherwise gives just their pointer types.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace plat::d3d {

namespace {

// The display, context and name strings are filled only by the single creation attempt that
// ContextAvailable makes under the guard.
struct ContextState {
    std::mutex guard;
    // Set before the attempt and never cleared, so a failed creation is final for the process.
    bool tried = false;
    bool ok = false;
    // Hides the context without destroying it: once cleared, an earlier success shows again.
    bool simulateNone = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    char renderer[128] = {};
    char driver[160] = {};
    bool probed = false;
    bool softwareOnly = false;  // every EGL device of the machine rasterises in software
};
ContextState& g_ctx = *new ContextState;  // lives as long as the process: Mesa keeps its own
// This thread's own note that it holds the context. EGL lets a context be current on one thread at
// a time, so the holder must release it before another thread can take it.
thread_local bool t_current = false;

// Matches whole words of a space-separated list, so "EGL_EXT_device_drm" is not found inside
// "EGL_EXT_device_drm_render_node". A null list counts as empty; the name must not be empty, as
// the search advances by its length.
bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    size_t n = strlen(name);
    for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// Returns a display that is already initialised, which the caller must terminate if it gives up
// later. The surfaceless platform is tried first, then the devices in EGL's order until one
// initialises.
EGLDisplay OpenDisplay() {
    const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    if (HasExtension(clientExts, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
    }
    if (HasExtension(clientExts, "EGL_EXT_platform_device")) {
        auto queryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        if (queryDevices && queryDevices(8, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
            }
        }
    }
    return EGL_NO_DISPLAY;
}

bool CreateContext() {
    EGLDisplay d = OpenDisplay();
    if (d == EGL_NO_DISPLAY) return false;
    const char* exts = eglQueryString(d, EGL_EXTENSIONS);
    // The surfaceless extension is needed because the context is made current with EGL_NO_SURFACE.
    // EGL starts each thread on OpenGL ES, so desktop GL has to be bound before eglCreateContext.
    if (!HasExtension(exts, "EGL_KHR_surfaceless_context") || !eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(d);
        return false;
    }
    // Null is also the value of EGL_NO_CONFIG_KHR, so it can go to eglCreateContext as it is where
    // no config is required.
    EGLConfig config = nullptr;
    if (!HasExtension(exts, "EGL_KHR_no_config_context")) {
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint n = 0;
        if (!eglChooseConfig(d, want, &config, 1, &n) || n < 1) {
            eglTerminate(d);
            return false;
        }
    }
    // The context changes threads with the library lock, after every call of the program; where
    // the driver allows, that sends nothing to be drawn, so the draws of many calls go as one.
    const bool keepOnRelease = HasExtension(exts, "EGL_KHR_context_flush_control");
    // Without flush control the seventh entry is EGL_NONE, which ends the list there, and the
    // value after it is not read.
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                              3,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              keepOnRelease ? EGL_CONTEXT_RELEASE_BEHAVIOR_KHR : EGL_NONE,
                              EGL_CONTEXT_RELEASE_BEHAVIOR_NONE_KHR,
                              EGL_NONE};
    EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, attribs);
    if (c == EGL_NO_CONTEXT) {
        eglTerminate(d);
        return false;
    }
    if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
        eglDestroyContext(d, c);
        eglTerminate(d);
        return false;
    }
    g_ctx.display = d;
    g_ctx.context = c;
    // Set before InitRenderer, so that a MakeCurrent reached from there returns at once instead of
    // locking the guard that ContextAvailable still holds.
    t_current = true;
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    snprintf(g_ctx.driver, sizeof g_ctx.driver, "%s %s", vendor ? vendor : "", version ? version : "");
    if (!InitRenderer(g_ctx.renderer, sizeof g_ctx.renderer)) {
        // Released before it is destroyed, since EGL puts off destroying a context that is still
        // current.
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t_current = false;
        eglDestroyContext(d, c);
        eglTerminate(d);
        g_ctx.display = EGL_NO_DISPLAY;
        g_ctx.context = EGL_NO_CONTEXT;
        return false;
    }
    return true;
}

// Asks EGL for the machine's devices without opening any of them (a few milliseconds, where
// opening one loads its driver and a context costs a good part of a second more).
void ProbeDevices() {
    if (g_ctx.probed) return;
    // Marked done first: each early return below leaves softwareOnly false, so a machine that
    // cannot be probed is not taken for a software one.
    g_ctx.probed = true;
    if (!HasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration")) return;
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!queryDevices || !queryString || !queryDevices(16, devices, &count) || count < 1) return;
    for (EGLint i = 0; i < count; ++i)
        if (!HasExtension(queryString(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software")) return;
    g_ctx.softwareOnly = true;
}

// Looks for a part of the string, because GL renderer names often carry details after the driver's
// name, as in "llvmpipe (LLVM, 256 bits)".
bool SoftwareName(const char* renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"})
        if (strstr(renderer, name)) return true;
    return false;
}

}  // namespace

// Makes the context ahead of its first use and leaves it current on the calling thread. Where the
// probe already shows a software renderer that is not allowed, it stops before any driver is
// loaded.
void PrepareContext() {
    if (!SoftwareRendererAllowed()) {
        const RendererInfo r = DescribeRenderer(false);
        if (r.known && r.software) return;
    }
    if (ContextAvailable()) MakeCurrent();
}

bool SoftwareRendererAllowed() {
    // Only the exact value "1" allows it; unset, "true" or "11" do not.
    const char* v = getenv("QV_ALLOW_SOFTWARE_GL");
    return v && strcmp(v, "1") == 0;
}

RendererInfo DescribeRenderer(bool makeContext) {
    RendererInfo info;
    bool made = false;
    {
        // The lock ends with this block because ContextAvailable takes the same non-recursive
        // mutex further down.
        std::lock_guard<std::mutex> g(g_ctx.guard);
        ProbeDevices();
        made = g_ctx.tried && g_ctx.ok && !g_ctx.simulateNone;
        // Answers from the probe alone, even when makeContext is true, so a software-only machine
        // gets no context from here.
        if (g_ctx.softwareOnly && !made) {
            info.renderer = "EGL software device (EGL_MESA_device_software)";
            info.driver = "Mesa";
            info.software = true;
            info.known = true;
            return info;
        }
    }
    if (!makeContext && !made) return info;
    if (!ContextAvailable()) return info;
    info.renderer = g_ctx.renderer;
    info.driver = g_ctx.driver;
    // The name check catches a context that renders in software although the machine also lists a
    // hardware device.
    info.software = g_ctx.softwareOnly || SoftwareName(g_ctx.renderer);
    info.known = true;
    return info;
}

// The first call creates the context and leaves it current on its own thread; concurrent callers
// wait on the guard for the result. A simulated absence returns before the attempt is used up.
bool ContextAvailable() {
    std::lock_guard<std::mutex> g(g_ctx.guard);
    if (g_ctx.simulateNone) return false;
    if (!g_ctx.tried) {
        g_ctx.tried = true;
        g_ctx.ok = CreateContext();
    }
    return g_ctx.ok;
}

bool ContextSimulatedAway() {
    std::lock_guard<std::mutex> g(g_ctx.guard);
    return g_ctx.simulateNone;
}

// A thread that already holds the context gets true without locking, whatever simulateNone says.
// Otherwise this fails while another thread still holds it.
bool MakeCurrent() {
    if (t_current) return true;
    if (!ContextAvailable()) return false;
    if (!eglMakeCurrent(g_ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g_ctx.context)) return false;
    t_current = true;
    return true;
}

void ReleaseContextOfThisThread() {
    if (!t_current) return;
    // Collected draws wait for the next holder, which makes the context current before it sends
    // them.
    t_current = false;
    eglMakeCurrent(g_ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void SimulateNoContextForTests(bool on) {
    std::lock_guard<std::mutex> g(g_ctx.guard);
    g_ctx.simulateNone = on;
}

// Never creates a context, and leaves each string as the caller passed it when its value cannot be
// found.
void DescribeContextDevice(std::string& eglDriver, std::string& drmFile) {
    std::lock_guard<std::mutex> g(g_ctx.guard);
    if (!g_ctx.ok || g_ctx.display == EGL_NO_DISPLAY) return;
    if (HasExtension(eglQueryString(g_ctx.display, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
        auto driverName =
            reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
        if (const char* name = driverName ? driverName(g_ctx.display) : nullptr) eglDriver = name;
    }
    if (!HasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_query")) return;
    auto queryDisplay =
        reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
    auto queryString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLAttrib attrib = 0;
    if (!queryDisplay || !queryString || !queryDisplay(g_ctx.display, EGL_DEVICE_EXT, &attrib) || !attrib)
        return;
    auto device = reinterpret_cast<EGLDeviceEXT>(attrib);
    // EGL defines the device file query only for devices with this extension.
    if (!HasExtension(queryString(device, EGL_EXTENSIONS), "EGL_EXT_device_drm")) return;
    if (const char* file = queryString(device, EGL_DRM_DEVICE_FILE_EXT)) drmFile = file;
}

// Never null; the buffer behind a non-empty name lives as long as the process.
const char* RendererName() {
    return ContextAvailable() ? g_ctx.renderer : "";
}

}  // namespace plat::d3d
