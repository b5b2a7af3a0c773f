// Strings drawn into a draw target with an alpha channel (a layer a program makes for its HUD or a
// dialogue panel), on every road a program can take (software rendering and surfaces at 16 and 32
// bits, the 3D device): every font type and every string form composes the layer's colour and its
// alpha in every blend mode as the device's blend factors do, and the layer drawn onto the back
// buffer shows the string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "draw/draw_test_fixture.h"

namespace string_alpha_layer_roads_test {
namespace {

using drawtest::Road;

constexpr int kW = 480, kH = 320;
constexpr int kLayerW = 400, kLayerH = 64, kLayerY = 200;
constexpr int kParam = 128;
// The layer's colour and alpha before each blended draw.
constexpr int kBaseR = 40, kBaseG = 80, kBaseB = 160, kBaseA = 64;
constexpr char kText[] = "HUD 0123 Wxyz";

struct Argb {
    int a, r, g, b;
};

// The pixels of a kLayerW x kLayerH block of a target at (x, y), split out of its own format.
void ReadBlock(int target, int x, int y, std::vector<Argb>* out) {
    if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* f = nullptr;
    out->clear();
    EXPECT_EQ(LockGraphPixels(target, &pitch, &pixels, &f), 0);
    if (!pixels || !f) return;
    out->resize(size_t(kLayerW) * kLayerH);
    Argb* next = out->data();
    // A value is split once a run: most of the block is one background.
    uint32_t last = 0;
    Argb split{};
    bool any = false;
    for (int j = 0; j < kLayerH; j++)
        for (int i = 0; i < kLayerW; i++) {
            uint32_t v = 0;
            std::memcpy(&v,
                        static_cast<const uint8_t*>(pixels) + ptrdiff_t(y + j) * pitch +
                            ptrdiff_t(x + i) * f->bytesPerPixel,
                        size_t(f->bytesPerPixel));
            if (!any || v != last) {
                SplitColorValue(f, v, &split.r, &split.g, &split.b, &split.a);
                last = v;
                any = true;
            }
            *next++ = split;
        }
    UnlockGraphPixels(target);
}

// One font kind: a handle, or -1 for the default font's own entries; and its edge colour.
struct FontKind {
    const char* name;
    int font;
    uint32_t edge;
};

// One string form: the call drawing the text at (x, y) in a font kind, white.
struct Form {
    const char* name;
    std::function<int(const FontKind&, uint32_t colour)> draw;
};

std::vector<Form> Forms() {
    return {
        {"across",
         [](const FontKind& k, uint32_t c) {
             return k.font < 0 ? DrawStringWithDefaultFont(6, 4, kText, c, k.edge)
                               : DrawStringWithFontHandle(6, 4, kText, c, k.font, k.edge, 0);
         }},
        {"vertical",
         [](const FontKind& k, uint32_t c) {
             return k.font < 0 ? DrawVerticalStringWithDefaultFont(30, 2, "Ab1", c, k.edge)
                               : DrawVerticalStringWithFontHandle(30, 2, "Ab1", c, k.font, k.edge);
         }},
        {"formatted",
         [](const FontKind& k, uint32_t c) {
             return k.font < 0 ? DrawFormatStringWithDefaultFont(6, 4, c, "HUD %04d %s", 123, "Wxyz")
                               : DrawFormatStringWithFontHandle(6, 4, c, k.font, "HUD %04d %s", 123, "Wxyz");
         }},
        {"scaled",
         [](const FontKind& k, uint32_t c) {
             return k.font < 0 ? DrawScaledStringWithDefaultFont(6, 2, 1.5, 1.5, kText, c, k.edge)
                               : DrawScaledStringWithFontHandle(6, 2, 1.5, 1.5, kText, c, k.font, k.edge, 0);
         }},
        {"in a box",
         [](const FontKind& k, uint32_t c) {
             // Wrapped at the layer's right edge onto a second line.
             return DrawWrappedText(300, 4, 28, kText, c, k.edge, k.font);
         }},
    };
}

class StringAlphaLayerRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(1), 0);
        layer_ = MakeDrawableGraph(kLayerW, kLayerH);
        ASSERT_GE(layer_, 0);
    }
    // The string drawn on the back buffer's top left block in mode 0, over a fill of one grey: the
    // reference every road draws without alpha.
    static void OnBackBuffer(const std::function<int()>& draw, int grey, std::vector<Argb>* out) {
        EXPECT_EQ(SetDrawTarget(-2), 0);
        EXPECT_EQ(DrawFilledColorBox(0, 0, kLayerW, kLayerH, MakeScreenColorValue(grey, grey, grey)), 0);
        EXPECT_EQ(SetDrawClipRect(0, 0, kLayerW, kLayerH), 0);
        EXPECT_EQ(draw(), 0);
        EXPECT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
        ReadBlock(-2, 0, 0, out);
    }
    // A 16-bit road keeps 5 or 6 bits a colour channel (and the coverage read back from them
    // loses as much); the device and the 2D roads round apart.
    int ColourTolerance() const { return GetParam().bits == 16 ? 20 : 5; }
    int AlphaTolerance() const { return GetParam().bits == 16 ? 28 : 6; }
    int layer_ = -1;
};

