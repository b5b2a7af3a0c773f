// Platform layer, 3D device module: the synthetic device, its states, the GL copies of display
// surfaces and the one program that interprets the render and stage states. Depends on
// OpenGL 3.3 core and the display module.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3d_internal.h"

namespace plat::d3d {

// Emulates a fixed-function 3D device by drawing with OpenGL on GL copies of display surfaces. A
// device holds render, stage and texture states; a draw passes through PrepareDraw, which readies
// the target's copy, and ApplyStates, which sends the states to the shared program. Point, line
// and triangle lists are first gathered in g_pending and go out together in FlushPendingDraws, so
// whatever changes a state or a surface must flush before it changes anything. Each surface's
// Mirror links its memory and its texture: Upload carries pixels to GL and ReadBack brings them
// down. InitRenderer has to succeed before a device can draw.
struct Direct3D {
    dd::Object* object;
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

// The running colour starts as the diffuse colour and passes through up to four stages; colour
// operation 1 ends the loop, while alpha operation 1 just keeps the alpha so far. A stage without
// a texture sees a white, opaque texel. Operation, argument and comparison numbers arrive as the
// raw state values, so a new one needs a branch here too. The alpha test compares whole numbers:
// an alpha of 0.5 becomes floor(127.5 + 0.5) = 128 before it meets the reference.
const char* kFragmentSource = R"(#version 330 core
flat in vec4 vDiffuseFlat;
in vec4 vDiffuse;
flat in vec4 vSpecularFlat;
in vec4 vSpecular;
in vec2 vTex0;
in vec2 vTex1;
uniform int uColorOp[4];
uniform int uColorArg1[4];
uniform int uColorArg2[4];
uniform int uAlphaOp[4];
uniform int uAlphaArg1[4];
uniform int uAlphaArg2[4];
uniform int uTexCoord[4];
uniform bool uHasTex[4];
uniform bool uTexAlpha[4];
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform sampler2D uTex2;
uniform sampler2D uTex3;
uniform vec4 uTFactor;
uniform bool uFlat;
uniform bool uAlphaTest;
uniform int uAlphaFunc;
uniform int uAlphaRef;
uniform bool uColorKey;
out vec4 fragColor;

vec4 Sample(int i) {
    vec2 uv = uTexCoord[i] == 0 ? vTex0 : vTex1;
    if (i == 0) return texture(uTex0, uv);
    if (i == 1) return texture(uTex1, uv);
    if (i == 2) return texture(uTex2, uv);
    return texture(uTex3, uv);
}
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
void main() {
    vec4 diffuse = uFlat ? vDiffuseFlat : vDiffuse;
    vec4 specular = uFlat ? vSpecularFlat : vSpecular;
    vec4 current = diffuse;
    for (int i = 0; i < 4; ++i) {
        if (uColorOp[i] == 1) break;
        vec4 texel = vec4(1.0);
        if (uHasTex[i]) {
            texel = Sample(i);
            if (!uTexAlpha[i]) {
                // Formats without alpha carry the colour key's mask in alpha.
                if (uColorKey && texel.a < 0.5) discard;
                texel.a = 1.0;
            }
        }
        vec3 c = Op(uColorOp[i], Arg(uColorArg1[i], diffuse, current, texel, specular),
                    Arg(uColorArg2[i], diffuse, current, texel, specular)).rgb;
        float a = current.a;
        if (uAlphaOp[i] != 1)
            a = Op(uAlphaOp[i], Arg(uAlphaArg1[i], diffuse, current, texel, specular),
                   Arg(uAlphaArg2[i], diffuse, current, texel, specular)).a;
        current = vec4(c, a);
    }
    if (uAlphaTest && !Passes(uAlphaFunc, int(floor(current.a * 255.0 + 0.5)), uAlphaRef)) discard;
    fragColor = current;
}
)";

// The GL objects shared by all devices, filled in by InitRenderer. Since the program keeps its
// uniforms between draws, the last two fields tell ApplyStates when they still fit the next one.
struct Renderer {
    GLuint program = 0, vao = 0, vbo = 0, ibo = 0;
    // One sampler object for each stage. It overrides the texture's own filter and wrap settings,
    // so one surface can sit in two stages with different filters.
    GLuint samplers[kStageCount] = {};
    // GL ignores a uniform set at location -1, so a name the linker dropped does no harm.
    GLint uTargetSize = -1, uOrigin = -1, uPerspective = -1, uTFactor = -1, uFlat = -1, uAlphaTest = -1,
          uAlphaFunc = -1, uAlphaRef = -1, uColorKey = -1;
    GLint uColorOp = -1, uColorArg1 = -1, uColorArg2 = -1, uAlphaOp = -1, uAlphaArg1 = -1, uAlphaArg2 = -1,
          uTexCoord = -1, uHasTex = -1, uTexAlpha = -1;
    const void* lastDevice = nullptr;  // whose states the program holds
    const void* lastTarget = nullptr;  // and for which target
};
// Allocated once and not destroyed at exit, so it stays usable while other static objects are
// being torn down.
Renderer& g_gl = *new Renderer;

// Draws collected for one GL call: lists of one kind and layout from one device whose states
// have not changed since the first of them.
struct PendingDraws {
    Device* device = nullptr;
    PrimitiveType type = kTriangleList;
    uint32_t fvf = 0;
    // Says whether anything is collected. After a flush it is 0 while the other fields keep their
    // old values, so the device pointer means nothing until the count is above 0 again.
    int count = 0;
    std::vector<uint8_t> bytes;
};
PendingDraws& g_pending = *new PendingDraws;

// Returns 0 when the source is refused, after printing GL's log and deleting the shader; otherwise
// the caller owns the shader.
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

struct Mirror {
    dd::Surface* surface = nullptr;
    // The texture exists from the start; framebuffer and depth stay 0 until EnsureFramebuffer, so
    // a non-zero framebuffer marks a copy prepared for drawing.
    GLuint texture = 0, framebuffer = 0, depth = 0;
    int width = 0, height = 0;
    bool stale = true;  // the memory holds pixels the GL copy lacks
    // Whether the memory format has an alpha channel. Without one, the texture's alpha holds the
    // colour key's mask, which the program must not take for real alpha and draws must not
    // overwrite.
    bool alpha = false;
};

// __builtin_ctz is undefined for 0, hence the test for an absent channel.
int ChannelShift(uint32_t mask) {
    return mask ? __builtin_ctz(mask) : 0;
}
int ChannelWidth(uint32_t mask) {
    return mask ? __builtin_popcount(mask) : 0;
}
// Scales a channel to 0..255, rounded to nearest by adding half of the maximum. With mask 0x7C00
// the shift is 10 and the maximum 31, so 16 gives (16 * 255 + 15) / 31 = 132. The mask has to be
// one unbroken run of bits. An absent channel gives 0.
uint8_t Expand(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    uint32_t c = (v & mask) >> ChannelShift(mask);
    uint32_t max = (mask >> ChannelShift(mask));
    return uint8_t((c * 255 + max / 2) / max);
}
// Keeps the top bits of the 8-bit value and moves them to the channel's place. With mask 0x7C00,
// 132 >> 3 = 16, the value Expand started from. A one-bit alpha becomes 1 from 128 up. An absent
// channel adds no bits to the pixel.
uint32_t Narrow(uint8_t c, uint32_t mask) {
    if (!mask) return 0;
    int w = ChannelWidth(mask);
    return (uint32_t(c) >> (8 - std::min(w, 8))) << ChannelShift(mask) & mask;
}
// Copying bytes avoids any demand on the pointer's alignment. On a little-endian machine they land
// in the low end of v, and starting from 0 keeps the upper half clear for 16-bit pixels. At most 4
// bytes fit.
uint32_t LoadPixel(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    memcpy(&v, p, size_t(bytes));
    return v;
}

// Converts the whole surface to 8-bit red, green, blue, alpha and replaces the texture's content.
// The texture is left bound on whichever unit is active, so a caller must choose the unit first or
// have the bindings sent again afterwards.
void Upload(Mirror* m) {
    dd::RawPixels raw = dd::GetRawPixels(m->surface);
    // Rounded up to whole bytes: 16 bits take 2, and 15 would take 2 as well.
    int bytes = (raw.format.bits + 7) / 8;
    const dd::PixelFormat& f = raw.format;
    uint32_t channels = f.redMask | f.greenMask | f.blueMask;
    std::vector<uint8_t> rgba(size_t(raw.width) * size_t(raw.height) * 4);
    uint8_t* out = rgba.data();
    for (int y = 0; y < raw.height; ++y) {
        // Rows are found through the pitch, which can be larger than the width times the pixel
        // size.
        const uint8_t* in = raw.pixels + size_t(y) * size_t(raw.pitch);
        for (int x = 0; x < raw.width; ++x, in += bytes, out += 4) {
            uint32_t v = LoadPixel(in, bytes);
            out[0] = Expand(v, f.redMask);
            out[1] = Expand(v, f.greenMask);
            out[2] = Expand(v, f.blueMask);
            // Without an alpha channel, alpha becomes 0 where the pixel matches the colour key and
            // 255 elsewhere. Only colour bits are compared, so in a 32-bit format without alpha
            // 0xFF00FF00 matches the key 0x0000FF00 despite its top byte.
            if (f.alphaMask)
                out[3] = Expand(v, f.alphaMask);
            else
                out[3] = raw.hasKey && (v & channels) == (raw.key & channels) ? 0 : 255;
        }
    }
    glBindTexture(GL_TEXTURE_2D, m->texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, raw.width, raw.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    m->stale = false;
}

// Copies what GL drew back into the surface's memory, converting to its format. A copy without a
// framebuffer has never been drawn on, so there is nothing to fetch.
void ReadBack(dd::Surface* surface, void* mirror) {
    auto* m = static_cast<Mirror*>(mirror);
    if (!m || !m->framebuffer || !MakeCurrent()) return;
    // Collected lists may be meant for this surface and must be drawn before its pixels are read.
    // The framebuffer is bound after this, since a flush binds its own target.
    FlushPendingDraws();
    dd::RawPixels raw = dd::GetRawPixels(surface);
    std::vector<uint8_t> rgba(size_t(raw.width) * size_t(raw.height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m->framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, raw.width, raw.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const dd::PixelFormat& f = raw.format;
    int bytes = (f.bits + 7) / 8;
    const uint8_t* in = rgba.data();
    for (int y = 0; y < raw.height; ++y) {
        uint8_t* out = raw.pixels + size_t(y) * size_t(raw.pitch);
        for (int x = 0; x < raw.width; ++x, in += 4, out += bytes) {
            // Colours lose their low bits in narrow formats. Where the format has no alpha, its
            // mask is 0 and the spare bits are written as 0.
            uint32_t v = Narrow(in[0], f.redMask) | Narrow(in[1], f.greenMask) | Narrow(in[2], f.blueMask) |
                         Narrow(in[3], f.alphaMask);
            // Only the pixel's own bytes are written: copying all four of v for a 16-bit format
            // would spill over the next pixel.
            memcpy(out, &v, size_t(bytes));
        }
    }
}

void MemoryWritten(dd::Surface*, void* mirror) {
    // Collected draws read the GL copies as they are now.
    if (mirror) FlushPendingDraws();
    // Set after the flush. Were it set first, the flush would find the copy stale and upload the
    // memory again before drawing the older lists.
    if (mirror) static_cast<Mirror*>(mirror)->stale = true;
}

// Ends a mirror's life when its surface lets go of it. Collected draws may still use the copy as
// target or texture, so they go out while it exists. The GL objects can be deleted only with the
// context current, but the record is freed either way.
void Dropped(dd::Surface* surface, void* mirror) {
    auto* m = static_cast<Mirror*>(mirror);
    if (m) FlushPendingDraws();
    dd::SetSurfaceMirror(surface, nullptr);
    // A later Mirror could be allocated at the same address and be mistaken for the target whose
    // states are already set.
    if (g_gl.lastTarget == m) g_gl.lastTarget = nullptr;
    if (m && MakeCurrent()) {
        if (m->framebuffer) glDeleteFramebuffers(1, &m->framebuffer);
        if (m->depth) glDeleteRenderbuffers(1, &m->depth);
        glDeleteTextures(1, &m->texture);
    }
    delete m;
}

// The initialisers go by position, so their order must follow the members of dd::MirrorOps.
const dd::MirrorOps kMirrorOps{ReadBack, MemoryWritten, Dropped};

// Finds the surface's GL copy or makes one at first use; null for a surface without area. A new
// copy starts stale and its texture has no defined pixels until Upload has run. Making one binds
// its texture on the active unit.
Mirror* MirrorOf(dd::Surface* s) {
    if (auto* m = static_cast<Mirror*>(dd::GetSurfaceMirror(s))) return m;
    dd::RawPixels raw = dd::GetRawPixels(s);
    if (raw.width <= 0 || raw.height <= 0) return nullptr;
    auto* m = new Mirror;
    m->surface = s;
    m->width = raw.width;
    m->height = raw.height;
    m->alpha = raw.format.alphaMask != 0;
    glGenTextures(1, &m->texture);
    glBindTexture(GL_TEXTURE_2D, m->texture);
    // The null pointer reserves storage without sending pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, raw.width, raw.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Declares level 0 to be the whole chain, so the texture counts as complete even under a
    // filter that would use smaller levels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    dd::SetSurfaceMirror(s, m);
    return m;
}

// Makes the copy drawable by attaching its own texture as the colour buffer, so what is drawn can
// be sampled later without a copy between. The depth buffer belongs to the mirror and keeps its
// depths when the device switches to another target and back.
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
    // 1.0 is the farthest depth, so the first pixels drawn pass a less-or-equal test. glClear
    // obeys the depth mask, which an earlier draw may have turned off.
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
        // SetRenderState stores values unchecked, so an unknown factor ends up here and acts as
        // one.
        default:
            return GL_ONE;
    }
}

// Serves the depth test only; the alpha test uses the program's own Passes function, so a change
// to the comparisons concerns both places.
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
        // Takes kCmpAlways as well as values outside the list.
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
        // Takes kTriangleList as well as unknown types.
        default:
            return GL_TRIANGLES;
    }
}

}  // namespace

