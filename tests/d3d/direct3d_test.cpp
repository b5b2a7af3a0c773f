// The 3D back end as the library's start-up brings it up: the start-up report and the
// texture-format slots, the refusal without GL, the state cache and the batches seen through
// the device's call counters, and quads drawn through the blend programs read back against the
// blend equations. The tests hand the device texture surfaces and image bodies of their own, so
// that each program and state is seen alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "d3d/direct3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "library_life_test_support.h"
#include "platform/d3d/d3d.h"
#include "screen/screen.h"
#include "test_support.h"

namespace {

namespace p3 = plat::d3d;

class Direct3DTest : public lifetest::WindowedScreenTest {
  protected:
    void SetUp() override {
        WindowedScreenTest::SetUp();
        ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
    }
    void TearDown() override {
        for (plat::dd::Surface* s : surfaces) plat::dd::Release(s);
        WindowedScreenTest::TearDown();
    }
    plat::dd::Surface* Surface(int w, int h, const ColorFormat& f) {
        plat::dd::Surface* s = nullptr;
        plat::dd::PixelFormat pf{f.bitDepth, f.redMask, f.greenMask, f.blueMask, f.alphaMask, 0};
        plat::dd::SurfaceDesc desc{plat::dd::kCapsOffscreen, w, h, true, pf, 0};
        EXPECT_EQ(plat::dd::CreateSurface(screen::GetDirectDrawObject_NoLock(), desc, s), plat::dd::kOk);
        surfaces.push_back(s);
        return s;
    }
    static void Fill(plat::dd::Surface* s, uint32_t v) { plat::dd::BltColorFill(s, nullptr, v); }
    static uint32_t Pixel(plat::dd::Surface* s, int x, int y) {
        plat::dd::LockInfo info;
        plat::Rect r{x, y, x + 1, y + 1};
        if (plat::dd::Lock(s, &r, info) != plat::dd::kOk) return 0xDEADBEEF;
        uint32_t v = 0;
        memcpy(&v, info.pixels, size_t(info.format.bits / 8));
        plat::dd::Unlock(s);
        return v;
    }
    // An off-screen 32-bit target for the current record, with its viewport.
    plat::dd::Surface* Target() {
        plat::dd::Surface* t = Surface(16, 16, *GetTextureColorFormatByIndex3D_NoLock(1));
        EXPECT_EQ(G_D3D_SetRenderTarget(0, t), 0);
        p3::Viewport v{0, 0, 16, 16, 0.0f, 1.0f};
        EXPECT_EQ(G_D3D_SetViewport(0, &v), 0);
        return t;
    }
    // One quad of the current layout at (x, y), one pixel per texel, diffuse from the settings.
    static void Quad(int x, int y, int w, int h) {
        auto* v = static_cast<uint8_t*>(ReserveQuadVertices3D_NoLock());
        ASSERT_NE(v, nullptr);
        int type = d3d::State().records[0].vertexType;
        int stride = d3d::kVertexStride[type];
        float xs[6] = {0, 1, 0, 1, 1, 0}, ys[6] = {0, 0, 1, 0, 1, 1};
        uint32_t diffuse = G_D3D_GetDiffuseColor();
        for (int i = 0; i < 6; ++i) {
            uint8_t* p = v + i * stride;
            float px = float(x) + xs[i] * float(w) - 0.5f, py = float(y) + ys[i] * float(h) - 0.5f;
            memcpy(p, &px, 4);
            memcpy(p + 4, &py, 4);
            memcpy(p + 16, &diffuse, 4);
            if (type == 1) {
                memcpy(p + 20, &xs[i], 4);
                memcpy(p + 24, &ys[i], 4);
            }
        }
        CommitQuadVertices3D_NoLock();
    }
    static p3::CallCounters Counters() { return p3::GetCallCounters(GetCurrentDirect3DDevice_NoLock()); }
    static ImageBody Body(plat::dd::Surface* s, int alpha, int alphaTest) {
        ImageBody b{};
        b.surface = s;
        b.options[1] = uint8_t(alpha);
        b.options[4] = uint8_t(alphaTest);
        return b;
    }

