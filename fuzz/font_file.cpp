// Fuzzes the font layer over damaged font files. At start-up a small outline font of the
// system is copied into a private directory that is the only one fontconfig is shown, so
// that the layer finds that file for any face asked for. Each input damages a copy of it
// (the first two bytes choose where the file is cut, then each four bytes write one byte
// at a 24-bit offset), the copy replaces the file, and the layer opens it, measures it and
// renders glyphs in both formats; a file it cannot use gives a null font, never a crash.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/font/font.h"

namespace {

std::vector<uint8_t> g_font;  // the seed font; each input's damage is undone after it
std::string g_dir, g_fontPath;
int g_fontFile = -1;

// The smallest TrueType file among the system's fonts, read with a configuration of its own
// before the layer's is set up.
std::string SmallestSystemFont() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    std::string best;
    off_t bestSize = 0;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *file = nullptr, *format = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch)
            continue;
        struct stat st;
        if (std::string(reinterpret_cast<char*>(format)) != "TrueType" ||
            stat(reinterpret_cast<char*>(file), &st) != 0)
            continue;
        if (best.empty() || st.st_size < bestSize) {
            best = reinterpret_cast<char*>(file);
            bestSize = st.st_size;
        }
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return best;
}

void WriteFont(const uint8_t* bytes, size_t size) {
    if (pwrite(g_fontFile, bytes, size, 0) != ssize_t(size) || ftruncate(g_fontFile, off_t(size)) != 0)
        abort();
}

void RemoveDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

bool Setup() {
    std::string seed = SmallestSystemFont();
    std::ifstream in(seed, std::ios::binary);
    g_font.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (g_font.empty()) {
        fprintf(stderr, "no TrueType font found to damage\n");
        abort();
    }
    // In memory when the system has a memory file system: the file is written per input.
    char dir[] = "/dev/shm/qv_fuzz_fontXXXXXX";
    char fallback[] = "/tmp/qv_fuzz_fontXXXXXX";
    const char* made = mkdtemp(dir);
    if (!made) made = mkdtemp(fallback);
    if (!made) abort();
    g_dir = made;
    atexit(RemoveDirectory);
    g_fontPath = g_dir + "/face.ttf";
    g_fontFile = open(g_fontPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (g_fontFile < 0) abort();
    WriteFont(g_font.data(), g_font.size());
    const char* dirText = g_dir.c_str();
    std::string conf = g_dir + "/fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?><fontconfig><dir>" << dirText << "</dir><cachedir>"
                        << dirText << "/cache</cachedir></fontconfig>\n";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    // The first font finds the file and the layer keeps the answer; later ones open it again.
    plat::font::Font* first = plat::font::CreateFont({nullptr, 16, 400, false, plat::font::kCharsetDefault});
    if (!first) abort();
    plat::font::DeleteFont(first);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    size_t length = g_font.size();
    if (size >= 2) {
        unsigned cut = unsigned(data[0]) << 8 | data[1];
        if (cut != 0xFFFF) length = size_t(uint64_t(length) * cut / 0xFFFF);
    }
    // Each edit keeps the byte it replaced, undone in reverse order once the file is written.
    std::vector<std::pair<size_t, uint8_t>> undo;
    for (size_t i = 2; i + 4 <= size; i += 4) {
        size_t at = (size_t(data[i]) << 16 | size_t(data[i + 1]) << 8 | data[i + 2]) % g_font.size();
        undo.emplace_back(at, g_font[at]);
        g_font[at] = data[i + 3];
    }
    WriteFont(g_font.data(), length);
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) g_font[it->first] = it->second;
    const int height = 8 + int(size % 40);
    plat::font::Font* f = plat::font::CreateFont(
        {nullptr, height, size % 3 ? 400 : 700, size % 5 == 0, plat::font::kCharsetDefault});
    if (!f) return 0;
    plat::font::TextMetrics m;
    plat::font::GetTextMetrics(f, &m);
    if (m.height != height) abort();
    static std::vector<uint8_t> bitmap;
    // Two characters a pass, picked by the input: a Latin letter, a blank, kana, a kanji, or
    // no character at all.
    const uint32_t codes[] = {'A', 'g', ' ', 0x82A0, 0x889F, 0xFFFF};
    const size_t pick = size > 1 ? data[size - 1] : 0;
    for (uint32_t code : {codes[pick % 6], codes[(pick / 6 + 1) % 6]}) {
        for (auto format : {plat::font::GlyphFormat::kBitmap1, plat::font::GlyphFormat::kGray16}) {
            plat::font::GlyphMetrics gm;
            int bytes = plat::font::GetGlyph(f, code, format, &gm, nullptr, 0);
            if (bytes < 0) abort();
            bitmap.resize(size_t(bytes) + 1);
            if (plat::font::GetGlyph(f, code, format, &gm, bitmap.data(), bytes + 1) != bytes) abort();
        }
    }
    plat::font::DeleteFont(f);
    return 0;
}