// ---------------------------------------------------------------- the device record

struct Device {
    Direct3D* d3d = nullptr;
    dd::Surface* target = nullptr;  // referenced
    // Each one set is referenced by SetTexture and let go when it is replaced or the device is
    // released.
    dd::Surface* textures[kStageCount] = {};
    uint32_t render[kRenderStateCount] = {};
    uint32_t stage[kStageCount][kStageStateCount] = {};
    // In the same positions as the vertices, so it includes the origin below.
    Viewport viewport{};
    Point origin{0, 0};  // where the target's positions start (a windowed primary's client place)
    float transforms[3][16] = {};
    bool inScene = false;
    bool statesChanged = true;  // the GL state lacks a change made since it was last applied
    CallCounters counters{};
};

// Builds the program and the shared GL objects, and writes the renderer's name into the caller's
// buffer, cut to its size. The GL context must be current. It fails when a shader or the link is
// refused, and also when any GL error is still waiting at the end, even one raised before this
// call.
bool InitRenderer(char* name, size_t size) {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    snprintf(name, size, "%s", r ? r : "");
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexSource);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentSource);
    if (!vs || !fs) return false;
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // The program keeps attached shaders alive; deleting them here means they go when the program
    // does.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(p);
        return false;
    }
    Renderer& g = g_gl;
    g.program = p;
    // glUniform calls act on the program in use, so this has to come before the samplers are
    // assigned below.
    glUseProgram(p);
    g.uTargetSize = glGetUniformLocation(p, "uTargetSize");
    g.uOrigin = glGetUniformLocation(p, "uOrigin");
    g.uPerspective = glGetUniformLocation(p, "uPerspective");
    g.uTFactor = glGetUniformLocation(p, "uTFactor");
    g.uFlat = glGetUniformLocation(p, "uFlat");
    g.uAlphaTest = glGetUniformLocation(p, "uAlphaTest");
    g.uAlphaFunc = glGetUniformLocation(p, "uAlphaFunc");
    g.uAlphaRef = glGetUniformLocation(p, "uAlphaRef");
    g.uColorKey = glGetUniformLocation(p, "uColorKey");
    g.uColorOp = glGetUniformLocation(p, "uColorOp");
    g.uColorArg1 = glGetUniformLocation(p, "uColorArg1");
    g.uColorArg2 = glGetUniformLocation(p, "uColorArg2");
    g.uAlphaOp = glGetUniformLocation(p, "uAlphaOp");
    g.uAlphaArg1 = glGetUniformLocation(p, "uAlphaArg1");
    g.uAlphaArg2 = glGetUniformLocation(p, "uAlphaArg2");
    g.uTexCoord = glGetUniformLocation(p, "uTexCoord");
    g.uHasTex = glGetUniformLocation(p, "uHasTex");
    g.uTexAlpha = glGetUniformLocation(p, "uTexAlpha");
    const char* samplerNames[kStageCount] = {"uTex0", "uTex1", "uTex2", "uTex3"};
    glGenSamplers(kStageCount, g.samplers);
    for (int i = 0; i < kStageCount; ++i) {
        // Ties the sampler of stage i to texture unit i for good; ApplyStates then only has to
        // bind textures to the units.
        glUniform1i(glGetUniformLocation(p, samplerNames[i]), i);
        glBindSampler(GLuint(i), g.samplers[i]);
    }
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    // The vertex array object remembers this binding, which is why it is bound first and why
    // DrawIndexedPrimitive can fill the index buffer without binding it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    // Flat shading takes its colours from a primitive's leading vertex; GL's default is the last
    // one.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // From here on the display module can call back for reads, writes and drops of mirrored
    // surfaces.
    dd::SetMirrorOps(&kMirrorOps);
    return glGetError() == GL_NO_ERROR;
}