    std::vector<plat::dd::Surface*> surfaces;
};

TEST_F(Direct3DTest, StartsWithTheSyntheticDeviceAndReportsIt) {
    ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
    EXPECT_EQ(G_D3D_Initialize(), -1);  // already up: nothing changes
    EXPECT_NE(GetCurrentDirect3DDevice_NoLock(), nullptr);
    int minEdge = 0, maxEdge = 0;
    GetTextureEdgeLimits3D_NoLock(&minEdge, &maxEdge);
    EXPECT_EQ(minEdge, 1);
    EXPECT_EQ(maxEdge, 2048);
    std::string log = qvtest::ReadLog();
    EXPECT_NE(log.find("テクスチャ最大幅:2048 最小幅:1 "), std::string::npos);
    EXPECT_NE(log.find("描画制限: D_D3DPTEXTURECAPS_POW2 = 1  D_D3DPTEXTURECAPS_SQUAREONLY = 0 "),
              std::string::npos);
    EXPECT_NE(log.find("\t\t BIT:16  RED:5  GREEN:6  BLUE:5 "), std::string::npos);
    EXPECT_NE(log.find("\t\t ALPHA:ff000000 RED:00ff0000 GREEN:0000ff00 BLUE:000000ff "), std::string::npos);
    EXPECT_NE(log.find("Direct3D 関連の初期化は正常に終了しました"), std::string::npos);

    // The slots of the five formats, the copies, and the choice from a graph's options.
    const uint32_t alphaMasks[9] = {0, 0, 0xF000, 0xFF000000u, 0x8000, 0xFF000000u, 0, 0, 0xFF000000u};
    const int bits[9] = {16, 32, 16, 32, 16, 32, 16, 32, 32};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(GetTextureColorFormatByIndex3D_NoLock(i)->alphaMask, alphaMasks[i]) << i;
        EXPECT_EQ(GetTextureColorFormatByIndex3D_NoLock(i)->bitDepth, bits[i]) << i;
    }
    struct Case {
        GraphCreateOptions o;
        int slot;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 0, 16, 0, 0}, 0}, {{1, 0, 0, 0, 0, 32, 0, 0}, 1}, {{1, 1, 0, 0, 0, 16, 0, 0}, 2},
        {{1, 1, 0, 0, 1, 32, 0, 0}, 3}, {{1, 0, 0, 0, 1, 16, 0, 0}, 4}, {{1, 0, 1, 0, 0, 16, 0, 0}, 6},
        {{1, 0, 1, 0, 0, 32, 0, 0}, 7}, {{1, 1, 1, 0, 0, 16, 0, 0}, 8}, {{1, 2, 1, 0, 0, 32, 0, 0}, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTextureFormatIndex3D(&c.o), c.slot);
    EXPECT_EQ(GetTexturePixelFormatByIndex3D(9), nullptr);
    EXPECT_EQ(GetZBufferPixelFormat3D()->rgbBitCount, 16u);
}

TEST_F(Direct3DTest, WithoutGLTheFailureIsLoggedAndTheEngineRunsIn2D) {
    EXPECT_EQ(qvtest::ReadLog().find("Direct3Dオブジェクトの作成に失敗しました"), std::string::npos);
    TerminateLibrary();
    UseSurfaceRoad();
    ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_NE(qvtest::ReadLog().find("Direct3Dオブジェクトの作成に失敗しました"), std::string::npos);
    EXPECT_EQ(GetCurrentDirect3DDevice(), nullptr);
    EXPECT_EQ(IsUsingTextureGraphs(), 0);
    EXPECT_EQ(FlushVertexBatch3D(), -1);
    EXPECT_EQ(ReserveQuadVertices3D(), nullptr);
    EXPECT_EQ(SetDrawTarget(-2), 0);
    EXPECT_EQ(DrawColorBox(0, 0, 10, 10, 0xFFFFFF, 1), 0);
}

