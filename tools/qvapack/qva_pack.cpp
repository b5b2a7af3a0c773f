// The QVA archive writer. The tree is laid out breadth first: the root's directory record
// first, each directory's entries consecutive and sorted by their upper-cased names, one name
// record per entry, the files' bytes in entry order in the data area after the header, and
// the table block (names, entries, directory records) at the end. The whole file is then
// XORed with the key by file offset, as the reader expects.
#include "qva_pack.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "base/qva_archive.h"
#include "base/qva_codec.h"
#include "base/qva_format.h"

namespace {

namespace fs = std::filesystem;

// The tree owns its nodes through unique_ptr, so a Node keeps its address while a children vector
// grows or is sorted; Child's results and BuildQvaArchive's list of directories are plain pointers
// that rely on this. BuildTree fills the upper fields, and the layout then sets dirRecord for
// directories before it writes the first entry. data points into the caller's QvaPackInput, which
// must outlive the tree, and stays null for a directory.
struct Node {
    std::string name;  // as given (Shift-JIS)
    ArchiveNameKey key{};
    bool directory = false;
    const std::vector<uint8_t>* data = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    // Filled by the layout.
    uint32_t dirRecord = 0;    // a directory's record offset in the directory table
    uint32_t entryOffset = 0;  // its entry in the file-entry table
};

bool SameKey(const ArchiveNameKey& a, const ArchiveNameKey& b) {
    return a.words == b.words && a.sum == b.sum && memcmp(a.bytes, b.bytes, size_t(a.words) * 4) == 0;
}

// Orders by the bytes both keys have, compared as unsigned values, and puts the shorter key first
// when those are equal: a key of 1 word sorts before a key of 2 words that begins with the same 4
// bytes.
bool KeyLess(const ArchiveNameKey& a, const ArchiveNameKey& b) {
    size_t n = std::min(a.words, b.words) * size_t(4);
    int c = memcmp(a.bytes, b.bytes, n);
    return c != 0 ? c < 0 : a.words < b.words;
}

// Splits an archive path into its components the way the reader's lookup does.
bool SplitPath(const std::string& path, std::vector<std::string>& parts, std::string& error) {
    const char* p = path.c_str();
    // Only consumed is used here; the key itself is made again in Child. A second byte of a
    // Shift-JIS character can equal "\", so the end of a component is the one MakeArchiveNameKey
    // reports, not the result of a byte search.
    while (*p) {
        ArchiveNameKey key;
        int consumed = 0;
        MakeArchiveNameKey(&consumed, p, &key);
        std::string part(p, size_t(consumed));
        // A leading or doubled separator gives a component of length 0 and is refused here. One
        // trailing separator passes, because the step over it below reaches the end of the string
        // and the loop stops.
        if (part.empty() || part == "." || part == "..") {
            error = "bad path component in \"" + path + "\"";
            return false;
        }
        parts.push_back(part);
        p += consumed;
        if (*p) ++p;
    }
    if (parts.empty()) {
        error = "empty path";
        return false;
    }
    return true;
}

// The child of dir with the name's key, made when missing.
Node* Child(Node* dir, const std::string& name, bool directory, std::string& error) {
    auto node = std::make_unique<Node>();
    node->name = name;
    node->directory = directory;
    if (MakeArchiveNameKey(nullptr, name.c_str(), &node->key) != 0) {
        error = "name too long: \"" + name + "\"";
        return nullptr;
    }
    for (auto& c : dir->children) {
        if (!SameKey(c->key, node->key)) continue;
        // Two directories with one key merge, which lets "a/x" and "a/y" share the node of "a"
        // under its first spelling. Two files, or a file and a directory, cannot share a key,
        // since a lookup by key could not tell them apart.
        if (c->directory && directory) return c.get();
        error = "\"" + c->name + "\" and \"" + name + "\" differ only in letter case or are given twice";
        return nullptr;
    }
    dir->children.push_back(std::move(node));
    return dir->children.back().get();
}

bool BuildTree(const std::vector<QvaPackInput>& files, Node& root, std::string& error) {
    root.directory = true;
    for (const QvaPackInput& f : files) {
        std::vector<std::string> parts;
        if (!SplitPath(f.name, parts, error)) return false;
        Node* dir = &root;
        for (size_t i = 0; i < parts.size(); ++i) {
            bool last = i + 1 == parts.size();
            // A component before the last must be a directory whatever the input is. For the file
            // "a/b/c", "a" and "b" are found or made as directories and "c" as a file; if "a" was
            // given earlier as a file, Child fails.
            dir = Child(dir, parts[i], !last || f.directory, error);
            if (!dir) return false;
        }
        // Each file node gets its data here, so the layout can dereference the pointer without a
        // test. Bytes given with a directory input are ignored.
        if (!f.directory) dir->data = &f.data;
    }
    return true;
}

// n may be 0, as for the data of an empty vector. The source must not lie inside v, because the
// insertion can move v's storage.
void Append(std::vector<uint8_t>& v, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
}

// An archive of 2 GB or more would not be readable: the engine's positions are 31-bit.
constexpr uint64_t kMaxArchiveBytes = uint64_t(INT_MAX);

}  // namespace

