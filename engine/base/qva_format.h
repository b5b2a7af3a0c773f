// The QVA archive format: its byte layout, its fixed key bytes and its LZ code limits. The
// reader and the packer tool both take every number of the format from here, so an archive
// that one writes the other reads.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- header (24 bytes at offset 0)

constexpr uint8_t kArchiveMagic[2] = {'Q', 'V'};
constexpr int kArchiveHeaderSize = 24;
constexpr int kArchiveHeaderMagic = 0;         // 2 bytes
constexpr int kArchiveHeaderVersion = 2;       // u16
constexpr int kArchiveHeaderTableSize = 4;     // u32, bytes of the table block
constexpr int kArchiveHeaderDataOffset = 8;    // u32, file offset of the data area
constexpr int kArchiveHeaderTableOffset = 12;  // u32, file offset of the table block
constexpr int kArchiveHeaderEntryTable = 16;   // u32, file-entry table, relative to the table block
constexpr int kArchiveHeaderDirTable = 20;     // u32, directory table, relative to the table block

constexpr int kArchiveMaxVersion = 3;
constexpr int kArchiveFirstPackedVersion = 2;  // members may be LZ-packed from this version on

// ---------------------------------------------------------------- table block records

// Name record: u16 word count n, u16 check sum, then n words of the upper-cased name.
constexpr int kArchiveNameRecordHead = 4;
constexpr int kArchiveNameMaxBytes = 1024;  // longest name component a key holds

// File entry: 40 bytes before the packed version, 44 from it on.
constexpr int kArchiveEntryName = 0;         // u32 name offset, relative to the table block
constexpr int kArchiveEntryAttributes = 4;   // u32
constexpr int kArchiveEntryPosition = 32;    // u32 data position, or a directory's record offset
constexpr int kArchiveEntrySize = 36;        // u32 unpacked size
constexpr int kArchiveEntryPackedSize = 40;  // u32, packed versions only
constexpr int kArchiveEntryBytesPlain = 40;
constexpr int kArchiveEntryBytesPacked = 44;
constexpr uint32_t kArchiveDirectoryAttribute = 0x10;
constexpr uint32_t kArchiveFileAttribute = 0x20;  // what the packer writes for a file; never read
constexpr uint32_t kArchiveNotPacked = 0xFFFFFFFFu;

// Directory record, 16 bytes; the root's is the first of the directory table.
constexpr int kArchiveDirRecordBytes = 16;
constexpr int kArchiveDirOwnEntry = 0;  // u32, not read
constexpr int kArchiveDirParent = 4;    // u32, kArchiveNoParent for the root
constexpr int kArchiveDirCount = 8;     // u32 entries
constexpr int kArchiveDirFirst = 12;    // u32 first entry, relative to the file-entry table
constexpr uint32_t kArchiveNoParent = 0xFFFFFFFFu;

inline int ArchiveEntryBytes(int version) {
    return version >= kArchiveFirstPackedVersion ? kArchiveEntryBytesPacked : kArchiveEntryBytesPlain;
}

// ---------------------------------------------------------------- key

constexpr int kArchiveKeyBytes = 12;
// The byte repeated in place of a missing key string, the five bytes that the key transform
// XORs in, and the byte of the fallback key. Chosen once; archives depend on them.
constexpr uint8_t kArchiveKeyFiller = 0xA7;
constexpr uint8_t kArchiveKeyXor[5] = {0x3C, 0x96, 0x5E, 0xC3, 0x69};
constexpr uint8_t kArchiveFallbackKeyByte = 0x8D;

// ---------------------------------------------------------------- LZ stream

constexpr int kArchiveLzHeaderBytes = 9;  // u32 unpacked size, u32 packed size, escape byte
constexpr int kArchiveLzMinLength = 4;
constexpr int kArchiveLzMaxLength = kArchiveLzMinLength + 0x1FFF;     // 13 length bits
constexpr int kArchiveLzShortLengthMax = kArchiveLzMinLength + 0x1F;  // 5 bits, no length byte
constexpr uint32_t kArchiveLzMaxDistance = 1u << 24;                  // three distance bytes
// The most output one body byte can stand for: a 4-byte reference gives 8,195 bytes.
constexpr uint32_t kArchiveLzMaxExpansion = (kArchiveLzMaxLength + 3) / 4;

// ---------------------------------------------------------------- text and byte order

inline uint16_t LoadArchiveU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t LoadArchiveU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreArchiveU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreArchiveU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