namespace {

// Brings the GL copies of the device's textures up to date; false when one had none yet.
bool RefreshTextures(Device* d) {
    for (int i = 0; i < kStageCount; ++i) {
        if (!d->textures[i]) continue;
        auto* m = static_cast<Mirror*>(dd::GetSurfaceMirror(d->textures[i]));
        // The false sends ApplyStates through its full path, where MirrorOf creates the missing
        // copy.
        if (!m) return false;
        if (m->stale) {
            // Upload binds on the active unit. On the stage's own unit that is the texture
            // ApplyStates already bound there, so no binding is disturbed.
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            Upload(m);
        }
    }
    return true;
}

// Makes the program and the GL state match the device. The program must be in use and the target's
// framebuffer bound. The short way out needs the same device, the same target and no state change
// since the last time; the texture refresh comes last in that test because it does work of its
// own.
void ApplyStates(Device* d, Mirror* target) {
    Renderer& g = g_gl;
    // Draws in a row with unchanged states send them once: only the textures may need their
    // memory pixels again.
    if (g.lastDevice == d && g.lastTarget == target && !d->statesChanged && RefreshTextures(d)) return;
    g.lastDevice = d;
    g.lastTarget = target;
    d->statesChanged = false;
    const uint32_t* rs = d->render;
    glUniform2f(g.uTargetSize, float(target->width), float(target->height));
    glUniform2f(g.uOrigin, float(d->origin.x), float(d->origin.y));
    glUniform1i(g.uPerspective, rs[kRsTexturePerspective] != 0);
    // Packed as alpha, red, green, blue from the top byte down: 0x80FF0000 becomes red 1, green 0,
    // blue 0, alpha 128 / 255, about 0.5.
    uint32_t tf = rs[kRsTextureFactor];
    glUniform4f(g.uTFactor, float((tf >> 16) & 255) / 255.0f, float((tf >> 8) & 255) / 255.0f,
                float(tf & 255) / 255.0f, float(tf >> 24) / 255.0f);
    glUniform1i(g.uFlat, rs[kRsShadeMode] != kShadeGouraud);
    glUniform1i(g.uAlphaTest, rs[kRsAlphaTestEnable] != 0);
    glUniform1i(g.uAlphaFunc, int(rs[kRsAlphaFunc]));
    // The program compares alpha as 0..255, so only the low byte of the reference counts.
    glUniform1i(g.uAlphaRef, int(rs[kRsAlphaRef] & 255));
    glUniform1i(g.uColorKey, rs[kRsColorKeyEnable] != 0);
    GLint ops[6][kStageCount], coord[kStageCount], has[kStageCount], alpha[kStageCount];
    for (int i = 0; i < kStageCount; ++i) {
        const uint32_t* st = d->stage[i];
        ops[0][i] = GLint(st[kTssColorOp]);
        ops[1][i] = GLint(st[kTssColorArg1]);
        ops[2][i] = GLint(st[kTssColorArg2]);
        ops[3][i] = GLint(st[kTssAlphaOp]);
        ops[4][i] = GLint(st[kTssAlphaArg1]);
        ops[5][i] = GLint(st[kTssAlphaArg2]);
        coord[i] = GLint(st[kTssTexCoordIndex]);
        has[i] = 0;
        alpha[i] = 0;
        // Chosen before MirrorOf and Upload, since both bind on the active unit and would
        // otherwise replace another stage's texture.
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        Mirror* m = d->textures[i] ? MirrorOf(d->textures[i]) : nullptr;
        if (m) {
            if (m->stale) Upload(m);
            has[i] = 1;
            // Tells the program whether the texel's alpha is real or the colour key's mask, which
            // it tests and then replaces by 1.
            alpha[i] = m->alpha;
        }
        glBindTexture(GL_TEXTURE_2D, m ? m->texture : 0);
        GLint filter = st[kTssMagFilter] == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        GLint minFilter = st[kTssMinFilter] == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        GLint wrap = st[kTssAddress] == kAddressWrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_WRAP_T, wrap);
    }
    glUniform1iv(g.uColorOp, kStageCount, ops[0]);
    glUniform1iv(g.uColorArg1, kStageCount, ops[1]);
    glUniform1iv(g.uColorArg2, kStageCount, ops[2]);
    glUniform1iv(g.uAlphaOp, kStageCount, ops[3]);
    glUniform1iv(g.uAlphaArg1, kStageCount, ops[4]);
    glUniform1iv(g.uAlphaArg2, kStageCount, ops[5]);
    glUniform1iv(g.uTexCoord, kStageCount, coord);
    glUniform1iv(g.uHasTex, kStageCount, has);
    glUniform1iv(g.uTexAlpha, kStageCount, alpha);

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
        // With the test off GL writes no depths either, so the write state needs no handling here.
        glDisable(GL_DEPTH_TEST);
    }
    // Rows are top-down, so what GL calls counter-clockwise is clockwise on screen.
    if (rs[kRsCullMode] == kCullCcw || rs[kRsCullMode] == kCullCw) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        // Points (0,0), (10,0), (0,10) run clockwise on screen, where y grows downwards, and
        // counter-clockwise for GL. They are therefore front faces: kCullCcw, which removes back
        // faces, keeps them, and kCullCw removes them.
        glCullFace(rs[kRsCullMode] == kCullCcw ? GL_BACK : GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }
    // For a target without alpha the stored alpha is the key's mask or 255, and drawing must leave
    // it alone.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, target->alpha ? GL_TRUE : GL_FALSE);
    glViewport(0, 0, target->width, target->height);
    glEnable(GL_SCISSOR_TEST);
    // Vertices already come in pixel positions, so the device's viewport only clips, while GL's
    // covers the whole target. The origin is taken off to get positions in the copy: with origin
    // (100, 50) a viewport at (120, 70) clips from (20, 20). No flip is needed, as row 0 is the
    // top row. GL refuses negative sizes, hence the lower bound of 0.
    glScissor(d->viewport.x - d->origin.x, d->viewport.y - d->origin.y, std::max(d->viewport.width, 0),
              std::max(d->viewport.height, 0));
}

