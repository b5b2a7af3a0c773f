// The 3D device of the platform layer: the off-screen context, the synthetic device's caps and
// formats, the stage interpreter read back through the display surfaces, the memory and GL
// copies of a surface kept in step, pixel centres, and the call counters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/library_lock.h"
#include "platform/d3d/d3d.h"
#include "platform/display/display.h"

namespace d3d_device_test {
namespace {

using namespace plat;
using namespace plat::d3d;

struct ColorVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
};
struct TexVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
struct BlendVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};

// Two triangles covering x0..x1, y0..y1 in the order the engine writes quads.
template <class V, class Fill>
std::vector<V> Quad(float x0, float y0, float x1, float y1, Fill fill) {
    float xs[6] = {x0, x1, x0, x1, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
    float us[6] = {0, 1, 0, 1, 1, 0}, vs[6] = {0, 0, 1, 0, 1, 1};
    std::vector<V> out(6);
    for (int i = 0; i < 6; ++i) {
        V v{};
        v.x = xs[i];
        v.y = ys[i];
        v.rhw = 1.0f;
        fill(v, us[i], vs[i]);
        out[size_t(i)] = v;
    }
    return out;
}

class D3DDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This machine's GL is taken even where it rasterises in software.
        setenv("QV_ALLOW_SOFTWARE_GL", "1", 0);
        object = dd::CreateObject(nullptr);
        ASSERT_NE(object, nullptr);
        d3d = CreateDirect3D(object);
        ASSERT_NE(d3d, nullptr) << "no GL 3.3 core context (Mesa's EGL and llvmpipe are needed)";
        target = Surface(16, 8, 32);
        auto devices = EnumDevices(d3d);
        ASSERT_EQ(devices.size(), 1u);
        ASSERT_EQ(CreateDevice(d3d, devices[0].guid, target, device), kOk);
        // The engine's usual set-up: no Z, no culling, flat colour, clamped point sampling.
        SetRenderState(device, kRsZEnable, 0);
        SetRenderState(device, kRsCullMode, kCullNone);
        SetRenderState(device, kRsShadeMode, kShadeFlat);
        SetRenderState(device, kRsTexturePerspective, 0);
        for (int i = 0; i < kStageCount; ++i) SetTextureStageState(device, i, kTssAddress, kAddressClamp);
        SetTextureStageState(device, 1, kTssTexCoordIndex, 1);
        SetTextureStageState(device, 2, kTssTexCoordIndex, 1);
        Stage(0, kOpSelectArg1, kArgDiffuse, kArgDiffuse, kOpSelectArg1, kArgDiffuse, kArgDiffuse);
        Fill(target, 0);
    }
    void TearDown() override {
        ReleaseDevice(device);
        for (dd::Surface* s : surfaces) dd::Release(s);
        ReleaseDirect3D(d3d);
        dd::ReleaseObject(object);
        EXPECT_EQ(dd::LiveSurfaceCount(), 0);
    }
    dd::Surface* Surface(int w, int h, int bits, const dd::PixelFormat* format = nullptr) {
        dd::Surface* s = nullptr;
        dd::SurfaceDesc desc{dd::kCapsOffscreen, w, h, true, format ? *format : dd::FormatForBits(bits), 0};
        EXPECT_EQ(dd::CreateSurface(object, desc, s), dd::kOk);
        surfaces.push_back(s);
        return s;
    }
    static void Fill(dd::Surface* s, uint32_t value) { dd::BltColorFill(s, nullptr, value); }
    static uint32_t Pixel(dd::Surface* s, int x, int y) {
        dd::LockInfo info;
        plat::Rect r{x, y, x + 1, y + 1};
        if (dd::Lock(s, &r, info) != dd::kOk) return 0xDEADBEEF;
        uint32_t v = 0;
        memcpy(&v, info.pixels, size_t(info.format.bits / 8));
        dd::Unlock(s);
        return v;
    }
    static void Put(dd::Surface* s, int x, int y, uint32_t v) {
        dd::LockInfo info;
        plat::Rect r{x, y, x + 1, y + 1};
        ASSERT_EQ(dd::Lock(s, &r, info), dd::kOk);
        memcpy(info.pixels, &v, size_t(info.format.bits / 8));
        dd::Unlock(s);
    }
    void Stage(int i, int cop, int c1, int c2, int aop, int a1, int a2) {
        SetTextureStageState(device, i, kTssColorOp, uint32_t(cop));
        SetTextureStageState(device, i, kTssColorArg1, uint32_t(c1));
        SetTextureStageState(device, i, kTssColorArg2, uint32_t(c2));
        SetTextureStageState(device, i, kTssAlphaOp, uint32_t(aop));
        SetTextureStageState(device, i, kTssAlphaArg1, uint32_t(a1));
        SetTextureStageState(device, i, kTssAlphaArg2, uint32_t(a2));
    }
    void DrawColor(float x0, float y0, float x1, float y1, uint32_t diffuse) {
        auto q =
            Quad<ColorVertex>(x0, y0, x1, y1, [&](ColorVertex& v, float, float) { v.diffuse = diffuse; });
        ASSERT_EQ(DrawPrimitive(device, kTriangleList, kFvfColor, q.data(), 6), kOk);
    }
    void DrawTex(float x0, float y0, float x1, float y1, uint32_t diffuse) {
        auto q = Quad<TexVertex>(x0, y0, x1, y1, [&](TexVertex& v, float u, float t) {
            v.diffuse = diffuse;
            v.u = u;
            v.v = t;
        });
        ASSERT_EQ(DrawPrimitive(device, kTriangleList, kFvfTex1, q.data(), 6), kOk);
    }

    dd::Object* object = nullptr;
    Direct3D* d3d = nullptr;
    Device* device = nullptr;
    dd::Surface* target = nullptr;
    std::vector<dd::Surface*> surfaces;
};

