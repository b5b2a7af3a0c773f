// The blend and stage programs: each blend mode's pair of blend factors, the untextured program
// and the 24 texture programs (alpha kind x alpha modulation x colour modulation x blend
// graph), and the derivation of alpha test, alpha blending and texture factor from a record's
// wishes, including the soft or hard edge of a blend graph.
#include "d3d/direct3d.h"
#include "graphics/draw_settings.h"

using namespace d3d;
namespace p3 = plat::d3d;

namespace {

constexpr int kModeCount = 9;
// Destination factor, source factor; -1 leaves the device's value.
const int kFactorTable[kModeCount][2] = {
    {-1, -1},
    {p3::kBlendInvSrcAlpha, p3::kBlendSrcAlpha},
    {p3::kBlendOne, p3::kBlendSrcAlpha},
    {p3::kBlendZero, p3::kBlendInvDestColor},
    {p3::kBlendSrcColor, p3::kBlendZero},
    {p3::kBlendOne, p3::kBlendSrcAlpha},
    {-1, -1},
    {-1, -1},
    {p3::kBlendOne, p3::kBlendZero},
};

bool BlendingNeeded(int mode) {
    return mode != 0 && mode != 6;
}

// One stage: alpha arg1, alpha arg2, alpha op, colour arg1, colour arg2, colour op.
struct Stage {
    int16_t a1, a2, aop, c1, c2, cop;
};
struct Program {
    int stages;
    Stage s[p3::kStageCount];
};

// The stage that reads the graph when a blend graph is on stage 0.
constexpr int kGraphStage = 2;

constexpr int16_t N = -1;
constexpr int16_t TEX = p3::kArgTexture, DIF = p3::kArgDiffuse, CUR = p3::kArgCurrent, TF = p3::kArgTFactor,
                  SPEC = p3::kArgSpecular;
constexpr int16_t SEL1 = p3::kOpSelectArg1, SEL2 = p3::kOpSelectArg2, MOD = p3::kOpModulate, ADD = p3::kOpAdd,
                  DIS = p3::kOpDisable, BY_TEXEL = p3::kOpBlendByTexel;
constexpr Stage OFF{N, N, DIS, N, N, DIS};
// colour op(arg1, arg2) / alpha op(arg1, arg2)
constexpr Stage S(int16_t cop, int16_t c1, int16_t c2, int16_t aop, int16_t a1, int16_t a2) {
    return Stage{a1, a2, aop, c1, c2, cop};
}

const Program kUntextured{1, {S(SEL1, DIF, N, SEL2, N, DIF), OFF, OFF, OFF}};

const Program kPrograms[24] = {
    // no blend texture
    {1, {S(SEL1, TEX, N, SEL2, N, DIF), OFF, OFF, OFF}},
    {1, {S(SEL1, TEX, N, SEL1, TEX, N), OFF, OFF, OFF}},
    {1, {S(SEL1, TEX, N, SEL1, TEX, N), OFF, OFF, OFF}},
    {1, {S(SEL1, TEX, N, SEL2, N, DIF), OFF, OFF, OFF}},
    {1, {S(SEL1, TEX, N, MOD, TEX, DIF), OFF, OFF, OFF}},
    {1, {S(SEL1, TEX, N, MOD, TEX, DIF), OFF, OFF, OFF}},
    {1, {S(MOD, TEX, DIF, SEL2, N, DIF), OFF, OFF, OFF}},
    {1, {S(MOD, TEX, DIF, SEL1, TEX, N), OFF, OFF, OFF}},
    {1, {S(MOD, TEX, DIF, SEL1, TEX, N), OFF, OFF, OFF}},
    {1, {S(MOD, TEX, DIF, SEL2, N, DIF), OFF, OFF, OFF}},
    {1, {S(MOD, TEX, DIF, MOD, TEX, DIF), OFF, OFF, OFF}},
    {1, {S(MOD, TEX, DIF, MOD, TEX, DIF), OFF, OFF, OFF}},
    // with a blend texture on stage 0: stage 0 takes the blend value with the texture factor's
    // alpha added or taken away, stage 1 scales it (its alpha operation is set per edge: a plain
    // select for a hard edge, a 1x, 2x or 4x modulation of the specular alpha, always 1, for a
    // soft one), stage 2 reads the graph and weighs by its alpha, stage 3 by the parameter. The
    // edge is worked out before any other weight, so that a scale that saturates never swallows
    // the graph's alpha or the parameter.
    {3,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(SEL1, TEX, N, SEL1, CUR, N), OFF}},
    {3,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(SEL1, TEX, N, MOD, TEX, CUR), OFF}},
    {3,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(SEL1, TEX, N, MOD, TEX, CUR), OFF}},
    {4,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(SEL1, TEX, N, SEL1, CUR, N),
      S(SEL1, CUR, N, MOD, DIF, CUR)}},
    {4,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(SEL1, TEX, N, MOD, TEX, CUR),
      S(SEL1, CUR, N, MOD, DIF, CUR)}},
    {4,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(SEL1, TEX, N, MOD, TEX, CUR),
      S(SEL1, CUR, N, MOD, DIF, CUR)}},
    {3,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(MOD, TEX, DIF, SEL1, CUR, N), OFF}},
    {3,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(MOD, TEX, DIF, MOD, TEX, CUR), OFF}},
    {3,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(MOD, TEX, DIF, MOD, TEX, CUR), OFF}},
    {4,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(MOD, TEX, DIF, SEL1, CUR, N),
      S(SEL1, CUR, N, MOD, DIF, CUR)}},
    {4,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(MOD, TEX, DIF, MOD, TEX, CUR),
      S(SEL1, CUR, N, MOD, DIF, CUR)}},
    {4,
     {S(SEL2, N, DIF, ADD, TEX, TF), S(SEL1, CUR, N, SEL1, CUR, SPEC), S(MOD, TEX, DIF, MOD, TEX, CUR),
      S(SEL1, CUR, N, MOD, DIF, CUR)}},
};