void BindLayout(uint32_t fvf) {
    // Describes one vertex to GL. The vertex buffer must already be bound, as each pointer call
    // records the buffer bound at that moment. Position takes bytes 0 to 15 and diffuse 16 to 19
    // in every layout; kFvfBlend adds specular at 20 and texture coordinates at 24 and 32, while
    // kFvfTex1 has one set at 20.
    int stride = VertexStride(fvf);
    auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, at(0));
    glEnableVertexAttribArray(1);
    // A colour packed as 0xAARRGGBB lies in memory as blue, green, red, alpha; GL_BGRA puts the
    // channels back in order, and normalising maps 0..255 to 0..1.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(16));
    if (fvf == kFvfBlend) {
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(20));
    } else {
        glDisableVertexAttribArray(2);
        // With the array off, every vertex gets this constant. Here it makes specular white.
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

// Everything a draw needs before the vertices go: the context, the target's copy, the states.
Mirror* PrepareDraw(Device* d) {
    // Returns null when there is no target, no context or no usable framebuffer, and the callers
    // then draw nothing.
    if (!d || !d->target || !MakeCurrent()) return nullptr;
    Mirror* target = MirrorOf(d->target);
    if (!target || !EnsureFramebuffer(target)) return nullptr;
    // EnsureFramebuffer returns early for a copy that already has its framebuffer, without binding
    // it.
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    // A windowed primary is drawn on in desktop positions, as it is blitted to; the window may
    // have moved since the last draw.
    const Point origin = dd::SurfaceOrigin(d->target);
    if (origin.x != d->origin.x || origin.y != d->origin.y) {
        d->origin = origin;
        d->statesChanged = true;
    }
    // The memory's newer pixels go up first, so the new drawing lies on top of them.
    if (target->stale) {
        Upload(target);
        glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
        d->statesChanged = true;  // the upload took a texture unit's binding
    }
    // Comes before ApplyStates, whose uniforms go to the program in use.
    glUseProgram(g_gl.program);
    glBindVertexArray(g_gl.vao);
    ApplyStates(d, target);
    return target;
}

}  // namespace

