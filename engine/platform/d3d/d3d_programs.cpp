// Platform layer, 3D device module: the programs that interpret the render and stage states,
// one fragment program per combination of them, compiled on first use and kept, and the fixed
// GL objects the device draws with. Depends on OpenGL 3.3 core.
#include <malloc.h>

#include <cstdio>
#include <string>

#include "platform/d3d/d3d_gl.h"

namespace plat::d3d {

namespace {

// Allocations up to this size stay in the heap, and so much free memory at its top is kept.
constexpr int kHeldAllocation = 32 << 20;

const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec4 aSpecular;
layout(location = 3) in vec2 aTex0;
layout(location = 4) in vec2 aTex1;
layout(location = 5) in ivec4 aShapeA;
layout(location = 6) in ivec4 aShapeB;
layout(location = 7) in ivec4 aTexelU;
layout(location = 8) in ivec4 aTexelV;
uniform vec4 uTargetSize;  // the viewport's size, then how far it starts before the target
uniform vec2 uOrigin;
uniform bool uPerspective;
flat out vec4 vDiffuseFlat;
out vec4 vDiffuse;
flat out vec4 vSpecularFlat;
out vec4 vSpecular;
out vec2 vTex0;
out vec2 vTex1;
flat out ivec4 vShapeA;
flat out ivec4 vShapeB;
flat out ivec4 vTexelU;
flat out ivec4 vTexelV;
flat out vec2 vTexelOrigin0;
flat out vec2 vTexelOrigin1;
void main() {
    // Pixel centres lie at integer coordinates; rows stay top-down in the target.
    float w = (uPerspective && aPos.w > 0.0) ? 1.0 / aPos.w : 1.0;
    vec2 ndc = (aPos.xy - uOrigin + 0.5 + uTargetSize.zw) / uTargetSize.xy * 2.0 - 1.0;
    gl_Position = vec4(ndc * w, (aPos.z * 2.0 - 1.0) * w, w);
    vDiffuseFlat = aDiffuse;
    vDiffuse = aDiffuse;
    vSpecularFlat = aSpecular;
    vSpecular = aSpecular;
    vTex0 = aTex0;
    vTex1 = aTex1;
    vShapeA = aShapeA;
    vShapeB = aShapeB;
    vTexelU = aTexelU;
    vTexelV = aTexelV;
    vTexelOrigin0 = aTex0;
    vTexelOrigin1 = aTex1;
    // A shape's point is as wide as its third word says; every other point one pixel.
    gl_PointSize = max(float(aShapeA.z), 1.0);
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
flat in ivec4 vShapeA;
flat in ivec4 vShapeB;
uniform vec2 uOrigin;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform sampler2D uTex2;
uniform sampler2D uTex3;
uniform vec4 uTFactor;
uniform vec4 uWindow0;
uniform vec4 uWindow1;
uniform vec4 uWindow2;
uniform vec4 uWindow3;
uniform int uAlphaRef;
out vec4 fragColor;

vec4 Arg(int a, vec4 diffuse, vec4 current, vec4 texel, vec4 specular) {
    if (a == 0) return diffuse;
    if (a == 1) return current;
    if (a == 2) return texel;
    if (a == 3) return uTFactor;
    return specular;
}
vec4 Op(int op, vec4 a, vec4 b, vec4 texel) {
    if (op == 2) return a;
    if (op == 3) return b;
    if (op == 4) return a * b;
    if (op == 5) return min(a * b * 2.0, 1.0);
    if (op == 6) return min(a * b * 4.0, 1.0);
    if (op == 7) return min(a + b, 1.0);
    if (op == 8) return max(a - b, 0.0);
    if (op == 9) return mix(b, a, texel);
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
// Whether this pixel belongs to the shape the vertices name (plat::d3d::kFvfColorShape's
// forms), in whole integer arithmetic so that the pixels are those of the 2D roads whatever the
// GL's precision, and without branches: the software renderer runs every branch of a block.
bool OnShape() {
    uvec2 f = uvec2(gl_FragCoord.xy) + uvec2(ivec2(uOrigin));
    uvec4 a = uvec4(vShapeA), b = uvec4(vShapeB);
    uvec2 d = uvec2(abs(ivec2(f - a.xy)));
    uint disc = d.x * d.x + d.y * d.y - max(d.x, d.y);
    uint v = (b.x | b.y) == 0u ? disc : a.x * f.x + a.y * f.y + a.z;
    return v < a.w && b.x * f.x + b.y * f.y + b.z <= b.w;
}
// The same for a disc's point: its first form is the disc's, and the square holds the rest.
bool OnDisc() {
    uvec2 f = uvec2(gl_FragCoord.xy) + uvec2(ivec2(uOrigin));
    uvec2 d = uvec2(abs(ivec2(f - uvec2(vShapeA.xy))));
    return d.x * d.x + d.y * d.y - max(d.x, d.y) < uint(vShapeA.w);
}
// The same for a line: its first form is linear.
bool OnLine() {
    uvec2 f = uvec2(gl_FragCoord.xy) + uvec2(ivec2(uOrigin));
    uvec4 a = uvec4(vShapeA), b = uvec4(vShapeB);
    return a.x * f.x + a.y * f.y + a.z < a.w && b.x * f.x + b.y * f.y + b.z <= b.w;
}
)";

// Only the programs of kFvfTexShape read the texel words; the others do not declare them.
const char* kTexelHead = R"(flat in ivec4 vTexelU;
flat in ivec4 vTexelV;
flat in vec2 vTexelOrigin0;
flat in vec2 vTexelOrigin1;
// The texel of a shape's pixel (plat::d3d::kFvfTexShape's words) as a position in the texture of
// the given size whose picture starts at origin, at the texel's centre: a position before the
// picture's first texel takes the first, one at or past its end (the last word) the last.
bool ShapeTexel(vec2 size, vec2 origin, out vec2 at) {
    uvec2 f = uvec2(gl_FragCoord.xy) + uvec2(ivec2(uOrigin));
    uvec4 a = uvec4(vTexelU), b = uvec4(vTexelV);
    uint u = a.x * f.x + a.y * f.y + a.z, v = b.x * f.x + b.y * f.y + b.z;
    u = int(u) < 0 ? 0u : min(u, a.w - 1u);
    v = int(v) < 0 ? 0u : min(v, b.w - 1u);
    at = origin + (vec2(uvec2(u >> 18, v >> 18)) + 0.5) / size;
    return true;
}
)";

std::string FragmentSource(const ProgramKey& k) {
    std::string s = kFragmentHead;
    if (k.shapeTest == kTexelFormTest) s += kTexelHead;
    char line[256];
    s += "void main() {\n";
    // One test per ShapeTest.
    static const char* const kShapeTests[] = {
        "", "    if (!OnShape()) discard;\n", "    if (!OnLine()) discard;\n",
        "    if (!OnDisc()) discard;\n", "    if (!OnShape()) discard;\n"};
    s += kShapeTests[k.shapeTest <= kTexelFormTest ? k.shapeTest : 1];
    s += k.flat ? "    vec4 diffuse = vDiffuseFlat;\n    vec4 specular = vSpecularFlat;\n"
                : "    vec4 diffuse = vDiffuse;\n    vec4 specular = vSpecular;\n";
    s += "    vec4 current = diffuse;\n";
    for (int i = 0; i < k.stages; ++i) {
        const StageKey& st = k.stage[i];
        s += "    {\n        vec4 texel = vec4(1.0);\n";
        if (st.hasTexture) {
            const char* coords = st.secondCoords ? "vTex1" : "vTex0";
            if (k.shapeTest == kTexelFormTest) {
                // The shape names the texel: the same on every stage, from the picture's top-left in
                // the stage's set.
                snprintf(line, sizeof line,
                         "        vec2 texelAt;\n"
                         "        if (!ShapeTexel(vec2(textureSize(uTex%d, 0)), vTexelOrigin%d, texelAt)) "
                         "discard;\n",
                         i, st.secondCoords ? 1 : 0);
                s += line;
                coords = "texelAt";
            }
            // The window holds the centres of its edge texels: a sample never reaches past them.
            if (st.window)
                snprintf(line, sizeof line,
                         "        texel = texture(uTex%d, clamp(%s, uWindow%d.xy, uWindow%d.zw));\n", i,
                         coords, i, i);
            else
                snprintf(line, sizeof line, "        texel = texture(uTex%d, %s);\n", i, coords);
            s += line;
            if (!st.textureAlpha) {
                // Formats without alpha carry the colour key's mask in alpha.
                if (k.colorKey) s += "        if (texel.a < 0.5) discard;\n";
                s += "        texel.a = 1.0;\n";
            }
        }
        snprintf(line, sizeof line,
                 "        vec3 c = Op(%d, Arg(%d, diffuse, current, texel, specular), "
                 "Arg(%d, diffuse, current, texel, specular), texel).rgb;\n",
                 st.colorOp, st.colorArg1, st.colorArg2);
        s += line;
        if (st.alphaOp == kOpDisable) {
            s += "        float a = current.a;\n";
        } else {
            snprintf(line, sizeof line,
                     "        float a = Op(%d, Arg(%d, diffuse, current, texel, specular), "
                     "Arg(%d, diffuse, current, texel, specular), texel).a;\n",
                     st.alphaOp, st.alphaArg1, st.alphaArg2);
            s += line;
        }
        s += "        current = vec4(c, a);\n    }\n";
        if (k.alphaTestStage == i + 1) s += "    float tested = current.a;\n";
    }
    if (k.alphaTest) {
        // A stage past the last run reads the last one's alpha.
        const bool early = k.alphaTestStage > 0 && k.alphaTestStage <= k.stages;
        snprintf(line, sizeof line,
                 "    if (!Passes(%d, int(floor(%s * 255.0 + 0.5)), uAlphaRef)) discard;\n", k.alphaFunc,
                 early ? "tested" : "current.a");
        s += line;
    }
    // Alpha too: the multiply's product weighed by the alpha, so that a clear pixel leaves the
    // target's alpha as it leaves its colour.
    if (k.fadeToWhite) s += "    current = mix(vec4(1.0), current, current.a);\n";
    s += "    fragColor = current;\n}\n";
    return s;
}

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

}  // namespace

Renderer& g_gl = *new Renderer;

bool WideShapeLines() {
    return g_gl.wideLines;
}

int WidestShapePoint() {
    return g_gl.widestPoint;
}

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
    const char* windowNames[kStageCount] = {"uWindow0", "uWindow1", "uWindow2", "uWindow3"};
    for (int i = 0; i < kStageCount; ++i) {
        glUniform1i(glGetUniformLocation(p, samplerNames[i]), i);
        out.uWindow[i] = glGetUniformLocation(p, windowNames[i]);
    }
    return &out;
}

bool InitRenderer(char* name, size_t size) {
    // A software GL allocates each frame's vertices and bins anew and frees them after it: kept
    // in the process's heap instead of mapped and returned each time, their pages are not
    // faulted in again every frame (a good part of a frame of small shapes).
    mallopt(M_MMAP_THRESHOLD, kHeldAllocation);
    mallopt(M_TRIM_THRESHOLD, kHeldAllocation);
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    snprintf(name, size, "%s", r ? r : "");
    Renderer& g = g_gl;
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    g.largestViewport = std::min(dims[0], dims[1]);
    GLint textureSide = 0, bufferSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSide);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &bufferSide);
    g.largestTarget = std::min({textureSide, bufferSide, g.largestViewport});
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
    GLfloat widths[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, widths);
    g.wideLines = widths[1] >= kShapeLineWidth;
    GLfloat sizes[2] = {1.0f, 1.0f};
    glGetFloatv(GL_POINT_SIZE_RANGE, sizes);
    g.widestPoint = sizes[1] >= 1.0f ? int(sizes[1]) : 1;
    glEnable(GL_PROGRAM_POINT_SIZE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    dd::SetMirrorOps(&kMirrorOps);
    return glGetError() == GL_NO_ERROR;
}

}  // namespace plat::d3d