// ---------------------------------------------------------------- text

bool ConvertUtf8ToShiftJis(const std::string& utf8, std::string& out) {
    // Plain ASCII, the empty string included, has the same bytes in both encodings and does not
    // need iconv.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (unsigned char)c < 0x80; })) {
        out = utf8;
        return true;
    }
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == iconv_t(-1)) return false;
    // Each character takes at least 1 byte in UTF-8 and at most 2 in code page 932, so twice the
    // input is enough. A 3-byte kana gets a buffer of 10 bytes, uses 2 and leaves outLeft at 8,
    // and the resize below cuts the result to 2.
    std::string result(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = result.data();
    size_t outLeft = result.size();
    bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1) && inLeft == 0;
    iconv_close(cd);
    if (!ok) return false;
    result.resize(result.size() - outLeft);
    out = result;
    return true;
}

// ---------------------------------------------------------------- building

bool BuildQvaArchive(const std::vector<QvaPackInput>& files, const QvaPackOptions& options,
                     std::vector<uint8_t>& archive, std::string& error, QvaPackSummary* summary) {
    if (options.version < 0 || options.version > kArchiveMaxVersion) {
        error = "archive version must be 0 to " + std::to_string(kArchiveMaxVersion);
        return false;
    }
    Node root;
    if (!BuildTree(files, root, error)) return false;

    // Directories breadth first; each one's entries sorted by key.
    std::vector<Node*> dirs{&root};
    // dirs grows inside the loop, so it is walked by index; an iterator would not survive
    // push_back. The reference to children stays good because it refers to the Node and not to
    // dirs.
    for (size_t i = 0; i < dirs.size(); ++i) {
        auto& children = dirs[i]->children;
        // Sorting must come before the subdirectories are queued, so that they get their records
        // in entry order. A root with "b", "a" and "a/c" gives root, a, b, a/c, with records at 0,
        // 1, 2 and 3 times the record size.
        std::sort(children.begin(), children.end(),
                  [](const auto& a, const auto& b) { return KeyLess(a->key, b->key); });
        dirs[i]->dirRecord = uint32_t(i * kArchiveDirRecordBytes);
        for (auto& c : children)
            if (c->directory) dirs.push_back(c.get());
    }

    const bool packedVersion = options.version >= kArchiveFirstPackedVersion;
    // Each entry is built in a buffer of the packed versions' size, but just entryBytes of it are
    // appended, so a version with shorter entries drops the tail.
    const uint32_t entryBytes = uint32_t(ArchiveEntryBytes(options.version));
    std::vector<uint8_t> names, entries, dirTable, data;
    QvaPackSummary s;
    s.directories = int(dirs.size()) - 1;
    for (Node* dir : dirs) {
        uint8_t record[kArchiveDirRecordBytes] = {};
        StoreArchiveU32(record + kArchiveDirOwnEntry, kArchiveNoParent);  // the root has no entry
        StoreArchiveU32(record + kArchiveDirParent, kArchiveNoParent);
        StoreArchiveU32(record + kArchiveDirCount, uint32_t(dir->children.size()));
        // Taken before this directory's entries are appended, so it is the byte offset of the
        // first one. An empty directory has count 0, and its offset is simply where the next entry
        // would go.
        StoreArchiveU32(record + kArchiveDirFirst, uint32_t(entries.size()));
        Append(dirTable, record, sizeof record);
        for (auto& c : dir->children) {
            const uint32_t entryOffset = uint32_t(entries.size());
            uint8_t entry[kArchiveEntryBytesPacked] = {};
            uint8_t head[kArchiveNameRecordHead];
            StoreArchiveU16(head, c->key.words);
            StoreArchiveU16(head + 2, c->key.sum);
            c->entryOffset = entryOffset;
            // The offset counts from the start of the name table, so it must be read before the
            // record is appended. The record is the head followed by 4 bytes per key word; the
            // spelling in Node::name is not stored.
            StoreArchiveU32(entry + kArchiveEntryName, uint32_t(names.size()));
            Append(names, head, sizeof head);
            Append(names, c->key.bytes, size_t(c->key.words) * 4);

            StoreArchiveU32(entry + kArchiveEntryPackedSize, kArchiveNotPacked);
            if (c->directory) {
                StoreArchiveU32(entry + kArchiveEntryAttributes, kArchiveDirectoryAttribute);
                // For a directory the position is the offset of its record in the directory table.
                // That is known already, though the record may not be written yet, because the
                // first pass fixed the order of dirs.
                StoreArchiveU32(entry + kArchiveEntryPosition, c->dirRecord);
            } else {
                const std::vector<uint8_t>& bytes = *c->data;
                // Counts the member at its full size, before any packing, so the 32-bit position
                // and size stored below cannot be cut short. Header and tables are added in the
                // later test of the total.
                if (data.size() + bytes.size() > kMaxArchiveBytes) {
                    error = "archive would reach 2 GB";
                    return false;
                }
                StoreArchiveU32(entry + kArchiveEntryAttributes, kArchiveFileAttribute);
                // File positions count from the start of the data area, not of the archive. The
                // size field holds the unpacked length even when the packed stream is stored.
                StoreArchiveU32(entry + kArchiveEntryPosition, uint32_t(data.size()));
                StoreArchiveU32(entry + kArchiveEntrySize, uint32_t(bytes.size()));
                std::vector<uint8_t> lz;
                if (packedVersion && options.pack && !bytes.empty())
                    lz = EncodeQvaLz(bytes.data(), bytes.size());
                // The stream must be strictly smaller. Its 9-byte header counts too, so a member
                // of 9 bytes or fewer is stored as it is, and its packed size keeps the
                // kArchiveNotPacked set above.
                if (!lz.empty() && lz.size() < bytes.size()) {
                    StoreArchiveU32(entry + kArchiveEntryPackedSize, uint32_t(lz.size()));
                    Append(data, lz.data(), lz.size());
                    ++s.packedFiles;
                } else {
                    Append(data, bytes.data(), bytes.size());
                }
                ++s.files;
                s.dataBytes += bytes.size();
            }
            Append(entries, entry, entryBytes);
        }
    }
    // Each subdirectory's record: its own entry and its parent's record.
    for (Node* dir : dirs) {
        for (auto& c : dir->children) {
            if (!c->directory) continue;
            // dirTable has its full size by now, so this pointer stays valid while the two fields
            // are overwritten. The root is nobody's child and keeps kArchiveNoParent in both.
            uint8_t* record = dirTable.data() + c->dirRecord;
            StoreArchiveU32(record + kArchiveDirOwnEntry, c->entryOffset);
            StoreArchiveU32(record + kArchiveDirParent, dir->dirRecord);
        }
    }

    const uint64_t tableSize = names.size() + entries.size() + dirTable.size();
    const uint64_t total = kArchiveHeaderSize + data.size() + tableSize;
    // The largest total accepted is INT_MAX, 2147483647 bytes. Past this test the casts to 32 bits
    // in the header lose nothing.
    if (total > kMaxArchiveBytes) {
        error = "archive would reach 2 GB";
        return false;
    }
    uint8_t header[kArchiveHeaderSize] = {};
    memcpy(header + kArchiveHeaderMagic, kArchiveMagic, 2);
    StoreArchiveU16(header + kArchiveHeaderVersion, uint16_t(options.version));
    StoreArchiveU32(header + kArchiveHeaderTableSize, uint32_t(tableSize));
    StoreArchiveU32(header + kArchiveHeaderDataOffset, uint32_t(kArchiveHeaderSize));
    StoreArchiveU32(header + kArchiveHeaderTableOffset, uint32_t(kArchiveHeaderSize + data.size()));
    // These two offsets count from the start of the table block, unlike the table offset above,
    // which counts from the start of the archive. With 40 bytes of names and 88 of entries they
    // are 40 and 128, and the appends below must keep that order.
    StoreArchiveU32(header + kArchiveHeaderEntryTable, uint32_t(names.size()));
    StoreArchiveU32(header + kArchiveHeaderDirTable, uint32_t(names.size() + entries.size()));

    // The caller's archive is left alone until here, so a build that fails does not disturb it.
    // The summary, likewise, is filled on success only.
    archive.clear();
    archive.reserve(size_t(total));
    Append(archive, header, sizeof header);
    Append(archive, data.data(), data.size());
    Append(archive, names.data(), names.size());
    Append(archive, entries.data(), entries.size());
    Append(archive, dirTable.data(), dirTable.size());

    // fallbackKey wins when a key string is set as well. The header does not record which key was
    // used, so the reader has to come to the same one by itself.
    uint8_t key[kArchiveKeyBytes];
    if (options.fallbackKey)
        MakeArchiveFallbackKey(key);
    else
        DeriveArchiveKey(key, options.keyString.empty() ? nullptr : options.keyString.c_str());
    // This has to come last, since it covers the finished header and tables as well as the data.
    // The whole archive goes through in one call, so it starts at offset 0.
    XorArchiveBytes(archive.size(), archive.data(), 0, key);

    s.archiveBytes = archive.size();
    if (summary) *summary = s;
    return true;
}