// ---------------------------------------------------------------- the 3D object

int VertexStride(uint32_t fvf) {
    // Bytes for each vertex: 16 for the position and 4 for the diffuse colour make 20, one texture
    // coordinate pair adds 8 for 28, and a specular colour with a second pair adds 12 more for 40.
    // The 0 marks a layout the draw functions refuse.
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
// The one identifier EnumDevices reports and CreateDevice accepts.
const uint8_t kTnLGuid[16] = {'Q', 'v', 'L', 'i', 'b', ' ', 'G', 'L', ' ', 'T', 'n', 'L', ' ', 'H', 'A', 'L'};
}

// Null without an object or a GL context. The result keeps the object's pointer without adding a
// reference, and is freed by ReleaseDirect3D.
Direct3D* CreateDirect3D(dd::Object* object) {
    if (!object || !ContextAvailable()) return nullptr;
    return new Direct3D{object};
}

void ReleaseDirect3D(Direct3D* d3d) {
    delete d3d;
}

std::vector<DeviceDesc> EnumDevices(Direct3D* d3d) {
    if (!d3d) return {};
    DeviceDesc desc{};
    desc.kind = DeviceKind::TnLHal;
    memcpy(desc.guid, kTnLGuid, sizeof desc.guid);
    desc.renderDepths = kRenderDepth16 | kRenderDepth32;
    // Fixed limits, not the GL's, so that images divide alike on every machine.
    desc.textureCaps = kTextureCapsPow2;
    desc.minTextureWidth = desc.minTextureHeight = 1;
    desc.maxTextureWidth = desc.maxTextureHeight = 2048;
    return {desc};
}

