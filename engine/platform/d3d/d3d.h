// Platform layer, 3D device module: one synthetic hardware device with transform and lighting,
// drawn by OpenGL 3.3 core in an off-screen context (EGL, Mesa's software renderer where there
// is no GPU; the same with or without a display). Render and stage states are carried out by
// one fragment program, built once for each combination of them that is drawn with. Display
// surfaces the device touches keep their memory pixels and gain a GL copy; each side is
// brought up to date only when the other one is used, and only over the rectangle that
// changed (drawing uploads, a lock, copy or present of the memory reads back). Pre-transformed
// vertices are screen pixels with their centres at integer coordinates.
//
// A context is current on one thread at a time: the device makes it current on the calling
// thread, and the engine's lock gives it up (ReleaseContextOfThisThread) when its holder
// leaves, so the next holder can draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/display.h"

namespace plat::d3d {

// ---------------------------------------------------------------- results
constexpr int kOk = 0;
constexpr int kErrGeneric = -1;
constexpr int kErrNoContext = -2;
constexpr int kErrInvalidParams = -3;
constexpr int kErrInvalidCall = -4;  // not inside a scene, or a scene begun twice

// How far the GL's clip volume reaches beyond the target on every side, in pixels: a wide line or
// point that leaves the target is cut there, not at the target's edge, so that the part of its
// width still over the target is drawn (the scissor and the target's bounds keep the rest out).
constexpr int kClipGuard = 16;
// The guard a target of this side gets: kClipGuard, or 0 where the GL's viewport cannot reach
// that far.
int ClipGuard(int side);

// ---------------------------------------------------------------- device description
constexpr uint32_t kRenderDepth16 = 0x1;
constexpr uint32_t kRenderDepth32 = 0x2;
constexpr uint32_t kTextureCapsPow2 = 0x2;
constexpr uint32_t kTextureCapsSquareOnly = 0x20;

// Emulation: the device rasterises on the processor (a software GL), offered beside no other.
enum class DeviceKind { Hal, TnLHal, Emulation };

struct DeviceDesc {
    DeviceKind kind;
    uint8_t guid[16];
    uint32_t renderDepths;  // kRenderDepth16 | kRenderDepth32
    uint32_t textureCaps;
    uint32_t minTextureWidth, minTextureHeight;
    uint32_t maxTextureWidth, maxTextureHeight;
    // The largest side of a texture the GL draws into (its own texture, render buffer and viewport
    // limits): the fixed maximum above divides pictures alike everywhere, this one bounds a
    // texture that must stay whole to be drawn on.
    uint32_t maxTargetSide;
};

// ---------------------------------------------------------------- states
enum RenderState {
    kRsZEnable,
    kRsZWriteEnable,
    kRsZFunc,
    kRsAlphaTestEnable,
    kRsAlphaRef,
    kRsAlphaFunc,
    kRsAlphaBlendEnable,
    kRsSrcBlend,
    kRsDestBlend,
    kRsTextureFactor,
    kRsCullMode,
    kRsShadeMode,
    kRsTexturePerspective,
    kRsLighting,
    kRsDitherEnable,
    kRsColorKeyEnable,
    kRsColorKeyBlendEnable,
    // 1: the colour and its alpha leave the stages faded toward white by its transparency,
    // c * a + (1 - a), so that a blend multiplying the destination by them leaves a translucent
    // pixel nearly alone and a clear one wholly.
    kRsFadeToWhiteByAlpha,
    // 0: the alpha test reads the alpha that leaves the last stage; n: the alpha that leaves
    // stage n - 1, so that a blend graph's edge decides which pixels are drawn while the later
    // stages weigh the drawn ones by the blend mode.
    kRsAlphaTestStage,
    kRenderStateCount
};
enum StageState {
    kTssColorOp,
    kTssColorArg1,
    kTssColorArg2,
    kTssAlphaOp,
    kTssAlphaArg1,
    kTssAlphaArg2,
    kTssAddress,
    kTssMagFilter,
    kTssMinFilter,
    kTssTexCoordIndex,
    kStageStateCount
};
constexpr int kStageCount = 4;

// Stage operations and arguments.
enum StageOp {
    kOpDisable = 1,
    kOpSelectArg1,
    kOpSelectArg2,
    kOpModulate,
    kOpModulate2x,
    kOpModulate4x,
    kOpAdd,
    kOpSubtract,  // arg1 - arg2, not below 0
    // arg1 weighed by the stage's texel, arg2 by the rest: arg1 t + arg2 (1 - t), channel by
    // channel, so that a grey texel chooses between two colours.
    kOpBlendByTexel,
};
enum StageArg { kArgDiffuse = 0, kArgCurrent, kArgTexture, kArgTFactor, kArgSpecular };
// Blend factors.
enum BlendFactor {
    kBlendZero = 1,
    kBlendOne,
    kBlendSrcColor,
    kBlendInvSrcColor,
    kBlendSrcAlpha,
    kBlendInvSrcAlpha,
    kBlendDestAlpha,
    kBlendInvDestAlpha,
    kBlendDestColor,
    kBlendInvDestColor,
};
// Comparisons (Z and alpha test).
enum CompareFunc {
    kCmpNever = 1,
    kCmpLess,
    kCmpEqual,
    kCmpLessEqual,
    kCmpGreater,
    kCmpNotEqual,
    kCmpGreaterEqual,
    kCmpAlways
};
enum CullMode { kCullNone = 1, kCullCw, kCullCcw };  // kCullCcw: counter-clockwise on screen is culled
enum ShadeMode { kShadeFlat = 1, kShadeGouraud };    // flat: each triangle has its first vertex's colour
enum TextureFilter { kFilterPoint = 1, kFilterLinear };
enum TextureAddress { kAddressWrap = 1, kAddressClamp = 3 };

// ---------------------------------------------------------------- vertices and primitives
// Vertex layouts, read as written: floats, then colours as 32-bit ARGB (blue in the low byte).
constexpr uint32_t kFvfColor = 0x44;   // x, y, z, rhw, diffuse (20 bytes)
constexpr uint32_t kFvfTex1 = 0x144;   // x, y, z, rhw, diffuse, u, v (28 bytes)
constexpr uint32_t kFvfBlend = 0x2C4;  // x, y, z, rhw, diffuse, specular, u0, v0, u1, v1 (40)
// The device's own layout for shapes that must land on exact pixels: x, y, z, rhw, diffuse, then
// eight 32-bit words naming the shape (52 bytes), the same in every vertex of a primitive. The
// primitive only bounds the pixels; each keeps those of its own that belong to the shape.
constexpr uint32_t kFvfColorShape = 0x10044;
int VertexStride(uint32_t fvf);  // 0 for a layout the device does not read
// The GL draws kFvfColorShape's line lists (its lines may be two pixels wide); false before a
// context is made.
bool WideShapeLines();
// The widest point of kFvfColorShape the GL draws, in pixels; 1 before a context is made.
int WidestShapePoint();

// The shape of kFvfColorShape: the pixels (x, y), in device pixels (the positions the vertices
// are given in), where v < w3 and w4 x + w5 y + w6 <= w7, with v = w0 x + w1 y + w2, or, where
// w4 and w5 are 0, v = dx^2 + dy^2 - max(dx, dy) for dx = |x - w0|, dy = |y - w1|; all in
// unsigned 32-bit arithmetic (modulo 2^32), so a form whose true value near the primitive is
// small is exact however large its terms. A line list of this layout bounds each line's pixels
// by those less than a pixel across from it (along the shorter axis) between its ends, a GL wide
// line of width 2: only where WideShapeLines() says so. A point list of it bounds each point's
// pixels by the square as many pixels wide as its w2 (odd, up to WidestShapePoint()) centred on
// its pixel, and keeps those where the disc's v < w3 (w4 to w7 unused).
struct ColorShapeVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    int32_t shape[8];
};
static_assert(sizeof(ColorShapeVertex) == 52, "read as the layout says");