D3DDeviceData* Record(int index) {
    if (!Up() || index < 0 || index >= kRecordCount) return nullptr;
    D3DDeviceData* r = &State().records[index];
    return r->inUse ? r : nullptr;
}

// Sends a render state when forced or changed, and caches it.
void SendState(D3DDeviceData* r, p3::RenderState s, int32_t& cache, int32_t value) {
    if (!r->force && cache == value) return;
    p3::SetRenderState(r->device, s, uint32_t(value));
    cache = value;
}

void SendStage(D3DDeviceData* r, int stage, p3::StageState s, int16_t& cache, int16_t value) {
    if (value == -1) return;
    if (!r->force && cache == value) return;
    p3::SetTextureStageState(r->device, stage, s, uint32_t(value));
    cache = value;
}

}  // namespace

int G_D3D_ApplyBlendProgram(int index) {
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    if (!r->force && !r->programDirty && !r->textureChanged) return -1;
    if (!r->force && !r->programDirty) {
        // Only the texture changed: it goes on the stage that reads the graph.
        int stage = !r->blendTexture ? 0 : kGraphStage;
        if (r->stages[stage].texture != r->texture) {
            p3::SetTexture(r->device, stage, r->texture);
            r->stages[stage].texture = r->texture;
        }
        r->textureChanged = 0;
        return 0;
    }
    r->programDirty = 0;
    r->textureChanged = 0;
    // A mode outside the table draws nothing rather than reading past it.
    bool validMode = r->blendMode >= 0 && r->blendMode < kModeCount;
    int mode = validMode ? r->blendMode : 0;
    int destBlend = kFactorTable[mode][0], srcBlend = kFactorTable[mode][1];
    bool blending = BlendingNeeded(mode);
    int32_t textureFactor = int32_t(0xFFFFFFFFu);
    plat::dd::Surface* textures[p3::kStageCount] = {};
    int32_t alphaTestEnable = r->alphaTestEnable, alphaRef = r->alphaRef, alphaFunc = r->alphaFunc;
    int32_t alphaBlend = 0, alphaTestStage = 0;
    Program program{};
    if (!r->texture) {
        r->skipDraw = validMode ? 0 : 1;
        // Untextured drawing always uses its own program: a textured draw's stages would
        // read an empty texture.
        program = kUntextured;
        alphaTestEnable = 0;
        textureFactor = r->textureFactor;
        alphaBlend = blending;
        r->vertexType = 0;
    } else {
        int kind = r->alphaChannel ? 1 : r->alphaTest ? 2 : 0;
        int base = kind + 3 * (int(r->modulateAlpha != 0) + 2 * int(r->modulateColor != 0));
        if (!r->blendTexture) {
            program = kPrograms[base];
            if (r->glyphEdge) {
                // A composed glyph: its colour from the body's and the edge's by the texel's grey.
                program.s[0].cop = BY_TEXEL, program.s[0].c1 = DIF, program.s[0].c2 = TF;
                textureFactor = int32_t(0xFF000000u | (r->glyphEdgeColour & 0xFFFFFF));
            }
            r->skipDraw = validMode ? 0 : 1;
            r->vertexType = 1;
            textures[0] = r->texture;
            if (r->alphaTest == 1) {
                alphaTestEnable = 1;
                alphaRef = 0x10;
                alphaFunc = p3::kCmpGreater;
            } else {
                if (r->zEnable) {
                    alphaTestEnable = 1;
                    alphaRef = 0;
                    alphaFunc = p3::kCmpGreater;
                } else {
                    alphaTestEnable = 0;
                }
                if (r->alphaChannel == 1 && !blending) {
                    srcBlend = p3::kBlendSrcAlpha;
                    destBlend = p3::kBlendInvSrcAlpha;
                }
            }
            alphaBlend = r->alphaChannel == 1 || blending;
        } else {
            program = kPrograms[12 + base];
            // Every mode weighs the drawn pixels by the edge, the graph's alpha and the parameter
            // through the blender; mode 0 as a plain alpha blend.
            if (!blending) {
                srcBlend = p3::kBlendSrcAlpha;
                destBlend = p3::kBlendInvSrcAlpha;
            }
            alphaBlend = 1;
            r->skipDraw = (r->blendRatio == 255 || !validMode) ? 1 : 0;
            r->vertexType = 2;
            textures[0] = r->blendTexture;
            textures[kGraphStage] = r->texture;
            int ratio = r->blendRatio < 0 ? 0 : r->blendRatio;
            if (r->blendBorder <= 1) {
                // A hard edge: the blend value alone, read as it leaves stage 0, decides which
                // pixels are drawn; those drawn weigh as without a blend graph.
                alphaTestEnable = 1;
                alphaTestStage = 1;
                alphaRef = ratio;
                alphaFunc = p3::kCmpGreaterEqual;
                textureFactor = 0x00FFFFFF;
                program.s[1].aop = p3::kOpSelectArg2;
            } else {
                alphaTestEnable = 0;
                int s = r->blendBorder <= 64 ? 4 : r->blendBorder <= 128 ? 2 : 1;
                int k = s == 4 ? 1280 : s == 2 ? 768 : 512;
                int m = s == 4 ? 64 : s == 2 ? 128 : 255;
                int t = 256 * s;
                program.s[1].aop = s == 4 ? p3::kOpModulate4x : s == 2 ? p3::kOpModulate2x : p3::kOpModulate;
                int e = k - (ratio * k) / 255;
                int alpha;
                if (e < t) {
                    alpha = 255 - (e * 255) / t;
                    program.s[0].aop = p3::kOpSubtract;
                } else {
                    alpha = ((e - t) * m) / 256;
                    program.s[0].aop = p3::kOpAdd;
                }
                textureFactor = int32_t(uint32_t(alpha) << 24 | 0x00FFFFFFu);
            }
        }
    }
    r->writePos = r->bufferStart[r->vertexType];
    r->pending = 0;

    // Apply: a new stage count re-sends the filter to every stage in use.
    int n = program.stages;
    if (n != r->stageCount) {
        r->stageCount = n;
        uint32_t saved = r->force;
        r->force = 1;
        G_D3D_SetFilterOnDevice(index, r->filter);
        r->force = saved;
    }
    int stagesToSend = n < p3::kStageCount ? n + 1 : p3::kStageCount;
    SendState(r, p3::kRsAlphaFunc, r->alphaFunc, alphaFunc);
    SendState(r, p3::kRsAlphaRef, r->alphaRef, alphaRef);
    SendState(r, p3::kRsAlphaTestEnable, r->alphaTestEnable, alphaTestEnable);
    SendState(r, p3::kRsAlphaTestStage, r->alphaTestStage, alphaTestStage);
    SendState(r, p3::kRsAlphaBlendEnable, r->alphaBlendEnable, alphaBlend);
    SendState(r, p3::kRsTextureFactor, r->textureFactor, textureFactor);
    // Multiply weighs the product by the alpha: d - (d - d * s) * a, on the alpha as on the colours.
    SendState(r, p3::kRsFadeToWhiteByAlpha, r->fadeToWhite, mode == 4 && alphaBlend ? 1 : 0);
    if (srcBlend != -1 || r->force)
        SendState(r, p3::kRsSrcBlend, r->srcBlend, srcBlend != -1 ? srcBlend : r->srcBlend);
    if (destBlend != -1 || r->force)
        SendState(r, p3::kRsDestBlend, r->destBlend, destBlend != -1 ? destBlend : r->destBlend);
    for (int i = 0; i < stagesToSend; ++i) {
        if (i >= 2 && r->stages[i - 1].alphaOp == p3::kOpDisable) break;
        StageCache& c = r->stages[i];
        const Stage& s = program.s[i];
        if (r->force || c.texture != textures[i]) {
            p3::SetTexture(r->device, i, textures[i]);
            c.texture = textures[i];
        }
        SendStage(r, i, p3::kTssAlphaOp, c.alphaOp, s.aop);
        SendStage(r, i, p3::kTssAlphaArg1, c.alphaArg1, s.a1);
        SendStage(r, i, p3::kTssAlphaArg2, c.alphaArg2, s.a2);
        SendStage(r, i, p3::kTssColorOp, c.colorOp, s.cop);
        SendStage(r, i, p3::kTssColorArg1, c.colorArg1, s.c1);
        SendStage(r, i, p3::kTssColorArg2, c.colorArg2, s.c2);
    }
    // A stage past the program's keeps no texture: the graph a blend-graph draw read on its own
    // stage would stay bound there, and once made the target, draws into it would be lost.
    for (int i = 0; i < p3::kStageCount; ++i) {
        StageCache& c = r->stages[i];
        if (textures[i] || !c.texture) continue;
        p3::SetTexture(r->device, i, nullptr);
        c.texture = nullptr;
    }
    return 0;
}

