// The 3D device's vertex batches: 10,000 textured 8 x 8 quads on a 640 x 480 back buffer, sent
// through the device records' batches (a flush every 390 quads), then read back into the
// buffer's memory; beside it the same vertices drawn by bare OpenGL 3.3 in one call into a
// framebuffer of the same size and read back with glReadPixels, in a context of its own.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/library_lock.h"
#include "d3d/direct3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "headless_engine.h"
#include "platform/d3d/d3d.h"
#include "screen/screen.h"

namespace {

// Draws the same quads by two roads and reads the picture back each iteration, so the time covers
// finished rendering and not just queued commands. QuadVertices supplies the geometry to both: the
// device benchmark has it write straight into reserved batch space inside the timed loop, while
// the OpenGL one gathers the vertices beforehand through AllVertices and uploads them whole in the
// loop. Each benchmark sets up and takes down its own context, and reports quads per second.
constexpr int kW = 640, kH = 480, kQuads = 10000, kEdge = 8;

// The layout is shared with the engine's batch memory and with the attribute pointers below:
// position at byte 0, diffuse at 16, texture coordinates at 20, 28 bytes in all. Moving a field
// means changing those offsets too.
struct TexVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// Quad q's six vertices, in the order the engine writes quads.
void QuadVertices(int q, TexVertex* out) {
    // The remainders keep the 8-pixel quad inside the screen: quad 100 starts at 1300 % 632 = 36
    // and 700 % 472 = 228.
    const float x = float((q * 13) % (kW - kEdge)), y = float((q * 7) % (kH - kEdge));
    // Two triangles, top left, top right, bottom left and then top right, bottom right, bottom
    // left, both wound the same way.
    const float xs[6] = {0, 1, 0, 1, 1, 0}, ys[6] = {0, 0, 1, 0, 1, 1};
    // The half pixel follows Direct3D 9's rule that pixel centres lie on whole coordinates: a quad
    // at x = 36 spans 35.5 to 43.5 and covers pixels 36 to 43.
    for (int i = 0; i < 6; i++)
        out[i] =
            TexVertex{x + xs[i] * kEdge - 0.5f, y + ys[i] * kEdge - 0.5f, 0, 1, 0xFFFFFFFFu, xs[i], ys[i]};
}

std::vector<TexVertex> AllVertices() {
    std::vector<TexVertex> v(size_t(kQuads) * 6);
    for (int q = 0; q < kQuads; q++) QuadVertices(q, &v[size_t(q) * 6]);
    return v;
}

void BM_DeviceBatchedQuads(benchmark::State& state) {
    // Start-up brings the device up and the back buffer selected makes it the render target.
    AllowSoftwareDevice();
    StartHeadlessEngine(kW, kH, false);
    if (!GetCurrentDirect3DDevice()) {
        state.SkipWithError("no GL context");
        TerminateLibrary();
        return;
    }
    // The _NoLock calls that follow rely on the caller holding the library lock.
    EnterLibraryLock();
    plat::dd::Surface* back = screen::GetScreenBackSurface_NoLock();
    plat::dd::Surface* texture = nullptr;
    const ColorFormat& f = *GetTextureColorFormatByIndex3D_NoLock(1);
    plat::dd::SurfaceDesc desc{plat::dd::kCapsOffscreen,
                               kEdge,
                               kEdge,
                               true,
                               plat::dd::PixelFormat{f.bitDepth, f.redMask, f.greenMask, f.blueMask, 0, 0},
                               0};
    plat::dd::CreateSurface(screen::GetDirectDrawObject_NoLock(), desc, texture);
    plat::dd::BltColorFill(texture, nullptr, 0x00C08040);
    // The body only borrows the surface; the texture is released separately after the loop.
    ImageBody body{};
    body.surface = texture;
    LeaveLibraryLock();
    for (auto _ : state) {
        EnterLibraryLock();
        G_D3D_SetupDrawStates(&body, 0);
        for (int q = 0; q < kQuads; q++) {
            // Reserve, fill, commit: six vertices are written in place, so the cost of producing
            // them is part of the time.
            auto* v = static_cast<TexVertex*>(ReserveQuadVertices3D_NoLock());
            QuadVertices(q, v);
            CommitQuadVertices3D_NoLock();
        }
        // At 390 quads a batch, 25 full batches take 9,750 quads; this sends the 250 left over,
        // which must be drawn before the read back.
        FlushVertexBatch3D_NoLock();
        LeaveLibraryLock();
        // Read back into the buffer's memory, as a lock of the screen does.
        plat::dd::LockInfo info;
        plat::dd::Lock(back, nullptr, info);
        benchmark::DoNotOptimize(info.pixels);
        plat::dd::Unlock(back);
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    // The texture is released while the library is still up, before TerminateLibrary.
    EnterLibraryLock();
    plat::dd::Release(texture);
    LeaveLibraryLock();
    TerminateLibrary();
}
BENCHMARK(BM_DeviceBatchedQuads)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the bare GL reference

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aDiffuse;
layout(location = 3) in vec2 aTex;
uniform vec2 uSize;
out vec4 vDiffuse;
out vec2 vTex;
void main() {
    gl_Position = vec4((aPos.xy + 0.5) / uSize * 2.0 - 1.0, 0.0, 1.0);
    vDiffuse = aDiffuse;
    vTex = aTex;
}
)";
// The diffuse colour is white in these vertices, so the product is the texel itself.
const char* kFragment = R"(#version 330 core
in vec4 vDiffuse;
in vec2 vTex;
uniform sampler2D uTex;
out vec4 fragColor;
void main() { fragColor = texture(uTex, vTex) * vDiffuse; }
)";