// What a pixel of the string is, read from the reference over black (b: colour times coverage)
// and over white (coverage w = 1 - (white - black)).
struct Coverage {
    double w;      // 0..1
    double bc[3];  // the string's colour times its coverage, 0..255, red, green, blue
};

Coverage CoverageOf(const Argb& black, const Argb& white) {
    const double lost = ((white.r - black.r) + (white.g - black.g) + (white.b - black.b)) / 3.0;
    Coverage c{std::clamp(1.0 - lost / 255.0, 0.0, 1.0), {double(black.r), double(black.g), double(black.b)}};
    // Nothing drawn there: the two fills differ by their whole range.
    if (c.w < 0.04) c.w = 0;
    return c;
}

// What the layer holds after a pixel of the string goes over (d, da) in a blend mode: the
// device's factors on colour and alpha alike, the weight the coverage times the blend parameter
// in modes 1 to 3.
Argb Composed(int mode, const Coverage& c, const int d[3], int da) {
    const double p = mode >= 1 && mode <= 3 ? kParam / 255.0 : 1.0;
    const double w = c.w * p, a = da / 255.0;
    double out[3], outA = 0;
    for (int i = 0; i < 3; i++) {
        const double src = c.bc[i] * p;  // colour times weight
        switch (mode) {
            case 0:
            case 1:
                out[i] = src + d[i] * (1 - w);
                break;
            case 2:
                out[i] = std::min(255.0, d[i] + src);
                break;
            case 3:
                out[i] = std::max(0.0, d[i] - src);
                break;
            default:
                out[i] = d[i] * (c.bc[i] + 255.0 * (1 - c.w)) / 255.0;
                break;
        }
    }
    switch (mode) {
        case 0:
        case 1:
            outA = w * w + a * (1 - w);
            break;
        case 2:
            outA = std::min(1.0, a + w * w);
            break;
        case 3:
            outA = std::max(0.0, a - w * w);
            break;
        default:
            outA = a * w;
            break;
    }
    auto level = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    return Argb{level(outA * 255), level(out[0]), level(out[1]), level(out[2])};
}

// Pixels of a block read back that differ from what is wanted of them past the tolerances, and a
// description of the first. want(i) gives pixel i's wanted value and whether its alpha is held.
struct Differences {
    int count = 0;
    std::string first;
};
template <class Want>
Differences Compare(const std::vector<Argb>& got, int colourTol, int alphaTol, Want want) {
    Differences d;
    for (size_t i = 0; i < got.size(); i++) {
        bool alphaHeld = true;
        const Argb w = want(i, &alphaHeld), &g = got[i];
        const bool off = std::abs(g.r - w.r) > colourTol || std::abs(g.g - w.g) > colourTol ||
                         std::abs(g.b - w.b) > colourTol || (alphaHeld && std::abs(g.a - w.a) > alphaTol);
        if (!off) continue;
        if (d.count++ == 0)
            d.first = "at (" + std::to_string(i % kLayerW) + ", " + std::to_string(i / kLayerW) + ") got " +
                      std::to_string(g.a) + "/" + std::to_string(g.r) + "," + std::to_string(g.g) + "," +
                      std::to_string(g.b) + " want " + std::to_string(w.a) + "/" + std::to_string(w.r) + "," +
                      std::to_string(w.g) + "," + std::to_string(w.b);
    }
    return d;
}