int G_D3D_UpdateDiffuseColorForBlend() {
    const DrawSettings& ds = GetDrawSettings();
    // Multiply, like no blending, takes no weight from the parameter.
    const bool weighed = ds.blendMode == 4 ? false : ds.blendMode != 0 || ds.blendParamAlphaInNoBlend;
    uint32_t alpha = weighed ? uint32_t(ds.blendParam & 255) : 255u;
    State().diffuse = alpha << 24 | (ds.drawColor & 0xFFFFFF);
    return 0;
}

int G_D3D_UpdateDiffuseColorForBright() {
    return G_D3D_UpdateDiffuseColorForBlend();
}

uint32_t G_D3D_GetDiffuseColor() {
    return State().diffuse;
}

int G_D3D_CopyBlendStateToDevice(int from, int to) {
    D3DDeviceData* a = Record(from);
    D3DDeviceData* b = Record(to);
    if (!a || !b) return -1;
    G_D3D_SetBlendModeAndAlphaKind(to, a->blendMode, int(a->alphaChannel), int(a->alphaTest));
    G_D3D_SetFilterOnDevice(to, a->filter);
    G_D3D_SetDeviceTexture(to, a->texture);
    G_D3D_ApplyBlendProgram(to);
    return 0;
}

int G_D3D_SetGlyphEdgeColour(int on, uint32_t edgeColour) {
    const int index = State().currentDevice;
    D3DDeviceData* r = Record(index);
    if (!r) return -1;
    const uint32_t colour = on ? edgeColour & 0xFFFFFF : 0;
    if (r->glyphEdge == uint32_t(on != 0) && r->glyphEdgeColour == colour) return 0;
    G_D3D_FlushDeviceVertexBatch(index);
    r->glyphEdge = on != 0;
    r->glyphEdgeColour = colour;
    r->programDirty = 1;
    return 0;
}

int G_D3D_SetBlendTextureSurface(plat::dd::Surface* surface, int width, int height, int ratio, int border) {
    int index = State().currentDevice;
    D3DDeviceData* r = Record(index);
    if (surface) {
        if (!r || width <= 0 || height <= 0) return -1;
        G_D3D_SetBlendTexture(index, surface, ratio, border);
        State().blendWidth = float(width);
        State().blendHeight = float(height);
        State().blendInvWidth = 1.0f / float(width);
        State().blendInvHeight = 1.0f / float(height);
        return 0;
    }
    if (r && (r->blendTexture || r->force)) {
        G_D3D_FlushDeviceVertexBatch(index);
        r->blendTexture = nullptr;
        if (ratio != -1) r->blendRatio = ratio;
        if (border != -1) r->blendBorder = border;
        r->programDirty = 1;
    }
    return 0;
}