GLuint Shader(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

void BM_BareGLQuads(benchmark::State& state) {
    // An extension function, so its address is asked for at run time; the surfaceless platform
    // needs no window system.
    auto getDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display =
        getDisplay ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    // EGL starts out bound to OpenGL ES, so desktop OpenGL has to be chosen before the context is
    // created.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API)) {
        state.SkipWithError("no EGL display");
        return;
    }
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                              3,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    EGLContext context = eglCreateContext(display, nullptr, EGL_NO_CONTEXT, attribs);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        state.SkipWithError("no GL 3.3 core context");
        return;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, Shader(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program, Shader(GL_FRAGMENT_SHADER, kFragment));
    glLinkProgram(program);
    glUseProgram(program);
    // The shader adds back the half pixel and scales by this size: x = -0.5 lands on -1 and x =
    // 639.5 on 1. It does not flip y, so row 0 lies at the bottom, the row glReadPixels returns
    // first.
    glUniform2f(glGetUniformLocation(program, "uSize"), float(kW), float(kH));
    GLuint target = 0, framebuffer = 0, texture = 0, vao = 0, vbo = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The context is current without a surface, so there is no default framebuffer to draw into.
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // In little-endian memory this is the bytes C0 80 40 FF, read as RGBA: the same colour as the
    // 0x00C08040 fill of the device's texture.
    std::vector<uint32_t> texels(size_t(kEdge) * kEdge, 0xFF4080C0u);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kEdge, kEdge, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The default minifying filter wants mipmaps; with only level 0 the texture would be
    // incomplete and would not sample its texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glViewport(0, 0, kW, kH);
    // A core profile context draws only with a vertex array object bound.
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const std::vector<TexVertex> vertices = AllVertices();
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
    for (auto _ : state) {
        // Sent anew each iteration, 60,000 x 28 = 1,680,000 bytes, so the upload is timed along
        // with the drawing.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(TexVertex)), vertices.data(),
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TexVertex), nullptr);
        glEnableVertexAttribArray(1);
        // Diffuse is 0xAARRGGBB, which lies in memory as B, G, R, A; GL_BGRA puts the channels
        // back in order, and it requires normalized bytes.
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TexVertex),
                              reinterpret_cast<const void*>(16));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(TexVertex), reinterpret_cast<const void*>(20));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}
BENCHMARK(BM_BareGLQuads)->Unit(benchmark::kMillisecond);

}  // namespace
