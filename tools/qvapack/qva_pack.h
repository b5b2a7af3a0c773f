// The QVA archive writer: lays a tree of files out as an archive the engine reads (header,
// data area, table block of names, entries and directories), packs members with the LZ
// format where that makes them smaller, and scrambles every byte with the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct QvaPackOptions {
    int version = 3;           // 0 to 3; members can be packed from version 2 on
    std::string keyString;     // Shift-JIS; empty: no key string
    bool fallbackKey = false;  // scramble with the format's fallback key instead of a derived one
    bool pack = true;          // LZ-pack members where that makes them smaller
};

// One file (or empty directory) of an archive, its path inside the archive separated by "/"
// or "\", in Shift-JIS as the program will name it.
struct QvaPackInput {
    std::string name;
    std::vector<uint8_t> data;
    bool directory = false;
};

// What a build did, for the tool's report.
struct QvaPackSummary {
    int files = 0;
    int directories = 0;
    int packedFiles = 0;
    uint64_t dataBytes = 0;  // the files' own sizes
    uint64_t archiveBytes = 0;
};

// Builds the archive's bytes. False, with the reason in error, when the tree cannot be
// written: a bad version, an empty, "." or ".." path component, two names that differ only in
// letter case, a name the engine cannot look up, or an archive of 2 GB or more.
bool BuildQvaArchive(const std::vector<QvaPackInput>& files, const QvaPackOptions& options,
                     std::vector<uint8_t>& archive, std::string& error, QvaPackSummary* summary = nullptr);

// Reads a directory tree into inputs; names are converted from the file system's UTF-8 to
// Shift-JIS. Symbolic links are followed; other special files are refused.
bool CollectQvaDirectory(const std::string& directory, std::vector<QvaPackInput>& files, std::string& error);

// Collects, builds and writes outPath.
bool PackQvaDirectory(const std::string& directory, const std::string& outPath, const QvaPackOptions& options,
                      std::string& error, QvaPackSummary* summary = nullptr);

// Converts a UTF-8 text to Shift-JIS (code page 932); false when some character has no
// Shift-JIS form.
bool ConvertUtf8ToShiftJis(const std::string& utf8, std::string& out);

// The LZ stream of data (its 9-byte header included), as the engine's decoder reads it.
std::vector<uint8_t> EncodeQvaLz(const uint8_t* data, size_t size);