TEST_F(D3DDeviceTest, TheSyntheticDeviceHasFixedCapsAndFormats) {
    EXPECT_NE(std::string(RendererName()), "");
    auto devices = EnumDevices(d3d);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].kind, DeviceKind::TnLHal);
    EXPECT_EQ(devices[0].renderDepths, kRenderDepth16 | kRenderDepth32);
    EXPECT_EQ(devices[0].textureCaps & (kTextureCapsPow2 | kTextureCapsSquareOnly), kTextureCapsPow2);
    EXPECT_EQ(devices[0].minTextureWidth, 1u);
    EXPECT_EQ(devices[0].maxTextureHeight, 2048u);
    auto z = EnumZBufferFormats(d3d);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].bits, 16);
    EXPECT_EQ(z[0].depthMask, 0xFFFFu);
    auto formats = EnumTextureFormats(device);
    std::vector<uint32_t> alphaMasks;
    for (auto& f : formats) alphaMasks.push_back(f.alphaMask);
    EXPECT_EQ(alphaMasks, (std::vector<uint32_t>{0xF000, 0x8000, 0xFF000000u, 0, 0}));
    Device* other = nullptr;
    uint8_t wrong[16] = {};
    EXPECT_EQ(CreateDevice(d3d, wrong, target, other), kErrGeneric);
    EXPECT_EQ(other, nullptr);
}

TEST_F(D3DDeviceTest, WithoutAContextThe3DObjectIsRefused) {
    SimulateNoContextForTests(true);
    EXPECT_EQ(CreateDirect3D(object), nullptr);
    SimulateNoContextForTests(false);
    Direct3D* again = CreateDirect3D(object);
    EXPECT_NE(again, nullptr);
    ReleaseDirect3D(again);
}