std::vector<dd::PixelFormat> EnumZBufferFormats(Direct3D* d3d) {
    if (!d3d) return {};
    // One format with 16 bits of depth, the size EnsureFramebuffer gives its depth buffers.
    return {dd::PixelFormat{16, 0, 0, 0, 0, 0xFFFF}};
}

int CreateDevice(Direct3D* d3d, const uint8_t* guid, dd::Surface* target, Device*& out) {
    // Cleared first, so the caller holds null after any of the failures below.
    out = nullptr;
    if (!d3d || !guid || !target) return kErrInvalidParams;
    if (memcmp(guid, kTnLGuid, sizeof kTnLGuid) != 0) return kErrGeneric;
    if (!MakeCurrent()) return kErrNoContext;
    Device* d = new Device;
    d->d3d = d3d;
    d->target = target;
    // Held until ReleaseDevice or the next SetRenderTarget.
    dd::AddRef(target);
    dd::RawPixels raw = dd::GetRawPixels(target);
    d->origin = dd::SurfaceOrigin(target);
    d->viewport = Viewport{d->origin.x, d->origin.y, raw.width, raw.height, 0.0f, 1.0f};
    // States not named here start at 0 from the record's initialisers, so blending, the alpha test
    // and the colour key are off.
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
        // Stage 0 starts combining its texture with the running colour, which is the diffuse
        // colour at that point; the later stages start disabled.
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
    // Flushed while the target and the textures are still referenced, because the draw needs them
    // all.
    if (g_pending.device == device) FlushPendingDraws();
    for (dd::Surface*& t : device->textures) {
        dd::Release(t);
        t = nullptr;
    }
    dd::Release(device->target);
    // A new device could be given the same address and would then be taken for the one whose
    // states the program holds.
    if (g_gl.lastDevice == device) g_gl.lastDevice = nullptr;
    g_gl.lastTarget = nullptr;
    delete device;
}

