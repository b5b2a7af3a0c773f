// Platform layer, 3D device module: the synthetic device, its record and states, and the draws
// it sends to GL (lists under unchanged states collected into one). Depends on OpenGL 3.3 core
// and the display module.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/d3d_gl.h"

namespace plat::d3d {

struct Direct3D {
    dd::Object* object;
    bool emulation;  // a software renderer nobody allowed: only an emulation device is offered
};

namespace {

// The viewport's side for a target's side: the target with its clip guard before and after it,
// made a power of two where the GL allows, so that the GL's mapping of a position to the clip
// volume and back is exact (a line ending on a pixel's centre leaves that pixel out).
int ClipViewSize(int side, int guard) {
    const int want = side + 2 * guard;
    int size = 1;
    while (size < want) size *= 2;
    return size <= g_gl.largestViewport ? size : want;
}

// Draws collected for one GL call: lists of one kind and layout from one device whose states
// have not changed since the first of them.
struct PendingDraws {
    Device* device = nullptr;
    Mirror* target = nullptr;
    PrimitiveType type = kTriangleList;
    uint32_t fvf = 0;
    int count = 0;
    std::vector<uint8_t> bytes;
};
PendingDraws& g_pending = *new PendingDraws;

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

int ClipGuard(int side) {
    return side + 2 * kClipGuard <= g_gl.largestViewport ? kClipGuard : 0;
}

// ---------------------------------------------------------------- the device record

struct Device {
    Direct3D* d3d = nullptr;
    dd::Surface* target = nullptr;  // referenced
    dd::Surface* textures[kStageCount] = {};
    dd::Surface* windowTexture = nullptr;  // not referenced: only compared with the stages'
    plat::Rect window{};
    uint32_t render[kRenderStateCount] = {};
    uint32_t stage[kStageCount][kStageStateCount] = {};
    Viewport viewport{};
    // The part of the target drawn into (its top-left and size in the target's pixels); positions
    // start at its top-left, so a part is drawn on as a surface of its own.
    plat::Rect part{};
    Point origin{0, 0};  // where the target's positions start (a windowed primary's client place)
    float transforms[3][16] = {};
    bool inScene = false;
    bool statesChanged = true;  // the GL state lacks a change made since it was last applied
    CallCounters counters{};
};

namespace {

// Brings the GL copies of the textures of the stages that run up to date; false when one had
// none yet.
bool RefreshTextures(Device* d) {
    for (int i = 0; i < kStageCount && d->stage[i][kTssColorOp] != kOpDisable; ++i) {
        if (!d->textures[i]) continue;
        auto* m = static_cast<Mirror*>(dd::GetSurfaceMirror(d->textures[i]));
        if (!m) return false;
        SendStaleTexture(m);
    }
    return true;
}

// The device's texture window applies to the stage's texture and leaves some of it out.
bool WindowCuts(const Device* d, int stage, const Mirror* m) {
    const plat::Rect& w = d->window;
    if (!d->windowTexture || d->textures[stage] != d->windowTexture) return false;
    if (w.left >= w.right || w.top >= w.bottom) return false;
    return w.left > 0 || w.top > 0 || w.right < m->width || w.bottom < m->height;
}

bool ApplyStates(Device* d, Mirror* target, uint8_t shapeTest) {
    Renderer& g = g_gl;
    // Draws in a row with unchanged states send them once: only the textures may need their
    // memory pixels again.
    if (g.lastDevice == d && g.lastTarget == target && !d->statesChanged && g.current &&
        g.currentShapeTest == shapeTest && RefreshTextures(d)) {
        glUseProgram(g.current->id);
        return true;
    }
    g.lastDevice = nullptr;
    const uint32_t* rs = d->render;
    ProgramKey key;
    key.shapeTest = shapeTest;
    key.flat = rs[kRsShadeMode] != kShadeGouraud;
    key.colorKey = rs[kRsColorKeyEnable] != 0;
    key.fadeToWhite = rs[kRsFadeToWhiteByAlpha] != 0;
    key.alphaTest = rs[kRsAlphaTestEnable] != 0;
    key.alphaTestStage =
        key.alphaTest && rs[kRsAlphaTestStage] <= kStageCount ? uint8_t(rs[kRsAlphaTestStage]) : 0;
    key.alphaFunc = rs[kRsAlphaFunc] >= kCmpNever && rs[kRsAlphaFunc] <= kCmpGreaterEqual
                        ? uint8_t(rs[kRsAlphaFunc])
                        : uint8_t(kCmpAlways);
    bool running = true;  // the stages up to the first disabled one are run
    for (int i = 0; i < kStageCount; ++i) {
        const uint32_t* st = d->stage[i];
        running = running && st[kTssColorOp] != kOpDisable;
        // A stage that does not run reads nothing: its texture is neither brought up to date
        // nor bound, so a texture left there that is now the target keeps what is drawn on it.
        Mirror* m = running && d->textures[i] ? MirrorOf(d->textures[i]) : nullptr;
        if (m) SendStaleTexture(m);
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, m ? m->texture : 0);
        GLint filter = st[kTssMagFilter] == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        GLint minFilter = st[kTssMinFilter] == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        GLint wrap = st[kTssAddress] == kAddressWrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(g.samplers[i], GL_TEXTURE_WRAP_T, wrap);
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
        k.window = m && (filter == GL_LINEAR || minFilter == GL_LINEAR) && WindowCuts(d, i, m);
    }
    const Program* program = ProgramFor(key);
    g.current = program;
    g.currentShapeTest = shapeTest;
    if (!program) return false;
    g.lastDevice = d;
    g.lastTarget = target;
    d->statesChanged = false;
    glUseProgram(program->id);
    const int guardX = ClipGuard(target->width), guardY = ClipGuard(target->height);
    const int viewW = ClipViewSize(target->width, guardX), viewH = ClipViewSize(target->height, guardY);
    glUniform4f(program->uTargetSize, float(viewW), float(viewH), float(guardX), float(guardY));
    glUniform2f(program->uOrigin, float(d->origin.x), float(d->origin.y));
    glUniform1i(program->uPerspective, rs[kRsTexturePerspective] != 0);
    uint32_t tf = rs[kRsTextureFactor];
    glUniform4f(program->uTFactor, float((tf >> 16) & 255) / 255.0f, float((tf >> 8) & 255) / 255.0f,
                float(tf & 255) / 255.0f, float(tf >> 24) / 255.0f);
    glUniform1i(program->uAlphaRef, int(rs[kRsAlphaRef] & 255));
    for (int i = 0; i < key.stages; ++i) {
        if (!key.stage[i].window) continue;
        const Mirror* m = MirrorOf(d->textures[i]);
        const plat::Rect& w = d->window;
        const float iw = 1.0f / float(m->width), ih = 1.0f / float(m->height);
        glUniform4f(program->uWindow[i], (float(w.left) + 0.5f) * iw, (float(w.top) + 0.5f) * ih,
                    (float(w.right) - 0.5f) * iw, (float(w.bottom) - 0.5f) * ih);
    }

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
    glViewport(-guardX, -guardY, viewW, viewH);
    glEnable(GL_SCISSOR_TEST);
    glScissor(d->viewport.x - d->origin.x, d->viewport.y - d->origin.y, std::max(d->viewport.width, 0),
              std::max(d->viewport.height, 0));
    return true;
}

void BindLayout(uint32_t fvf) {
    int stride = VertexStride(fvf);
    glLineWidth(fvf == kFvfColorShape && g_gl.wideLines ? kShapeLineWidth : 1.0f);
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
    if (fvf == kFvfColorShape || fvf == kFvfTexShape) {
        const size_t shape = fvf == kFvfTexShape ? offsetof(TexShapeVertex, shape) : 20;
        glEnableVertexAttribArray(5);
        glVertexAttribIPointer(5, 4, GL_INT, stride, at(shape));
        glEnableVertexAttribArray(6);
        glVertexAttribIPointer(6, 4, GL_INT, stride, at(shape + 16));
    } else {
        // No shape: the words read 0, so a point is one pixel wide.
        glDisableVertexAttribArray(5);
        glDisableVertexAttribArray(6);
        glVertexAttribI4i(5, 0, 0, 0, 0);
        glVertexAttribI4i(6, 0, 0, 0, 0);
    }
    if (fvf == kFvfTexShape) {
        glEnableVertexAttribArray(7);
        glVertexAttribIPointer(7, 4, GL_INT, stride, at(offsetof(TexShapeVertex, texel)));
        glEnableVertexAttribArray(8);
        glVertexAttribIPointer(8, 4, GL_INT, stride, at(offsetof(TexShapeVertex, texel) + 16));
    } else {
        glDisableVertexAttribArray(7);
        glDisableVertexAttribArray(8);
        glVertexAttribI4i(7, 0, 0, 0, 0);
        glVertexAttribI4i(8, 0, 0, 0, 0);
    }
    if (fvf == kFvfColor || fvf == kFvfColorShape) {
        glDisableVertexAttribArray(3);
        glDisableVertexAttribArray(4);
        glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 1.0f);
        glVertexAttrib4f(4, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // Tex1 carries one set, which the stages of either set read.
    size_t first = fvf == kFvfBlend ? 24 : 20;
    size_t second = fvf == kFvfBlend ? 32 : fvf == kFvfTexShape ? offsetof(TexShapeVertex, u1) : 20;
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(first));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, at(second));
}

// The pixels the vertices can reach, within the viewport: pixel centres lie at integer
// positions, and lines and points reach half a pixel further. In the target's own pixels.
Area DrawnArea(const Device* d, uint32_t fvf, PrimitiveType type, const void* vertices, int count) {
    const Viewport& v = d->viewport;
    const Area view{v.x, v.y, v.x + std::max(v.width, 0), v.y + std::max(v.height, 0)};
    const int stride = VertexStride(fvf);
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const auto* p = static_cast<const uint8_t*>(vertices);
    // A shape's point reaches half its width.
    const bool widePoints = fvf == kFvfColorShape && type == kPointList;
    for (int i = 0; i < count; ++i, p += stride) {
        float xy[2];
        memcpy(xy, p, sizeof xy);
        if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) return view;
        int32_t width = 0;
        if (widePoints) memcpy(&width, p + offsetof(ColorShapeVertex, shape[2]), sizeof width);
        const float reach = float(std::clamp(width, 0, g_gl.widestPoint) / 2);
        x0 = std::min(x0, xy[0] - reach);
        x1 = std::max(x1, xy[0] + reach);
        y0 = std::min(y0, xy[1] - reach);
        y1 = std::max(y1, xy[1] + reach);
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
// takes the fill where draws need it (the engine clears its Z surfaces whole).
void NoteDepthFill(Device* d, Mirror* target) {
    uint32_t depth = 0;
    dd::Surface* z = dd::AttachedDepthSurface(d->target);
    const uint32_t fills = dd::DepthFillSerial(z, &depth);
    if (!z || fills == target->depthFills) return;
    target->depthFills = fills;
    target->depthFill = PendingFill{Area{0, 0, target->width, target->height}, Area{}, depth};
}

// Where the device's positions start on its target: the surface's own origin moved back by the
// part's place, so that the part's top-left is the surface origin's position.
Point OriginOf(const Device* d) {
    const Point o = dd::SurfaceOrigin(d->target);
    return Point{o.x - d->part.left, o.y - d->part.top};
}

// Everything a draw of the vertices needs before they go: the context, the target's copy (up to
// date where they land), the states. Collected draws name no vertices: their area is noted.
Mirror* PrepareDraw(Device* d, uint32_t fvf, PrimitiveType type, const void* vertices = nullptr,
                    int count = 0) {
    if (!d || !d->target || !MakeCurrent()) return nullptr;
    Mirror* target = MirrorOf(d->target);
    if (!target || !EnsureFramebuffer(target)) return nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    // A windowed primary is drawn on in desktop positions, as it is blitted to; the window may
    // have moved since the last draw.
    const Point origin = OriginOf(d);
    if (origin.x != d->origin.x || origin.y != d->origin.y) {
        d->origin = origin;
        d->statesChanged = true;
    }
    SendStale(target);
    NoteDepthFill(d, target);
    target->ahead = Bound(target->ahead, DrawnArea(d, fvf, type, vertices, count));
    TakeFills(target, target->ahead, d->render[kRsZEnable] != 0);
    glBindVertexArray(g_gl.vao);
    if (!ApplyStates(d, target, ShapeTestOf(fvf, type))) return nullptr;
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
        case kFvfColorShape:
            return 52;
        case kFvfTexShape:
            return int(sizeof(TexShapeVertex));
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
    desc.maxTargetSide = uint32_t(std::max(g_gl.largestTarget, 0));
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
    d->part = plat::Rect{0, 0, raw.width, raw.height};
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

int SetTextureWindow(Device* device, dd::Surface* texture, const plat::Rect& window) {
    if (!device) return kErrInvalidParams;
    const plat::Rect& w = device->window;
    if (device->windowTexture == texture && w.left == window.left && w.top == window.top &&
        w.right == window.right && w.bottom == window.bottom)
        return kOk;
    if (g_pending.device == device) FlushPendingDraws();
    device->windowTexture = texture;
    device->window = window;
    device->statesChanged = true;
    return kOk;
}

int SetRenderTarget(Device* device, dd::Surface* target, const plat::Rect* part) {
    if (!device || !target) return kErrInvalidParams;
    const dd::RawPixels raw = dd::GetRawPixels(target);
    const plat::Rect whole{0, 0, raw.width, raw.height};
    if (part && (part->left < 0 || part->top < 0 || part->right > raw.width || part->bottom > raw.height ||
                 part->left >= part->right || part->top >= part->bottom))
        return kErrInvalidParams;
    ++device->counters.setRenderTarget;
    if (g_pending.device == device) FlushPendingDraws();
    dd::AddRef(target);
    dd::Release(device->target);
    device->target = target;
    device->part = part ? *part : whole;
    device->statesChanged = true;
    device->origin = OriginOf(device);
    const Point o = dd::SurfaceOrigin(target);
    device->viewport = Viewport{
        o.x, o.y, device->part.right - device->part.left, device->part.bottom - device->part.top, 0.0f, 1.0f};
    return kOk;
}

dd::Surface* GetRenderTarget(Device* device) {
    return device ? device->target : nullptr;
}

int SetViewport(Device* device, const Viewport& viewport) {
    if (!device) return kErrInvalidParams;
    ++device->counters.setViewport;
    // The part drawn into bounds the viewport, at the surface origin's position.
    const Point o = dd::SurfaceOrigin(device->target);
    const int partW = device->part.right - device->part.left, partH = device->part.bottom - device->part.top;
    // Summed in 64 bits: a viewport placed near the int range's end is refused, not wrapped.
    if (viewport.x < o.x || viewport.y < o.y || viewport.width < 0 || viewport.height < 0 ||
        int64_t(viewport.x) + viewport.width > int64_t(o.x) + partW ||
        int64_t(viewport.y) + viewport.height > int64_t(o.y) + partH)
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
    // A scene drawn on the front buffer shows as the 2D roads' draws there do.
    dd::ShowDeviceDrawing(device->target);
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
        p.target->ahead = Bound(p.target->ahead, DrawnArea(device, fvf, type, vertices, count));
        return kOk;
    }
    FlushPendingDraws();
    Mirror* target = PrepareDraw(device, fvf, type, vertices, count);
    if (!target) return kErrNoContext;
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
    if (!PrepareDraw(p.device, p.fvf, p.type)) return;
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
    if (!PrepareDraw(device, fvf, type, vertices, vertexCount)) return kErrNoContext;
    glBindBuffer(GL_ARRAY_BUFFER, g_gl.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * VertexStride(fvf), vertices, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount) * 2, indices, GL_STREAM_DRAW);
    BindLayout(fvf);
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
