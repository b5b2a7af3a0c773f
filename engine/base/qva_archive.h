// The QVA archive reader: opens an archive (a file read on demand, a caller's memory image or
// a file loaded whole), walks its directories, finds a file by a name that ignores ASCII case,
// and reads it as a stream, unscrambling and unpacking on the way. Every offset, count and
// size taken from an archive is checked against its table block and its size before use.
#pragma once

#include <cstdint>

#include "base/qva_format.h"

struct PlainFile;

// The header as read from the file (unscrambled).
struct ArchiveHeader {
    uint8_t magic[2];
    uint16_t version;
    uint32_t tableSize;
    uint32_t dataOffset;
    uint32_t tableOffset;
    uint32_t entryTableOffset;  // relative to the table block
    uint32_t dirTableOffset;    // relative to the table block
};

// One open archive.
struct ArchiveRecord {
    ArchiveHeader header;
    PlainFile* file;         // the archive file, read on demand; null for an archive in memory
    uint8_t* image;          // the unscrambled image of an archive in memory
    uint8_t* table;          // the table block (inside the image for an archive in memory)
    const uint8_t* entries;  // the file-entry table
    const uint8_t* dirs;     // the directory table
    const uint8_t* names;    // the name records (the block's start)
    uint32_t currentDir;     // offset of the current directory's record in the directory table
    uint8_t key[kArchiveKeyBytes];
    int inMemory;     // 1: the archive is a memory image
    int callerImage;  // 1: that image belongs to the caller
    int imageSize;
    int archiveSize;    // bytes of the archive file or image: the bound of every data range
    int imagePosition;  // where a scrambled read of an image stands, as a file's position does
};

// A file entry, decoded.
struct ArchiveFileEntry {
    uint32_t nameOffset;
    uint32_t attributes;
    uint32_t position;    // data position (relative to the data offset) or directory record offset
    uint32_t size;        // unpacked bytes
    uint32_t packedSize;  // kArchiveNotPacked when stored as is
};

// One file of an archive opened for reading.
struct ArchiveMember {
    ArchiveRecord* archive;
    ArchiveFileEntry entry;
    uint8_t* data;  // the unpacked copy of a packed file, else null
    int endFlag;
    int position;  // 0..size
};

// An upper-cased name component as the archive's name records hold it.
struct ArchiveNameKey {
    uint8_t bytes[kArchiveNameMaxBytes + 4];  // zero-padded to whole words
    uint16_t sum;
    uint16_t words;
};

// The key of the name component at text (it ends at a NUL, "\" or "/" outside double-byte
// characters). consumed (when given) receives its length in bytes. 0, or -1 when the
// component is longer than kArchiveNameMaxBytes (the key then matches nothing).
int MakeArchiveNameKey(int* consumed, const char* text, ArchiveNameKey* key);

// ---------------------------------------------------------------- archives

void ClearArchiveRecord(ArchiveRecord* archive);
// Opens the archive file (the record zeroed); 0, or -1 with nothing left open.
int OpenArchiveFile(ArchiveRecord* archive, const char* path, const char* keyString);
// Opens an archive held in the caller's memory: the image is unscrambled in place and given
// back scrambled at close. Refused (-1): the image is left as it was.
int OpenArchiveOverMemory(ArchiveRecord* archive, void* image, int imageSize, const char* keyString);
// Reads the whole archive file into memory and opens it there.
int OpenArchiveLoadedWhole(ArchiveRecord* archive, const char* path, const char* keyString);
// Frees what the open took (scrambles a caller's image again) and zero-fills the record.
int CloseArchiveRecord(ArchiveRecord* archive);
int CloseArchive(ArchiveRecord* archive);
// The image of an archive in memory, else null.
void* GetArchiveImage(ArchiveRecord* archive);
// Reads count bytes of the archive file at position (-1: where it stands) and unscrambles
// them; the bytes read, or -1.
int ReadArchiveScrambled(ArchiveRecord* archive, void* buffer, int count, int position);

// ---------------------------------------------------------------- directories and lookup

// Walks a directory path from the current directory. keyOut receives the key of the last
// component taken (the failing one on failure). With restore 1 a failed walk leaves the
// current directory as it was.
int ChangeArchiveDirectoryPath(ArchiveRecord* archive, const char* path, int restore, ArchiveNameKey* keyOut);
int ChangeArchiveDirectory(ArchiveRecord* archive, const char* path);
// Finds the file named by path (relative to the current directory, which is left as it was);
// 0 with the entry in entryOut, -1 when absent or when the path names a directory.
int FindArchiveFileEntry(const char* path, ArchiveRecord* archive, ArchiveFileEntry* entryOut);
// The absolute file offset of a file's stored bytes and its size; -1 when absent.
int GetArchiveMemberLocation(ArchiveRecord* archive, const char* path, int* offset, int* size);
// -1 when absent or unreadable; the file's size when the buffer is null or smaller than it;
// else the whole file (unpacked) in the buffer and 0.
int ReadWholeArchiveMember(ArchiveRecord* archive, const char* path, void* buffer, int bufferSize);

// ---------------------------------------------------------------- members

// 0, or -1 when the file is absent or its data is damaged (nothing is then held).
int OpenArchiveMember(ArchiveMember* member, ArchiveRecord* archive, const char* path);
int CloseArchiveMember(ArchiveMember* member);
// Bytes copied (fewer at the end, 0 at the end with the end flag set).
int ReadArchiveMember(ArchiveMember* member, void* buffer, int count);
int SeekArchiveMember(ArchiveMember* member, int offset, int origin);
int TellArchiveMember(ArchiveMember* member);
int IsArchiveMemberAtEnd(ArchiveMember* member);  // -1 when the end flag is set, else 0
int GetArchiveMemberSize(ArchiveMember* member);