// Every font type (the default font, plain, edged, antialiased, both, and a font cached in
// memory) in every string form, drawn white into the layer in each blend mode: each pixel holds
// the colour and alpha the device composes from what the string is at that pixel, read from the
// same string drawn on the back buffer over black and over white. Then drawn into a clear layer
// and the layer onto the back buffer: the string shows there as the layer's alpha lets it.
TEST_P(StringAlphaLayerRoadsTest, EveryFontTypeAndFormComposesColourAndAlphaAsTheDeviceDoes) {
    const uint32_t white = MakeScreenColorValue(255, 255, 255), edge = MakeScreenColorValue(200, 30, 30);
    const int plain = CreateFontToHandle(nullptr, 20, 4, 0, -1, -1, 0, -1, -1);
    const int edged = CreateFontToHandle(nullptr, 18, 4, 1, -1, 2, 0, -1, -1);
    const int antialiased = CreateFontToHandle(nullptr, 20, 4, 2, -1, -1, 0, -1, -1);
    const int both = CreateFontToHandle(nullptr, 18, 4, 3, -1, 2, 0, -1, -1);
    ASSERT_EQ(SetFontCacheTextureUse(0), 0);
    const int inMemory = CreateFontToHandle(nullptr, 16, 4, 1, -1, 1, 0, -1, -1);
    ASSERT_EQ(SetFontCacheTextureUse(1), 0);
    for (int f : {plain, edged, antialiased, both, inMemory}) ASSERT_NE(f, -1);
    const FontKind kinds[] = {
        {"default font", -1, 0},
        {"type 0", plain, 0},
        {"type 1, edged", edged, edge},
        {"type 2, antialiased", antialiased, 0},
        {"type 3, antialiased and edged", both, edge},
        {"type 1 cached in memory", inMemory, edge},
    };
    const int base[3] = {kBaseR, kBaseG, kBaseB};
    const int clear[3] = {0, 0, 0};
    std::vector<Argb> overBlack, overWhite, got;
    std::vector<Coverage> coverage(size_t(kLayerW) * kLayerH);
    for (const FontKind& kind : kinds)
        for (const Form& form : Forms()) {
            SCOPED_TRACE(std::string(kind.name) + ", " + form.name);
            const auto draw = [&] { return form.draw(kind, white); };
            OnBackBuffer(draw, 0, &overBlack);
            OnBackBuffer(draw, 255, &overWhite);
            ASSERT_EQ(overBlack.size(), coverage.size());
            ASSERT_EQ(overWhite.size(), coverage.size());
            int drawn = 0;
            for (size_t i = 0; i < coverage.size(); i++) {
                coverage[i] = CoverageOf(overBlack[i], overWhite[i]);
                drawn += coverage[i].w > 0;
            }
            ASSERT_GT(drawn, 40) << "the string draws nothing on the back buffer";

            for (int mode = 0; mode <= 4; mode++) {
                SCOPED_TRACE("mode " + std::to_string(mode));
                ASSERT_EQ(SetDrawTarget(layer_), 0);
                ASSERT_EQ(FillGraphWithColor(layer_, kBaseR, kBaseG, kBaseB, kBaseA), 0);
                ASSERT_EQ(SetBlendModeAndParam(mode, mode >= 1 && mode <= 3 ? kParam : 255), 0);
                EXPECT_EQ(draw(), 0);
                ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
                ReadBlock(layer_, 0, 0, &got);
                ASSERT_EQ(got.size(), coverage.size());
                const Differences d =
                    Compare(got, ColourTolerance(), AlphaTolerance(), [&](size_t i, bool* alphaHeld) {
                        // In multiply the alpha is held where the string covers a pixel wholly:
                        // there it keeps the layer's. A partly covered pixel's alpha is weighed by a
                        // coverage the 16-bit readings cannot tell finely enough (and none at all),
                        // so only its colour is.
                        *alphaHeld = mode != 4 || coverage[i].w == 1.0;
                        return Composed(mode, coverage[i], base, kBaseA);
                    });
                EXPECT_EQ(d.count, 0) << "layer pixels off, of " << drawn << " drawn; first " << d.first;
            }
            // A HUD's layer: cleared to nothing, the string drawn, the layer drawn onto black. The
            // string's bright pixels all show, and every pixel is its colour weighed by its alpha.
            ASSERT_EQ(SetDrawTarget(layer_), 0);
            ASSERT_EQ(FillGraphWithColor(layer_, 0, 0, 0, 0), 0);
            EXPECT_EQ(draw(), 0);
            ASSERT_EQ(SetDrawTarget(-2), 0);
            ASSERT_EQ(DrawFilledColorBox(0, kLayerY, kLayerW, kLayerY + kLayerH, 0), 0);
            EXPECT_EQ(DrawGraphAt(0, kLayerY, layer_, 1), 0);
            ReadBlock(-2, 0, kLayerY, &got);
            ASSERT_EQ(got.size(), coverage.size());
            int bright = 0, brightShown = 0;
            const auto shown = [&](size_t i, bool* alphaHeld) {
                *alphaHeld = false;
                if (coverage[i].w == 0) return Argb{};
                const Argb layer = Composed(0, coverage[i], clear, 0);
                const double a = layer.a / 255.0;
                const Argb w{0, int(std::lround(layer.r * a)), int(std::lround(layer.g * a)),
                             int(std::lround(layer.b * a))};
                const bool isBright = w.r > 200 && w.g > 200 && w.b > 200;
                bright += isBright;
                brightShown += isBright && got[i].r > 200 && got[i].g > 200 && got[i].b > 200;
                return w;
            };
            const Differences d = Compare(got, ColourTolerance() + 6, 0, shown);
            EXPECT_EQ(d.count, 0) << "back buffer pixels off; first " << d.first;
            EXPECT_EQ(brightShown, bright) << "bright pixels of the string shown through the layer";
            if (::testing::Test::HasFailure()) return;
        }
}

