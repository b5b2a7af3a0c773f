// The glyph cache: strings decoded into glyph codes, the missing glyphs of a string rendered
// in one batch into round-robin slots of the font's cache, with their edges. Callers hold the
// library lock.
#pragma once

#include "font/font_record.h"

// Decodes the first length bytes of the string (-1: all) into characters, one entry per
// character (a lead byte takes the byte after it, even past length), and caches the missing
// glyphs in one batch of at most 256 and at most the slot count. characters must hold an
// entry per character; null uses the module's own array. 0; -1 for a bad handle.
int CacheStringGlyphs(int handle, const char* string, int length, GlyphCodeEntry* characters, int* count);
// The same for a stretch of the string: decodes from byte *at (up to byte length or the
// terminating zero, whichever comes first) at most max characters, caches their missing glyphs in one batch
// and moves *at past them. A walk along a long string takes it a stretch at a time, so it does no glyph work
// past where it stops. The number of characters decoded; 0 at the end or for a bad handle.
int CacheStringGlyphsFrom(int handle, const char* string, int length, int* at, GlyphCodeEntry* characters,
                          int max);
// Renders the n codes into the next slots; the slot of the last one, or null when nothing was
// done (bad handle, the screen locked, the display not started).
FontCacheChar* CacheFontGlyphs(int handle, int n, const GlyphCodeEntry* codes);
// Moves on whenever a texture cache's pixels may change (a glyph written, a sheet made, a font
// gone): copies of the cache graphs made for software drawing are good while it stands.
uint64_t* FontCacheGeneration();

// Whether a code is drawn as a space: the space and the full-width space.
inline bool IsSpaceGlyph(const GlyphCodeEntry& e) {
    return e.bytes[0] == 0x20 || (e.bytes[0] == 0x81 && e.bytes[1] == 0x40);
}