TEST_F(Direct3DTest, BatchesSpanCallsUntilATextureChangeAFullBatchOrAFlush) {
    ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
    plat::dd::Surface* target = Target();
    plat::dd::Surface* a = Surface(4, 4, *GetTextureColorFormatByIndex3D_NoLock(1));
    plat::dd::Surface* b = Surface(4, 4, *GetTextureColorFormatByIndex3D_NoLock(1));
    ImageBody bodyA = Body(a, 0, 0), bodyB = Body(b, 0, 0);
    G_D3D_SetupDrawStates(&bodyA, 0);
    p3::ResetCallCounters(GetCurrentDirect3DDevice_NoLock());
    // Unchanged states send nothing.
    G_D3D_SetupDrawStates(&bodyA, 0);
    p3::CallCounters c = Counters();
    EXPECT_EQ(c.setRenderState + c.setTextureStageState + c.setTexture, 0);
    for (int i = 0; i < 3; ++i) Quad(i * 4, 0, 4, 4);
    EXPECT_EQ(Counters().drawPrimitive, 0);
    G_D3D_SetupDrawStates(&bodyB, 0);  // another texture: the three quads go out together
    EXPECT_EQ(Counters().drawPrimitive, 1);
    EXPECT_EQ(Counters().vertices, 18);
    c = Counters();
    EXPECT_EQ(c.setTexture, 1);  // only the texture changes
    EXPECT_EQ(c.setRenderState + c.setTextureStageState, 0);
    Quad(0, 4, 4, 4);
    EXPECT_EQ(FlushVertexBatch3D_NoLock(), 0);
    EXPECT_EQ(Counters().drawPrimitive, 2);
    // A full textured batch holds 390 quads; the 391st reserve sends them.
    p3::ResetCallCounters(GetCurrentDirect3DDevice_NoLock());
    for (int i = 0; i < 390; ++i) Quad(0, 0, 1, 1);
    EXPECT_EQ(Counters().drawPrimitive, 0);
    Quad(0, 0, 1, 1);
    EXPECT_EQ(Counters().drawPrimitive, 1);
    EXPECT_EQ(Counters().vertices, 2340);
    // An end of scene flushes; a blend ratio of 255 discards at the flush.
    G_D3D_BeginSceneIfNeeded();
    EXPECT_EQ(G_D3D_EndScene(), 0);
    EXPECT_EQ(Counters().drawPrimitive, 2);
    EXPECT_EQ(G_D3D_SetBlendTextureSurface(a, 4, 4, 255, 0), 0);
    G_D3D_SetupDrawStates(&bodyB, 0);
    Quad(0, 0, 1, 1);
    p3::ResetCallCounters(GetCurrentDirect3DDevice_NoLock());
    EXPECT_EQ(FlushVertexBatch3D_NoLock(), 0);
    EXPECT_EQ(Counters().drawPrimitive, 0);
    (void)target;
}

