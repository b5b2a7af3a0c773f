// The QVA archive reader. An archive is a header, a data area and a table block of name
// records, file entries and directory records, every byte XORed with the key byte of its
// file offset. Archives are only read here; nothing taken from one is used before it is
// checked against the table block and the archive's size, so a damaged archive is refused
// (with a log line) rather than followed.
#include "base/qva_archive.h"

#include <climits>
#include <cstring>

#include "base/log.h"
#include "base/memory.h"
#include "base/plain_file.h"
#include "base/qva_codec.h"
#include "base/text_routines.h"
#include "platform/system/text_encoding.h"

namespace {

// ---------------------------------------------------------------- records

struct DirRecord {
    uint32_t parent;  // record offset, kArchiveNoParent for the root
    uint32_t count;
    uint32_t first;  // offset of the first entry in the file-entry table
};

// ---------------------------------------------------------------- helpers: text

bool IsLeadByte(const char* p) {
    return CheckMultiByteLeadChar_NoLock(p, kMultiByteRuleShiftJis) != 0;
}

// The first separator outside double-byte characters, or null.
const char* FindSeparator(const char* p) {
    while (*p) {
        if (IsLeadByte(p) && p[1]) {
            p += 2;
            continue;
        }
        if (plat::IsPathSeparator(*p)) return p;
        ++p;
    }
    return nullptr;
}

uint32_t EntryBytes(const ArchiveRecord* a) {
    return uint32_t(ArchiveEntryBytes(a->header.version));
}
bool IsPackedVersion(const ArchiveRecord* a) {
    return a->header.version >= kArchiveFirstPackedVersion;
}

void LogTableDamage() {
    WriteLogLineFmt("QVAアーカイブのテーブルが壊れています");
}

// ---------------------------------------------------------------- helpers: table block

// True when [offset, offset + bytes) lies inside the table block.
bool InTable(const ArchiveRecord* a, uint64_t offset, uint64_t bytes) {
    return offset <= a->header.tableSize && bytes <= a->header.tableSize - offset;
}

// The directory record at a directory-table offset, with its entries checked to lie in the
// table block.
bool ReadDirRecord(const ArchiveRecord* a, uint32_t offset, DirRecord* out) {
    uint64_t at = uint64_t(a->header.dirTableOffset) + offset;
    if (!InTable(a, at, kArchiveDirRecordBytes)) return false;
    const uint8_t* r = a->table + at;
    out->parent = LoadArchiveU32(r + kArchiveDirParent);
    out->count = LoadArchiveU32(r + kArchiveDirCount);
    out->first = LoadArchiveU32(r + kArchiveDirFirst);
    return InTable(a, uint64_t(a->header.entryTableOffset) + out->first,
                   uint64_t(out->count) * EntryBytes(a));
}

// Entry i of a directory whose record passed ReadDirRecord.
void ReadEntry(const ArchiveRecord* a, const DirRecord& dir, uint32_t i, ArchiveFileEntry* out) {
    const uint8_t* e = a->entries + dir.first + uint64_t(i) * EntryBytes(a);
    out->nameOffset = LoadArchiveU32(e + kArchiveEntryName);
    out->attributes = LoadArchiveU32(e + kArchiveEntryAttributes);
    out->position = LoadArchiveU32(e + kArchiveEntryPosition);
    out->size = LoadArchiveU32(e + kArchiveEntrySize);
    out->packedSize = IsPackedVersion(a) ? LoadArchiveU32(e + kArchiveEntryPackedSize) : kArchiveNotPacked;
}

bool IsDirectoryEntry(const ArchiveFileEntry& e) {
    return (e.attributes & kArchiveDirectoryAttribute) != 0;
}

// Word count and check sum first, then the words; a record reaching out of the block matches
// nothing.
bool NameMatches(const ArchiveRecord* a, uint32_t nameOffset, const ArchiveNameKey& key) {
    if (!InTable(a, nameOffset, kArchiveNameRecordHead)) {
        LogTableDamage();
        return false;
    }
    const uint8_t* r = a->names + nameOffset;
    if (LoadArchiveU16(r) != key.words || LoadArchiveU16(r + 2) != key.sum) return false;
    uint64_t bytes = uint64_t(key.words) * 4;
    if (!InTable(a, uint64_t(nameOffset) + kArchiveNameRecordHead, bytes)) {
        LogTableDamage();
        return false;
    }
    return memcmp(r + kArchiveNameRecordHead, key.bytes, bytes) == 0;
}

// The first entry of the current directory that matches the key and is (or is not) a
// directory; -1 when none or when the directory's record is damaged.
int FindInCurrentDir(const ArchiveRecord* a, const ArchiveNameKey& key, bool wantDirectory,
                     ArchiveFileEntry* out) {
    if (key.words == 0) return -1;
    DirRecord dir;
    if (!ReadDirRecord(a, a->currentDir, &dir)) {
        LogTableDamage();
        return -1;
    }
    for (uint32_t i = 0; i < dir.count; ++i) {
        ArchiveFileEntry e;
        ReadEntry(a, dir, i, &e);
        if (IsDirectoryEntry(e) == wantDirectory && NameMatches(a, e.nameOffset, key)) {
            *out = e;
            return 0;
        }
    }
    return -1;
}

// Makes the matching subdirectory of the current directory current; -1 keeps the current one.
int EnterArchiveSubdirectory(ArchiveRecord* a, const ArchiveNameKey& key) {
    ArchiveFileEntry e;
    if (FindInCurrentDir(a, key, true, &e) != 0) return -1;
    DirRecord dir;
    if (!ReadDirRecord(a, e.position, &dir)) {
        LogTableDamage();
        return -1;
    }
    a->currentDir = e.position;
    return 0;
}

// Walks a path holding separators. On failure, *failedAtLast tells whether the failing
// component was the path's last one (the name of a file there, perhaps).
int WalkSeparatedPath(ArchiveRecord* a, const char* path, ArchiveNameKey* key, bool* failedAtLast) {
    const char* p = path;
    while (*p) {
        if (plat::IsPathSeparator(*p)) {  // a leading or doubled separator goes to the root
            a->currentDir = 0;
            ++p;
            continue;
        }
        int consumed = 0;
        int made = MakeArchiveNameKey(&consumed, p, key);
        const char* next = p + consumed;
        if (made != 0 || EnterArchiveSubdirectory(a, *key) != 0) {
            *failedAtLast = *next == 0;
            return -1;
        }
        p = *next ? next + 1 : next;
        if (*p == 0) break;  // the path ended, perhaps with one trailing separator
    }
    return 0;
}

// ---------------------------------------------------------------- helpers: opening

// Reads count bytes at a file offset; true when all came.
bool ReadFileAt(PlainFile* file, int offset, void* buffer, int count) {
    if (PlainFileSeek(file, offset, 0) != 0) return false;
    return count == 0 || PlainFileRead(buffer, count, 1, file) == 1;
}

// Unscrambles a copy of the header with the derived key, then with the fallback key, and
// checks what it says against the archive's size. The key that revealed the magic stays in
// the record.
int ReadHeader(ArchiveRecord* a, const uint8_t* scrambled, int archiveSize, const char* keyString,
               const char* name) {
    uint8_t raw[kArchiveHeaderSize];
    memcpy(raw, scrambled, sizeof raw);
    DeriveArchiveKey(a->key, keyString);
    XorArchiveBytes(sizeof raw, raw, 0, a->key);
    if (memcmp(raw + kArchiveHeaderMagic, kArchiveMagic, 2) != 0) {
        memcpy(raw, scrambled, sizeof raw);
        MakeArchiveFallbackKey(a->key);
        XorArchiveBytes(sizeof raw, raw, 0, a->key);
        if (memcmp(raw + kArchiveHeaderMagic, kArchiveMagic, 2) != 0) {
            WriteLogLineFmt("%s は QVA アーカイブではないか、鍵が違います", name);
            return -1;
        }
    }
    ArchiveHeader& h = a->header;
    memcpy(h.magic, raw + kArchiveHeaderMagic, 2);
    h.version = LoadArchiveU16(raw + kArchiveHeaderVersion);
    h.tableSize = LoadArchiveU32(raw + kArchiveHeaderTableSize);
    h.dataOffset = LoadArchiveU32(raw + kArchiveHeaderDataOffset);
    h.tableOffset = LoadArchiveU32(raw + kArchiveHeaderTableOffset);
    h.entryTableOffset = LoadArchiveU32(raw + kArchiveHeaderEntryTable);
    h.dirTableOffset = LoadArchiveU32(raw + kArchiveHeaderDirTable);
    if (h.version > kArchiveMaxVersion) {
        WriteLogLineFmt("QVA アーカイブ %s のバージョン %d には対応していません", name, h.version);
        return -1;
    }
    uint64_t size = uint64_t(archiveSize);
    bool fits = h.tableSize >= uint32_t(kArchiveDirRecordBytes) && h.tableOffset <= size &&
                h.tableSize <= size - h.tableOffset && h.dataOffset <= size &&
                h.entryTableOffset <= h.tableSize && InTable(a, h.dirTableOffset, kArchiveDirRecordBytes);
    if (!fits) {
        WriteLogLineFmt("QVA アーカイブ %s のヘッダが壊れています", name);
        return -1;
    }
    return 0;
}

// Points the record into its table block and makes the root current; the root's record must
// be sound.
int AttachTable(ArchiveRecord* a, uint8_t* table, const char* name) {
    a->table = table;
    a->names = table;
    a->entries = table + a->header.entryTableOffset;
    a->dirs = table + a->header.dirTableOffset;
    a->currentDir = 0;
    DirRecord root;
    if (!ReadDirRecord(a, 0, &root)) {
        WriteLogLineFmt("QVA アーカイブ %s のテーブルが壊れています", name);
        return -1;
    }
    return 0;
}

// Opens an image held in memory (the caller's or a loaded copy): checks a copy of the header,
// then unscrambles the whole image in place. Refused: the image is as it was.
int OpenImage(ArchiveRecord* a, uint8_t* image, int imageSize, const char* keyString, const char* name) {
    if (imageSize < kArchiveHeaderSize) {
        WriteLogLineFmt("%s は QVA アーカイブではないか、鍵が違います", name);
        return -1;
    }
    if (ReadHeader(a, image, imageSize, keyString, name) != 0) return -1;
    XorArchiveBytes(size_t(imageSize), image, 0, a->key);
    if (AttachTable(a, image + a->header.tableOffset, name) != 0) {
        XorArchiveBytes(size_t(imageSize), image, 0, a->key);
        return -1;
    }
    a->image = image;
    a->inMemory = 1;
    a->imageSize = imageSize;
    a->archiveSize = imageSize;
    a->imagePosition = int(a->header.tableOffset + a->header.tableSize);  // as a file stands after its open
    return 0;
}

bool IsOpen(const ArchiveRecord* a) {
    return a->file || a->inMemory;
}

// ---------------------------------------------------------------- helpers: members

// Where a file's stored bytes begin in the archive, once they are known to lie inside it.
bool StoredRange(const ArchiveRecord* a, const ArchiveFileEntry& e, uint32_t* start, uint32_t* bytes) {
    bool packed = e.packedSize != kArchiveNotPacked;
    uint64_t at = uint64_t(a->header.dataOffset) + e.position;
    uint64_t n = packed ? e.packedSize : e.size;
    if (e.size > uint32_t(INT_MAX) || at > uint64_t(a->archiveSize) || n > uint64_t(a->archiveSize) - at)
        return false;
    *start = uint32_t(at);
    *bytes = uint32_t(n);
    return true;
}

// Unpacks a packed file into out (entry size bytes); -1 when its stream disagrees with its
// entry or does not decode.
int UnpackMember(ArchiveRecord* a, const ArchiveFileEntry& e, uint32_t start, uint8_t* out) {
    const uint32_t packed = e.packedSize;
    if (packed < uint32_t(kArchiveLzHeaderBytes)) return -1;
    uint8_t* scratch = nullptr;
    const uint8_t* stream;
    if (a->inMemory) {
        stream = a->image + start;
    } else {
        scratch = static_cast<uint8_t*>(QvAlloc(packed));
        if (!scratch) {
            WriteLogLineFmt("アーカイブ内のファイルを展開するメモリの確保に失敗しました");
            return -1;
        }
        if (!ReadFileAt(a->file, int(start), scratch, int(packed))) {
            QvFree(scratch);
            return -1;
        }
        XorArchiveBytes(packed, scratch, start, a->key);
        stream = scratch;
    }
    int result = -1;
    // The stream's own header must agree with the entry before anything is decoded.
    if (LoadArchiveU32(stream) == e.size && LoadArchiveU32(stream + 4) == packed &&
        DecodeArchiveLz(stream, packed, out, e.size) == int64_t(e.size))
        result = 0;
    if (scratch) QvFree(scratch);
    return result;
}

// Fills the member for a found entry; a packed file is unpacked now.
int OpenMemberFromEntry(ArchiveMember* m, ArchiveRecord* a, const ArchiveFileEntry& e, const char* path) {
    memset(m, 0, sizeof *m);
    uint32_t start, bytes;
    if (!StoredRange(a, e, &start, &bytes)) {
        WriteLogLineFmt("アーカイブ内のファイル %s の情報が壊れています", path);
        return -1;
    }
    if (e.packedSize != kArchiveNotPacked) {
        // A size no stream of this length could unpack to is refused before it is allocated.
        if (e.packedSize < uint32_t(kArchiveLzHeaderBytes) ||
            uint64_t(e.size) > uint64_t(e.packedSize - kArchiveLzHeaderBytes) * kArchiveLzMaxExpansion) {
            WriteLogLineFmt("アーカイブ内のファイル %s の情報が壊れています", path);
            return -1;
        }
        uint8_t* out = static_cast<uint8_t*>(QvAlloc(e.size ? e.size : 1));
        if (!out) {
            WriteLogLineFmt("アーカイブ内のファイル %s を展開するメモリの確保に失敗しました", path);
            return -1;
        }
        if (UnpackMember(a, e, start, out) != 0) {
            QvFree(out);
            WriteLogLineFmt("アーカイブ内のファイル %s の圧縮データが壊れています", path);
            return -1;
        }
        m->data = out;
    }
    m->archive = a;
    m->entry = e;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- name keys

int MakeArchiveNameKey(int* consumed, const char* text, ArchiveNameKey* key) {
    int c = 0;
    uint16_t sum = 0;
    bool tooLong = false;
    const char* p = text ? text : "";
    while (*p && !plat::IsPathSeparator(*p)) {
        int width = (IsLeadByte(p) && p[1]) ? 2 : 1;
        if (c + width > kArchiveNameMaxBytes) tooLong = true;
        for (int i = 0; i < width; ++i) {
            uint8_t b = uint8_t(p[i]);
            if (width == 1 && b >= 'a' && b <= 'z') b = uint8_t(b - 'a' + 'A');
            if (!tooLong) key->bytes[c++] = b;
            sum = uint16_t(sum + b);
        }
        p += width;
    }
    if (consumed) *consumed = int(p - (text ? text : p));
    if (tooLong) {
        key->words = 0;  // matches no record
        key->sum = 0;
        return -1;
    }
    int words = c / 4 + 1;
    memset(key->bytes + c, 0, size_t(words * 4 - c));
    key->words = uint16_t(words);
    key->sum = sum;
    return 0;
}

// ---------------------------------------------------------------- archives

void ClearArchiveRecord(ArchiveRecord* archive) {
    memset(archive, 0, sizeof *archive);
}

int OpenArchiveFile(ArchiveRecord* archive, const char* path, const char* keyString) {
    if (!archive || !path || IsOpen(archive)) return -1;
    PlainFile* file = PlainFileOpen(path, 0, 1);
    if (!file) return -1;
    int size = PlainFileSize(file);
    uint8_t scrambled[kArchiveHeaderSize];
    if (size < kArchiveHeaderSize || !ReadFileAt(file, 0, scrambled, kArchiveHeaderSize)) {
        WriteLogLineFmt("%s は QVA アーカイブではないか、鍵が違います", path);
        PlainFileClose(file);
        return -1;
    }
    if (ReadHeader(archive, scrambled, size, keyString, path) != 0) {
        PlainFileClose(file);
        ClearArchiveRecord(archive);
        return -1;
    }
    const uint32_t tableSize = archive->header.tableSize;
    uint8_t* table = static_cast<uint8_t*>(QvAlloc(tableSize));
    if (!table) {
        WriteLogLineFmt("QVA アーカイブ %s のテーブルを格納するメモリの確保に失敗しました", path);
        PlainFileClose(file);
        ClearArchiveRecord(archive);
        return -1;
    }
    if (!ReadFileAt(file, int(archive->header.tableOffset), table, int(tableSize))) {
        WriteLogLineFmt("QVA アーカイブ %s のテーブルを読み込めません", path);
    } else {
        XorArchiveBytes(tableSize, table, archive->header.tableOffset, archive->key);
        if (AttachTable(archive, table, path) == 0) {
            archive->file = file;
            archive->archiveSize = size;
            return 0;
        }
    }
    QvFree(table);
    PlainFileClose(file);
    ClearArchiveRecord(archive);
    return -1;
}

int OpenArchiveOverMemory(ArchiveRecord* archive, void* image, int imageSize, const char* keyString) {
    if (!archive || !image || IsOpen(archive)) return -1;
    if (OpenImage(archive, static_cast<uint8_t*>(image), imageSize, keyString, "(メモリ)") != 0) {
        ClearArchiveRecord(archive);
        return -1;
    }
    archive->callerImage = 1;
    return 0;
}

int OpenArchiveLoadedWhole(ArchiveRecord* archive, const char* path, const char* keyString) {
    if (!archive || !path || IsOpen(archive)) return -1;
    PlainFile* file = PlainFileOpen(path, 0, 1);
    if (!file) return -1;
    int size = PlainFileSize(file);
    uint8_t* image = size > 0 ? static_cast<uint8_t*>(QvAlloc(size_t(size))) : nullptr;
    bool read = image && ReadFileAt(file, 0, image, size);
    PlainFileClose(file);
    if (!read) {
        if (image) {
            WriteLogLineFmt("QVA アーカイブ %s を読み込めません", path);
            QvFree(image);
        } else {
            WriteLogLineFmt("%s は QVA アーカイブではないか、鍵が違います", path);
        }
        return -1;
    }
    if (OpenImage(archive, image, size, keyString, path) != 0) {
        QvFree(image);
        ClearArchiveRecord(archive);
        return -1;
    }
    return 0;
}

int CloseArchiveRecord(ArchiveRecord* archive) {
    if (!archive) return 0;
    if (archive->inMemory) {
        if (archive->callerImage)
            XorArchiveBytes(size_t(archive->imageSize), archive->image, 0, archive->key);
        else
            QvFree(archive->image);
    } else if (archive->file) {
        PlainFileClose(archive->file);
        QvFree(archive->table);
    }
    ClearArchiveRecord(archive);
    return 0;
}

int CloseArchive(ArchiveRecord* archive) {
    CloseArchiveRecord(archive);
    if (archive) ClearArchiveRecord(archive);
    return 0;
}

void* GetArchiveImage(ArchiveRecord* archive) {
    return archive && archive->inMemory ? archive->image : nullptr;
}

int ReadArchiveScrambled(ArchiveRecord* archive, void* buffer, int count, int position) {
    if (!archive || !buffer || count < 0 || !IsOpen(archive)) return -1;
    if (archive->inMemory) {  // already unscrambled; the image keeps a position of its own
        if (position < 0) position = archive->imagePosition;
        if (position > archive->imageSize) return -1;
        int n = count < archive->imageSize - position ? count : archive->imageSize - position;
        memcpy(buffer, archive->image + position, size_t(n));
        archive->imagePosition = position + n;
        return n;
    }
    if (position >= 0 && PlainFileSeek(archive->file, position, 0) != 0) return -1;
    int at = PlainFileTell(archive->file);
    int n = count ? PlainFileRead(buffer, 1, count, archive->file) : 0;
    XorArchiveBytes(size_t(n), buffer, uint32_t(at), archive->key);
    return n;
}

// ---------------------------------------------------------------- directories and lookup

int ChangeArchiveDirectoryPath(ArchiveRecord* archive, const char* path, int restore,
                               ArchiveNameKey* keyOut) {
    if (!archive || !path || !IsOpen(archive)) return -1;
    if (strcmp(path, ".") == 0) return 0;
    if (plat::IsPathSeparator(path[0]) && path[1] == 0) {
        archive->currentDir = 0;
        return 0;
    }
    if (strcmp(path, "..") == 0) {
        DirRecord dir;
        if (!ReadDirRecord(archive, archive->currentDir, &dir) || dir.parent == kArchiveNoParent) return -1;
        DirRecord parent;
        if (!ReadDirRecord(archive, dir.parent, &parent)) {
            LogTableDamage();
            return -1;
        }
        archive->currentDir = dir.parent;
        return 0;
    }
    ArchiveNameKey key{};
    int result;
    if (!FindSeparator(path)) {
        result = MakeArchiveNameKey(nullptr, path, &key) == 0 ? EnterArchiveSubdirectory(archive, key) : -1;
    } else {
        uint32_t saved = archive->currentDir;
        bool last = false;
        result = WalkSeparatedPath(archive, path, &key, &last);
        if (result != 0 && restore) archive->currentDir = saved;
    }
    if (keyOut) *keyOut = key;
    return result;
}

int ChangeArchiveDirectory(ArchiveRecord* archive, const char* path) {
    return ChangeArchiveDirectoryPath(archive, path, 1, nullptr);
}

int FindArchiveFileEntry(const char* path, ArchiveRecord* archive, ArchiveFileEntry* entryOut) {
    if (!archive || !path || !*path || !IsOpen(archive)) return -1;
    const uint32_t saved = archive->currentDir;
    ArchiveNameKey key{};
    int result = -1;
    if (FindSeparator(path)) {
        bool last = false;
        // A complete walk names a directory; a walk that fails before the last component
        // names a missing directory, not a file.
        if (WalkSeparatedPath(archive, path, &key, &last) != 0 && last && key.words != 0) {
            ArchiveFileEntry e;
            result = FindInCurrentDir(archive, key, false, &e);
            if (result == 0 && entryOut) *entryOut = e;
        }
    } else if (MakeArchiveNameKey(nullptr, path, &key) == 0) {
        ArchiveFileEntry e;
        result = FindInCurrentDir(archive, key, false, &e);
        if (result == 0 && entryOut) *entryOut = e;
    }
    archive->currentDir = saved;
    return result;
}

int GetArchiveMemberLocation(ArchiveRecord* archive, const char* path, int* offset, int* size) {
    ArchiveFileEntry e;
    if (FindArchiveFileEntry(path, archive, &e) != 0) return -1;
    uint32_t start, bytes;
    if (!StoredRange(archive, e, &start, &bytes)) {
        WriteLogLineFmt("アーカイブ内のファイル %s の情報が壊れています", path);
        return -1;
    }
    if (offset) *offset = int(start);
    if (size) *size = int(e.size);
    return 0;
}

int ReadWholeArchiveMember(ArchiveRecord* archive, const char* path, void* buffer, int bufferSize) {
    ArchiveFileEntry e;
    if (FindArchiveFileEntry(path, archive, &e) != 0) return -1;
    if (e.size > uint32_t(INT_MAX)) {
        WriteLogLineFmt("アーカイブ内のファイル %s の情報が壊れています", path);
        return -1;
    }
    if (!buffer || bufferSize <= 0 || uint32_t(bufferSize) < e.size) return int(e.size);
    ArchiveMember m;
    if (OpenMemberFromEntry(&m, archive, e, path) != 0) return -1;
    int got = ReadArchiveMember(&m, buffer, int(e.size));
    CloseArchiveMember(&m);
    return got == int(e.size) ? 0 : -1;
}

// ---------------------------------------------------------------- members

int OpenArchiveMember(ArchiveMember* member, ArchiveRecord* archive, const char* path) {
    if (!member) return -1;
    memset(member, 0, sizeof *member);
    ArchiveFileEntry e;
    if (FindArchiveFileEntry(path, archive, &e) != 0) return -1;
    return OpenMemberFromEntry(member, archive, e, path);
}

int CloseArchiveMember(ArchiveMember* member) {
    if (!member) return 0;
    if (member->data) QvFree(member->data);
    memset(member, 0, sizeof *member);
    return 0;
}

int ReadArchiveMember(ArchiveMember* member, void* buffer, int count) {
    if (!member || !member->archive || !buffer || count <= 0) return 0;
    if (member->endFlag) return 0;
    const int size = int(member->entry.size);
    if (member->position >= size) {
        member->endFlag = 1;
        return 0;
    }
    int n = count < size - member->position ? count : size - member->position;
    ArchiveRecord* a = member->archive;
    if (member->data) {
        memcpy(buffer, member->data + member->position, size_t(n));
    } else {
        // The stored range was checked to lie inside the archive at open.
        uint32_t at = a->header.dataOffset + member->entry.position + uint32_t(member->position);
        if (a->inMemory) {
            memcpy(buffer, a->image + at, size_t(n));
        } else {
            if (PlainFileTell(a->file) != int(at) && PlainFileSeek(a->file, int(at), 0) != 0) return 0;
            n = PlainFileRead(buffer, 1, n, a->file);
            XorArchiveBytes(size_t(n), buffer, at, a->key);
        }
    }
    member->position += n;
    member->endFlag = 0;
    return n;
}

int SeekArchiveMember(ArchiveMember* member, int offset, int origin) {
    if (!member || !member->archive) return 0;
    int64_t size = member->entry.size;
    int64_t target = offset;
    if (origin == 1)
        target += member->position;
    else if (origin == 2)
        target += size;
    member->position = int(target < 0 ? 0 : (target > size ? size : target));
    member->endFlag = 0;
    return 0;
}

int TellArchiveMember(ArchiveMember* member) {
    return member ? member->position : 0;
}
int IsArchiveMemberAtEnd(ArchiveMember* member) {
    return member && member->endFlag ? -1 : 0;
}
int GetArchiveMemberSize(ArchiveMember* member) {
    return member ? int(member->entry.size) : 0;
}