// A pixel's colour channel after a colour c goes over d in a blend mode, wholly covered: the weight
// the blend parameter in modes 1 and 2, none in multiply.
int BlendedChannel(int mode, int c, int d) {
    const double p = kParam / 255.0;
    const double out = mode == 1 ? d + (c - d) * p : mode == 2 ? std::min(255.0, d + c * p) : d * c / 255.0;
    return int(std::lround(out));
}

// An outlined caption faded in or out: a white string with a blue edge (plain and antialiased)
// drawn translucent, added and multiplied over grey, on the back buffer and into a drawable graph
// without alpha. Every pixel wholly of the body is white weighed once, every one wholly of the
// edge blue weighed once, on every road: the edge never shows through the body.
TEST_P(StringAlphaLayerRoadsTest, EdgedStringsDrawnTranslucentWeighBodyAndEdgeOnce) {
    constexpr int kGrey = 60;
    const uint32_t white = MakeScreenColorValue(255, 255, 255), blue = MakeScreenColorValue(0, 0, 255);
    const int edged = CreateFontToHandle(nullptr, 24, 7, 1, -1, 2, 0, -1, -1);
    const int both = CreateFontToHandle(nullptr, 24, 7, 3, -1, 2, 0, -1, -1);
    ASSERT_NE(edged, -1);
    ASSERT_NE(both, -1);
    ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(0), 0);
    const int plainLayer = MakeDrawableGraph(kLayerW, kLayerH);
    ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(1), 0);
    ASSERT_GE(plainLayer, 0);
    const int tol = ColourTolerance();
    std::vector<Argb> parts, got;
    for (const int target : {-2, plainLayer})
        for (const int font : {edged, both}) {
            SCOPED_TRACE(std::string(target == -2 ? "back buffer" : "drawable graph") +
                         (font == edged ? ", type 1" : ", type 3"));
            const auto draw = [&] { return DrawStringWithFontHandle(6, 4, kText, white, font, blue, 0); };
            // Which pixels are wholly body or wholly edge: the string drawn opaque over black.
            ASSERT_EQ(SetDrawTarget(target), 0);
            ASSERT_EQ(DrawFilledColorBox(0, 0, kLayerW, kLayerH, 0), 0);
            EXPECT_EQ(draw(), 0);
            ReadBlock(target, 0, 0, &parts);
            ASSERT_EQ(parts.size(), size_t(kLayerW) * kLayerH);
            std::vector<int> body, edge;
            for (size_t i = 0; i < parts.size(); i++) {
                const Argb& p = parts[i];
                if (p.r >= 240 && p.g >= 240 && p.b >= 240) body.push_back(int(i));
                if (p.r <= 15 && p.g <= 15 && p.b >= 240) edge.push_back(int(i));
            }
            ASSERT_GT(body.size(), 100u);
            ASSERT_GT(edge.size(), 100u);
            for (const int mode : {1, 2, 4}) {
                SCOPED_TRACE("mode " + std::to_string(mode));
                ASSERT_EQ(SetDrawTarget(target), 0);
                ASSERT_EQ(
                    DrawFilledColorBox(0, 0, kLayerW, kLayerH, MakeScreenColorValue(kGrey, kGrey, kGrey)), 0);
                ASSERT_EQ(SetBlendModeAndParam(mode, mode == 4 ? 255 : kParam), 0);
                EXPECT_EQ(draw(), 0);
                ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
                ReadBlock(target, 0, 0, &got);
                ASSERT_EQ(got.size(), parts.size());
                const int bodyWant = BlendedChannel(mode, 255, kGrey),
                          edgeRG = BlendedChannel(mode, 0, kGrey), edgeB = BlendedChannel(mode, 255, kGrey);
                int bodyOff = 0, edgeOff = 0;
                std::string first;
                for (const int i : body) {
                    const Argb& g = got[size_t(i)];
                    if (std::abs(g.r - bodyWant) <= tol && std::abs(g.g - bodyWant) <= tol &&
                        std::abs(g.b - bodyWant) <= tol)
                        continue;
                    if (bodyOff++ == 0)
                        first = "body pixel " + std::to_string(g.r) + "," + std::to_string(g.g) + "," +
                                std::to_string(g.b) + " want " + std::to_string(bodyWant);
                }
                for (const int i : edge) {
                    const Argb& g = got[size_t(i)];
                    edgeOff += std::abs(g.r - edgeRG) > tol || std::abs(g.g - edgeRG) > tol ||
                               std::abs(g.b - edgeB) > tol;
                }
                EXPECT_EQ(bodyOff, 0) << "of " << body.size() << " body pixels; first " << first;
                EXPECT_EQ(edgeOff, 0) << "of " << edge.size() << " edge pixels";
            }
        }
    ASSERT_EQ(SetDrawTarget(-2), 0);
}

