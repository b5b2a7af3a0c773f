// Platform layer, 3D device module: what the device's files share about their GL objects, the
// compiled programs and the GL copies of surfaces (not for the engine).
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/d3d/d3d_internal.h"

namespace plat::d3d {

// The pixel test of kFvfColorShape: none for other layouts; a line list's lines need only the
// linear form, a point list's discs only the disc's.
// kFvfTexShape's pixels also take their texel from its words.
enum ShapeTest : uint8_t { kNoShapeTest = 0, kShapeFormTest, kLineFormTest, kDiscFormTest, kTexelFormTest };
inline uint8_t ShapeTestOf(uint32_t fvf, PrimitiveType type) {
    if (fvf == kFvfTexShape) return kTexelFormTest;
    if (fvf != kFvfColorShape) return kNoShapeTest;
    return type == kLineList ? kLineFormTest : type == kPointList ? kDiscFormTest : kShapeFormTest;
}

// What a fragment program variant is built from.
struct StageKey {
    uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    uint8_t secondCoords, hasTexture, textureAlpha;
    uint8_t window;  // linear sampling kept inside the texture window
};
struct ProgramKey {
    uint8_t flat = 0, alphaTest = 0, alphaFunc = 0, colorKey = 0, fadeToWhite = 0, stages = 0;
    uint8_t alphaTestStage = 0;  // kRsAlphaTestStage, 0 when the test is off
    uint8_t shapeTest = 0;       // a ShapeTest: the vertices name a shape each pixel is tested against
    StageKey stage[kStageCount] = {};
    bool operator<(const ProgramKey& o) const { return memcmp(this, &o, sizeof *this) < 0; }
};
static_assert(sizeof(ProgramKey) == 8 + sizeof(StageKey) * kStageCount, "the key compares as bytes");

inline uint8_t OpOf(uint32_t v) {
    return v >= kOpSelectArg1 && v <= kOpBlendByTexel ? uint8_t(v) : 0;  // 0: the first argument
}
inline uint8_t ArgOf(uint32_t v) {
    return v <= kArgTFactor ? uint8_t(v) : uint8_t(kArgSpecular);
}

struct Program {
    GLuint id = 0;
    GLint uTargetSize = -1, uOrigin = -1, uPerspective = -1, uTFactor = -1, uAlphaRef = -1;
    GLint uWindow[kStageCount] = {-1, -1, -1, -1};
};

// The width kFvfColorShape's lines are drawn with.
constexpr float kShapeLineWidth = 2.0f;

struct Renderer {
    GLuint vertexShader = 0, vao = 0, vbo = 0, ibo = 0;
    GLuint samplers[kStageCount] = {};
    std::map<ProgramKey, Program> programs;  // built on first use, kept for the process
    const Program* current = nullptr;        // the one the last states chose
    uint8_t currentShapeTest = 0;            // for vertices that name a shape
    const void* lastDevice = nullptr;        // whose states the program holds
    const void* lastTarget = nullptr;        // and for which target
    bool wideLines = false;                  // lines two pixels wide are drawn
    int widestPoint = 1;                     // the side of the widest point drawn
    int largestViewport = 0;                 // the GL's largest viewport side
    int largestTarget = 0;                   // the largest texture side it draws into
};
extern Renderer& g_gl;

// The variant for these states, built the first time they are met; null when GL refuses it.
const Program* ProgramFor(const ProgramKey& key);

// Each side is brought up to date only over a rectangle that holds what changed: 'ahead'
// holds every pixel the GL copy has newer than the memory, 'stale' every pixel the memory has
// newer than the GL copy, and no pixel of 'stale' is newer in GL, so 'stale' can always be
// sent up. Before a read-back, 'stale' is sent up first, so that a read-back never takes
// older pixels over newer memory.
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return left >= right || top >= bottom; }
};
inline Area Intersect(const Area& a, const Area& b) {
    return Area{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
inline Area Bound(const Area& a, const Area& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return Area{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}
inline bool Covers(const Area& outer, const Area& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// A fill GL has not taken everywhere yet: over 'area' the memory holds the fill (or what was
// written there since, which lies inside 'done'), GL only over 'done', where draws needed it.
// A cleared frame so costs GL only the parts drawn on. The value is a pixel as GL keeps it, or
// a 16-bit depth.
struct PendingFill {
    Area area, done;
    uint32_t value = 0;
};

struct Mirror {
    dd::Surface* surface = nullptr;
    GLuint texture = 0, framebuffer = 0, depth = 0;
    int width = 0, height = 0;
    Area ahead;  // the GL copy's newer pixels lie inside
    Area stale;  // the memory's newer pixels lie inside
    bool alpha = false;
    PendingFill fill;         // of the colour copy
    PendingFill depthFill;    // of the depth buffer, from the attached Z surface
    uint32_t depthFills = 0;  // the fills of the attached Z surface the depth buffer has noted
    bool keyed = false;       // the colour key the GL copy's alpha was made with
    uint32_t key = 0;
};

// What the display module calls when a surface's memory is about to be read or written.
extern const dd::MirrorOps kMirrorOps;
// The memory's newer pixels go up. A new colour key changes the alpha of the whole copy: what
// the GL copy drew comes down first, then all of it goes up again.
void SendStale(Mirror* m);
// The same for a copy about to be sampled: a keyed copy without alpha also takes the key's mask
// over what GL drew on it.
void SendStaleTexture(Mirror* m);
// GL takes the pending fill of the copy, and of its depth buffer for a draw that tests depths,
// over what the area holds of them, before a draw there.
void TakeFills(Mirror* m, const Area& area, bool depth);
// The surface's GL copy, made on first use; null for a surface without pixels.
Mirror* MirrorOf(dd::Surface* s);
// Gives the copy a framebuffer with a depth buffer to draw on; false when GL refuses it.
bool EnsureFramebuffer(Mirror* m);

}  // namespace plat::d3d