// A texel of 0x00C08040 drawn over 0x00406080 with parameter 128 and no tint.
TEST_F(Direct3DTest, QuadsThroughTheBlendModesFollowTheBlendEquations) {
    ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
    plat::dd::Surface* target = Target();
    plat::dd::Surface* tex = Surface(1, 1, *GetTextureColorFormatByIndex3D_NoLock(1));
    Fill(tex, 0x00C08040);
    ImageBody body = Body(tex, 0, 0);
    const uint32_t kDest = 0x00406080;
    auto ch = [](uint32_t v, int s) { return double((v >> s) & 255); };
    struct Case {
        int mode;
        double (*eq)(double t, double d, double a);
    };
    const Case cases[] = {
        {0, [](double t, double, double) { return t; }},
        {1, [](double t, double d, double a) { return t * a + d * (1 - a); }},
        {2, [](double t, double d, double a) { return std::min(255.0, d + t * a); }},
        {3, [](double t, double d, double) { return t * (1 - d / 255); }},
        {4, [](double t, double d, double) { return d * t / 255; }},
        {5, [](double t, double d, double a) { return std::min(255.0, d + t * a); }},
        {8, [](double, double d, double) { return d; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Fill(target, kDest);
        ASSERT_EQ(SetBlendModeAndParam_NoLock(c.mode, 128), 0);
        G_D3D_SetupDrawStates(&body, 0);
        Quad(0, 0, 1, 1);
        FlushVertexBatch3D_NoLock();
        uint32_t got = Pixel(target, 0, 0);
        for (int s = 0; s < 24; s += 8)
            EXPECT_NEAR(ch(got, s), c.eq(ch(0x00C08040, s), ch(kDest, s), 128.0 / 255), 1.01)
                << std::hex << got;
    }
    // A blend mode outside the table draws nothing.
    Fill(target, kDest);
    ASSERT_EQ(SetBlendModeAndParam_NoLock(9, 128), 0);
    G_D3D_SetupDrawStates(&body, 0);
    Quad(0, 0, 1, 1);
    FlushVertexBatch3D_NoLock();
    EXPECT_EQ(Pixel(target, 0, 0), kDest);
    SetBlendModeAndParam_NoLock(0, 255);
}

TEST_F(Direct3DTest, TintColourKeyAndAlphaTestReachTheTexels) {
    ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
    plat::dd::Surface* target = Target();
    Fill(target, 0x00102030);
    // Tint: the draw colour modulates (program 6).
    plat::dd::Surface* tex = Surface(2, 1, *GetTextureColorFormatByIndex3D_NoLock(1));
    Fill(tex, 0x00FFFFFF);
    plat::Rect right{1, 0, 2, 1};
    plat::dd::BltColorFill(tex, &right, 0x000000FF);
    plat::dd::SetColorKey(tex, 0x000000FF);
    ImageBody body = Body(tex, 0, 0);
    SetDirect3DInUseFlag_NoLock(1);  // as the graph layer's probe sets it: the colour reaches the device
    SetDrawColorRGB_NoLock(0x80, 0x80, 0x80);
    G_D3D_SetupDrawStates(&body, kDrawTransparent);
    auto* v = static_cast<uint8_t*>(ReserveQuadVertices3D_NoLock());
    ASSERT_NE(v, nullptr);
    float xs[6] = {0, 2, 0, 2, 2, 0}, ys[6] = {0, 0, 1, 0, 1, 1};
    uint32_t diffuse = G_D3D_GetDiffuseColor();
    EXPECT_EQ(diffuse, 0xFF808080u);
    for (int i = 0; i < 6; ++i) {
        float px = xs[i] - 0.5f, py = ys[i] - 0.5f, u = xs[i] / 2, t = ys[i];
        memcpy(v + i * 28, &px, 4);
        memcpy(v + i * 28 + 4, &py, 4);
        memcpy(v + i * 28 + 16, &diffuse, 4);
        memcpy(v + i * 28 + 20, &u, 4);
        memcpy(v + i * 28 + 24, &t, 4);
    }
    CommitQuadVertices3D_NoLock();
    FlushVertexBatch3D_NoLock();
    EXPECT_NEAR(int(Pixel(target, 0, 0) & 255), 0x80, 1);
    EXPECT_EQ(Pixel(target, 1, 0), 0x00102030u);  // the key colour stays out
    SetDrawColorRGB_NoLock(255, 255, 255);
    SetDirect3DInUseFlag_NoLock(0);
    // Alpha test: an A1R5G5B5 texel with alpha 0 is not drawn, one with alpha 1 is.
    plat::dd::Surface* at = Surface(2, 1, *GetTextureColorFormatByIndex3D_NoLock(4));
    Fill(at, 0x7C00);
    plat::dd::BltColorFill(at, &right, 0xFC00);
    ImageBody testBody = Body(at, 0, 1);
    Fill(target, 0x00102030);
    G_D3D_SetupDrawStates(&testBody, kDrawTransparent);
    EXPECT_EQ(d3d::State().records[0].alphaTestEnable, 1);
    EXPECT_EQ(d3d::State().records[0].alphaRef, 0x10);
    Quad(0, 0, 2, 1);
    FlushVertexBatch3D_NoLock();
    EXPECT_EQ(Pixel(target, 0, 0), 0x00102030u);
    EXPECT_EQ(Pixel(target, 1, 0), 0x00FF0000u);
}

// Quads through every blend mode and all 25 programs (the untextured one; the graph's alpha as
// none, channel or test; alpha and colour modulation from the blend parameter and the tint;
// with and without a hard-edged blend graph), read back against the fixed-function equations.
// A 3 x 1 texture: texel 0 has alpha 192; texel 1 is the key colour, or alpha 8 (the test drops
// it, a channel blends it), and the blend graph holds it back; texel 2 is opaque. The blend
// graph's edge alone decides which texels are drawn; those drawn weigh as without it.
TEST_F(Direct3DTest, QuadsThroughEveryProgramFollowTheFixedFunctionEquations) {
    ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
    SetDirect3DInUseFlag_NoLock(1);  // as the graph layer's probe sets it: the colour reaches the device
    plat::dd::Surface* target = Target();
    const uint32_t kDest = 0x406080, kKey = 0x0000FF;
    const uint32_t kTexels[3] = {0xC0C08040u, 0x08306090u, 0xFFA05010u};
    const uint32_t kGraph[3] = {0xFFFFFFFFu, 0x20202020u, 0xFFFFFFFFu};
    const int kParam = 150, kRatio = 0x80;
    plat::dd::Surface* plain = Surface(3, 1, *GetTextureColorFormatByIndex3D_NoLock(1));
    plat::dd::Surface* alpha = Surface(3, 1, *GetTextureColorFormatByIndex3D_NoLock(3));
    plat::dd::Surface* graph = Surface(3, 1, *GetTextureColorFormatByIndex3D_NoLock(3));
    for (int i = 0; i < 3; ++i) {
        const plat::Rect texel{i, 0, i + 1, 1};
        plat::dd::BltColorFill(plain, &texel, i == 1 ? kKey : kTexels[i] & 0xFFFFFF);
        plat::dd::BltColorFill(alpha, &texel, kTexels[i]);
        plat::dd::BltColorFill(graph, &texel, kGraph[i]);
    }
    plat::dd::SetColorKey(plain, kKey);

    auto ch = [](uint32_t v, int i) { return double((v >> (16 - 8 * i)) & 255) / 255; };  // r, g, b
    auto blends = [](int mode) { return mode != 0 && mode != 6; };
    const int modes[] = {0, 1, 2, 3, 4, 5, 8};
    int drawn = 0;
    for (int mode : modes)
        for (bool tint : {false, true})
            for (int kind : {-1, 0, 1, 2})  // untextured, none, channel, test
                for (bool withGraph : {false, true}) {
                    if (kind < 0 && withGraph) continue;
                    SCOPED_TRACE("mode " + std::to_string(mode) + (tint ? " tinted" : "") + " kind " +
                                 std::to_string(kind) + (withGraph ? " blend graph" : ""));
                    Fill(target, kDest);
                    ASSERT_EQ(SetBlendModeAndParam_NoLock(mode, kParam), 0);
                    ASSERT_EQ(SetDrawColorRGB_NoLock(tint ? 0x80 : 255, tint ? 0xC0 : 255, 255), 0);
                    G_D3D_SetBlendTextureSurface(withGraph ? graph : nullptr, 2, 1, kRatio, 0);
                    ImageBody body = Body(kind == 0 ? plain : alpha, kind == 1, kind == 2);
                    G_D3D_SetupDrawStates(kind < 0 ? nullptr : &body, kDrawTransparent);
                    auto* v = static_cast<uint8_t*>(ReserveQuadVertices3D_NoLock());
                    ASSERT_NE(v, nullptr);
                    int type = d3d::State().records[0].vertexType;
                    ASSERT_EQ(type, kind < 0 ? 0 : withGraph ? 2 : 1);
                    const uint32_t diffuse = G_D3D_GetDiffuseColor();
                    float xs[6] = {0, 3, 0, 3, 3, 0}, ys[6] = {0, 0, 1, 0, 1, 1};
                    for (int i = 0; i < 6; ++i) {
                        uint8_t* p = v + i * d3d::kVertexStride[type];
                        float px = xs[i] - 0.5f, py = ys[i] - 0.5f, uv[2] = {xs[i] / 3, ys[i]};
                        memcpy(p, &px, 4);
                        memcpy(p + 4, &py, 4);
                        memcpy(p + 16, &diffuse, 4);
                        if (type == 1) memcpy(p + 20, uv, 8);
                        if (type == 2) memcpy(p + 24, uv, 8), memcpy(p + 32, uv, 8);
                    }
                    CommitQuadVertices3D_NoLock();
                    FlushVertexBatch3D_NoLock();

                    // The equations: a test graph blended in a blending mode is drawn by its
                    // alpha channel.
                    const int k = kind == 2 && mode != 0 && mode != 8 ? 1 : kind;
                    const double da = double(diffuse >> 24) / 255;
                    const bool modA = mode != 0, modC = tint;
                    for (int px = 0; px < 3; ++px) {
                        const uint32_t texel = kind == 0 && px == 1 ? kKey : kTexels[px];
                        double s[3], as;
                        for (int i = 0; i < 3; ++i)
                            s[i] = kind < 0 ? ch(diffuse, i) : ch(texel, i) * (modC ? ch(diffuse, i) : 1.0);
                        const double ta = double(texel >> 24) / 255;
                        bool drawnHere = !(k == 0 && px == 1);  // the key colour stays out
                        bool blendOn;
                        if (kind < 0) {
                            as = da;
                            blendOn = blends(mode);
                        } else if (!withGraph) {
                            as = k == 0 ? da : ta * (modA ? da : 1.0);
                            if (k == 2 && std::lround(as * 255) <= 0x10) drawnHere = false;
                            blendOn = k == 1 || blends(mode);
                        } else {
                            if (int(kGraph[px] >> 24) < kRatio) drawnHere = false;
                            as = (k == 0 ? 1.0 : ta) * (modA ? da : 1.0);
                            blendOn = true;  // mode 0 as a plain alpha blend
                        }
                        // The stages hand on 8-bit colours, as fixed-function hardware does.
                        for (double& c : s) c = std::round(c * 255) / 255;
                        as = std::round(as * 255) / 255;
                        const uint32_t got = Pixel(target, px, 0);
                        for (int i = 0; i < 3; ++i) {
                            const double d = ch(kDest, i);
                            double want = d;
                            if (drawnHere && !blendOn) want = s[i];
                            if (drawnHere && blendOn) {
                                switch (mode) {
                                    case 0:
                                    case 1:
                                        want = s[i] * as + d * (1 - as);
                                        break;
                                    case 2:
                                    case 5:
                                        want = std::min(1.0, s[i] * as + d);
                                        break;
                                    case 3:
                                        want = s[i] * (1 - d);
                                        break;
                                    case 4:  // the product, faded toward d by the alpha
                                        want = d - (d - d * s[i]) * as;
                                        break;
                                    default:
                                        want = d;  // Z only
                                }
                            }
                            EXPECT_NEAR(ch(got, i) * 255, want * 255, 1.01)
                                << "pixel " << px << " channel " << i << " got " << std::hex << got;
                        }
                    }
                    ++drawn;
                }
    EXPECT_EQ(drawn, 7 * 2 * 7);
    G_D3D_SetBlendTextureSurface(nullptr, 0, 0, -1, -1);
    SetBlendModeAndParam_NoLock(0, 255);
    SetDrawColorRGB_NoLock(255, 255, 255);
    SetDirect3DInUseFlag_NoLock(0);
}

}  // namespace

// ---------------------------------------------------------------- the road a program gets

// The engine as it comes, in a process of its own (so no GL context was made before): a GL
// that rasterises in software is no device unless QV_ALLOW_SOFTWARE_GL=1 allows it, and the
// program then draws on the 2D surface road; start-up names the renderer either way.
TEST(DefaultRoadTest, ASoftwareRendererIsNoDeviceUnlessAllowed) {
    const p3::RendererInfo machine = p3::DescribeRenderer(true);
    if (!machine.known) GTEST_SKIP() << "no GL on this machine";
    struct Case {
        const char* env;
        bool allowed;
    };
    const Case cases[] = {
        {"-u QV_ALLOW_SOFTWARE_GL", false},
        {"QV_ALLOW_SOFTWARE_GL=0", false},
        {"QV_ALLOW_SOFTWARE_GL=1", true},
    };
    for (const Case& c : cases) {
        for (int bits : {16, 32}) {
            SCOPED_TRACE(std::string(c.env) + " at " + std::to_string(bits) + " bits");
            const bool device = !machine.software || c.allowed;
            std::string dir = "default_road_child_" + std::to_string(bits) + "_" + std::to_string(&c - cases);
            int code =
                lifetest::RunChild("DefaultRoadChild.Run",
                                   std::string(c.env) + " QV_ROAD_CHILD_BITS=" + std::to_string(bits), dir);
            // Bit 0: a device; bit 1: graphs are textures; bit 2: the box drawn was read back.
            EXPECT_EQ(code, (device ? 3 : 0) | 4);
            std::vector<lifetest::LogLine> lines = lifetest::ReadLog(dir);
            int named = lifetest::FindLine(lines, "レンダラー:");
            ASSERT_GE(named, 0);
            EXPECT_GT(lines[size_t(named)].text.find("  ドライバ:"), std::string("レンダラー:").size());
            if (device && machine.software) {
                EXPECT_NE(lines[size_t(named)].text.find(machine.renderer), std::string::npos);
            }
            EXPECT_EQ(lifetest::FindLine(
                          lines, "現在の画面モードで使用できる描画デバイスが見つかりませんでした") >= 0,
                      !device);
            EXPECT_EQ(lifetest::FindLine(lines, "ソフトウェアで描画するレンダラーのため使用しません") >= 0,
                      !device);
            EXPECT_EQ(lifetest::FindLine(lines, "Direct3D 関連の初期化は正常に終了しました") >= 0, device);
            EXPECT_LT(lifetest::FindLine(lines, "Direct3Dオブジェクトの作成に失敗しました"), 0);
            std::filesystem::remove_all(dir);
        }
    }
}

// The child side: does nothing unless started by the test above.
TEST(DefaultRoadChild, Run) {
    const char* bits = std::getenv("QV_ROAD_CHILD_BITS");
    if (!bits) GTEST_SKIP() << "runs only as a child of the default-road test";
    ResetEngineSettings();
    ChangeWindowMode(1);
    if (ChangeScreenMode(320, 240, atoi(bits), 60) != 0 || InitializeLibrary() != 0) std::exit(100);
    int code = GetCurrentDirect3DDevice() ? 1 : 0;
    code |= IsUsingTextureGraphs() ? 2 : 0;
    SetDrawTarget(-2);
    const uint32_t red = MakeScreenColorValue(255, 0, 0);
    DrawColorBox(10, 10, 30, 30, red, 1);
    code |= uint32_t(GetScreenPixel(20, 20)) == red && uint32_t(GetScreenPixel(40, 40)) != red ? 4 : 0;
    TerminateLibrary();
    std::exit(code);
}

// A window-mode change rebuilds the screen under the device: its viewports follow the new
// targets without a failure, and drawing afterwards lands where it should.
TEST_F(Direct3DTest, WindowModeChangesSetTheViewportsWithoutAFailure) {
    ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
    ASSERT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    for (int windowed : {0, 1, 0}) {
        SCOPED_TRACE(windowed);
        ASSERT_EQ(ChangeWindowMode(windowed), 0);
        ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        const uint32_t red = MakeScreenColorValue(255, 0, 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawColorBox(100, 50, 140, 90, red, 1), 0);
        EXPECT_EQ(uint32_t(GetScreenPixel(120, 70)), red);
        EXPECT_NE(uint32_t(GetScreenPixel(99, 70)), red);
        EXPECT_NE(uint32_t(GetScreenPixel(140, 70)), red);
    }
    EXPECT_EQ(qvtest::ReadLog().find("ビューポート"), std::string::npos);
}