// An antialiased string reaches its colour: drawn white over black, its wholly covered pixels are
// the screen's white (and so is a wholly covered edge of an antialiased edged font drawn white
// round a black body), and the coverage levels between spread evenly up to it, seventeenths
// of the whole at 32 bits.
TEST_P(StringAlphaLayerRoadsTest, AntialiasedStringsReachTheirColour) {
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    const int antialiased = CreateFontToHandle(nullptr, 28, 7, 2, -1, -1, 0, -1, -1);
    const int both = CreateFontToHandle(nullptr, 28, 7, 3, -1, 3, 0, -1, -1);
    ASSERT_NE(antialiased, -1);
    ASSERT_NE(both, -1);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(DrawFilledColorBox(0, 0, 4, 4, white), 0);
    std::vector<Argb> got;
    ReadBlock(-2, 0, 0, &got);
    ASSERT_FALSE(got.empty());
    const int whiteLevel = got[0].r;
    struct Case {
        const char* name;
        int font;
        uint32_t colour, edge;
    };
    for (const Case& c : {Case{"type 2", antialiased, white, 0}, Case{"type 3, its edge", both, 0, white}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kLayerW, kLayerH, 0), 0);
        EXPECT_EQ(DrawStringWithFontHandle(6, 4, kText, c.colour, c.font, c.edge, 0), 0);
        ReadBlock(-2, 0, 0, &got);
        int brightest = 0, whole = 0, between = 0, offLevel = 0, firstOff = -1;
        for (const Argb& p : got) {
            brightest = std::max({brightest, p.r, p.g, p.b});
            whole += p.r == whiteLevel && p.g == whiteLevel && p.b == whiteLevel;
            if (p.g == 0 || p.g == whiteLevel) continue;
            ++between;
            const int step = (p.g + 8) / 17;
            if (std::abs(p.g - 17 * step) > 2 && offLevel++ == 0) firstOff = p.g;
        }
        EXPECT_EQ(brightest, whiteLevel);
        EXPECT_GT(whole, 50) << "wholly covered pixels at the screen's white";
        EXPECT_GT(between, 50);
        // A 16-bit screen holds 5 or 6 bits a channel: its levels fall between the steps.
        // An edged glyph's pixels mix its body's coverage with its edge's: only a plain one is a level.
        if (GetParam().bits == 32 && c.font == antialiased) {
            EXPECT_EQ(offLevel, 0) << "first " << firstOff;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, StringAlphaLayerRoadsTest, drawtest::EveryRoadAndDevice(),
                         drawtest::RoadName);

}  // namespace
}  // namespace string_alpha_layer_roads_test
