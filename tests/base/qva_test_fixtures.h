// Archives for the QVA tests, made by the packer: a small tree of files with names that test
// case and double-byte handling, and helpers to open up an archive image and damage it.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/qva_codec.h"
#include "base/qva_format.h"
#include "qva_pack.h"

namespace qvatest {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// Text-like bytes that the LZ coder shrinks well.
inline Bytes TextBytes(size_t n, uint32_t seed) {
    static const char* words[] = {"train ", "station ", "track ", "signal ",
                                  "rail ",  "\r\n",     "0123 ",  "map "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 8];
        b.insert(b.end(), w, w + strlen(w));
    }
    b.resize(n);
    return b;
}

inline Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Shift-JIS names: "ソ表" and "能" end in 0x5C, the byte of "\"; "ヂ" (83 61) ends in the byte
// of "a", which an upper-casing that does not step over double-byte characters would change.
inline const std::string kDbcsDir = "\x83\x5C\x95\x5C";
inline const std::string kDbcsFile = "\x94\x5C.txt";
inline const std::string kLowerTrail = "\x83\x61.dat";

// The sample tree: path inside the archive -> contents ("/" separated; directories implied).
inline std::map<std::string, Bytes> SampleTree() {
    return {
        {"README.TXT", ToBytes("hello archive\r\n")},
        {"graph/space.png", RandomBytes(5000, 11)},
        {"graph/sub/deep.bin", TextBytes(20000, 12)},
        {"text/long.txt", TextBytes(30011, 13)},
        {kDbcsDir + "/" + kDbcsFile, ToBytes("double-byte names")},
        {kLowerTrail, ToBytes("lower trail byte")},
        {"empty.bin", {}},
    };
}

inline std::vector<QvaPackInput> Inputs(const std::map<std::string, Bytes>& tree) {
    std::vector<QvaPackInput> files;
    for (auto& [name, data] : tree) files.push_back({name, data, false});
    return files;
}

inline QvaPackOptions Options(int version, const std::string& key = "", bool pack = true,
                              bool fallback = false) {
    QvaPackOptions o;
    o.version = version;
    o.keyString = key;
    o.pack = pack;
    o.fallbackKey = fallback;
    return o;
}

inline Bytes Build(const std::map<std::string, Bytes>& tree, const QvaPackOptions& options) {
    Bytes archive;
    std::string error;
    if (!BuildQvaArchive(Inputs(tree), options, archive, error)) throw std::runtime_error(error);
    return archive;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes KeyOf(const QvaPackOptions& o) {
    Bytes key(kArchiveKeyBytes);
    if (o.fallbackKey)
        MakeArchiveFallbackKey(key.data());
    else
        DeriveArchiveKey(key.data(), o.keyString.empty() ? nullptr : o.keyString.c_str());
    return key;
}

// An archive image opened up for surgery: unscramble, change fields, scramble again.
struct OpenImage {
    Bytes bytes;
    Bytes key;
    OpenImage(const Bytes& archive, const QvaPackOptions& o) : bytes(archive), key(KeyOf(o)) {
        XorArchiveBytes(bytes.size(), bytes.data(), 0, key.data());
    }
    Bytes Scrambled() const {
        Bytes b = bytes;
        XorArchiveBytes(b.size(), b.data(), 0, key.data());
        return b;
    }
    uint32_t U32(size_t at) const { return LoadArchiveU32(bytes.data() + at); }
    void SetU32(size_t at, uint32_t v) { StoreArchiveU32(bytes.data() + at, v); }
    uint32_t Table() const { return U32(kArchiveHeaderTableOffset); }
    size_t DirRecord(uint32_t offset) const { return Table() + U32(kArchiveHeaderDirTable) + offset; }
    // The absolute offset of the named entry of the root directory.
    size_t RootEntry(const std::string& upperName) const {
        const int entryBytes = ArchiveEntryBytes(LoadArchiveU16(bytes.data() + kArchiveHeaderVersion));
        size_t root = DirRecord(0);
        size_t first = Table() + U32(kArchiveHeaderEntryTable) + U32(root + kArchiveDirFirst);
        for (uint32_t i = 0; i < U32(root + kArchiveDirCount); ++i) {
            size_t e = first + size_t(i) * size_t(entryBytes);
            size_t name = Table() + U32(e + kArchiveEntryName) + kArchiveNameRecordHead;
            if (std::string(reinterpret_cast<const char*>(bytes.data() + name)) == upperName) return e;
        }
        throw std::runtime_error("no entry " + upperName);
    }
};

}  // namespace qvatest