// A renderer that rasterises in software is offered as an emulation device, which makes no
// device, unless QV_ALLOW_SOFTWARE_GL=1; the renderer and its driver are named either way.
TEST_F(D3DDeviceTest, ASoftwareRendererIsOfferedAsEmulationUnlessAllowed) {
    RendererInfo r = DescribeRenderer(true);
    ASSERT_TRUE(r.known);
    EXPECT_NE(r.renderer, "");
    EXPECT_NE(r.driver, "");
    for (const char* value : {"1", "0", ""}) {
        SCOPED_TRACE(value);
        setenv("QV_ALLOW_SOFTWARE_GL", value, 1);
        const bool emulation = r.software && strcmp(value, "1") != 0;
        Direct3D* other = CreateDirect3D(object);
        ASSERT_NE(other, nullptr);
        auto devices = EnumDevices(other);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].kind, emulation ? DeviceKind::Emulation : DeviceKind::TnLHal);
        Device* made = nullptr;
        EXPECT_EQ(CreateDevice(other, devices[0].guid, target, made) == kOk, !emulation);
        if (made) ReleaseDevice(made);
        ReleaseDirect3D(other);
    }
    setenv("QV_ALLOW_SOFTWARE_GL", "1", 1);
}

TEST_F(D3DDeviceTest, PixelCentresLieAtIntegerCoordinates) {
    // -0.5 .. 3.5 covers the centres 0..3 exactly.
    DrawColor(-0.5f, -0.5f, 3.5f, 1.5f, 0xFF102030);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(Pixel(target, x, y), x < 4 && y < 2 ? 0x102030u : 0u) << x << "," << y;
}

