// The QVA archive's three pure routines: the 12-byte key made from a key string, the XOR
// scrambling that every archive byte is stored under (by its file offset), and the decoder
// of the LZ format that packed members use. They allocate nothing and keep no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qva_format.h"

// Fills key with the 12 bytes derived from keyString; null or an empty text means no key
// string (the filler byte repeated).
void DeriveArchiveKey(uint8_t key[kArchiveKeyBytes], const char* keyString);
// The key tried when the derived one does not reveal the magic: the fallback byte, untransformed.
void MakeArchiveFallbackKey(uint8_t key[kArchiveKeyBytes]);

// XORs count bytes in place with the key byte of each byte's file offset; scrambling and
// unscrambling are the same call.
void XorArchiveBytes(size_t count, void* bytes, uint64_t fileOffset, const uint8_t key[kArchiveKeyBytes]);

// Decodes the LZ stream of streamSize bytes into output (outputSize bytes). Returns the
// unpacked size of the stream's header; with a null output, just that (streamSize must hold
// the header). -1 when the stream is invalid: shorter than its header or its packed size,
// unpacked size above outputSize, a reference before the start of the output, a distance
// width of 3, a code cut off at the end, or output that overruns or falls short of the
// unpacked size. Nothing is written past outputSize.
int64_t DecodeArchiveLz(const void* stream, size_t streamSize, void* output, size_t outputSize);