// ---------------------------------------------------------------- directories on disk

bool CollectQvaDirectory(const std::string& directory, std::vector<QvaPackInput>& files, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) {
        error = "not a directory: " + directory;
        return false;
    }
    const fs::path base(directory);
    auto it = fs::recursive_directory_iterator(base, fs::directory_options::follow_directory_symlink, ec);
    // The file system lists in no fixed order, which does not matter to the archive because
    // BuildQvaArchive sorts each directory. Inputs are added to files without clearing it.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        QvaPackInput input;
        // The path is taken relative to base and with "/" separators: for the directory "data",
        // "data/graph/x.png" becomes "graph/x.png".
        if (!ConvertUtf8ToShiftJis(p.lexically_relative(base).generic_string(), input.name)) {
            error = "name has no Shift-JIS form: " + p.string();
            return false;
        }
        if (it->is_directory(ec)) {
            if (fs::is_empty(p, ec)) {  // others come with their files
                input.directory = true;
                files.push_back(std::move(input));
            }
            continue;
        }
        // File types are tested through links, so a link to a file counts as that file, while a
        // pipe, a socket or a link to nothing stops the collection.
        if (!it->is_regular_file(ec)) {
            error = "not a regular file: " + p.string();
            return false;
        }
        std::ifstream in(p, std::ios::binary);
        input.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            error = "cannot read " + p.string();
            return false;
        }
        files.push_back(std::move(input));
    }
    // A failure to open the tree or to step through it ends the loop with ec set; without this
    // test a partial listing would pass for a full one.
    if (ec) {
        error = "cannot list " + directory + ": " + ec.message();
        return false;
    }
    return true;
}

bool PackQvaDirectory(const std::string& directory, const std::string& outPath, const QvaPackOptions& options,
                      std::string& error, QvaPackSummary* summary) {
    // The inputs and the finished archive are all held in memory at once. outPath is opened only
    // after the build succeeds, so a refused tree leaves an existing archive there untouched.
    std::vector<QvaPackInput> files;
    if (!CollectQvaDirectory(directory, files, error)) return false;
    std::vector<uint8_t> archive;
    if (!BuildQvaArchive(files, options, archive, error, summary)) return false;
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    // Closing flushes the last buffered bytes, so it must come before the test. A failed open,
    // write or close leaves the stream in a failed state, and one test covers all three.
    out.close();
    if (!out) {
        error = "cannot write " + outPath;
        return false;
    }
    return true;
}