std::vector<dd::PixelFormat> EnumTextureFormats(Device* device) {
    if (!device) return {};
    // The fields are bits, red, green, blue, alpha and depth masks. The last two formats have no
    // alpha mask, so the colour key can act on them when they are drawn with.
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
    // Lists collected so far belong to the old value, so they are drawn before it is replaced.
    // Setting the value a state already has also ends the batch.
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
    // Only calls with valid arguments are counted.
    ++device->counters.setTextureStageState;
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
    if (g_pending.device == device) FlushPendingDraws();
    // Setting the same texture again changes no state, so the next draw need not send them all.
    if (device->textures[stage] == texture) return kOk;
    // Null empties the stage: ApplyStates then binds no texture and the program uses a white
    // texel.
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
    // Referenced before the old one is let go: the new target may be the same surface, and
    // releasing its last reference first would destroy it.
    dd::AddRef(target);
    dd::Release(device->target);
    device->target = target;
    device->statesChanged = true;
    dd::RawPixels raw = dd::GetRawPixels(target);
    device->origin = dd::SurfaceOrigin(target);
    // The viewport goes back to the whole target, so a smaller one has to be set after the target,
    // not before.
    device->viewport = Viewport{device->origin.x, device->origin.y, raw.width, raw.height, 0.0f, 1.0f};
    return kOk;
}

dd::Surface* GetRenderTarget(Device* device) {
    return device ? device->target : nullptr;
}

