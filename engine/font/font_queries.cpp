// Font handle queries (size, cell, face, cache place), the extra spacing of a font, and the
// list of installed font faces with its filters.
#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "font/font_defaults.h"
#include "font/font_record.h"
#include "platform/font/font.h"
#include "platform/system/text_encoding.h"

namespace {

constexpr int kNameEntryBytes = 64;
constexpr int kScratchNames = 4096;
constexpr char kVerticalPrefix = '@';
constexpr int kMaxFontSpacing = 1 << 16;

enum FaceFilter { kAllFaces = 0, kJapaneseOutlineFaces = 1 };

bool Kept(const plat::font::FontFamily& family, int filter) {
    if (family.name.empty() || family.name[0] == kVerticalPrefix) return false;
    if (filter == kAllFaces) return true;
    return filter == kJapaneseOutlineFaces && family.outline && family.japanese;
}

// The name as one entry holds it: at most 63 bytes, cut before a character it would split.
void CopyEntryName(char* entry, const std::string& name) {
    int n = 0;
    while (n < int(name.size())) {
        const int step = plat::IsShiftJisLeadByte(uint8_t(name[size_t(n)])) ? 2 : 1;
        if (n + step > kNameEntryBytes - 1) break;
        n += step;
    }
    std::memcpy(entry, name.data(), size_t(n));
    entry[n] = '\0';
}

}  // namespace

int GetFontHandleSize_NoLock(int font) {
    const FontRecord* f = GetFontRecord_NoLock(font);
    return f ? f->size : -1;
}

int GetFontHandleCellSize_NoLock(int font) {
    const FontRecord* f = GetFontRecord_NoLock(font);
    return f ? f->cellSize : -1;
}

int GetFontRecordCopy_NoLock(int font, FontRecordInfo* out) {
    const FontRecord* f = GetFontRecord_NoLock(font);
    if (!f || !out) return -1;
    *out = FontRecordInfo{};
    out->check = f->check;
    std::memcpy(out->face, f->face, sizeof out->face);
    out->face[sizeof out->face - 1] = '\0';
    out->size = f->size;
    out->thickness = f->thickness;
    out->type = f->type;
    out->charsetIndex = f->charsetIndex;
    out->edgeSize = f->edgeSize;
    out->italic = f->italic;
    out->spacing = f->spacing;
    out->lineHeight = f->lineHeight;
    out->cellSize = f->cellSize;
    out->slotCount = f->slotCount;
    out->textureCache = f->textureCache;
    out->cacheWidth = f->cacheWidth;
    out->cacheHeight = f->cacheHeight;
    out->memCacheDepth = f->textureCache ? 0 : f->memCacheDepth;
    return 0;
}

int GetFontHandleInfo_NoLock(char* face, int* size, int* thickness, int font) {
    const FontRecord* f = GetFontRecord_NoLock(font);
    if (!f) return -1;
    if (face) std::strcpy(face, f->face);
    if (size) *size = f->size;
    if (thickness) *thickness = f->thickness;
    return 0;
}

int CheckFontCacheInTexture_NoLock(int font) {
    const FontRecord* f = GetFontRecord_NoLock(font);
    return f ? (f->textureCache ? 1 : 0) : -1;
}

int SetFontHandleSpacing_NoLock(int spacing, int font) {
    FontRecord* f = GetFontRecord_NoLock(font);
    if (!f) return -1;
    // Wider than any screen is as good as wider: the pen's steps stay ints.
    f->spacing = std::clamp(spacing, -kMaxFontSpacing, kMaxFontSpacing);
    return 0;
}

int ListFontFaceNames_NoLock(char* buffer, int maximum, int filter) {
    char* names = buffer;
    // Without the caller's buffer the names go to scratch room, so only the count is returned;
    // the list stops where the room ends.
    int room = maximum > 0 ? maximum : -1;
    if (!buffer) {
        names = static_cast<char*>(AllocTracked_NoLock(kScratchNames * kNameEntryBytes, "", 0));
        if (!names) return 0;
        if (room < 0 || room > kScratchNames) room = kScratchNames;
    }
    int count = 0;
    for (const plat::font::FontFamily& family : plat::font::ListFontFamilies()) {
        if (count == room) break;
        if (!Kept(family, filter)) continue;
        char entry[kNameEntryBytes];
        CopyEntryName(entry, family.name);
        bool repeated = false;
        for (int i = 0; i < count && !repeated; ++i)
            repeated = std::strcmp(names + i * kNameEntryBytes, entry) == 0;
        if (repeated) continue;
        std::memcpy(names + count * kNameEntryBytes, entry, std::strlen(entry) + 1);
        ++count;
    }
    if (!buffer) FreeTracked_NoLock(names);
    return count;
}
