// qvapack: packs a directory into a QVA archive that the engine reads in place of that
// directory ("graph" -> "graph.qva" beside it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qva_pack.h"

namespace {

// Goes to stderr in every case, for -h too; main then returns 0 after -h and 2 after a bad command
// line.
void Usage() {
    fputs(
        "usage: qvapack [-v VERSION] [-k KEY | -f] [-s] DIRECTORY [ARCHIVE]\n"
        "  -v VERSION  archive version 0 to 3 (default 3); members are LZ-packed from version 2 on\n"
        "  -k KEY      key string, as the program sets it with SetArchiveKeyString\n"
        "              (only its first 12 bytes count)\n"
        "  -f          scramble with the fallback key, which the engine tries whatever key\n"
        "              string is set\n"
        "  -s          store every member as it is (no LZ packing)\n"
        "  ARCHIVE     the archive to write; DIRECTORY.qva by default\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    QvaPackOptions options;
    std::string directory, archive;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "-v") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long v = strtol(argv[++i], &end, 10);
            // Text after the number leaves end short of the terminator, so "2x" is refused. A
            // number too large for long comes back as the largest or smallest long and fails the
            // range test.
            if (*end || v < 0 || v > 3) {
                fprintf(stderr, "qvapack: version must be 0 to 3\n");
                return 2;
            }
            options.version = int(v);
        } else if (strcmp(a, "-k") == 0 && i + 1 < argc) {
            // The argument is taken as UTF-8 and stored in the Shift-JIS form that QvaPackOptions
            // expects.
            if (!ConvertUtf8ToShiftJis(argv[++i], options.keyString)) {
                fprintf(stderr, "qvapack: the key string has no Shift-JIS form\n");
                return 2;
            }
        } else if (strcmp(a, "-f") == 0) {
            options.fallbackKey = true;
        } else if (strcmp(a, "-s") == 0) {
            options.pack = false;
        } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            Usage();
            return 0;
        } else if (a[0] == '-' && a[1]) {
            // Unknown options end here, and so does -v or -k as the last argument, since their
            // branches need a value after them. A lone "-" is not an option and is taken as a
            // path.
            Usage();
            return 2;
        } else if (directory.empty()) {
            directory = a;
        } else if (archive.empty()) {
            archive = a;
        } else {
            Usage();
            return 2;
        }
    }
    if (directory.empty()) {
        Usage();
        return 2;
    }
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    // Trailing slashes are gone by now, so "graph/" gives "graph.qva" and not "graph/.qva". A
    // directory given as "/" keeps its one slash.
    if (archive.empty()) archive = directory + ".qva";

    std::string error;
    QvaPackSummary s;
    // A failure from here on returns 1, which a calling script can tell from the 2 of a bad
    // command line.
    if (!PackQvaDirectory(directory, archive, options, error, &s)) {
        fprintf(stderr, "qvapack: %s\n", error.c_str());
        return 1;
    }
    // The first byte count is the files' unpacked total and the second the whole archive with
    // header and tables, so the second can be larger when little was packed. The casts match %llu
    // on platforms where uint64_t is another type.
    printf("%s: %d files (%d packed), %d directories, %llu bytes of data in %llu bytes, version %d%s\n",
           archive.c_str(), s.files, s.packedFiles, s.directories, (unsigned long long)s.dataBytes,
           (unsigned long long)s.archiveBytes, options.version, options.keyString.empty() ? "" : ", keyed");
    return 0;
}