int SetViewport(Device* device, const Viewport& viewport) {
    if (!device) return kErrInvalidParams;
    ++device->counters.setViewport;
    if (g_pending.device == device) FlushPendingDraws();
    dd::RawPixels raw = dd::GetRawPixels(device->target);
    const Point o = dd::SurfaceOrigin(device->target);
    // The viewport must lie wholly within the target, in positions that include the origin. With
    // origin (100, 50) and a 640 by 480 target, x starts at 100 or more and the right edge may
    // reach 740. A refused viewport leaves the old one in place; an empty one is accepted.
    if (viewport.x < o.x || viewport.y < o.y || viewport.width < 0 || viewport.height < 0 ||
        viewport.x + viewport.width > o.x + raw.width || viewport.y + viewport.height > o.y + raw.height)
        return kErrInvalidParams;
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
    // Scenes do not nest: a second BeginScene fails until EndScene has been called, and EndScene
    // fails without an open scene.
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
    // Hands the commands to GL for execution without waiting for them to finish.
    if (MakeCurrent()) glFlush();
    return kOk;
}

// ---------------------------------------------------------------- drawing

int DrawPrimitive(Device* device, PrimitiveType type, uint32_t fvf, const void* vertices, int count) {
    if (!device || !vertices || count < 0 || VertexStride(fvf) == 0) return kErrInvalidParams;
    ++device->counters.drawPrimitive;
    device->counters.vertices += count;
    if (count == 0) return kOk;
    // Each point, line or triangle of a list stands alone, so two lists placed end to end draw the
    // same as two calls. Strips and fans build on earlier vertices, and joining them would draw
    // shapes between the two.
    const bool lists = type == kPointList || type == kLineList || type == kTriangleList;
    PendingDraws& p = g_pending;
    // A list like the ones collected, under the same states, joins them.
    if (lists && p.count > 0 && p.device == device && p.type == type && p.fvf == fvf &&
        !device->statesChanged) {
        const size_t bytes = size_t(count) * size_t(VertexStride(fvf));
        const auto* from = static_cast<const uint8_t*>(vertices);
        p.bytes.insert(p.bytes.end(), from, from + bytes);
        p.count += count;
        return kOk;
    }
    // Whatever was collected goes out first, which keeps the order of the calls.
    FlushPendingDraws();
    // Also done for a list that is only collected: it brings the copies up to date and clears
    // statesChanged, which is what lets the next list join.
    Mirror* target = PrepareDraw(device);
    if (!target) return kErrNoContext;
    // The copy counts as newer even while a list is still waiting; ReadBack flushes before it
    // reads, so the list is not missed.
    dd::MarkMirrorAhead(device->target);
    if (lists) {
        const auto* from = static_cast<const uint8_t*>(vertices);
        p.device = device;
        p.type = type;
        p.fvf = fvf;
        p.count = count;
        // The caller may reuse its vertices as soon as this returns, so a waiting list needs its
        // own copy.
        p.bytes.assign(from, from + size_t(count) * size_t(VertexStride(fvf)));
        return kOk;
    }
    glBindBuffer(GL_ARRAY_BUFFER, g_gl.vbo);
    // Replaces the whole buffer and copies the vertices at once, so the caller's memory is not
    // needed after the call.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * VertexStride(fvf), vertices, GL_STREAM_DRAW);
    BindLayout(fvf);
    glDrawArrays(GlPrimitive(type), 0, count);
    return kOk;
}

void FlushPendingDraws() {
    PendingDraws& p = g_pending;
    if (p.count == 0) return;
    const int count = p.count;
    // Emptied before anything else runs, so a flush reached from inside PrepareDraw finds nothing
    // and returns. If PrepareDraw fails, the collected lists are dropped.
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
    // An index at or past vertexCount would make GL read beyond the vertices sent. The check comes
    // before the counters, so a refused call is not counted.
    for (int i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return kErrInvalidParams;
    ++device->counters.drawIndexedPrimitive;
    FlushPendingDraws();
    // Counts the indices, so a vertex used by three triangles adds three.
    device->counters.vertices += indexCount;
    if (indexCount == 0) return kOk;
    Mirror* target = PrepareDraw(device);
    if (!target) return kErrNoContext;
    glBindBuffer(GL_ARRAY_BUFFER, g_gl.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * VertexStride(fvf), vertices, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount) * 2, indices, GL_STREAM_DRAW);
    BindLayout(fvf);
    // With an index buffer bound, the last argument is an offset into it, so null means from its
    // start.
    glDrawElements(GlPrimitive(type), indexCount, GL_UNSIGNED_SHORT, nullptr);
    dd::MarkMirrorAhead(device->target);
    return kOk;
}

CallCounters GetCallCounters(Device* device) {
    return device ? device->counters : CallCounters{};
}

void ResetCallCounters(Device* device) {
    if (device) device->counters = CallCounters{};
}

}  // namespace plat::d3d