TEST_F(D3DDeviceTest, DrawingKeepsWhatTheMemoryHeldAndTheMemorySeesTheDrawing) {
    Put(target, 10, 5, 0x00ABCDEF);  // written in memory before the first draw
    DrawColor(-0.5f, -0.5f, 1.5f, 0.5f, 0xFF0000FF);
    Put(target, 12, 5, 0x00123456);  // written after: the drawing is read back first
    DrawColor(1.5f, -0.5f, 2.5f, 0.5f, 0xFF00FF00);
    EXPECT_EQ(Pixel(target, 10, 5), 0x00ABCDEFu);
    EXPECT_EQ(Pixel(target, 12, 5), 0x00123456u);
    EXPECT_EQ(Pixel(target, 0, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(target, 2, 0), 0x00FF00u);
    // A copy out of the target reads the drawing as well.
    dd::Surface* copy = Surface(16, 8, 32);
    ASSERT_EQ(dd::BltCopy(copy, nullptr, target, nullptr), dd::kOk);
    EXPECT_EQ(Pixel(copy, 1, 0), 0x0000FFu);
}

TEST_F(D3DDeviceTest, SixteenBitTargetsAndTexturesConvertByTheirMasks) {
    dd::Surface* t16 = Surface(4, 4, 16);
    ASSERT_EQ(SetRenderTarget(device, t16), kOk);
    Fill(t16, 0);
    DrawColor(-0.5f, -0.5f, 1.5f, 0.5f, 0xFFFF8040);
    EXPECT_EQ(Pixel(t16, 0, 0), (0x1Fu << 11) | (0x20u << 5) | 0x08u);
    // A 565 texture copied texel for pixel onto the 32-bit target.
    ASSERT_EQ(SetRenderTarget(device, target), kOk);
    Put(t16, 1, 0, 0xF800);
    Put(t16, 2, 0, 0x07E0);
    SetTexture(device, 0, t16);
    Stage(0, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg2, kArgTexture, kArgDiffuse);
    DrawTex(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(target, 0, 0), 0xFF8242u);  // 565 widened to eight bits per channel
    EXPECT_EQ(Pixel(target, 1, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(target, 2, 0), 0x00FF00u);
}

// One texel of value `texel` in `format`, drawn over a grey target through one stage set-up.
struct StageCase {
    const char* name;
    dd::PixelFormat format;
    uint32_t texel;
    int cop, c1, c2, aop, a1, a2;
    uint32_t diffuse;
    bool blend;
    uint32_t expected;  // 0x00RRGGBB on the 32-bit target
};

TEST_F(D3DDeviceTest, StagesAndBlendingGiveTheFixedFunctionResults) {
    const dd::PixelFormat argb{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0};
    const dd::PixelFormat xrgb{32, 0xFF0000, 0xFF00, 0xFF, 0, 0};
    const StageCase cases[] = {
        {"texture only", xrgb, 0x00C08040, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg2,
         kArgTexture, kArgDiffuse, 0xFF000000, false, 0xC08040},
        {"modulate by diffuse", xrgb, 0x00C08040, kOpModulate, kArgTexture, kArgDiffuse, kOpSelectArg2,
         kArgTexture, kArgDiffuse, 0xFF808080, false, 0x604020},
        {"diffuse alpha blends", xrgb, 0x00FFFFFF, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg2,
         kArgTexture, kArgDiffuse, 0x80FFFFFF, true, 0xBFBFBF},
        {"texture alpha blends", argb, 0x40FFFFFF, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg1,
         kArgTexture, kArgDiffuse, 0xFF000000, true, 0x9F9F9F},
        {"texture factor added", xrgb, 0x00102030, kOpAdd, kArgTexture, kArgTFactor, kOpSelectArg2,
         kArgTexture, kArgDiffuse, 0xFF000000, false, 0x304050},
        {"subtract stops at zero", xrgb, 0x00102030, kOpSubtract, kArgTexture, kArgTFactor, kOpSelectArg2,
         kArgTexture, kArgDiffuse, 0xFF000000, false, 0x000010},
        {"modulate 2x saturates", xrgb, 0x00C08040, kOpModulate2x, kArgTexture, kArgDiffuse, kOpSelectArg2,
         kArgTexture, kArgDiffuse, 0xFFFFFFFF, false, 0xFFFF80},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        dd::Surface* tex = Surface(1, 1, 32, &c.format);
        Put(tex, 0, 0, c.texel);
        Fill(target, 0x00808080);
        SetTexture(device, 0, tex);
        SetRenderState(device, kRsTextureFactor, 0xFF202020);
        Stage(0, c.cop, c.c1, c.c2, c.aop, c.a1, c.a2);
        SetRenderState(device, kRsAlphaBlendEnable, c.blend);
        SetRenderState(device, kRsSrcBlend, kBlendSrcAlpha);
        SetRenderState(device, kRsDestBlend, kBlendInvSrcAlpha);
        DrawTex(-0.5f, -0.5f, 0.5f, 0.5f, c.diffuse);
        uint32_t got = Pixel(target, 0, 0);
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int((got >> shift) & 255), int((c.expected >> shift) & 255), 1) << std::hex << got;
    }
}

TEST_F(D3DDeviceTest, ColourKeyAndAlphaTestDiscardTexels) {
    dd::Surface* tex = Surface(2, 1, 16);
    Put(tex, 0, 0, 0xF800);
    Put(tex, 1, 0, 0x001F);
    dd::SetColorKey(tex, 0x001F);
    SetTexture(device, 0, tex);
    Stage(0, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg2, kArgTexture, kArgDiffuse);
    Fill(target, 0x00111111);
    SetRenderState(device, kRsColorKeyEnable, 1);
    DrawTex(-0.5f, -0.5f, 1.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(target, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(target, 1, 0), 0x111111u);  // the key colour is not drawn
    // Without the key state the texel is drawn; an alpha test on the diffuse alpha drops it.
    SetRenderState(device, kRsColorKeyEnable, 0);
    Stage(0, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg2, kArgTexture, kArgDiffuse);
    SetRenderState(device, kRsAlphaTestEnable, 1);
    SetRenderState(device, kRsAlphaFunc, kCmpGreater);
    SetRenderState(device, kRsAlphaRef, 0x10);
    DrawTex(-0.5f, 0.5f, 1.5f, 1.5f, 0x10FFFFFF);  // alpha 0x10 is not greater than 0x10
    EXPECT_EQ(Pixel(target, 0, 1), 0x111111u);
    DrawTex(-0.5f, 0.5f, 1.5f, 1.5f, 0x11FFFFFF);
    EXPECT_EQ(Pixel(target, 1, 1), 0x0000FFu);
}

TEST_F(D3DDeviceTest, AnEmptyTextureArgumentReadsOpaqueWhite) {
    Stage(0, kOpModulate, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgTexture, kArgDiffuse);
    DrawColor(-0.5f, -0.5f, 0.5f, 0.5f, 0x00336699);
    EXPECT_EQ(Pixel(target, 0, 0), 0x336699u);
}

TEST_F(D3DDeviceTest, BlendVerticesCarryTheBlendTextureFirst) {
    // Stage 0 reads the blend texture through set 0, stage 1 the graph through set 1.
    const dd::PixelFormat xrgb{32, 0xFF0000, 0xFF00, 0xFF, 0, 0};
    dd::Surface* blend = Surface(1, 1, 32, &xrgb);
    dd::Surface* graph = Surface(2, 1, 32, &xrgb);
    Put(blend, 0, 0, 0x00808080);
    Put(graph, 0, 0, 0x00FF0000);
    Put(graph, 1, 0, 0x0000FF00);
    SetTexture(device, 0, blend);
    SetTexture(device, 1, graph);
    Stage(0, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgTexture, kArgDiffuse);
    Stage(1, kOpModulate, kArgTexture, kArgCurrent, kOpSelectArg1, kArgCurrent, kArgDiffuse);
    auto q = Quad<BlendVertex>(-0.5f, -0.5f, 1.5f, 0.5f, [](BlendVertex& v, float u, float t) {
        v.diffuse = 0xFFFFFFFF;
        v.specular = 0xFFFFFFFF;
        v.u0 = 0.5f;
        v.v0 = 0.5f;
        v.u1 = u;
        v.v1 = t;
    });
    ASSERT_EQ(DrawPrimitive(device, kTriangleList, kFvfBlend, q.data(), 6), kOk);
    EXPECT_NEAR(int(Pixel(target, 0, 0) >> 16), 0x80, 1);
    EXPECT_NEAR(int((Pixel(target, 1, 0) >> 8) & 255), 0x80, 1);
}

TEST_F(D3DDeviceTest, ViewportClipsAndCullingFollowsTheScreen) {
    ASSERT_EQ(SetViewport(device, Viewport{2, 1, 3, 2, 0.0f, 1.0f}), kOk);
    DrawColor(-0.5f, -0.5f, 15.5f, 7.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(target, 1, 1), 0u);
    EXPECT_EQ(Pixel(target, 2, 1), 0xFFFFFFu);
    EXPECT_EQ(Pixel(target, 4, 2), 0xFFFFFFu);
    EXPECT_EQ(Pixel(target, 5, 2), 0u);
    EXPECT_EQ(Pixel(target, 4, 3), 0u);
    EXPECT_EQ(SetViewport(device, Viewport{10, 0, 10, 1, 0.0f, 1.0f}), kErrInvalidParams);
    // The engine's quads are clockwise on screen: counter-clockwise culling keeps them.
    ASSERT_EQ(SetViewport(device, Viewport{0, 0, 16, 8, 0.0f, 1.0f}), kOk);
    Fill(target, 0);
    SetRenderState(device, kRsCullMode, kCullCcw);
    DrawColor(-0.5f, -0.5f, 0.5f, 0.5f, 0xFF0000FF);
    SetRenderState(device, kRsCullMode, kCullCw);
    DrawColor(0.5f, -0.5f, 1.5f, 0.5f, 0xFF0000FF);
    EXPECT_EQ(Pixel(target, 0, 0), 0xFFu);
    EXPECT_EQ(Pixel(target, 1, 0), 0u);
}

TEST_F(D3DDeviceTest, GouraudBlendsAndFlatTakesTheFirstVertex) {
    std::vector<ColorVertex> tri = {
        {-0.5f, -0.5f, 0, 1, 0xFF0000FF}, {15.5f, -0.5f, 0, 1, 0xFFFF0000}, {-0.5f, 7.5f, 0, 1, 0xFFFF0000}};
    DrawPrimitive(device, kTriangleList, kFvfColor, tri.data(), 3);
    EXPECT_EQ(Pixel(target, 8, 0), 0x0000FFu);
    SetRenderState(device, kRsShadeMode, kShadeGouraud);
    DrawPrimitive(device, kTriangleList, kFvfColor, tri.data(), 3);
    uint32_t mid = Pixel(target, 8, 0);
    EXPECT_GT(mid >> 16, 0x40u);
    EXPECT_GT(mid & 255, 0x40u);
}

TEST_F(D3DDeviceTest, TheZBufferKeepsTheNearerDrawing) {
    SetRenderState(device, kRsZEnable, 1);
    SetRenderState(device, kRsZWriteEnable, 1);
    SetRenderState(device, kRsZFunc, kCmpLessEqual);
    auto at = [&](float z, uint32_t c) {
        auto q = Quad<ColorVertex>(-0.5f, -0.5f, 0.5f, 0.5f, [&](ColorVertex& v, float, float) {
            v.z = z;
            v.diffuse = c;
        });
        DrawPrimitive(device, kTriangleList, kFvfColor, q.data(), 6);
    };
    at(0.2f, 0xFF0000FF);
    at(0.6f, 0xFFFF0000);  // behind: not drawn
    EXPECT_EQ(Pixel(target, 0, 0), 0x0000FFu);
    at(0.1f, 0xFF00FF00);
    EXPECT_EQ(Pixel(target, 0, 0), 0x00FF00u);
}

TEST_F(D3DDeviceTest, CountersCountEveryCallAndBadCallsAreRefused) {
    ResetCallCounters(device);
    BeginScene(device);
    EXPECT_EQ(BeginScene(device), kErrInvalidCall);
    SetRenderState(device, kRsAlphaRef, 1);
    SetTexture(device, 0, nullptr);
    DrawColor(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
    EndScene(device);
    CallCounters c = GetCallCounters(device);
    EXPECT_EQ(c.beginScene, 2);
    EXPECT_EQ(c.endScene, 1);
    EXPECT_EQ(c.setRenderState, 1);
    EXPECT_EQ(c.setTexture, 1);
    EXPECT_EQ(c.drawPrimitive, 1);
    EXPECT_EQ(c.vertices, 6);
    ColorVertex v{};
    EXPECT_EQ(DrawPrimitive(device, kTriangleList, 0x142, &v, 1), kErrInvalidParams);
    uint16_t bad[3] = {0, 1, 5};
    EXPECT_EQ(DrawIndexedPrimitive(device, kTriangleList, kFvfColor, &v, 1, bad, 3), kErrInvalidParams);
    EXPECT_EQ(SetTextureStageState(device, 4, kTssColorOp, kOpDisable), kErrInvalidParams);
}

TEST_F(D3DDeviceTest, IndexedStripsDrawTheirGrid) {
    std::vector<TexVertex> grid;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            grid.push_back({c * 2.0f - 0.5f, r * 2.0f - 0.5f, 0, 1, 0xFFFFFFFF, 0, 0});
    uint16_t idx[] = {3, 0, 4, 1, 5, 2};
    ASSERT_EQ(DrawIndexedPrimitive(device, kTriangleStrip, kFvfTex1, grid.data(), 6, idx, 6), kOk);
    EXPECT_EQ(Pixel(target, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(Pixel(target, 3, 1), 0xFFFFFFu);
    EXPECT_EQ(Pixel(target, 4, 0), 0u);
}

// Lists drawn in a row under the same states reach GL together; what comes between them (a
// state change, a texture rewritten, the memory written) still sees them drawn in order.
TEST_F(D3DDeviceTest, ListsDrawnInARowKeepTheirStatesAndOrder) {
    DrawColor(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000);
    DrawColor(0.5f, -0.5f, 1.5f, 0.5f, 0xFFFF0000);
    SetRenderState(device, kRsTextureFactor, 0xFF00FF00);
    Stage(0, kOpSelectArg1, kArgTFactor, kArgDiffuse, kOpSelectArg1, kArgDiffuse, kArgDiffuse);
    DrawColor(1.5f, -0.5f, 2.5f, 0.5f, 0xFFFF0000);  // now the texture factor's green
    EXPECT_EQ(Pixel(target, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(target, 1, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(target, 2, 0), 0x00FF00u);
    // A write into the memory after a draw lands over it.
    Stage(0, kOpSelectArg1, kArgDiffuse, kArgDiffuse, kOpSelectArg1, kArgDiffuse, kArgDiffuse);
    DrawColor(2.5f, -0.5f, 4.5f, 0.5f, 0xFF0000FF);
    Put(target, 4, 0, 0x00FFFFFF);
    EXPECT_EQ(Pixel(target, 3, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(target, 4, 0), 0xFFFFFFu);
    // A texture rewritten between two draws: the first keeps the old texels.
    dd::Surface* tex = Surface(1, 1, 32);
    Put(tex, 0, 0, 0x00FF0000);
    SetTexture(device, 0, tex);
    Stage(0, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgDiffuse, kArgDiffuse);
    DrawTex(4.5f, -0.5f, 5.5f, 0.5f, 0xFFFFFFFF);
    Put(tex, 0, 0, 0x0000FF00);
    DrawTex(5.5f, -0.5f, 6.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(target, 5, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(target, 6, 0), 0x00FF00u);
}

// Device draws and memory writes alternating over parts of one surface, as a frame with
// strings from memory glyph caches between device draws: every pixel shows the latest of
// them, whichever side wrote it, at 32 and 16 bits. The memory writes are placed so that the
// rectangles each side keeps of its newer pixels overlap the other's in every way.
TEST_F(D3DDeviceTest, DeviceDrawsAndMemoryWritesInterleaveOverPartsOfASurface) {
    enum Colour { kBlack, kRed, kGreen, kBlue, kWhite };
    const uint32_t argb[] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    const uint32_t raw32[] = {0, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const uint32_t raw16[] = {0, 0xF800, 0x07E0, 0x001F, 0xFFFF};
    enum Kind { kDevice, kMemory, kLock, kCopy };  // kLock and kCopy read what the model holds
    struct Step {
        Kind kind;
        int left, top, right, bottom;
        Colour colour;  // unused by kLock and kCopy
    };
    const Step steps[] = {
        {kDevice, 2, 1, 6, 5, kBlue},    {kMemory, 0, 0, 2, 2, kRed},  // apart from the drawing
        {kMemory, 12, 6, 16, 8, kGreen},  // the two writes' bounds hold the drawing
        {kCopy, 1, 0, 7, 6, kBlack},      // the drawing comes through a copy
        {kDevice, 4, 3, 14, 7, kWhite},   // over the drawing and the second write
        {kLock, 3, 2, 4, 3, kBlack},      // one pixel of the first drawing
        {kMemory, 3, 2, 5, 4, kRed},      // inside both drawings
        {kDevice, 8, 0, 10, 2, kGreen},   // elsewhere
        {kLock, 4, 3, 5, 4, kBlack},      // the write stays over the drawing under it
        {kMemory, 9, 1, 11, 3, kBlue},    // half over the last drawing
        {kCopy, 8, 0, 12, 4, kBlack},     // the write, not the drawing under it
        {kDevice, 10, 2, 12, 4, kRed},    // half over that write
    };
    for (int bits : {32, 16}) {
        SCOPED_TRACE(bits);
        const uint32_t* raw = bits == 32 ? raw32 : raw16;
        dd::Surface* s = Surface(16, 8, bits);
        ASSERT_EQ(SetRenderTarget(device, s), kOk);
        Colour model[8][16] = {};
        for (const Step& st : steps) {
            plat::Rect r{st.left, st.top, st.right, st.bottom};
            if (st.kind == kLock || st.kind == kCopy) {
                dd::Surface* out = s;
                int dx = 0, dy = 0;
                if (st.kind == kCopy) {
                    out = Surface(r.right - r.left, r.bottom - r.top, bits);
                    ASSERT_EQ(dd::BltCopy(out, nullptr, s, &r), dd::kOk);
                    dx = r.left;
                    dy = r.top;
                }
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x)
                        ASSERT_EQ(Pixel(out, x - dx, y - dy), raw[model[y][x]]) << x << "," << y;
                continue;
            }
            if (st.kind == kDevice)
                DrawColor(float(r.left) - 0.5f, float(r.top) - 0.5f, float(r.right) - 0.5f,
                          float(r.bottom) - 0.5f, argb[st.colour]);
            else
                ASSERT_EQ(dd::BltColorFill(s, &r, raw[st.colour]), dd::kOk);
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) model[y][x] = st.colour;
        }
        // The whole surface read at once; then a drawing after it reaches a copy.
        dd::LockInfo info;
        ASSERT_EQ(dd::Lock(s, nullptr, info), dd::kOk);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                uint32_t v = 0;
                memcpy(&v, static_cast<uint8_t*>(info.pixels) + y * info.pitch + x * (bits / 8),
                       size_t(bits / 8));
                EXPECT_EQ(v, raw[model[y][x]]) << x << "," << y;
            }
        dd::Unlock(s);
        dd::Surface* copy = Surface(4, 4, bits);
        DrawColor(9.5f, 3.5f, 13.5f, 7.5f, argb[kBlue]);
        plat::Rect part{8, 2, 12, 6};
        ASSERT_EQ(dd::BltCopy(copy, nullptr, s, &part), dd::kOk);
        EXPECT_EQ(Pixel(copy, 0, 0), raw[model[2][8]]);
        EXPECT_EQ(Pixel(copy, 3, 0), raw[kRed]);
        EXPECT_EQ(Pixel(copy, 1, 3), raw[model[5][9]]);
        EXPECT_EQ(Pixel(copy, 2, 3), raw[kBlue]);
    }
}

// A surface the device drew on, then written in memory over a part, then read as a texture:
// the texture holds both.
TEST_F(D3DDeviceTest, ATextureDrawnOnAndWrittenInMemoryShowsBoth) {
    dd::Surface* tex = Surface(4, 1, 32);
    ASSERT_EQ(SetRenderTarget(device, tex), kOk);
    DrawColor(-0.5f, -0.5f, 3.5f, 0.5f, 0xFF0000FF);
    Put(tex, 2, 0, 0x00FF0000);
    ASSERT_EQ(SetRenderTarget(device, target), kOk);
    SetTexture(device, 0, tex);
    Stage(0, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgDiffuse, kArgDiffuse);
    DrawTex(-0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(target, 1, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(target, 2, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(target, 3, 0), 0x0000FFu);
}

// The context moves between threads that take turns, as the engine's lock holders do (not
// under ThreadSanitizer: Mesa's own threads are not instrumented).
TEST_F(D3DDeviceTest, TheContextMovesToTheNextDrawingThread) {
    ReleaseContextOfThisThread();
    std::thread other([&] {
        DrawColor(-0.5f, -0.5f, 0.5f, 0.5f, 0xFF0000FF);
        ReleaseContextOfThisThread();
    });
    other.join();
    DrawColor(0.5f, -0.5f, 1.5f, 0.5f, 0xFF00FF00);
    EXPECT_EQ(Pixel(target, 0, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(target, 1, 0), 0x00FF00u);
}

// The main thread and a program thread draw in turn, each holding the engine's lock while it
// draws: the context follows the lock holder, and leaving the lock gives it up for the next.
class D3DDeviceThreadsTest : public D3DDeviceTest {};

TEST_F(D3DDeviceThreadsTest, MainAndProgramThreadsDrawInTurnUnderTheLock) {
    EnterLibraryLock();
    Fill(target, 0);
    LeaveLibraryLock();
    constexpr int kRounds = 8;  // one column of the 16-pixel target per draw
    std::atomic<int> turn{0};
    auto drawColumn = [&](int column, uint32_t colour) {
        EnterLibraryLock();
        DrawColor(float(column) - 0.5f, -0.5f, float(column) + 0.5f, 7.5f, colour);
        LeaveLibraryLock();
    };
    std::thread program([&] {
        for (int round = 0; round < kRounds; ++round) {
            while (turn.load() != 1) std::this_thread::yield();
            drawColumn(2 * round + 1, 0xFF00FF00);
            turn.store(0);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        while (turn.load() != 0) std::this_thread::yield();
        drawColumn(2 * round, 0xFF0000FF);
        turn.store(1);
    }
    program.join();
    EnterLibraryLock();
    for (int x = 0; x < 2 * kRounds; ++x)
        for (int y : {0, 7}) EXPECT_EQ(Pixel(target, x, y), x % 2 ? 0x00FF00u : 0x0000FFu) << x << "," << y;
    LeaveLibraryLock();
}

}  // namespace
}  // namespace d3d_device_test
