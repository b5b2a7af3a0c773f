// Platform layer, 3D device module: the synthetic device, its states, the GL copies of display
// surfaces and the one program that interprets the render and stage states. Depends on
// OpenGL 3.3 core and the display module.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "platform/d3d/d3d_internal.h"

namespace plat::d3d {

struct Direct3D {
    dd::Object* object;
    bool emulation;  // a software renderer nobody allowed: only an emulation device is offered
};

namespace {

// ---------------------------------------------------------------- the program

const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec4 aSpecular;
layout(location = 3) in vec2 aTex0;
layout(location = 4) in vec2 aTex1;
uniform vec2 uTargetSize;
uniform vec2 uOrigin;
uniform bool uPerspective;
flat out vec4 vDiffuseFlat;
out vec4 vDiffuse;
flat out vec4 vSpecularFlat;
out vec4 vSpecular;
out vec2 vTex0;
out vec2 vTex1;
void main() {
    // Pixel centres lie at integer coordinates; rows stay top-down in the target.
    float w = (uPerspective && aPos.w > 0.0) ? 1.0 / aPos.w : 1.0;
    vec2 ndc = (aPos.xy - uOrigin + 0.5) / uTargetSize * 2.0 - 1.0;
    gl_Position = vec4(ndc * w, (aPos.z * 2.0 - 1.0) * w, w);
    vDiffuseFlat = aDiffuse;
    vDiffuse = aDiffuse;
    vSpecularFlat = aSpecular;
    vSpecular = aSpecular;
    vTex0 = aTex0;
    vTex1 = aTex1;
}
)";

// The fragment program is built per combination of the stage and test states (the operations,
// arguments and switches become constants), so that the software renderer runs only the work
// the states ask for: a program interpreting them at every pixel costs several times more.
// Every variant calls the same helpers in the same order, so the results do not depend on the
// combination's program. Values the device does not know fall to the helpers' last case.
const char* kFragmentHead = R"(#version 330 core
flat in vec4 vDiffuseFlat;
in vec4 vDiffuse;
flat in vec4 vSpecularFlat;
in vec4 vSpecular;
in vec2 vTex0;
in vec2 vTex1;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform sampler2D uTex2;
uniform sampler2D uTex3;
uniform vec4 uTFactor;
uniform int uAlphaRef;
out vec4 fragColor;

vec4 Arg(int a, vec4 diffuse, vec4 current, vec4 texel, vec4 specular) {
    if (a == 0) return diffuse;
    if (a == 1) return current;
    if (a == 2) return texel;
    if (a == 3) return uTFactor;
    return specular;
}
vec4 Op(int op, vec4 a, vec4 b) {
    if (op == 2) return a;
    if (op == 3) return b;
    if (op == 4) return a * b;
    if (op == 5) return min(a * b * 2.0, 1.0);
    if (op == 6) return min(a * b * 4.0, 1.0);
    if (op == 7) return min(a + b, 1.0);
    if (op == 8) return max(a - b, 0.0);
    return a;
}
bool Passes(int func, int a, int ref) {
    if (func == 1) return false;
    if (func == 2) return a < ref;
    if (func == 3) return a == ref;
    if (func == 4) return a <= ref;
    if (func == 5) return a > ref;
    if (func == 6) return a != ref;
    if (func == 7) return a >= ref;
    return true;
}
)";

// What a fragment program variant is built from.
struct StageKey {
    uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    uint8_t secondCoords, hasTexture, textureAlpha;
};
struct ProgramKey {
    uint8_t flat = 0, alphaTest = 0, alphaFunc = 0, colorKey = 0, stages = 0;
    StageKey stage[kStageCount] = {};
    bool operator<(const ProgramKey& o) const { return memcmp(this, &o, sizeof *this) < 0; }
};
static_assert(sizeof(ProgramKey) == 5 + sizeof(StageKey) * kStageCount, "the key compares as bytes");

uint8_t OpOf(uint32_t v) {
    return v >= kOpSelectArg1 && v <= kOpSubtract ? uint8_t(v) : 0;  // 0: the first argument
}
uint8_t ArgOf(uint32_t v) {
    return v <= kArgTFactor ? uint8_t(v) : uint8_t(kArgSpecular);
}

std::string FragmentSource(const ProgramKey& k) {
    std::string s = kFragmentHead;
    char line[256];
    s += "void main() {\n";
    s += k.flat ? "    vec4 diffuse = vDiffuseFlat;\n    vec4 specular = vSpecularFlat;\n"
                : "    vec4 diffuse = vDiffuse;\n    vec4 specular = vSpecular;\n";
    s += "    vec4 current = diffuse;\n";
    for (int i = 0; i < k.stages; ++i) {
        const StageKey& st = k.stage[i];
        s += "    {\n        vec4 texel = vec4(1.0);\n";
        if (st.hasTexture) {
            snprintf(line, sizeof line, "        texel = texture(uTex%d, %s);\n", i,
                     st.secondCoords ? "vTex1" : "vTex0");
            s += line;
            if (!st.textureAlpha) {
                // Formats without alpha carry the colour key's mask in alpha.
                if (k.colorKey) s += "        if (texel.a < 0.5) discard;\n";
                s += "        texel.a = 1.0;\n";
            }
        }
        snprintf(line, sizeof line,
                 "        vec3 c = Op(%d, Arg(%d, diffuse, current, texel, specular), "
                 "Arg(%d, diffuse, current, texel, specular)).rgb;\n",
                 st.colorOp, st.colorArg1, st.colorArg2);
        s += line;
        if (st.alphaOp == kOpDisable) {
            s += "        float a = current.a;\n";
        } else {
            snprintf(line, sizeof line,
                     "        float a = Op(%d, Arg(%d, diffuse, current, texel, specular), "
                     "Arg(%d, diffuse, current, texel, specular)).a;\n",
                     st.alphaOp, st.alphaArg1, st.alphaArg2);
            s += line;
        }
        s += "        current = vec4(c, a);\n    }\n";
    }
    if (k.alphaTest) {
        snprintf(line, sizeof line,
                 "    if (!Passes(%d, int(floor(current.a * 255.0 + 0.5)), uAlphaRef)) discard;\n",
                 k.alphaFunc);
        s += line;
    }
    s += "    fragColor = current;\n}\n";
    return s;
}

