// Platform layer, fonts on FreeType and fontconfig: faces found by fontconfig (the usual
// Japanese face names mapped to installed Japanese faces), sized so that ascent plus descent
// is the cell height asked for, glyphs rendered by FreeType and repacked into the engine's
// bitmap layouts. Missing bold and italic are synthesised.
#include "platform/font/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/system/text_encoding.h"

namespace plat::font {

namespace {

// Face names programs ask for that no Linux system has, and the installed faces that stand
// in for them, best first (Debian's fonts-ipafont-gothic, then fonts-noto-cjk).
struct FaceAlias {
    const char* name;  // UTF-8
    const char* candidates[3];
};
constexpr FaceAlias kFaceAliases[] = {
    {"ＭＳ ゴシック", {"IPAGothic", "Noto Sans Mono CJK JP", nullptr}},
    {"ＭＳ Ｐゴシック", {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP"}},
    {"ＭＳ 明朝", {"IPAMincho", "IPAGothic", "Noto Serif CJK JP"}},
    {"ＭＳ Ｐ明朝", {"IPAPMincho", "IPAGothic", "Noto Serif CJK JP"}},
    {"MS Gothic", {"IPAGothic", "Noto Sans Mono CJK JP", nullptr}},
    {"MS Mincho", {"IPAMincho", "IPAGothic", "Noto Serif CJK JP"}},
};
// The face of a font made without a name, by character set.
constexpr const char* kDefaultJapaneseFaces[] = {"IPAGothic", "Noto Sans Mono CJK JP"};
constexpr const char* kDefaultKoreanFaces[] = {"Noto Sans Mono CJK KR", "IPAGothic"};

constexpr int kBoldWeight = 600;
constexpr FT_Fixed kItalicShear = 0x366A;  // tan 12 degrees in 16.16, as synthetic italics lean

std::mutex g_libraryMutex;
FT_Library g_library = nullptr;
int g_failNext = 0;

FT_Library Library() {
    std::lock_guard<std::mutex> guard(g_libraryMutex);
    if (!g_library) {
        FcInit();
        if (FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
    }
    return g_library;
}

struct FoundFace {
    std::string file;
    int index = 0;
    int weight = 400;  // OpenType scale
    bool italic = false;
    std::string family;        // UTF-8, as fontconfig names it
    bool substituted = false;  // a named face stood in for by another
};

// A family installed under exactly this name (fontconfig's match substitutes, so the
// family of its answer is compared).
bool FindExactFamily(const char* family, FoundFace* out) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    bool found = false;
    if (set) {
        // The regular style when there is one.
        int best = -1, bestScore = 1 << 30, bestWeight = FC_WEIGHT_REGULAR, bestSlant = FC_SLANT_ROMAN;
        for (int i = 0; i < set->nfont; ++i) {
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
            int score = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
            if (score < bestScore) bestScore = score, best = i, bestWeight = weight, bestSlant = slant;
        }
        if (best >= 0) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[best], FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(set->fonts[best], FC_INDEX, 0, &index);
                out->file = reinterpret_cast<const char*>(file);
                out->index = index;
                out->weight = FcWeightToOpenType(bestWeight);
                out->italic = bestSlant != FC_SLANT_ROMAN;
                out->family = family;
                found = true;
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// fontconfig's closest face to a family, weight and slant, for the character set's language.
bool MatchFace(const char* family, int weight, bool italic, int charset, FoundFace* out) {
    FcPattern* pattern = FcPatternCreate();
    if (family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddString(pattern, FC_LANG,
                       reinterpret_cast<const FcChar8*>(charset == kCharsetHangeul ? "ko" : "ja"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    if (match) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            int index = 0, w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
            FcPatternGetInteger(match, FC_SLANT, 0, &slant);
            out->file = reinterpret_cast<const char*>(file);
            out->index = index;
            out->weight = FcWeightToOpenType(w);
            out->italic = slant != FC_SLANT_ROMAN;
            // A face of another family than the one asked for stands in for it; a family has a
            // name in each of its languages.
            FcChar8* name = nullptr;
            out->substituted = family != nullptr;
            for (int k = 0; FcPatternGetString(match, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
                if (k == 0) out->family = reinterpret_cast<const char*>(name);
                if (family && FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0)
                    out->substituted = false;
            }
            found = true;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// Faces found before, by name, character set, weight and italic: fontconfig's lookups are
// slow beside making a font.
struct FaceKey {
    std::string name;
    int charset, weight;
    bool italic;
    bool operator<(const FaceKey& o) const {
        return std::tie(name, charset, weight, italic) < std::tie(o.name, o.charset, o.weight, o.italic);
    }
};
std::mutex g_facesMutex;
std::map<FaceKey, FoundFace> g_faces;

bool SearchFace(const FontRequest& request, const std::string& name, FoundFace* out);

bool FindFace(const FontRequest& request, FoundFace* out) {
    std::string name = request.face ? ShiftJisToUtf8ForDisplay(request.face) : std::string();
    const FaceKey key{name, request.charset, request.weight, request.italic};
    std::lock_guard<std::mutex> guard(g_facesMutex);
    if (auto it = g_faces.find(key); it != g_faces.end()) {
        *out = it->second;
        return true;
    }
    if (!SearchFace(request, name, out)) return false;
    g_faces[key] = *out;
    return true;
}

bool SearchFace(const FontRequest& request, const std::string& name, FoundFace* out) {
    std::vector<const char*> candidates;
    if (name.empty()) {
        if (request.charset == kCharsetHangeul)
            candidates.assign(std::begin(kDefaultKoreanFaces), std::end(kDefaultKoreanFaces));
        else
            candidates.assign(std::begin(kDefaultJapaneseFaces), std::end(kDefaultJapaneseFaces));
    } else {
        // The alias names are literals of this file: Shift-JIS like the face asked for (UTF-8
        // where the compiler keeps literals as written).
        for (const FaceAlias& alias : kFaceAliases)
            if (name == alias.name || std::string_view(request.face) == alias.name)
                for (const char* c : alias.candidates)
                    if (c) candidates.push_back(c);
    }
    for (const char* family : candidates)
        if (FindExactFamily(family, out)) return true;
    return MatchFace(name.empty() ? nullptr : name.c_str(), request.weight, request.italic, request.charset,
                     out);
}

}  // namespace

struct Font {
    FT_Face face = nullptr;
    iconv_t toUnicode = iconv_t(-1);
    TextMetrics metrics{};
    FontSource source;
    // The last glyph rendered: the engine asks for a glyph's size, then for its bitmap.
    bool lastValid = false;
    uint32_t lastCode = 0;
    GlyphFormat lastFormat = GlyphFormat::kBitmap1;
    GlyphMetrics lastMetrics{};
    std::vector<uint8_t> lastBitmap;
};

Font* CreateFont(const FontRequest& request) {
    if (g_failNext > 0) {
        --g_failNext;
        return nullptr;
    }
    FT_Library library = Library();
    if (!library || request.height == 0 || request.height == INT_MIN) return nullptr;
    FoundFace found;
    if (!FindFace(request, &found)) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library, found.file.c_str(), found.index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    // The cell is the Windows ascent plus descent of the face where it gives them.
    long ascentUnits = face->ascender, descentUnits = -face->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    if (ascentUnits + descentUnits <= 0) ascentUnits = face->units_per_EM, descentUnits = 0;
    const double unitsPerCell = double(ascentUnits + descentUnits);
    // A positive height is the cell's, a negative one the character's (the em square's).
    const double pixelsPerUnit =
        request.height > 0 ? request.height / unitsPerCell : -double(request.height) / face->units_per_EM;
    // Sizes whose metrics in 26.6 units would not fit 32 bits are not made.
    if (std::max(unitsPerCell, double(face->units_per_EM)) * pixelsPerUnit > double(INT32_MAX) / 64) {
        FT_Done_Face(face);
        return nullptr;
    }
    const long charSize = std::lround(pixelsPerUnit * 64.0 * face->units_per_EM);
    const int cellHeight =
        request.height > 0 ? request.height : std::max(1, int(std::lround(unitsPerCell * pixelsPerUnit)));
    if (FT_Set_Char_Size(face, 0, charSize, 72, 72) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    auto* font = new Font;
    font->face = face;
    font->source.file = found.file;
    font->source.faceIndex = found.index;
    font->source.charSize26_6 = charSize;
    font->source.emboldened = request.weight >= kBoldWeight && found.weight < kBoldWeight;
    font->source.slanted = request.italic && !found.italic;
    font->source.substituted = found.substituted;
    if (!Utf8ToShiftJis(found.family, font->source.family)) font->source.family = found.family;
    font->toUnicode = iconv_open("UTF-32LE", request.charset == kCharsetHangeul ? "CP949" : "CP932");
    TextMetrics& m = font->metrics;
    m.height = cellHeight;
    m.ascent = int(std::lround(ascentUnits * pixelsPerUnit));
    m.descent = m.height - m.ascent;
    m.maxCharWidth =
        int(std::ceil(face->max_advance_width * pixelsPerUnit)) + (font->source.emboldened ? 1 : 0);
    if (font->source.slanted) {
        FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
        FT_Set_Transform(face, &shear, nullptr);
    }
    return font;
}

void DeleteFont(Font* font) {
    if (!font) return;
    if (font->toUnicode != iconv_t(-1)) iconv_close(font->toUnicode);
    FT_Done_Face(font->face);
    delete font;
}

void GetTextMetrics(const Font* font, TextMetrics* metrics) {
    *metrics = font->metrics;
}

FontSource GetFontSource(const Font* font) {
    return font->source;
}

std::vector<FontFamily> ListFontFamilies() {
    std::vector<FontFamily> out;
    if (!Library()) return out;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FONTFORMAT, FC_OUTLINE, FC_LANG, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcLangSet* japanese = FcLangSetCreate();
    FcLangSetAdd(japanese, reinterpret_cast<const FcChar8*>("ja"));
    std::map<std::string, size_t> seen;  // by name: one entry a family, gathering its faces
    for (int i = 0; set && i < set->nfont; ++i) {
        const FcPattern* face = set->fonts[i];
        // The Japanese name when the family has one, else its first.
        FcChar8* family = nullptr;
        if (FcPatternGetString(face, FC_FAMILY, 0, &family) != FcResultMatch) continue;
        FcChar8* lang = nullptr;
        for (int k = 0; FcPatternGetString(face, FC_FAMILYLANG, k, &lang) == FcResultMatch; ++k)
            if (std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0) {
                FcPatternGetString(face, FC_FAMILY, k, &family);
                break;
            }
        std::string name;
        if (!Utf8ToShiftJis(reinterpret_cast<const char*>(family), name)) continue;
        FcChar8* format = nullptr;
        FcBool outline = FcFalse;
        FcPatternGetBool(face, FC_OUTLINE, 0, &outline);
        const bool trueType = outline &&
                              FcPatternGetString(face, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                              (std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0 ||
                               std::strcmp(reinterpret_cast<const char*>(format), "CFF") == 0);
        FcLangSet* langs = nullptr;
        const bool ja = FcPatternGetLangSet(face, FC_LANG, 0, &langs) == FcResultMatch &&
                        FcLangSetContains(langs, japanese);
        auto [it, added] = seen.emplace(name, out.size());
        if (added)
            out.push_back(FontFamily{name, trueType, ja});
        else
            out[it->second].outline |= trueType, out[it->second].japanese |= ja;
    }
    FcLangSetDestroy(japanese);
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return out;
}

void FailNextFontCreations(int count) {
    g_failNext = count;
}

namespace {

// The Unicode character of a code in the font's character set; 0 when it is none.
uint32_t CodeToUnicode(Font* font, uint32_t code) {
    if (font->toUnicode == iconv_t(-1)) return code < 0x80 ? code : 0;
    char bytes[2];
    size_t inLeft = 0;
    if (code > 0xFF) {
        bytes[0] = char(code >> 8);
        bytes[1] = char(code & 0xFF);
        inLeft = 2;
    } else {
        bytes[0] = char(code);
        inLeft = 1;
    }
    uint8_t out[8] = {};
    char* in = bytes;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(font->toUnicode, nullptr, nullptr, nullptr, nullptr);
    if (iconv(font->toUnicode, &in, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0 ||
        sizeof out - outLeft != 4)
        return 0;
    return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
}

void SetPixel(std::vector<uint8_t>& bitmap, GlyphFormat format, int pitch, int x, int y) {
    if (format == GlyphFormat::kBitmap1)
        bitmap[size_t(y * pitch + x / 8)] |= uint8_t(0x80 >> (x % 8));
    else
        bitmap[size_t(y * pitch + x)] = 16;
}

// The missing-glyph box: a hollow rectangle standing on the baseline.
void MakeMissingGlyph(Font* font, GlyphFormat format) {
    const TextMetrics& m = font->metrics;
    int w = std::max(3, m.height * 5 / 16), h = std::max(3, m.ascent * 3 / 4);
    GlyphMetrics& g = font->lastMetrics;
    g = GlyphMetrics{w, h, 1, h, w + 2};
    int pitch = GlyphRowBytes(format, w);
    font->lastBitmap.assign(size_t(pitch * h), 0);
    for (int x = 0; x < w; ++x) {
        SetPixel(font->lastBitmap, format, pitch, x, 0);
        SetPixel(font->lastBitmap, format, pitch, x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        SetPixel(font->lastBitmap, format, pitch, 0, y);
        SetPixel(font->lastBitmap, format, pitch, w - 1, y);
    }
}

// Renders the glyph into the font's last-glyph record.
void RenderGlyph(Font* font, uint32_t code, GlyphFormat format) {
    font->lastValid = true;
    font->lastCode = code;
    font->lastFormat = format;
    const uint32_t unicode = CodeToUnicode(font, code);
    const FT_UInt index = unicode ? FT_Get_Char_Index(font->face, unicode) : 0;
    const bool mono = format == GlyphFormat::kBitmap1;
    FT_GlyphSlot slot = font->face->glyph;
    if (index == 0 ||
        FT_Load_Glyph(font->face, index, FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : 0)) != 0)
        return MakeMissingGlyph(font, format);
    int advance = int(std::lround(slot->advance.x / 64.0));
    if (font->source.emboldened && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_EmboldenXY(&slot->outline, 64, 0);
        ++advance;
    }
    // A damaged outline can span thousands of pixels at any size; no real glyph comes near
    // four cells, and such a bitmap would only cost memory and time.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        const FT_Pos limit = FT_Pos(4 * font->metrics.height + 16) * 64;
        if (box.xMax - box.xMin > limit || box.yMax - box.yMin > limit) return MakeMissingGlyph(font, format);
    }
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return MakeMissingGlyph(font, format);
    const FT_Bitmap& b = slot->bitmap;
    GlyphMetrics& g = font->lastMetrics;
    g = GlyphMetrics{int(b.width), int(b.rows), slot->bitmap_left, slot->bitmap_top, advance};
    if (b.width == 0 || b.rows == 0) {
        g.blackBoxX = g.blackBoxY = 0;
        font->lastBitmap.clear();
        return;
    }
    const int pitch = GlyphRowBytes(format, int(b.width));
    font->lastBitmap.assign(size_t(pitch) * b.rows, 0);
    for (unsigned y = 0; y < b.rows; ++y) {
        const uint8_t* src = b.buffer + ptrdiff_t(y) * b.pitch;
        uint8_t* dst = font->lastBitmap.data() + size_t(y) * size_t(pitch);
        if (mono) {
            std::memcpy(dst, src, (b.width + 7) / 8);
        } else {
            for (unsigned x = 0; x < b.width; ++x) dst[x] = uint8_t((src[x] * 16 + 127) / 255);
        }
    }
}

}  // namespace

int GetGlyph(Font* font, uint32_t code, GlyphFormat format, GlyphMetrics* metrics, uint8_t* buffer,
             int bufferSize) {
    if (!font->lastValid || font->lastCode != code || font->lastFormat != format)
        RenderGlyph(font, code, format);
    const int size = int(font->lastBitmap.size());
    if (metrics) *metrics = font->lastMetrics;
    if (!buffer) return size;
    if (bufferSize < size) return -1;
    if (size) std::memcpy(buffer, font->lastBitmap.data(), size_t(size));
    return size;
}

}  // namespace plat::font