// The textured form of kFvfColorShape for triangle lists: x, y, z, rhw, diffuse, the texture
// position of the picture's top-left texel for the stages that read the first coordinate set
// (u0, v0) and for those that read the second (u1, v1), the eight shape words, then eight words
// naming the texel (100 bytes), the same in every vertex of a primitive. A pixel that belongs to
// the shape takes the texel (U >> 18, V >> 18) from the picture's top-left on every stage, with
// U = t0 x + t1 y + t2 and V = t4 x + t5 y + t6 (unsigned, modulo 2^32, as the shape's forms),
// each held within the picture: read as signed, below 0 it takes 0, and at or past t3 (t7) the
// last texel before it.
constexpr uint32_t kFvfTexShape = 0x20144;
struct TexShapeVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u0, v0, u1, v1;
    int32_t shape[8];
    int32_t texel[8];
};
static_assert(sizeof(TexShapeVertex) == 100, "read as the layout says");

enum PrimitiveType { kPointList = 1, kLineList, kLineStrip, kTriangleList, kTriangleStrip, kTriangleFan };

struct Viewport {
    int x, y, width, height;
    float minZ, maxZ;
};

enum TransformKind { kTransformWorld, kTransformView, kTransformProjection };

// ---------------------------------------------------------------- the objects
struct Direct3D;
struct Device;

// What draws for the device: the GL renderer and its driver. On a machine whose EGL devices all
// rasterise in software this is known without making a context, and none is made unless
// makeContext is set; known is false where nothing could be found out.
struct RendererInfo {
    std::string renderer, driver;
    bool software = false;  // llvmpipe, softpipe, swrast or an EGL device that says it is software
    bool known = false;
};
RendererInfo DescribeRenderer(bool makeContext);
// Makes the context now where the device would be offered (a hardware renderer, or a software
// one that is allowed), so that the device's start-up later does not wait for it.
void PrepareContext();
// QV_ALLOW_SOFTWARE_GL=1 in the environment: a software renderer is offered as a hardware device.
bool SoftwareRendererAllowed();

