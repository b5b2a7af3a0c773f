// The default font and the font system's settings: the font every string call without a
// handle uses (made again when its settings change), the reset that deletes every font and
// makes the default one again, and the re-creation of all fonts in place. Callers hold the
// library lock.
#pragma once

#include <cstdint>

struct FontRecordInfo;

constexpr int kDefaultFaceBytes = 128;

// The default font's settings; the cache settings (next check number, no-texture flag, cache
// character count) are the FontSystemSettings of the font table.
struct DefaultFontSettings {
    int32_t handle;
    char face[kDefaultFaceBytes];  // empty: the system's default face
    int32_t size;
    int32_t thickness;
    int32_t type;
    int32_t charsetIndex;
    int32_t edgeSize;
    int32_t italic;
    int32_t spacing;
};
DefaultFontSettings& DefaultFont();

// The default font made again when its settings and the font differ; 0.
int RefreshDefaultFont();
// The default font handle after a refresh.
int RefreshedDefaultFontHandle();
// Every font deleted, the default font made again with its old parameters; 0, or -1 before
// the display is started.
int ResetFontSystem_NoLock();
// Every font deleted and made again with its old handle value and spacing; 0.
int RecreateAllFontHandles();
// The graphics start: every font deleted, the settings back to their defaults, then a reset.
int StartFontSystem_NoLock();
// The graphics end: a reset, then the default font deleted too, so no font remains; 0.
int DeleteAllFontsWithDefault();

int SetDefaultFontSizeThick_NoLock(const char* face, int size, int thickness);
int SetDefaultFontSize_NoLock(int size);
int SetDefaultFontThickness_NoLock(int thickness);
int SetDefaultFontSpacing_NoLock(int spacing);
int SetDefaultFontFace_NoLock(const char* face, int charsetIndex);
int SetDefaultFontType_NoLock(int type);
int GetDefaultFontSize_NoLock();
int QueryDefaultFontHandle_NoLock();
int SetFontCacheTextureUse_NoLock(int flag);
int GetFontCacheTextureUse_NoLock();
int SetFontCacheCharCount_NoLock(int count);
int GetFontCacheCharCount_NoLock();

// Handle queries and the list of installed faces.
int GetFontHandleSize_NoLock(int font);
int GetFontHandleCellSize_NoLock(int font);
int GetFontHandleInfo_NoLock(char* face, int* size, int* thickness, int font);
// The entry GetFontRecord: a copy of the record's values, never the record.
int GetFontRecordCopy_NoLock(int font, FontRecordInfo* out);
int CheckFontCacheInTexture_NoLock(int font);
int SetFontHandleSpacing_NoLock(int spacing, int font);
int ListFontFaceNames_NoLock(char* buffer, int maximum, int filter);
