// The default font and the font system's settings: setters and getters, the refresh that
// makes the default font again when its settings and the font differ, the reset of the font
// system and the re-creation of every font in place after the display was lost.
#include "font/font_defaults.h"

#include <cstring>

#include "app/engine_settings.h"
#include "base/log.h"
#include "font/font_record.h"
#include "screen/screen.h"

namespace {

constexpr int kDefaultSize = kFontDefaultSize;
constexpr int kDefaultThickness = 6;

DefaultFontSettings g_default;

bool DirectDrawNotStarted() {
    return screen::CheckDirectDrawInUse_NoLock() == 1 && !screen::GetDirectDrawObject_NoLock();
}

// What a font is made from, as its record holds it after creation's adjustments.
struct FontParameters {
    char face[sizeof FontRecord::face];
    int size, thickness, type, charsetIndex, edgeSize, italic;
};

FontParameters ParametersOf(const FontRecord* f) {
    FontParameters p{};
    std::memcpy(p.face, f->face, sizeof p.face);
    p.face[sizeof p.face - 1] = '\0';
    p.size = f->size;
    p.thickness = f->thickness;
    p.type = f->type;
    p.charsetIndex = f->charsetIndex;
    p.edgeSize = f->edgeSize;
    p.italic = f->italic;
    return p;
}

}  // namespace

DefaultFontSettings& DefaultFont() {
    return g_default;
}

int RefreshDefaultFont() {
    DefaultFontSettings& d = g_default;
    if (const FontRecord* f = GetFontRecord_NoLock(d.handle)) {
        if (std::strcmp(d.face, f->face) == 0 && d.type == f->type && d.size == f->size &&
            d.thickness == f->thickness && d.charsetIndex == f->charsetIndex && d.edgeSize == f->edgeSize &&
            d.italic == f->italic)
            return 0;
        DeleteFontHandle_NoLock(d.handle);
    }
    d.handle = CreateFontToHandle_NoLock(d.face, d.size, d.thickness, d.type, d.charsetIndex,
                                         (d.type & kFontTypeEdge) ? d.edgeSize : -1, d.italic, -1, -1);
    SetFontHandleSpacing_NoLock(d.spacing, d.handle);
    return 0;
}

int RefreshedDefaultFontHandle() {
    RefreshDefaultFont();
    return g_default.handle;
}

int ResetFontSystem_NoLock() {
    if (DirectDrawNotStarted()) return -1;
    WriteLogText("フォントの初期化を行います\n");
    IncreaseLogIndent_NoLock();
    const FontRecord* old = GetFontRecord_NoLock(g_default.handle);
    const bool hadDefault = old != nullptr;
    const FontParameters p = hadDefault ? ParametersOf(old) : FontParameters{};
    DeleteAllFontHandles_NoLock();
    g_default.handle =
        hadDefault ? CreateFontToHandle_NoLock(p.face, p.size, p.thickness, p.type, p.charsetIndex,
                                               p.edgeSize, p.italic, -1, -1)
                   : CreateFontToHandle_NoLock("", kDefaultSize, kDefaultThickness, -1, -1, -1, 0, -1, -1);
    DecreaseLogIndent_NoLock();
    WriteLogText("フォントの初期化は正常に終了しました\n");
    return 0;
}

int RecreateAllFontHandles() {
    for (int slot = 0; slot < kFontHandleMax; ++slot) {
        const FontRecord* f = FontInSlot(slot);
        if (!f) continue;
        const FontParameters p = ParametersOf(f);
        const int check = f->check, spacing = f->spacing;
        DeleteFontHandle_NoLock(FontHandleOf(f, slot));
        const int handle = CreateFontToHandle_NoLock(p.face, p.size, p.thickness, p.type, p.charsetIndex,
                                                     p.edgeSize, p.italic, slot, check);
        SetFontHandleSpacing_NoLock(spacing, handle);
    }
    return 0;
}

int StartFontSystem_NoLock() {
    DeleteAllFontHandles_NoLock();
    FontSettings() = FontSystemSettings{};
    g_default = DefaultFontSettings{};
    g_default.size = kDefaultSize;
    g_default.thickness = kDefaultThickness;
    g_default.type = 0;
    g_default.charsetIndex = 1;
    g_default.edgeSize = 1;
    g_default.italic = 0;
    g_default.spacing = 0;
    return ResetFontSystem_NoLock();
}

int DeleteAllFontsWithDefault() {
    ResetFontSystem_NoLock();
    // Before the display is started the reset deletes nothing; no font may outlive the end.
    DeleteAllFontHandles_NoLock();
    return 0;
}

// ---------------------------------------------------------------- setters and getters

int SetDefaultFontSizeThick_NoLock(const char*, int size, int thickness) {
    // Outside a life no font is made, on any road (software rendering has no DirectDraw object
    // to miss).
    if (DirectDrawNotStarted() || (!IsLibraryInitialized_NoLock() && !IsLibraryInitialising_NoLock()))
        return -1;
    g_default.size = size == -1 || size == 0 ? kDefaultSize : size;
    g_default.thickness = thickness == -1 ? kDefaultThickness : thickness;
    return RefreshDefaultFont();
}

int SetDefaultFontSize_NoLock(int size) {
    // 0 is the default size, as in creation: the settings then match the font made from them.
    g_default.size = size == -1 || size == 0 ? kDefaultSize : size;
    return RefreshDefaultFont();
}

int SetDefaultFontThickness_NoLock(int thickness) {
    g_default.thickness = thickness == -1 ? kDefaultThickness : thickness;
    return RefreshDefaultFont();
}

int SetDefaultFontSpacing_NoLock(int spacing) {
    RefreshDefaultFont();
    g_default.spacing = spacing;
    SetFontHandleSpacing_NoLock(spacing, g_default.handle);
    return 0;
}

int SetDefaultFontFace_NoLock(const char* face, int charsetIndex) {
    if (face && std::strlen(face) >= sizeof g_default.face) return -1;
    std::strcpy(g_default.face, face ? face : "");
    g_default.charsetIndex = charsetIndex != -1 ? charsetIndex : GetOemCodePage() == 949 ? 2 : 1;
    return RefreshDefaultFont();
}

int SetDefaultFontType_NoLock(int type) {
    g_default.type = type == -1 ? 0 : type;
    return RefreshDefaultFont();
}

int GetDefaultFontSize_NoLock() {
    RefreshDefaultFont();
    const FontRecord* f = GetFontRecord_NoLock(g_default.handle);
    return f ? f->size : -1;
}

int QueryDefaultFontHandle_NoLock() {
    return g_default.handle;
}

int SetFontCacheTextureUse_NoLock(int flag) {
    FontSettings().noTextureCache = flag == 0 ? 1 : 0;
    return 0;
}

int GetFontCacheTextureUse_NoLock() {
    return FontSettings().noTextureCache == 0 ? 1 : 0;
}

int SetFontCacheCharCount_NoLock(int count) {
    FontSettings().cacheCharCount = count;
    return 0;
}

int GetFontCacheCharCount_NoLock() {
    return FontSettings().cacheCharCount;
}