struct Program {
    GLuint id = 0;
    GLint uTargetSize = -1, uOrigin = -1, uPerspective = -1, uTFactor = -1, uAlphaRef = -1;
};

struct Renderer {
    GLuint vertexShader = 0, vao = 0, vbo = 0, ibo = 0;
    GLuint samplers[kStageCount] = {};
    std::map<ProgramKey, Program> programs;  // built on first use, kept for the process
    const Program* current = nullptr;        // the one the last states chose
    const void* lastDevice = nullptr;        // whose states the program holds
    const void* lastTarget = nullptr;        // and for which target
};
Renderer& g_gl = *new Renderer;

// Draws collected for one GL call: lists of one kind and layout from one device whose states
// have not changed since the first of them.
struct Mirror;
struct PendingDraws {
    Device* device = nullptr;
    Mirror* target = nullptr;
    PrimitiveType type = kTriangleList;
    uint32_t fvf = 0;
    int count = 0;
    std::vector<uint8_t> bytes;
};
PendingDraws& g_pending = *new PendingDraws;

GLuint Compile(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        fprintf(stderr, "3D device: shader refused: %s\n", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// ---------------------------------------------------------------- GL copies of surfaces

// Each side is brought up to date only over a rectangle that holds what changed: 'ahead'
// holds every pixel the GL copy has newer than the memory, 'stale' every pixel the memory has
// newer than the GL copy, and no pixel of 'stale' is newer in GL, so 'stale' can always be
// sent up. Before a read-back, 'stale' is sent up first, so that a read-back never takes
// older pixels over newer memory.
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return left >= right || top >= bottom; }
};
Area Intersect(const Area& a, const Area& b) {
    return Area{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
Area Bound(const Area& a, const Area& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return Area{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}
bool Covers(const Area& outer, const Area& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

struct Mirror {
    dd::Surface* surface = nullptr;
    GLuint texture = 0, framebuffer = 0, depth = 0;
    int width = 0, height = 0;
    Area ahead;  // the GL copy's newer pixels lie inside
    Area stale;  // the memory's newer pixels lie inside
    bool alpha = false;
    uint32_t depthFills = 0;  // the fills of the attached Z surface the depth buffer has taken
    bool keyed = false;       // the colour key the GL copy's alpha was made with
    uint32_t key = 0;
};

// Uploads use a unit of their own, so the stages' bindings stay as the states set them.
constexpr GLenum kUploadUnit = GL_TEXTURE0 + kStageCount;

// How a channel of a memory format is read and written: its place, its width, and (for
// widths up to 8 bits) its values expanded to 8 bits, rounded.
struct Channel {
    uint32_t mask = 0;
    int shift = 0, width = 0;
    uint8_t expand[256] = {};
};
void Describe(Channel& c, uint32_t mask) {
    c.mask = mask;
    c.shift = mask ? __builtin_ctz(mask) : 0;
    c.width = mask ? __builtin_popcount(mask) : 0;
    const uint32_t max = mask >> c.shift;
    if (mask && c.width <= 8)
        for (uint32_t v = 0; v <= max; ++v) c.expand[v] = uint8_t((v * 255 + max / 2) / max);
}
uint8_t Expand(const Channel& c, uint32_t v) {
    if (!c.mask) return 0;
    const uint32_t x = (v & c.mask) >> c.shift;
    if (c.width <= 8) return c.expand[x];
    const uint32_t max = c.mask >> c.shift;
    return uint8_t((uint64_t(x) * 255 + max / 2) / max);
}
uint32_t Narrow(const Channel& c, uint8_t v) {
    if (!c.mask) return 0;
    return (uint32_t(v) >> (8 - std::min(c.width, 8))) << c.shift & c.mask;
}
struct Channels {
    Channel red, green, blue, alpha;
    explicit Channels(const dd::PixelFormat& f) {
        Describe(red, f.redMask);
        Describe(green, f.greenMask);
        Describe(blue, f.blueMask);
        Describe(alpha, f.alphaMask);
    }
};
uint32_t LoadPixel(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    memcpy(&v, p, size_t(bytes));
    return v;
}
// 32-bit memory laid out as GL's blue, green, red, alpha bytes.
bool IsBgra32(const dd::PixelFormat& f) {
    return f.bits == 32 && f.redMask == 0x00FF0000u && f.greenMask == 0x0000FF00u &&
           f.blueMask == 0x000000FFu && (f.alphaMask == 0 || f.alphaMask == 0xFF000000u);
}

SyncCounters g_sync{};

std::vector<uint8_t>& Scratch() {
    static std::vector<uint8_t>& scratch = *new std::vector<uint8_t>;
    return scratch;
}

// The surface's area of the memory, clipped to both sides' sizes.
Area Clip(const Mirror* m, const dd::RawPixels& raw, Area a) {
    return Intersect(a, Area{0, 0, std::min(m->width, raw.width), std::min(m->height, raw.height)});
}

// Sends the memory's pixels of the area to the GL copy. Memory formats without alpha carry
// the colour key's mask in alpha.
void Upload(Mirror* m, Area area) {
    dd::RawPixels raw = dd::GetRawPixels(m->surface);
    area = Clip(m, raw, area);
    if (area.Empty()) return;
    const int bytes = (raw.format.bits + 7) / 8;
    const int w = area.right - area.left, h = area.bottom - area.top;
    const dd::PixelFormat& f = raw.format;
    const uint8_t* first =
        raw.pixels + size_t(area.top) * size_t(raw.pitch) + size_t(area.left) * size_t(bytes);
    ++g_sync.uploads;
    g_sync.uploadedPixels += int64_t(w) * h;
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, m->texture);
    if (IsBgra32(f) && f.alphaMask) {
        // The memory is already what GL keeps.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, raw.pitch / 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, area.left, area.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, first);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    std::vector<uint8_t>& bgra = Scratch();
    bgra.resize(size_t(w) * size_t(h) * 4);
    uint32_t* out = reinterpret_cast<uint32_t*>(bgra.data());
    const uint32_t channels = f.redMask | f.greenMask | f.blueMask;
    const uint32_t key = raw.key & channels;
    if (IsBgra32(f)) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = first + size_t(y) * size_t(raw.pitch);
            for (int x = 0; x < w; ++x, ++out) {
                const uint32_t v = LoadPixel(in + size_t(x) * 4, 4) & 0x00FFFFFFu;
                *out = raw.hasKey && v == key ? v : v | 0xFF000000u;
            }
        }
    } else {
        const Channels c(f);
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = first + size_t(y) * size_t(raw.pitch);
            for (int x = 0; x < w; ++x, in += bytes, ++out) {
                const uint32_t v = LoadPixel(in, bytes);
                uint32_t a = 255;
                if (f.alphaMask)
                    a = Expand(c.alpha, v);
                else if (raw.hasKey && (v & channels) == key)
                    a = 0;
                *out = uint32_t(Expand(c.blue, v)) | uint32_t(Expand(c.green, v)) << 8 |
                       uint32_t(Expand(c.red, v)) << 16 | a << 24;
            }
        }
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, area.left, area.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
}

void ReadArea(Mirror* m, Area area);

// The memory's newer pixels go up. A new colour key changes the alpha of the whole copy: what
// the GL copy drew comes down first, then all of it goes up again.
void SendStale(Mirror* m) {
    const dd::RawPixels raw = dd::GetRawPixels(m->surface);
    const bool keyed = raw.hasKey && !raw.format.alphaMask;
    if (keyed != m->keyed || (keyed && raw.key != m->key)) {
        m->keyed = keyed;
        m->key = raw.key;
        if (!m->ahead.Empty() && m->framebuffer) {
            FlushPendingDraws();
            ReadArea(m, m->ahead);
            m->ahead = Area{};
        }
        m->stale = Area{0, 0, m->width, m->height};
    }
    if (m->stale.Empty()) return;
    Upload(m, m->stale);
    m->stale = Area{};
}

// Takes the GL copy's pixels of the area into the memory.
void ReadAreaPixels(Mirror* m, Area area) {
    dd::RawPixels raw = dd::GetRawPixels(m->surface);
    area = Clip(m, raw, area);
    if (area.Empty()) return;
    const dd::PixelFormat& f = raw.format;
    const int bytes = (f.bits + 7) / 8;
    const int w = area.right - area.left, h = area.bottom - area.top;
    uint8_t* first = raw.pixels + size_t(area.top) * size_t(raw.pitch) + size_t(area.left) * size_t(bytes);
    ++g_sync.readBacks;
    g_sync.readPixels += int64_t(w) * h;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m->framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (IsBgra32(f)) {
        glPixelStorei(GL_PACK_ROW_LENGTH, raw.pitch / 4);
        glReadPixels(area.left, area.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, first);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (!f.alphaMask)
            for (int y = 0; y < h; ++y) {
                uint8_t* row = first + size_t(y) * size_t(raw.pitch);
                for (int x = 0; x < w; ++x) row[size_t(x) * 4 + 3] = 0;
            }
        return;
    }
    std::vector<uint8_t>& bgra = Scratch();
    bgra.resize(size_t(w) * size_t(h) * 4);
    glReadPixels(area.left, area.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    const Channels c(f);
    const uint8_t* in = bgra.data();
    for (int y = 0; y < h; ++y) {
        uint8_t* out = first + size_t(y) * size_t(raw.pitch);
        for (int x = 0; x < w; ++x, in += 4, out += bytes) {
            const uint32_t v = Narrow(c.blue, in[0]) | Narrow(c.green, in[1]) | Narrow(c.red, in[2]) |
                               Narrow(c.alpha, in[3]);
            memcpy(out, &v, size_t(bytes));
        }
    }
}

double Seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The read-back waits for the drawing in any case; the wait is counted apart from the copy.
void ReadArea(Mirror* m, Area area) {
    const double start = Seconds();
    glFinish();
    const double drawn = Seconds();
    ReadAreaPixels(m, area);
    const double end = Seconds();
    g_sync.drawWaitSeconds += drawn - start;
    g_sync.readBackSeconds += end - drawn;
}

Area AreaOf(const plat::Rect& r) {
    return Area{r.left, r.top, r.right, r.bottom};
}

// The memory is about to be read over the area: the GL copy's newer pixels there come down.
// True while the GL copy still has newer pixels elsewhere.
bool ReadBack(dd::Surface*, void* mirror, const plat::Rect& rect) {
    auto* m = static_cast<Mirror*>(mirror);
    if (!m) return false;
    const Area area = Intersect(m->ahead, AreaOf(rect));
    if (area.Empty()) return !m->ahead.Empty();
    if (!m->framebuffer || !MakeCurrent()) return true;
    FlushPendingDraws();
    SendStale(m);
    ReadArea(m, area);
    if (Covers(area, m->ahead)) m->ahead = Area{};
    return !m->ahead.Empty();
}

// The memory is about to be written over the area: it is brought up to date there first, and
// the area joins the memory's newer pixels. True while the GL copy has newer pixels elsewhere.
bool MemoryWritten(dd::Surface*, void* mirror, const plat::Rect& rect) {
    auto* m = static_cast<Mirror*>(mirror);
    if (!m) return false;
    const Area written = AreaOf(rect);
    if (written.Empty()) return !m->ahead.Empty();
    // Collected draws read the GL copies as they are now.
    FlushPendingDraws();
    Area stale = Bound(m->stale, written);
    if (!Intersect(m->ahead, stale).Empty()) {
        if (!m->framebuffer || !MakeCurrent()) {
            m->stale = stale;
            return true;
        }
        if (!m->stale.Empty()) {
            SendStale(m);
            stale = written;
        }
        const Area area = Intersect(m->ahead, stale);
        ReadArea(m, area);
        if (Covers(area, m->ahead)) m->ahead = Area{};
    }
    m->stale = stale;
    return !m->ahead.Empty();
}

void Dropped(dd::Surface* surface, void* mirror) {
    auto* m = static_cast<Mirror*>(mirror);
    if (m) FlushPendingDraws();
    dd::SetSurfaceMirror(surface, nullptr);
    if (g_gl.lastTarget == m) g_gl.lastTarget = nullptr;
    if (m && MakeCurrent()) {
        if (m->framebuffer) glDeleteFramebuffers(1, &m->framebuffer);
        if (m->depth) glDeleteRenderbuffers(1, &m->depth);
        glDeleteTextures(1, &m->texture);
    }
    delete m;
}

void DepthFilled() {
    FlushPendingDraws();
}

const dd::MirrorOps kMirrorOps{ReadBack, MemoryWritten, Dropped, DepthFilled};

Mirror* MirrorOf(dd::Surface* s) {
    if (auto* m = static_cast<Mirror*>(dd::GetSurfaceMirror(s))) return m;
    dd::RawPixels raw = dd::GetRawPixels(s);
    if (raw.width <= 0 || raw.height <= 0) return nullptr;
    auto* m = new Mirror;
    m->surface = s;
    m->width = raw.width;
    m->height = raw.height;
    m->alpha = raw.format.alphaMask != 0;
    m->stale = Area{0, 0, raw.width, raw.height};
    glActiveTexture(kUploadUnit);
    glGenTextures(1, &m->texture);
    glBindTexture(GL_TEXTURE_2D, m->texture);
    // Kept in GL's blue, green, red, alpha order: the order of the engine's 32-bit pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, raw.width, raw.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    dd::SetSurfaceMirror(s, m);
    return m;
}

bool EnsureFramebuffer(Mirror* m) {
    if (m->framebuffer) return true;
    glGenFramebuffers(1, &m->framebuffer);
    glGenRenderbuffers(1, &m->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, m->width, m->height);
    glBindFramebuffer(GL_FRAMEBUFFER, m->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m->texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m->depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    return true;
}

// ---------------------------------------------------------------- GL translations

GLenum GlBlend(uint32_t f) {
    switch (f) {
        case kBlendZero:
            return GL_ZERO;
        case kBlendOne:
            return GL_ONE;
        case kBlendSrcColor:
            return GL_SRC_COLOR;
        case kBlendInvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha:
            return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha:
            return GL_DST_ALPHA;
        case kBlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColor:
            return GL_DST_COLOR;
        case kBlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        default:
            return GL_ONE;
    }
}

GLenum GlCompare(uint32_t f) {
    switch (f) {
        case kCmpNever:
            return GL_NEVER;
        case kCmpLess:
            return GL_LESS;
        case kCmpEqual:
            return GL_EQUAL;
        case kCmpLessEqual:
            return GL_LEQUAL;
        case kCmpGreater:
            return GL_GREATER;
        case kCmpNotEqual:
            return GL_NOTEQUAL;
        case kCmpGreaterEqual:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

GLenum GlPrimitive(PrimitiveType t) {
    switch (t) {
        case kPointList:
            return GL_POINTS;
        case kLineList:
            return GL_LINES;
        case kLineStrip:
            return GL_LINE_STRIP;
        case kTriangleStrip:
            return GL_TRIANGLE_STRIP;
        case kTriangleFan:
            return GL_TRIANGLE_FAN;
        default:
            return GL_TRIANGLES;
    }
}

}  // namespace

// ---------------------------------------------------------------- the device record

struct Device {
    Direct3D* d3d = nullptr;
    dd::Surface* target = nullptr;  // referenced
    dd::Surface* textures[kStageCount] = {};
    uint32_t render[kRenderStateCount] = {};
    uint32_t stage[kStageCount][kStageStateCount] = {};
    Viewport viewport{};
    Point origin{0, 0};  // where the target's positions start (a windowed primary's client place)
    float transforms[3][16] = {};
    bool inScene = false;
    bool statesChanged = true;  // the GL state lacks a change made since it was last applied
    CallCounters counters{};
};

namespace {

// The variant for these states, built the first time they are met; null when GL refuses it.
const Program* ProgramFor(const ProgramKey& key) {
    Renderer& g = g_gl;
    auto found = g.programs.find(key);
    if (found != g.programs.end()) return found->second.id ? &found->second : nullptr;
    Program& out = g.programs[key];
    const std::string source = FragmentSource(key);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, source.c_str());
    if (!fs) return nullptr;
    GLuint p = glCreateProgram();
    glAttachShader(p, g.vertexShader);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDetachShader(p, g.vertexShader);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(p);
        return nullptr;
    }
    out.id = p;
    glUseProgram(p);
    out.uTargetSize = glGetUniformLocation(p, "uTargetSize");
    out.uOrigin = glGetUniformLocation(p, "uOrigin");
    out.uPerspective = glGetUniformLocation(p, "uPerspective");
    out.uTFactor = glGetUniformLocation(p, "uTFactor");
    out.uAlphaRef = glGetUniformLocation(p, "uAlphaRef");
    const char* samplerNames[kStageCount] = {"uTex0", "uTex1", "uTex2", "uTex3"};
    for (int i = 0; i < kStageCount; ++i) glUniform1i(glGetUniformLocation(p, samplerNames[i]), i);
    return &out;
}

}  // namespace

bool InitRenderer(char* name, size_t size) {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    snprintf(name, size, "%s", r ? r : "");
    Renderer& g = g_gl;
    g.vertexShader = Compile(GL_VERTEX_SHADER, kVertexSource);
    if (!g.vertexShader) return false;
    // The plainest variant proves the context can run the programs.
    if (!ProgramFor(ProgramKey{})) return false;
    glGenSamplers(kStageCount, g.samplers);
    for (int i = 0; i < kStageCount; ++i) glBindSampler(GLuint(i), g.samplers[i]);
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    dd::SetMirrorOps(&kMirrorOps);
    return glGetError() == GL_NO_ERROR;
}

namespace {

// Brings the GL copies of the device's textures up to date; false when one had none yet.
bool RefreshTextures(Device* d) {
    for (int i = 0; i < kStageCount; ++i) {
        if (!d->textures[i]) continue;
        auto* m = static_cast<Mirror*>(dd::GetSurfaceMirror(d->textures[i]));
        if (!m) return false;
        SendStale(m);
    }
    return true;
}

bool ApplyStates(Device* d, Mirror* target) {
    Renderer& g = g_gl;
    // Draws in a row with unchanged states send them once: only the textures may need their
    // memory pixels again.
    if (g.lastDevice == d && g.lastTarget == target && !d->statesChanged && g.current && RefreshTextures(d)) {
        glUseProgram(g.current->id);
        return true;
    }
    g.lastDevice = nullptr;
    const uint32_t* rs = d->render;
    ProgramKey key;
    key.flat = rs[kRsShadeMode] != kShadeGouraud;
    key.colorKey = rs[kRsColorKeyEnable] != 0;
    key.alphaTest = rs[kRsAlphaTestEnable] != 0;
    key.alphaFunc = rs[kRsAlphaFunc] >= kCmpNever && rs[kRsAlphaFunc] <= kCmpGreaterEqual
                        ? uint8_t(rs[kRsAlphaFunc])
                        : uint8_t(kCmpAlways);
    bool running = true;  // the stages up to the first disabled one are run
    for (int i = 0; i < kStageCount; ++i) {
        const uint32_t* st = d->stage[i];
        Mirror* m = d->textures[i] ? MirrorOf(d->textures[i]) : nullptr;
        if (m) SendStale(m);
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, m ? m->texture : 0);
        GLint filter = st[kTssMagFilter] == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        GLint minFilter = st[kTssMinFilter] == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        GLint wrap = st[kTssAddress] == kAddressWrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_WRAP_T, wrap);
        running = running && st[kTssColorOp] != kOpDisable;
        if (!running) continue;
        StageKey& k = key.stage[key.stages++];
        k.colorOp = OpOf(st[kTssColorOp]);
        k.colorArg1 = ArgOf(st[kTssColorArg1]);
        k.colorArg2 = ArgOf(st[kTssColorArg2]);
        k.alphaOp = st[kTssAlphaOp] == kOpDisable ? uint8_t(kOpDisable) : OpOf(st[kTssAlphaOp]);
        k.alphaArg1 = ArgOf(st[kTssAlphaArg1]);
        k.alphaArg2 = ArgOf(st[kTssAlphaArg2]);
        k.secondCoords = st[kTssTexCoordIndex] != 0;
        k.hasTexture = m != nullptr;
        k.textureAlpha = m && m->alpha;
    }
    const Program* program = ProgramFor(key);
    g.current = program;
    if (!program) return false;
    g.lastDevice = d;
    g.lastTarget = target;
    d->statesChanged = false;
    glUseProgram(program->id);
    glUniform2f(program->uTargetSize, float(target->width), float(target->height));
    glUniform2f(program->uOrigin, float(d->origin.x), float(d->origin.y));
    glUniform1i(program->uPerspective, rs[kRsTexturePerspective] != 0);
    uint32_t tf = rs[kRsTextureFactor];
    glUniform4f(program->uTFactor, float((tf >> 16) & 255) / 255.0f, float((tf >> 8) & 255) / 255.0f,
                float(tf & 255) / 255.0f, float(tf >> 24) / 255.0f);
    glUniform1i(program->uAlphaRef, int(rs[kRsAlphaRef] & 255));

    if (rs[kRsAlphaBlendEnable]) {
        glEnable(GL_BLEND);
        glBlendFunc(GlBlend(rs[kRsSrcBlend]), GlBlend(rs[kRsDestBlend]));
    } else {
        glDisable(GL_BLEND);
    }
    if (rs[kRsZEnable]) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GlCompare(rs[kRsZFunc]));
        glDepthMask(rs[kRsZWriteEnable] ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // Rows are top-down, so what GL calls counter-clockwise is clockwise on screen.
    if (rs[kRsCullMode] == kCullCcw || rs[kRsCullMode] == kCullCw) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(rs[kRsCullMode] == kCullCcw ? GL_BACK : GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, target->alpha ? GL_TRUE : GL_FALSE);
    glViewport(0, 0, target->width, target->height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(d->viewport.x - d->origin.x, d->viewport.y - d->origin.y, std::max(d->viewport.width, 0),
              std::max(d->viewport.height, 0));
    return true;
}

void BindLayout(uint32_t fvf) {
    int stride = VertexStride(fvf);
    auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, at(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(16));
    if (fvf == kFvfBlend) {
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(20));
    } else {
        glDisableVertexAttribArray(2);
        glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (fvf == kFvfColor) {
        glDisableVertexAttribArray(3);
        glDisableVertexAttribArray(4);
        glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 1.0f);
        glVertexAttrib4f(4, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    size_t first = fvf == kFvfBlend ? 24 : 20;
    size_t second = fvf == kFvfBlend ? 32 : 20;  // one set: both stages read it
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(first));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, at(second));
}

// The pixels the vertices can reach, within the viewport: pixel centres lie at integer
// positions, and lines and points reach half a pixel further. In the target's own pixels.
Area DrawnArea(const Device* d, uint32_t fvf, const void* vertices, int count) {
    const Viewport& v = d->viewport;
    const Area view{v.x, v.y, v.x + std::max(v.width, 0), v.y + std::max(v.height, 0)};
    const int stride = VertexStride(fvf);
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const auto* p = static_cast<const uint8_t*>(vertices);
    for (int i = 0; i < count; ++i, p += stride) {
        float xy[2];
        memcpy(xy, p, sizeof xy);
        if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) return view;
        x0 = std::min(x0, xy[0]);
        x1 = std::max(x1, xy[0]);
        y0 = std::min(y0, xy[1]);
        y1 = std::max(y1, xy[1]);
    }
    if (count <= 0) return Area{};
    const float left = std::max(std::floor(x0) - 1.0f, float(view.left));
    const float top = std::max(std::floor(y0) - 1.0f, float(view.top));
    const float right = std::min(std::floor(x1) + 2.0f, float(view.right));
    const float bottom = std::min(std::floor(y1) + 2.0f, float(view.bottom));
    if (left >= right || top >= bottom) return Area{};
    const Point o = d->origin;
    return Area{int(left) - o.x, int(top) - o.y, int(right) - o.x, int(bottom) - o.y};
}

// The target's Z surface was filled since the depth buffer last followed it: the depth buffer
// takes the fill (the engine clears its Z surfaces whole).
void TakeDepthFill(Device* d, Mirror* target) {
    uint32_t depth = 0;
    dd::Surface* z = dd::AttachedDepthSurface(d->target);
    const uint32_t fills = dd::DepthFillSerial(z, &depth);
    if (!z || fills == target->depthFills) return;
    target->depthFills = fills;
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepth(double(depth) / 65535.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    d->statesChanged = true;
}

// Everything a draw needs before the vertices go: the context, the target's copy, the states.
Mirror* PrepareDraw(Device* d) {
    if (!d || !d->target || !MakeCurrent()) return nullptr;
    Mirror* target = MirrorOf(d->target);
    if (!target || !EnsureFramebuffer(target)) return nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    // A windowed primary is drawn on in desktop positions, as it is blitted to; the window may
    // have moved since the last draw.
    const Point origin = dd::SurfaceOrigin(d->target);
    if (origin.x != d->origin.x || origin.y != d->origin.y) {
        d->origin = origin;
        d->statesChanged = true;
    }
    SendStale(target);
    TakeDepthFill(d, target);
    glBindVertexArray(g_gl.vao);
    if (!ApplyStates(d, target)) return nullptr;
    return target;
}

}  // namespace

// ---------------------------------------------------------------- the 3D object

int VertexStride(uint32_t fvf) {
    switch (fvf) {
        case kFvfColor:
            return 20;
        case kFvfTex1:
            return 28;
        case kFvfBlend:
            return 40;
        default:
            return 0;
    }
}

namespace {
const uint8_t kTnLGuid[16] = {'Q', 'v', 'L', 'i', 'b', ' ', 'G', 'L', ' ', 'T', 'n', 'L', ' ', 'H', 'A', 'L'};
const uint8_t kEmulationGuid[16] = {'Q', 'v', 'L', 'i', 'b', ' ', 'G', 'L',
                                    ' ', 'S', 'o', 'f', 't', 'E', 'm', 'u'};
}  // namespace

Direct3D* CreateDirect3D(dd::Object* object) {
    if (!object) return nullptr;
    const bool allowed = SoftwareRendererAllowed();
    RendererInfo r = DescribeRenderer(false);
    if (r.known && r.software && !allowed && !ContextSimulatedAway()) return new Direct3D{object, true};
    if (!ContextAvailable()) return nullptr;
    r = DescribeRenderer(true);
    return new Direct3D{object, r.software && !allowed};
}

void ReleaseDirect3D(Direct3D* d3d) {
    delete d3d;
}

std::vector<DeviceDesc> EnumDevices(Direct3D* d3d) {
    if (!d3d) return {};
    DeviceDesc desc{};
    desc.kind = d3d->emulation ? DeviceKind::Emulation : DeviceKind::TnLHal;
    memcpy(desc.guid, d3d->emulation ? kEmulationGuid : kTnLGuid, sizeof desc.guid);
    desc.renderDepths = kRenderDepth16 | kRenderDepth32;
    // Fixed limits, not the GL's, so that images divide alike on every machine.
    desc.textureCaps = kTextureCapsPow2;
    desc.minTextureWidth = desc.minTextureHeight = 1;
    desc.maxTextureWidth = desc.maxTextureHeight = 2048;
    return {desc};
}

std::vector<dd::PixelFormat> EnumZBufferFormats(Direct3D* d3d) {
    if (!d3d) return {};
    return {dd::PixelFormat{16, 0, 0, 0, 0, 0xFFFF}};
}

int CreateDevice(Direct3D* d3d, const uint8_t* guid, dd::Surface* target, Device*& out) {
    out = nullptr;
    if (!d3d || !guid || !target) return kErrInvalidParams;
    if (d3d->emulation || memcmp(guid, kTnLGuid, sizeof kTnLGuid) != 0) return kErrGeneric;
    if (!MakeCurrent()) return kErrNoContext;
    Device* d = new Device;
    d->d3d = d3d;
    d->target = target;
    dd::AddRef(target);
    dd::RawPixels raw = dd::GetRawPixels(target);
    d->origin = dd::SurfaceOrigin(target);
    d->viewport = Viewport{d->origin.x, d->origin.y, raw.width, raw.height, 0.0f, 1.0f};
    uint32_t* rs = d->render;
    rs[kRsZEnable] = 1;
    rs[kRsZWriteEnable] = 1;
    rs[kRsZFunc] = kCmpLessEqual;
    rs[kRsAlphaFunc] = kCmpAlways;
    rs[kRsSrcBlend] = kBlendOne;
    rs[kRsDestBlend] = kBlendZero;
    rs[kRsTextureFactor] = 0xFFFFFFFFu;
    rs[kRsCullMode] = kCullCcw;
    rs[kRsShadeMode] = kShadeGouraud;
    rs[kRsTexturePerspective] = 1;
    rs[kRsLighting] = 1;
    for (int i = 0; i < kStageCount; ++i) {
        uint32_t* st = d->stage[i];
        st[kTssColorOp] = i == 0 ? kOpModulate : kOpDisable;
        st[kTssColorArg1] = kArgTexture;
        st[kTssColorArg2] = kArgCurrent;
        st[kTssAlphaOp] = i == 0 ? kOpSelectArg1 : kOpDisable;
        st[kTssAlphaArg1] = kArgTexture;
        st[kTssAlphaArg2] = kArgCurrent;
        st[kTssAddress] = kAddressWrap;
        st[kTssMagFilter] = kFilterPoint;
        st[kTssMinFilter] = kFilterPoint;
        st[kTssTexCoordIndex] = 0;
    }
    out = d;
    return kOk;
}

void ReleaseDevice(Device* device) {
    if (!device) return;
    if (g_pending.device == device) FlushPendingDraws();
    for (dd::Surface*& t : device->textures) {
        dd::Release(t);
        t = nullptr;
    }
    dd::Release(device->target);
    if (g_gl.lastDevice == device) g_gl.lastDevice = nullptr;
    g_gl.lastTarget = nullptr;
    delete device;
}

std::vector<dd::PixelFormat> EnumTextureFormats(Device* device) {
    if (!device) return {};
    return {
        dd::PixelFormat{16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0},                   // A4R4G4B4
        dd::PixelFormat{16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0},                   // A1R5G5B5
        dd::PixelFormat{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000u, 0},  // A8R8G8B8
        dd::PixelFormat{16, 0xF800, 0x07E0, 0x001F, 0, 0},                        // R5G6B5
        dd::PixelFormat{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0},            // X8R8G8B8
    };
}

// ---------------------------------------------------------------- states

int SetRenderState(Device* device, RenderState state, uint32_t value) {
    if (!device || state < 0 || state >= kRenderStateCount) return kErrInvalidParams;
    ++device->counters.setRenderState;
    if (device->render[state] == value) return kOk;  // collected draws stay one
    if (g_pending.device == device) FlushPendingDraws();
    device->statesChanged = true;
    device->render[state] = value;
    return kOk;
}

int GetRenderState(Device* device, RenderState state, uint32_t& value) {
    if (!device || state < 0 || state >= kRenderStateCount) return kErrInvalidParams;
    value = device->render[state];
    return kOk;
}

int SetTextureStageState(Device* device, int stage, StageState state, uint32_t value) {
    if (!device || stage < 0 || stage >= kStageCount || state < 0 || state >= kStageStateCount)
        return kErrInvalidParams;
    ++device->counters.setTextureStageState;
    if (device->stage[stage][state] == value) return kOk;
    if (g_pending.device == device) FlushPendingDraws();
    device->statesChanged = true;
    device->stage[stage][state] = value;
    return kOk;
}

int GetTextureStageState(Device* device, int stage, StageState state, uint32_t& value) {
    if (!device || stage < 0 || stage >= kStageCount || state < 0 || state >= kStageStateCount)
        return kErrInvalidParams;
    value = device->stage[stage][state];
    return kOk;
}

int SetTexture(Device* device, int stage, dd::Surface* texture) {
    if (!device || stage < 0 || stage >= kStageCount) return kErrInvalidParams;
    ++device->counters.setTexture;
    if (device->textures[stage] == texture) return kOk;
    if (g_pending.device == device) FlushPendingDraws();
    dd::AddRef(texture);
    dd::Release(device->textures[stage]);
    device->textures[stage] = texture;
    device->statesChanged = true;
    return kOk;
}

int SetRenderTarget(Device* device, dd::Surface* target) {
    if (!device || !target) return kErrInvalidParams;
    ++device->counters.setRenderTarget;
    if (g_pending.device == device) FlushPendingDraws();
    dd::AddRef(target);
    dd::Release(device->target);
    device->target = target;
    device->statesChanged = true;
    dd::RawPixels raw = dd::GetRawPixels(target);
    device->origin = dd::SurfaceOrigin(target);
    device->viewport = Viewport{device->origin.x, device->origin.y, raw.width, raw.height, 0.0f, 1.0f};
    return kOk;
}

dd::Surface* GetRenderTarget(Device* device) {
    return device ? device->target : nullptr;
}

int SetViewport(Device* device, const Viewport& viewport) {
    if (!device) return kErrInvalidParams;
    ++device->counters.setViewport;
    dd::RawPixels raw = dd::GetRawPixels(device->target);
    const Point o = dd::SurfaceOrigin(device->target);
    if (viewport.x < o.x || viewport.y < o.y || viewport.width < 0 || viewport.height < 0 ||
        viewport.x + viewport.width > o.x + raw.width || viewport.y + viewport.height > o.y + raw.height)
        return kErrInvalidParams;
    const Viewport& v = device->viewport;
    if (v.x == viewport.x && v.y == viewport.y && v.width == viewport.width && v.height == viewport.height &&
        v.minZ == viewport.minZ && v.maxZ == viewport.maxZ)
        return kOk;
    if (g_pending.device == device) FlushPendingDraws();
    device->statesChanged = true;
    device->viewport = viewport;
    return kOk;
}

int GetViewport(Device* device, Viewport& out) {
    if (!device) return kErrInvalidParams;
    out = device->viewport;
    return kOk;
}

int SetTransform(Device* device, TransformKind kind, const float matrix[16]) {
    if (!device || !matrix || kind < kTransformWorld || kind > kTransformProjection) return kErrInvalidParams;
    ++device->counters.setTransform;
    if (g_pending.device == device) FlushPendingDraws();
    memcpy(device->transforms[kind], matrix, sizeof device->transforms[kind]);
    return kOk;
}

int BeginScene(Device* device) {
    if (!device) return kErrInvalidParams;
    ++device->counters.beginScene;
    if (device->inScene) return kErrInvalidCall;
    device->inScene = true;
    return kOk;
}

int EndScene(Device* device) {
    if (!device) return kErrInvalidParams;
    ++device->counters.endScene;
    if (!device->inScene) return kErrInvalidCall;
    device->inScene = false;
    FlushPendingDraws();
    if (MakeCurrent()) glFlush();
    return kOk;
}

// ---------------------------------------------------------------- drawing

int DrawPrimitive(Device* device, PrimitiveType type, uint32_t fvf, const void* vertices, int count) {
    if (!device || !vertices || count < 0 || VertexStride(fvf) == 0) return kErrInvalidParams;
    ++device->counters.drawPrimitive;
    device->counters.vertices += count;
    if (count == 0) return kOk;
    const bool lists = type == kPointList || type == kLineList || type == kTriangleList;
    PendingDraws& p = g_pending;
    // A list like the ones collected, under the same states, joins them.
    if (lists && p.count > 0 && p.device == device && p.type == type && p.fvf == fvf &&
        !device->statesChanged) {
        const size_t bytes = size_t(count) * size_t(VertexStride(fvf));
        const auto* from = static_cast<const uint8_t*>(vertices);
        p.bytes.insert(p.bytes.end(), from, from + bytes);
        p.count += count;
        p.target->ahead = Bound(p.target->ahead, DrawnArea(device, fvf, vertices, count));
        return kOk;
    }
    FlushPendingDraws();
    Mirror* target = PrepareDraw(device);
    if (!target) return kErrNoContext;
    target->ahead = Bound(target->ahead, DrawnArea(device, fvf, vertices, count));
    dd::MarkMirrorAhead(device->target);
    if (lists) {
        const auto* from = static_cast<const uint8_t*>(vertices);
        p.device = device;
        p.target = target;
        p.type = type;
        p.fvf = fvf;
        p.count = count;
        p.bytes.assign(from, from + size_t(count) * size_t(VertexStride(fvf)));
        return kOk;
    }
    glBindBuffer(GL_ARRAY_BUFFER, g_gl.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * VertexStride(fvf), vertices, GL_STREAM_DRAW);
    BindLayout(fvf);
    glDrawArrays(GlPrimitive(type), 0, count);
    return kOk;
}

void FlushPendingDraws() {
    PendingDraws& p = g_pending;
    if (p.count == 0) return;
    const int count = p.count;
    p.count = 0;
    // The states are those the first of them was drawn with: a change flushes first.
    if (!PrepareDraw(p.device)) return;
    glBindBuffer(GL_ARRAY_BUFFER, g_gl.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(p.bytes.size()), p.bytes.data(), GL_STREAM_DRAW);
    BindLayout(p.fvf);
    glDrawArrays(GlPrimitive(p.type), 0, count);
}

int DrawIndexedPrimitive(Device* device, PrimitiveType type, uint32_t fvf, const void* vertices,
                         int vertexCount, const uint16_t* indices, int indexCount) {
    if (!device || !vertices || !indices || vertexCount < 0 || indexCount < 0 || VertexStride(fvf) == 0)
        return kErrInvalidParams;
    for (int i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return kErrInvalidParams;
    ++device->counters.drawIndexedPrimitive;
    FlushPendingDraws();
    device->counters.vertices += indexCount;
    if (indexCount == 0) return kOk;
    Mirror* target = PrepareDraw(device);
    if (!target) return kErrNoContext;
    glBindBuffer(GL_ARRAY_BUFFER, g_gl.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * VertexStride(fvf), vertices, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount) * 2, indices, GL_STREAM_DRAW);
    BindLayout(fvf);
    glDrawElements(GlPrimitive(type), indexCount, GL_UNSIGNED_SHORT, nullptr);
    target->ahead = Bound(target->ahead, DrawnArea(device, fvf, vertices, vertexCount));
    dd::MarkMirrorAhead(device->target);
    return kOk;
}

CallCounters GetCallCounters(Device* device) {
    return device ? device->counters : CallCounters{};
}

void ResetCallCounters(Device* device) {
    if (device) device->counters = CallCounters{};
}

SyncCounters GetSyncCounters() {
    return g_sync;
}

void ResetSyncCounters() {
    g_sync = SyncCounters{};
}

}  // namespace plat::d3d