// The display device as the machine describes it: the kernel's driver (and the GL driver that
// runs on it), GL's renderer, the driver's version and the video memory (from GL's memory
// extensions or the kernel driver's files; a software renderer draws in the machine's memory).
// Makes the GL context when there is none yet, which takes a good part of a second: asked for
// only on request. known is false when no context can be made; memoryKnown when no figure was
// found.
struct VideoCard {
    std::string driver, description;
    uint16_t version[4] = {};  // most significant part first
    uint64_t totalMemory = 0, freeMemory = 0;
    bool memoryKnown = false;
    bool known = false;
};
VideoCard DescribeVideoCard();

// The 3D object over a display object; null when no GL context can be made (the engine then
// draws in 2D only). Over a software renderer that is not allowed, the object offers only an
// emulation device, and no context is made for it where EGL could tell without one.
Direct3D* CreateDirect3D(dd::Object* object);
void ReleaseDirect3D(Direct3D* d3d);

std::vector<DeviceDesc> EnumDevices(Direct3D* d3d);
// The depth formats the device draws with.
std::vector<dd::PixelFormat> EnumZBufferFormats(Direct3D* d3d);

// A device drawing on the target surface (which becomes its render target).
int CreateDevice(Direct3D* d3d, const uint8_t* guid, dd::Surface* target, Device*& out);
void ReleaseDevice(Device* device);

std::vector<dd::PixelFormat> EnumTextureFormats(Device* device);

int SetRenderState(Device* device, RenderState state, uint32_t value);
int GetRenderState(Device* device, RenderState state, uint32_t& value);
int SetTextureStageState(Device* device, int stage, StageState state, uint32_t value);
int GetTextureStageState(Device* device, int stage, StageState state, uint32_t& value);
// Null unbinds; a stage without a texture reads opaque white.
int SetTexture(Device* device, int stage, dd::Surface* texture);
// Linear sampling of the stages that read the texture keeps inside the window (its texels, right
// and bottom exclusive), as if the texture ended at its edges, so that what lies around a
// picture in a shared or padded texture never blends in. A null texture or an empty window
// lifts it.
int SetTextureWindow(Device* device, dd::Surface* texture, const plat::Rect& window);
// Draws land in part of the target (null: the whole of it): positions start at the part's
// top-left and the viewport reaches no further than the part, as if the part were the surface.
// A part not inside the target is refused.
int SetRenderTarget(Device* device, dd::Surface* target, const plat::Rect* part = nullptr);
dd::Surface* GetRenderTarget(Device* device);
// Pre-transformed vertices are clipped to the viewport, not moved by it.
int SetViewport(Device* device, const Viewport& viewport);
int GetViewport(Device* device, Viewport& out);
int SetTransform(Device* device, TransformKind kind, const float matrix[16]);
int BeginScene(Device* device);
int EndScene(Device* device);
int DrawPrimitive(Device* device, PrimitiveType type, uint32_t fvf, const void* vertices, int count);
int DrawIndexedPrimitive(Device* device, PrimitiveType type, uint32_t fvf, const void* vertices,
                         int vertexCount, const uint16_t* indices, int indexCount);
// Copies rect of the texture src to (x, y) of the texture dst, both of one format.
int Load(Device* device, dd::Surface* dst, int x, int y, dd::Surface* src, const plat::Rect* rect);

// ---------------------------------------------------------------- tests
struct CallCounters {
    int setRenderState, setTextureStageState, setTexture, setRenderTarget, setViewport, setTransform;
    int beginScene, endScene, drawPrimitive, drawIndexedPrimitive;
    int vertices;  // vertices received by the draws
};
CallCounters GetCallCounters(Device* device);
void ResetCallCounters(Device* device);
// What keeping the memory and GL copies in step cost since the last reset, for all surfaces.
struct SyncCounters {
    int uploads, readBacks;
    int64_t uploadedPixels, readPixels;
    double drawWaitSeconds;  // read-backs waiting for the drawing to finish
    double readBackSeconds;  // then taking the pixels
};
SyncCounters GetSyncCounters();
void ResetSyncCounters();
// No GL context can be made while this is set (the 3D object query fails).
void SimulateNoContextForTests(bool on);
// The renderer's name ("llvmpipe ..." on Mesa without a GPU), empty without a context.
const char* RendererName();

// Gives up the GL context if this thread holds it; another thread may then draw. Collected
// draws are kept for the next draw or read, on whichever thread.
void ReleaseContextOfThisThread();

}  // namespace plat::d3d
