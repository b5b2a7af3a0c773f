// Every public entry called as a program holding live objects calls it: with a loaded picture,
// live graphs, a font, sounds and the other handles, and then with its numbers pushed to the
// ends of their range, one at a time, two at a time and all at once; settings made at their
// extremes and then used by mode changes and by start-up; odd screen modes and draw targets.
// Every call is timed (a second fails it). The sanitized build stops at its first report, and a
// sweep leaves process-wide settings at their ends, so each sweep runs in a child process.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "life/public_entries.h"
#include "sound/sound_test_support.h"
#include "test_support.h"

// The sanitizers' hook for a last word before the process ends (absent from other builds).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace extreme_argument_sweep_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- the values numbers are pushed to

struct Push {
    int64_t whole;
    double real;
};
// The int range's ends, -1, zero and a place just past 16 bits; for reals the infinities,
// not-a-number and finite values far past any screen.
const Push kPushes[] = {{INT_MIN, -kInf}, {INT_MAX, kInf}, {-1, kNaN}, {0, -1e30}, {65537, 1e30}};
constexpr int kPushCount = int(std::size(kPushes));
constexpr int kLow = 0, kHigh = 1, kZero = 3;
constexpr int kValid = -1;
constexpr size_t kMaxParameters = 20;

bool Positive(int push) {
    return push >= 0 && kPushes[push].whole > 0;
}

// ---------------------------------------------------------------- entries the sweep treats apart

struct Reason {
    const char* entry;
    const char* why;
};
// Left out: each is called by the table of null pointers, which reaches them without waiting.
const Reason kLeftOut[] = {
    {"InitializeLibrary", "starts the life the sweep runs in"},
    {"TerminateLibrary", "ends the life the sweep runs in"},
    {"AbortLibrary", "ends the process by its nature"},
    {"AbortLibraryFmt", "ends the process by its nature"},
    {"ClearLibraryState", "forgets every tracked block of the process, the test's own too"},
    {"AllocTracked", "takes no object: its sizes are pushed by the table of null pointers"},
    {"AllocTrackedZero", "takes no object: its sizes are pushed by the table of null pointers"},
    {"ReallocTracked", "takes a block the program holds: its sizes are pushed by the table of null pointers"},
    {"FreeTracked", "frees a block the program holds"},
    {"WaitAnyKey", "waits for a key press by its nature"},
    {"AwaitInputChar", "waits for a typed character by its nature"},
    {"AwaitInputCharMultiByte", "waits for a typed character by its nature"},
    {"InputNumberModal", "waits for the user to type a number by its nature"},
    {"InputTextModal", "waits for the user to type a line into the buffer given by its nature"},
    {"InputStringModal", "waits for the user to type a line into the buffer given by its nature"},
    {"InputSingleByteStringModal", "waits for the user to type a line into the buffer given by its nature"},
};

// Entries that build the screen again: a mode change measures the frame time over 20 frames and
// starts the fonts again, so these are given 3 s where other calls are given one.
const std::set<std::string> kRebuildTheScreen = {
    "ChangeScreenMode",       "ChangeWindowMode",        "SetDisplayRefreshRate", "SetHardwareRenderFlag",
    "SetSoftwareRenderFlag",  "SetDirectDrawOutputFlag", "SetUseTextureGraphs",   "RestoreGraphSystem",
    "SelectDirectDrawDevice", "SetDirectDrawDeviceGuid"};

// Entries whose nature is to wait as long as they are asked: only the low ends are pushed.
const std::set<std::string> kWaitAsAsked = {"WaitMilliseconds", "WaitVerticalBlanks"};

// Lengths of a block the caller hands over (an array, a buffer, a file image, a text): a program
// gives no more than its block holds, so only their low ends are pushed.
const std::set<std::string> kBlockLengths = {
    "size",       "alphaSize", "bytes",     "byteCount", "length",   "count",       "vertexCount",
    "indexCount", "triangles", "chipCount", "introSize", "loopSize", "formatBytes", "maximum",
    "chars",      "maxLength", "columns",   "rows",      "mapWidth", "mapHeight",   "allNum"};
// The step between the rows of a block the caller hands over: a negative one walks a bottom-up
// block, so the caller's layout alone says which is right; never pushed.
const std::set<std::string> kLayouts = {"pitch", "srcPitch", "destPitch", "alphaPitch"};
// Sizes of a block of pixels or bytes handed over, where a parameter of these names is one.
const std::set<std::string> kPixelBlocks = {"pixels", "bits", "bytes", "srcRows", "alphaBits", "srcPixels"};
const std::set<std::string> kPixelBlockSizes = {
    "width", "height", "patternWidth", "patternHeight", "bytesPerPixel", "srcX", "srcY", "destX", "destY"};
// Raw memory with no size of its own: the caller answers for every number.
const std::set<std::string> kRawMemory = {"ConvertBltImage"};

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------- parameters

enum class Kind : uint8_t { kWhole, kReal, kPointer, kOther };
template <class T>
constexpr Kind KindOf() {
    if constexpr (std::is_pointer_v<T>)
        return Kind::kPointer;
    else if constexpr (std::is_floating_point_v<T>)
        return Kind::kReal;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return Kind::kWhole;
    else
        return Kind::kOther;
}
// A pointer other than a text the entry only reads: a block of the caller's.
template <class T>
constexpr bool IsBlock() {
    return std::is_pointer_v<T> && !std::is_same_v<T, const char*>;
}

// An entry's parameters: names from QvLib.h, kinds from its type, and which numbers may go high.
struct Shape {
    std::string entry;
    std::vector<std::string> names;
    std::vector<Kind> kinds;
    std::vector<bool> lowOnly;
    std::vector<size_t> numbers;
    bool setter = false;
};

template <class... A>
Shape ShapeOf(const std::string& entry, const std::vector<std::string>& names) {
    Shape s;
    s.entry = entry;
    s.names = names;
    s.kinds = {KindOf<A>()...};
    const bool anyPointer = (false || ... || std::is_pointer_v<A>);
    const bool anyBlock = (false || ... || IsBlock<A>());
    bool pixelBlock = false;
    for (const std::string& n : names) pixelBlock |= kPixelBlocks.count(n) > 0;
    for (size_t i = 0; i < s.kinds.size(); ++i) {
        const std::string& n = i < names.size() ? names[i] : std::string();
        const bool text = n == "length" || n == "chars";
        s.lowOnly.push_back(
            kWaitAsAsked.count(entry) || kRawMemory.count(entry) ||
            ((kBlockLengths.count(n) || kLayouts.count(n)) && (anyBlock || (text && anyPointer))) ||
            (pixelBlock && kPixelBlockSizes.count(n)));
        if (s.kinds[i] == Kind::kWhole || s.kinds[i] == Kind::kReal) s.numbers.push_back(i);
    }
    s.setter = entry.rfind("Set", 0) == 0;
    return s;
}

// One call: each parameter valid (kValid) or pushed (an index of kPushes).
struct Plan {
    int8_t push[kMaxParameters];
};

bool Allowed(const Shape& s, size_t i, int push) {
    if (push == kValid) return true;
    if (kRawMemory.count(s.entry) || (kLayouts.count(s.names[i]) && s.lowOnly[i])) return false;
    return !(s.lowOnly[i] && Positive(push));
}

// The calls of a sweep: the valid call, then each number pushed alone, each pair of numbers
// pushed to the range's ends, and all numbers pushed at once; a setter ends on its valid call,
// so the next entry meets a sane state.
std::vector<Plan> PlansOf(const Shape& s, bool pairs) {
    Plan valid;
    std::fill(std::begin(valid.push), std::end(valid.push), int8_t(kValid));
    std::vector<Plan> plans{valid};
    const std::vector<size_t>& n = s.numbers;
    for (size_t i : n)
        for (int p = 0; p < kPushCount; ++p)
            if (Allowed(s, i, p)) {
                Plan one = valid;
                one.push[i] = int8_t(p);
                plans.push_back(one);
            }
    if (pairs && n.size() >= 2) {
        for (size_t a = 0; a < n.size(); ++a)
            for (size_t b = a + 1; b < n.size(); ++b)
                for (int pa : {kLow, kHigh})
                    for (int pb : {kLow, kHigh})
                        if (Allowed(s, n[a], pa) && Allowed(s, n[b], pb)) {
                            Plan two = valid;
                            two.push[n[a]] = int8_t(pa);
                            two.push[n[b]] = int8_t(pb);
                            plans.push_back(two);
                        }
        // All at once: each push everywhere, then the two ends taking turns, either end first.
        auto allAt = [&](auto pushOfNumber) {
            Plan all = valid;
            for (size_t k = 0; k < n.size(); ++k)
                if (Allowed(s, n[k], pushOfNumber(k))) all.push[n[k]] = int8_t(pushOfNumber(k));
            plans.push_back(all);
        };
        for (int p = 0; p < kPushCount; ++p) allAt([p](size_t) { return p; });
        for (int first : {kLow, kHigh})
            allAt([first](size_t k) { return k % 2 == 0 ? first : kLow + kHigh - first; });
    }
    if (s.setter && plans.size() > 1) plans.push_back(valid);
    return plans;
}

// One call with every number at the push, as far as it may go there.
Plan AllAt(const Shape& s, int push) {
    Plan all;
    std::fill(std::begin(all.push), std::end(all.push), int8_t(kValid));
    for (size_t i : s.numbers)
        if (Allowed(s, i, push)) all.push[i] = int8_t(push);
    return all;
}

std::string Describe(const Shape& s, const Plan& p) {
    std::string text = s.entry + "(";
    for (size_t i = 0; i < s.kinds.size(); ++i) {
        if (i) text += ", ";
        text += i < s.names.size() ? s.names[i] : "?";
        if (p.push[i] == kValid) continue;
        const Push& push = kPushes[p.push[i]];
        char value[48];
        if (s.kinds[i] == Kind::kReal)
            snprintf(value, sizeof value, "=%g", push.real);
        else
            snprintf(value, sizeof value, "=%lld", static_cast<long long>(push.whole));
        text += value;
    }
    return text + ")";
}

double NowSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The call under way, said when a sanitizer ends the process.
char g_current[512];
void SayCurrentCall() {
    if (g_current[0]) fprintf(stderr, "\n*** the last call made: %s\n", g_current);
}

// ---------------------------------------------------------------- the objects a program holds

// A 24-bit BMP file of w x h with a pattern.
std::string BmpFile(int w, int h) {
    const int pitch = (w * 3 + 3) & ~3;
    std::string f = "BM";
    qvtest::PutU32(f, uint32_t(54 + pitch * h));
    qvtest::PutU32(f, 0);
    qvtest::PutU32(f, 54);
    qvtest::PutU32(f, 40);
    qvtest::PutU32(f, uint32_t(w));
    qvtest::PutU32(f, uint32_t(h));
    qvtest::PutU16(f, 1);
    qvtest::PutU16(f, 24);
    for (int i = 0; i < 6; ++i) qvtest::PutU32(f, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) f += {char(x * 8), char(y * 8), char((x + y) * 4)};
        f.append(size_t(pitch - w * 3), '\0');
    }
    return f;
}

// A format-0 MIDI file of one short note.
std::string MidiFile() {
    const std::string track("\x00\x90\x45\x60\x30\x80\x45\x00\x00\xFF\x2F\x00", 12);
    std::string f("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\0", 21);
    return f + char(track.size()) + track;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

constexpr int kPictureSide = 32;

// What a program holds while it runs: pictures, graphs and handles of every kind, each made
// again when a call has ended it.
struct World {
    std::string bmp, wav, mid, pcm;
    GraphImage picture{}, alphaPicture{};
    ColorFormat format{};
    DDPixelFormat ddpf{};
    DibSection* dib = nullptr;
    int graph = -1, drawable = -1, blend = -1, pieces[4] = {-1, -1, -1, -1};
    int font = -1, sound = -1, streamSound = -1, music = -1, keyInput = -1, mask = -1, file = 0, net = -1;
    int port = 0;
    int graphsHeld = 0;

    void MakeFiles() {
        bmp = BmpFile(kPictureSide, kPictureSide);
        pcm = qvtest::Samples16(qvtest::Sine(2205, 1, 22050, 440, 8000));
        wav = qvtest::MakeWav(qvtest::PcmFmt(1, 22050, 16), pcm);
        mid = MidiFile();
        WriteFile("sweep.bmp", bmp);
        WriteFile("sweep.wav", wav);
        WriteFile("sweep.mid", mid);
        ASSERT_EQ(MakeColorFormatXRGB8(&format), 0);
        ASSERT_EQ(MakeDDPFFromMasks(&ddpf, 32, 0xFF0000, 0xFF00, 0xFF, 0), 0);
        ASSERT_EQ(CreateGraphImageXRGB8(kPictureSide, kPictureSide, &picture), 0);
        ASSERT_EQ(CreateGraphImageXRGB8(kPictureSide, kPictureSide, &alphaPicture), 0);
        for (int y = 0; y < kPictureSide; ++y)
            for (int x = 0; x < kPictureSide; ++x) {
                SetGraphImagePixel(&picture, x, y, x * 8, y * 8, 128, 255);
                SetGraphImagePixel(&alphaPicture, x, y, x * 8, x * 8, x * 8, 255);
            }
        port = 20000 + int(getpid() % 20000);
    }
    // A copy of the picture (or of the alpha picture) that the caller may change or free.
    GraphImage Copy(bool alpha) const {
        const GraphImage& from = alpha ? alphaPicture : picture;
        GraphImage copy{};
        CreateGraphImageXRGB8(from.width, from.height, &copy);
        if (copy.pixels) std::memcpy(copy.pixels, from.pixels, size_t(from.pitch) * size_t(from.height));
        return copy;
    }
    static bool GraphAlive(int g) { return g > 0 && GetGraphWidthHeight(g, nullptr, nullptr) == 0; }
    bool IsWorldGraph(int g) const {
        return g == graph || g == drawable || g == blend || std::count(pieces, pieces + 4, g) > 0;
    }
    void Refresh() {
        if (!dib) dib = CreateDibSectionFromData(bmp.data() + 14, bmp.data() + 54, 0, nullptr);
        if (!GraphAlive(graph)) {
            GraphImage copy = Copy(false);
            graph = CreateGraphFromGraphImage(&copy, 1, 0, 0);
            FreeGraphImage(&copy);
        }
        if (!GraphAlive(drawable)) drawable = MakeDrawableGraph(kPictureSide, kPictureSide);
        if (!GraphAlive(blend)) blend = LoadGraphFileAsBlendGraph("sweep.bmp");
        if (!std::all_of(pieces, pieces + 4, GraphAlive)) {
            for (int& p : pieces)
                if (GraphAlive(p)) DeleteGraphHandle(p, 0);
            GraphImage copy = Copy(false);
            if (CreateDivGraphFromGraphImage(&copy, nullptr, 4, 2, 2, 16, 16, pieces, 1, 0, 0) != 0)
                std::fill(pieces, pieces + 4, -1);
            FreeGraphImage(&copy);
        }
        graphsHeld = GetGraphCount();
        if (IsFontHandleValid(font) != 1) font = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, 0, -1, -1);
        if (GetSoundTotalSamples(sound) < 0) sound = LoadSoundImage(wav.data(), int(wav.size()), 1);
        if (GetStreamSoundPosition(streamSound) < 0) streamSound = LoadSoundFileAsStream("sweep.wav");
        if (GetMusicDataPlayState(music) < 0) music = CreateMusicDataFromMemory(mid.data(), int(mid.size()));
        if (GetKeyInputHandleState(keyInput) < 0) keyInput = CreateKeyInputHandle(8, 1, 0, 0);
        if (!GetMaskSurface() && !GetMaskMemImg()) CreateMaskLayer();
        if (GetMaskPatternSize(nullptr, nullptr, mask) != 0) mask = CreateMaskPattern(16, 16);
        if (TellDataFile(file) < 0) file = OpenDataFile("sweep.bmp");
        if (GetNetWorkAcceptState(net) != 1) {
            StartNetWorkListening(port);
            net = OpenNetWorkConnection(0x0100007F, port);
        }
    }
    // A handle a call handed out that the program now holds: given back.
    void GiveBack(int64_t value) {
        if (value <= 0 || value > INT_MAX) return;
        const int h = int(value);
        if (GraphAlive(h) && !IsWorldGraph(h)) DeleteGraphHandle(h, 0);
        if (h != font && IsFontHandleValid(h) == 1) DeleteFontHandle(h);
        if (h != sound && h != streamSound && GetSoundTotalSamples(h) >= 0) DeleteSound(h, 0);
        if (h != music && GetMusicDataPlayState(h) >= 0) DeleteMusicData(h);
        if (h != keyInput && GetKeyInputHandleState(h) >= 0) DeleteKeyInputHandle(h);
        if (h != mask && GetMaskPatternSize(nullptr, nullptr, h) == 0) DeleteMaskPattern(h);
        if (h != net && GetNetWorkAcceptState(h) >= 0) ReleaseNetWorkHandle(h);
    }
};

World g_world;

// The valid numbers by parameter name: places inside a small target, sizes of the pictures held,
// counts that fit them, the usual flags. Any other whole number is 4, any other real 1.0.
struct Named {
    double value;
    std::vector<const char*> names;
};
const Named kWholeRows[] = {
    {0, {"startX",       "startY",       "mirror",         "mirrorInPlace",
         "noTexture",    "movieMode",    "alphaMode",      "force24",
         "dibFlag",      "rgb24",        "vertical",       "turn",
         "far",          "pan",          "italic",         "charsetIndex",
         "check",        "share",        "loadType",       "sample",
         "frame",        "offset",       "origin",         "useFlag",
         "remove",       "reset",        "singleByteOnly", "numbersOnly",
         "index",        "state",        "type",           "kind",
         "mode",         "preset",       "border",         "exclusive",
         "alt",          "ctrl",         "shift",          "separator",
         "dither",       "filter",       "keyToAlpha",     "keyTransparency",
         "alphaOnly",    "alphaFromRed", "alphaTest",      "alphaChannel",
         "renderTarget", "measureOnly",  "noSkip",         "minimum",
         "image",        "ignored",      "edgeColour"}},
    {1, {"flag",     "transparent", "texture",   "textureAsked", "fromMemory", "copyFlag",      "fill",
         "windowed", "is32Bit",     "ms",        "milliseconds", "seed",       "spacing",       "thickness",
         "edgeSize", "buffers",     "playType",  "repeatCount",  "autoClose",  "cancelAllowed", "id",
         "parentId", "anchorId",    "key",       "keyCode",      "pad",        "scale",         "use",
         "on",       "triangles",   "chipCount", "imageCount",   "interval"}},
    {2,
     {"xNum", "yNum", "columns", "rows", "countX", "countY", "mapWidth", "mapHeight", "newId", "digits",
      "chars"}},
    {3, {"count", "vertexCount", "indexCount", "bytes", "length"}},
    {4, {"allNum", "bytesPerPixel", "maximum", "divisions", "stacks", "segments", "x4"}},
    {8, {"radius", "rx", "ry", "maxLength"}},
    {16,
     {"width", "height", "xSize", "ySize", "patternWidth", "patternHeight", "srcWidth", "srcHeight", "size",
      "byteCount"}},
    {24, {"x2", "y2", "x3", "y3", "y4", "right", "bottom"}},
    {32, {"bits", "bitDepth", "bitCount"}},
    {64, {"pitch", "srcPitch", "destPitch", "alphaPitch"}},
    {128, {"r", "g", "b", "a", "red", "green", "blue", "volume", "param", "param1", "param2"}},
    {-1, {"slot"}},
    {-2, {"destId", "sourceId"}},
    {7, {"value"}},
    {10, {"radix", "max"}},
    {60, {"rate", "hz"}},
    {sizeof(WaveFormat), {"formatBytes"}},
    {0xFFFFFF, {"colour"}},
    {0x0100007F, {"ipv4"}},
    {32512, {"iconId"}},
};
const Named kRealRows[] = {
    {8, {"x", "y", "cx", "cy", "x1", "y1", "x4", "pivotX", "pivotY", "radius"}},
    {24, {"x2", "y2", "x3", "y3", "y4"}},
    {16, {"width", "height"}},
    {0.5, {"z", "cz", "angle", "angle1", "angle2"}},
    {100, {"farZ"}},
    {50, {"percent"}},
    {1.5, {"value"}},
};
template <size_t N>
std::map<std::string, double> ByName(const Named (&rows)[N]) {
    std::map<std::string, double> values;
    for (const Named& row : rows)
        for (const char* name : row.names) values[name] = row.value;
    return values;
}
const std::map<std::string, double> kWholes = ByName(kWholeRows), kReals = ByName(kRealRows);

// The blocks pointers are given: distinct for each parameter, static for whatever an entry keeps.
constexpr size_t kBlockBytes = 64 * 1024;
alignas(64) uint8_t g_blocks[kMaxParameters][kBlockBytes];
// A null-terminated list of "name=value" texts, as the HTTP entries take it.
char g_pairA[] = "a=1", g_pairB[] = "b=2";
char* g_pairs[] = {g_pairA, g_pairB, nullptr};

// The arguments of one call, and what the call leaves for the program to give back.
class Arguments {
  public:
    Arguments(const Shape& shape, const Plan& plan, int w, int h, bool software)
        : shape_(shape), plan_(plan), screenW_(w), screenH_(h), software_(software) {}
    ~Arguments() {
        for (auto& tidy : tidies_) tidy();
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    template <class T>
    T Get(size_t i) {
        const std::string& name = i < shape_.names.size() ? shape_.names[i] : empty_;
        const int push = plan_.push[i];
        if constexpr (std::is_pointer_v<T>) {
            return Pointer<T>(i, name);
        } else if constexpr (std::is_floating_point_v<T>) {
            return T(push == kValid ? Real(name) : kPushes[push].real);
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            return static_cast<T>(push == kValid ? Whole(name) : kPushes[push].whole);
        } else {
            return T{};
        }
    }

  private:
    bool EntryHas(const char* part) const { return Contains(shape_.entry, part); }
    bool HasParameter(const char* name) const {
        return std::find(shape_.names.begin(), shape_.names.end(), name) != shape_.names.end();
    }
    // The file image the entry's blocks are made of: a sound, a MIDI file or a picture.
    const std::string& Blob() const {
        if (EntryHas("Music")) return g_world.mid;
        if (EntryHas("Sound")) return g_world.wav;
        return g_world.bmp;
    }
    int HandleOfEntry() const {
        const World& w = g_world;
        if (EntryHas("DataFile")) return w.file;
        if (EntryHas("NetWork")) return w.net;
        if (EntryHas("KeyInput")) return w.keyInput;
        if (EntryHas("Mask")) return w.mask;
        if (EntryHas("Music")) return w.music;
        if (EntryHas("StreamSound") || EntryHas("SreamSound")) return w.streamSound;
        if (EntryHas("Sound")) return w.sound;
        if (EntryHas("Http")) return 0;
        if (EntryHas("Font")) return w.font;
        return w.graph;
    }
    int64_t Whole(const std::string& name) const {
        const World& w = g_world;
        const std::string& e = shape_.entry;
        if (e == "ChangeScreenMode" && (name == "width" || name == "height" || name == "bits"))
            return name == "width" ? screenW_ : name == "height" ? screenH_ : 32;
        // Settings whose valid value is the road's own, or off where "on" slows every later call.
        if (e == "SetSoftwareRenderFlag") return software_ ? 1 : 0;
        if (e == "SetHardwareRenderFlag" || e == "SetDirectDrawOutputFlag") return software_ ? 0 : 1;
        if (e == "SetAllocWatchSize") return 0;
        if (e == "SetFlipVBlankWait" || e.rfind("SetAlloc", 0) == 0 || e == "SetNoWindowMode" ||
            e == "SetNoGraphicsMode" || e == "SetNoSoundMode" || e == "SetNoInputMode" ||
            e == "SetKeyboardExclusive" || e == "SetTaskSwitchKeyBlock")
            return 0;
        if (name == "graph") return w.graph;
        if (name == "target") return w.drawable;
        if (name == "blendGraph") return w.blend;
        if (name == "font") return w.font;
        if (name == "sound") return EntryHas("StreamSound") || EntryHas("Sream") ? w.streamSound : w.sound;
        if (name == "handle") return HandleOfEntry();
        if (name == "port") return w.port;
        if ((name == "size" || name == "alphaSize" || name == "introSize" || name == "loopSize" ||
             name == "bytes" || name == "length") &&
            (HasParameter("data") || HasParameter("memory") || HasParameter("image") || HasParameter("pcm") ||
             HasParameter("intro")))
            return int64_t(name == "bytes" && HasParameter("pcm") ? g_world.pcm.size() : Blob().size());
        const auto found = kWholes.find(name);
        return found != kWholes.end() ? int64_t(found->second) : 4;
    }
    static double Real(const std::string& name) {
        const auto found = kReals.find(name);
        return found != kReals.end() ? found->second : 1.0;
    }
    static uint32_t Colour(const std::string& name) {
        if (name == "redMask") return 0xFF0000;
        if (name == "greenMask") return 0xFF00;
        if (name == "blueMask") return 0xFF;
        if (name == "alphaMask" || name == "key" || name == "edge" || name == "border") return 0;
        if (name == "ms") return 1;
        return 0xFFFFFF;
    }
    const char* Text(const std::string& name) const {
        if (name == "face" || name == "dllPath") return nullptr;
        if (name == "saveName" || (EntryHas("Save") && name == "fileName")) return "sweep_out.bmp";
        if (name == "url") return "http://127.0.0.1:9/sweep.bmp";
        if (name == "host") return "127.0.0.1";
        if (name == "extension") return "qva";
        if (name == "keyString") return "key";
        if (name == "fileName" || name == "path" || name == "file" || name == "intro" || name == "loop") {
            if (EntryHas("Music")) return "sweep.mid";
            if (EntryHas("Sound")) return "sweep.wav";
            return "sweep.bmp";
        }
        return "abc";
    }
    uint8_t* Block(size_t i, int fill = 0) {
        std::memset(g_blocks[i], fill, kBlockBytes);
        return g_blocks[i];
    }
    GraphImage* Picture(size_t i, const std::string& name) {
        // Entries that make a picture are given an empty record, the rest a picture to read or change.
        static const std::set<std::string> makers = {
            "CreateGraphImageARGB8",    "CreateGraphImageXRGB8",  "CreateGraphImageRGB24",
            "LoadGraphImageFromStream", "LoadGraphImageAndAlpha", "DecodeImage",
            "LoadGraphImageEx",         "LoadGraphImageEx2",      "LoadGraphImageFromFile",
            "LoadGraphImageFromMem",    "ConvertDibToGraphImage"};
        auto* picture = reinterpret_cast<GraphImage*>(Block(i));
        if (!makers.count(shape_.entry)) *picture = g_world.Copy(name == "alpha");
        tidies_.push_back([this, picture] {
            // A picture that shares the caller's bits owns nothing.
            if (!(shape_.entry == "ConvertDibToGraphImage" && result_ == 0)) FreeGraphImage(picture);
        });
        return picture;
    }
    template <class T>
    T Pointer(size_t i, const std::string& name) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        World& w = g_world;
        if constexpr (std::is_function_v<P>) {
            return nullptr;  // the program's own code: none
        } else if constexpr (std::is_same_v<T, const char*>) {
            return Text(name);
        } else if constexpr (std::is_same_v<P, char>) {
            auto* text = reinterpret_cast<char*>(Block(i));
            std::strcpy(text, "abc");
            return text;
        } else if constexpr (std::is_same_v<P, GraphImage>) {
            return Picture(i, name);
        } else if constexpr (std::is_same_v<P, Rect>) {
            auto* rect = reinterpret_cast<Rect*>(Block(i));
            *rect = Rect{4, 4, 24, 24};
            return rect;
        } else if constexpr (std::is_same_v<T, const ColorFormat*>) {
            return &w.format;
        } else if constexpr (std::is_same_v<T, const DDPixelFormat*>) {
            return &w.ddpf;
        } else if constexpr (std::is_same_v<T, const DibSection*>) {
            return w.dib;
        } else if constexpr (std::is_same_v<T, DibSection*>) {
            // Handed over to be deleted: one of its own.
            DibSection* section = CreateDibSectionFromData(w.bmp.data() + 14, w.bmp.data() + 54, 0, nullptr);
            if (shape_.entry != "DeleteDibSection")
                tidies_.push_back([section] { DeleteDibSection(section); });
            return section;
        } else if constexpr (std::is_same_v<T, DibSection**>) {
            auto** slot = reinterpret_cast<DibSection**>(Block(i));
            tidies_.push_back([slot] {
                if (*slot) DeleteDibSection(*slot);
            });
            return slot;
        } else if constexpr (std::is_same_v<T, MeshVertex**> || std::is_same_v<T, uint16_t**>) {
            auto* slot = reinterpret_cast<T>(Block(i));
            tidies_.push_back([slot] {
                if (*slot) FreeTracked(*slot);
            });
            return slot;
        } else if constexpr (std::is_same_v<T, char**>) {
            if (name == "body") {
                auto** slot = reinterpret_cast<char**>(Block(i));
                tidies_.push_back([slot] {
                    if (*slot) FreeTracked(*slot);
                });
                return slot;
            }
            return g_pairs;
        } else if constexpr (std::is_same_v<T, const void*>) {
            const std::string& blob = Blob();
            if (name == "bitmap" || name == "alphaBitmap") return w.dib;
            if (name == "info" || name == "bitmapInfo" || name == "alphaInfo") return w.bmp.data() + 14;
            if (name == "bits" || name == "alphaBits") return w.bmp.data() + 54;
            if (name == "pcm") return w.pcm.data();
            if (name == "data" || name == "memory" || name == "image" || name == "alphaData" ||
                name == "alphaMemory" || name == "intro" || name == "loop")
                return blob.data();
            return Block(i, 0x80);
        } else if constexpr (std::is_same_v<T, const int*> || std::is_same_v<T, int*>) {
            auto* ints = reinterpret_cast<int*>(Block(i));
            if (name == "handles" || name == "chips") {
                std::fill(ints, ints + kBlockBytes / sizeof(int), -1);
                if (name == "chips")
                    ints[0] = w.graph;
                else if (!Contains(shape_.entry, "Create") && !Contains(shape_.entry, "Load"))
                    std::copy(w.pieces, w.pieces + 4, ints);
            }
            return ints;
        } else if constexpr (std::is_same_v<T, const uint16_t*>) {
            auto* indices = reinterpret_cast<uint16_t*>(Block(i));
            for (uint16_t k = 0; k < 64; ++k) indices[k] = k % 3;
            return indices;
        } else if constexpr (std::is_same_v<T, const Vertex2D*>) {
            auto* v = reinterpret_cast<Vertex2D*>(Block(i));
            for (int k = 0; k < 64; ++k)
                v[k] = Vertex2D{float(4 + (k % 3) * 10),
                                float(4 + (k % 2) * 10),
                                float(k % 2),
                                float(k % 3) / 2,
                                255,
                                255,
                                255,
                                255};
            return v;
        } else if constexpr (std::is_same_v<T, const Vertex3D*>) {
            auto* v = reinterpret_cast<Vertex3D*>(Block(i));
            for (int k = 0; k < 64; ++k)
                v[k] = Vertex3D{float(k % 3), float(k % 2),    2.0f, 255, 255, 255, 255,
                                float(k % 2), float(k % 3) / 2};
            return v;
        } else if constexpr (std::is_same_v<T, const PixelArrayEntry*>) {
            auto* e = reinterpret_cast<PixelArrayEntry*>(Block(i));
            for (int k = 0; k < 64; ++k) e[k] = PixelArrayEntry{k % 16, k / 16, 0xFFFFFF, 128};
            return e;
        } else if constexpr (std::is_same_v<T, const LineArrayEntry*>) {
            auto* e = reinterpret_cast<LineArrayEntry*>(Block(i));
            for (int k = 0; k < 64; ++k) e[k] = LineArrayEntry{k % 16, 0, 16, k % 24, 0xFFFFFF, 128};
            return e;
        } else if constexpr (std::is_same_v<T, const Matrix4*>) {
            auto* m = reinterpret_cast<Matrix4*>(Block(i));
            BuildIdentityMatrix(m);
            return m;
        } else if constexpr (std::is_same_v<T, const Vector3*>) {
            auto* v = reinterpret_cast<Vector3*>(Block(i));
            *v = Vector3{1, 2, 3};
            return v;
        } else if constexpr (std::is_same_v<T, const float*>) {
            auto* f = reinterpret_cast<float*>(Block(i));
            std::fill(f, f + 16, 1.0f);
            return f;
        } else if constexpr (std::is_same_v<T, const WaveFormat*>) {
            auto* f = reinterpret_cast<WaveFormat*>(Block(i));
            *f = WaveFormat{1, 1, 22050, 44100, 2, 16, 0};
            return f;
        } else if constexpr (std::is_same_v<T, const GraphRecord*>) {
            return GetGraphRecord(w.graph);
        } else if constexpr (std::is_same_v<T, StreamData*>) {
            MemStream* memory = OpenMemStream(Blob().data(), int(Blob().size()));
            auto* stream = reinterpret_cast<StreamData*>(Block(i));
            *stream = StreamData{*GetMemStreamOps(), memory};
            // A stream sound may keep the stream it was given: that one stays open.
            if (shape_.entry != "AddSreamSound") tidies_.push_back([memory] { CloseMemStream(memory); });
            return stream;
        } else if constexpr (std::is_same_v<T, MemStream*>) {
            MemStream* memory = OpenMemStream(Blob().data(), int(Blob().size()));
            if (shape_.entry != "CloseMemStream") tidies_.push_back([memory] { CloseMemStream(memory); });
            return memory;
        } else if constexpr (std::is_same_v<T, QvWindow*>) {
            return GetMainWindowHwnd();
        } else if constexpr (std::is_same_v<T, QvRegion*>) {
            QvRegion* region = CreateRegionFromPixels(16, 16, Block(i, 0xFF), 64, 4);
            if (shape_.entry != "DeleteRegionHandle")
                tidies_.push_back([region] {
                    if (region) DeleteRegionHandle(region);
                });
            return region;
        } else if constexpr (std::is_same_v<T, const FileAccessTable*>) {
            return nullptr;  // a table of the program's own is code of its own: the default set
        } else {
            // Any other record: a block to write into, or of zero bytes to read.
            return reinterpret_cast<T>(Block(i));
        }
    }

  public:
    int64_t result_ = INT64_MIN;

  private:
    const Shape& shape_;
    const Plan& plan_;
    int screenW_, screenH_;
    bool software_;
    std::string empty_;
    std::vector<std::function<void()>> tidies_;
};

// Entries whose result is a new object the program now holds.
bool Makes(const std::string& entry) {
    for (const char* p : {"Load", "Create", "Make", "Add", "Open", "Derive", "Take"})
        if (entry.rfind(p, 0) == 0) return true;
    return false;
}

// Results the program owns and gives back.
template <class R>
void GiveBackResult(R result) {
    if constexpr (std::is_same_v<R, DibSection*>) {
        if (result) DeleteDibSection(result);
    } else if constexpr (std::is_same_v<R, MemStream*>) {
        if (result) CloseMemStream(result);
    } else if constexpr (std::is_same_v<R, QvRegion*>) {
        if (result) DeleteRegionHandle(result);
    } else if constexpr (std::is_integral_v<R>) {
        g_world.GiveBack(int64_t(result));
    }
}

// ---------------------------------------------------------------- the sweep

enum class Set { kAll, kDrawing, kSetters };

// The entries that draw or read the draw target.
bool Draws(const std::string& entry) {
    static const char* const kPrefixes[] = {"Draw",           "Clear",       "Fill",        "Write",
                                            "Grab",           "Flood",       "StretchCopy", "SaveScreen",
                                            "GetScreenPixel", "LoadAndDraw", "TileMask"};
    if (entry.rfind("WriteLog", 0) == 0 || entry.rfind("WriteMaskLayer", 0) == 0) return false;
    for (const char* p : kPrefixes)
        if (entry.rfind(p, 0) == 0) return true;
    return false;
}

class Sweeper {
  public:
    Sweeper(int w, int h, bool software, Set set, bool pairs)
        : declarations_(public_entries::ReadDeclarations()),
          w_(w),
          h_(h),
          software_(software),
          set_(set),
          pairs_(pairs) {}

    // Which of the entries in list order this sweep takes: part k of n.
    void TakePart(int part, int parts) {
        part_ = part;
        parts_ = parts;
    }

    template <class R, class... A>
    void Sweep(const char* name, R (*entry)(A...)) {
        SweepCallable<R, A...>(name, [entry](A... a) { return entry(a...); });
    }
    template <class R, class... A>
    void Sweep(const char* name, R (*entry)(A..., ...)) {
        SweepCallable<R, A...>(name, [entry](A... a) { return entry(a...); });
    }

    // Puts back what the sweep of one entry may have changed that the next entries rely on.
    void Baseline() {
        if (GetSoftRenderFlag() != (software_ ? 1 : 0)) SetSoftwareRenderFlag(software_ ? 1 : 0);
        int w = 0, h = 0, bits = 0;
        GetScreenSizeAndDepth(&w, &h, &bits);
        if (w != w_ || h != h_) ChangeScreenMode(w_, h_, 32, 60);
        if (IsWindowedMode() != 1) ChangeWindowMode(1);
        if (GetDrawTarget() != target_) SetDrawTarget(target_);
        SetBlendModeAndParam(0, 255);
        SetDrawColorRGB(255, 255, 255);
        SetMaskEnable(0);
        SetFlipVBlankWait(0);
        SetRunWhileInactive(1);
        SetWindowVisible(1);
    }
    void SetTarget(int target) { target_ = target; }
    // One call an entry, every number at the push (kValid: the valid call alone).
    void PushAll(int push) {
        fixed_ = true;
        fixedPush_ = push;
    }

    int calls() const { return calls_; }
    // The entries that took longest, for tuning the sweep's run time.
    void ReportSlowest() const {
        std::vector<std::pair<double, std::string>> all(spent_.size());
        std::transform(spent_.begin(), spent_.end(), all.begin(),
                       [](const auto& e) { return std::make_pair(e.second, e.first); });
        std::sort(all.rbegin(), all.rend());
        printf("%d calls; the slowest entries:", calls_);
        for (size_t i = 0; i < all.size() && i < 8; ++i)
            printf(" %s %.2f s;", all[i].second.c_str(), all[i].first);
        printf("\nthe longest calls:");
        for (const auto& [seconds, call] : longest_) printf(" %s %.3f s;", call.c_str(), seconds);
        printf("\n");
    }

  private:
    bool Takes(const std::string& name) {
        const int index = index_++;
        for (const Reason& r : kLeftOut)
            if (name == r.entry) return false;
        if (parts_ > 1 && index % parts_ != part_) return false;
        if (set_ == Set::kDrawing) return Draws(name);
        if (set_ == Set::kSetters) return name.rfind("Set", 0) == 0;
        return true;
    }

    template <class R, class... A, class F>
    void SweepCallable(const char* name, F call) {
        if (!Takes(name)) return;
        static_assert(sizeof...(A) <= kMaxParameters);
        const auto declared = declarations_.find(name);
        ASSERT_NE(declared, declarations_.end()) << name;
        const Shape shape = ShapeOf<A...>(name, declared->second);
        const double start = NowSeconds();
        for (const Plan& plan :
             fixed_ ? std::vector<Plan>{AllAt(shape, fixedPush_)} : PlansOf(shape, pairs_)) {
            CallOnce<R, A...>(shape, plan, call, std::index_sequence_for<A...>());
            if (::testing::Test::HasFatalFailure()) return;
        }
        Baseline();
        if (GetGraphCount() > g_world.graphsHeld) {
            // Graphs a divided load wrote into a handle array: the whole table is cleared.
            DeleteAllGraphHandles(0);
        }
        if (Contains(name, "Sound")) DeleteAllSounds(0);
        if (Contains(name, "Music")) DeleteAllMusicData();
        if (Contains(name, "Mask")) DeleteAllMaskPatterns();
        if (Contains(name, "KeyInput")) DeleteAllKeyInputHandles();
        if (Contains(name, "Http")) CloseAllHttpTransfers();
        g_world.Refresh();
        spent_[name] += NowSeconds() - start;
    }

    template <class R, class... A, class F, size_t... I>
    void CallOnce(const Shape& shape, const Plan& plan, F& call, std::index_sequence<I...>) {
        snprintf(g_current, sizeof g_current, "%s", Describe(shape, plan).c_str());
        if (trace_) fprintf(stderr, "%s\n", g_current);
        Arguments arguments(shape, plan, w_, h_, software_);
        std::tuple<A...> values{arguments.template Get<A>(I)...};
        const double start = NowSeconds();
        if constexpr (std::is_void_v<R>) {
            std::apply(call, values);
            Took(NowSeconds() - start, shape.entry);
        } else {
            const R result = std::apply(call, values);
            Took(NowSeconds() - start, shape.entry);
            if constexpr (std::is_integral_v<R>) arguments.result_ = int64_t(result);
            if (Makes(shape.entry)) GiveBackResult(result);
        }
        ++calls_;
        g_world.Refresh();
    }

    void Took(double seconds, const std::string& entry) {
        EXPECT_LT(seconds, kRebuildTheScreen.count(entry) ? 3.0 : 1.0) << g_current;
        longest_.emplace_back(seconds, g_current);
        std::sort(longest_.rbegin(), longest_.rend());
        if (longest_.size() > 6) longest_.pop_back();
    }

    std::map<std::string, std::vector<std::string>> declarations_;
    std::vector<std::pair<double, std::string>> longest_;
    int w_, h_;
    bool software_;
    Set set_;
    bool pairs_;
    int part_ = 0, parts_ = 1, index_ = 0;
    int target_ = -2;
    // QV_SWEEP_TRACE=1 names every call as it is made, for a fatal exit that names none.
    bool trace_ = std::getenv("QV_SWEEP_TRACE") != nullptr;
    bool fixed_ = false;
    int fixedPush_ = kValid;
    int calls_ = 0;
    std::map<std::string, double> spent_;
};

void SweepEveryEntry(Sweeper& sweeper) {
#define QV_SWEEP_ENTRY(name)     \
    sweeper.Sweep(#name, &name); \
    if (::testing::Test::HasFatalFailure()) return;
    QV_PUBLIC_ENTRIES(QV_SWEEP_ENTRY)
#undef QV_SWEEP_ENTRY
}

// ---------------------------------------------------------------- the children

// A step after settings were made, timed as the sweep times its calls.
template <class F>
void Timed(const char* what, int push, double limit, F step) {
    snprintf(g_current, sizeof g_current, "%s after every setting took push %d", what, push);
    const double start = NowSeconds();
    step();
    EXPECT_LT(NowSeconds() - start, limit) << g_current;
}

// A frame of the usual kinds of drawing, each call timed.
void DrawAFrame(int push) {
    Timed("ProcessMessage", push, 1.0, [] { ProcessMessage(); });
    Timed("ClearDrawTargetImage", push, 1.0, [] { ClearDrawTargetImage(); });
    Timed("DrawGraphAt", push, 1.0, [] { DrawGraphAt(4, 4, g_world.graph, 1); });
    Timed("DrawGraphRotated", push, 1.0, [] { DrawGraphRotated(20, 20, 1.5, 0.5, g_world.graph, 1, 0); });
    Timed("DrawColorBox", push, 1.0, [] { DrawColorBox(2, 2, 30, 30, MakeScreenColorValue(255, 0, 0), 1); });
    Timed("DrawStringWithDefaultFont", push, 1.0,
          [] { DrawStringWithDefaultFont(0, 0, "abc", MakeScreenColorValue(255, 255, 255), 0); });
    Timed("DrawStringWithFontHandle", push, 1.0, [] {
        DrawStringWithFontHandle(0, 20, "abc", MakeScreenColorValue(255, 255, 255), g_world.font, 0, 0);
    });
    Timed("FlipOutputScreen", push, 1.0, [] { FlipOutputScreen(); });
}

class SweepChild : public lifetest::QuickModeScreenTest {
  protected:
    static void StartLife(int w, int h, bool software) {
        StartOnRoad(w, h, 32, software);
        SetFlipVBlankWait(0);
        SetRunWhileInactive(1);
        g_world.Refresh();
        // The first music played loads the synthesiser's SoundFont, megabytes read once a life:
        // loaded here, so that no call's time is the machine's disk.
        PlayMusicData(g_world.music, 1);
        StopMusicData(g_world.music);
    }
};

// Each setting made with every number at one end of the range (or zero), then used: in a life by a mode
// change, by full screen and back and by frames; between lives by start-up and a frame. Then each is set back
// as a program would have it.
void StoredSettings(bool software, bool inALife) {
    Sweeper pushed(160, 120, software, Set::kSetters, false), valid(160, 120, software, Set::kSetters, false);
    // The ends and zero: a flag or a count takes no other value a different way.
    for (int push : {kLow, kHigh, kZero}) {
        pushed.PushAll(push);
        SweepEveryEntry(pushed);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (inALife) {
            Timed("ChangeScreenMode", push, 3.0, [] { ChangeScreenMode(200, 150, 32, 60); });
            g_world.Refresh();
            DrawAFrame(push);
            Timed("ChangeWindowMode(0)", push, 3.0, [] { ChangeWindowMode(0); });
            DrawAFrame(push);
            Timed("ChangeWindowMode(1)", push, 3.0, [] { ChangeWindowMode(1); });
            DrawAFrame(push);
        } else {
            int started = -1;
            Timed("InitializeLibrary", push, 3.0, [&] { started = InitializeLibrary(); });
            if (started == 0) {
                SetDrawTarget(-2);
                g_world.Refresh();
                DrawAFrame(push);
            }
            Timed("TerminateLibrary", push, 3.0, [] { TerminateLibrary(); });
        }
        valid.PushAll(kValid);
        SweepEveryEntry(valid);
    }
    pushed.ReportSlowest();
    valid.ReportSlowest();
}

TEST_F(SweepChild, Run) {
    const char* job = std::getenv("QV_SWEEP_JOB");
    if (!job) GTEST_SKIP() << "runs only as a child of the sweep tests";
    // A sanitizer's report, or the engine's own fatal exit, names the call that led to it.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SayCurrentCall);
    std::atexit(SayCurrentCall);
    char road[16] = {}, kind[16] = {};
    int a = 0, b = 0;
    ASSERT_GE(sscanf(job, "%15[a-z] %15[a-z] %d %d", road, kind, &a, &b), 2) << job;
    const bool software = std::string(road) == "software";
    g_world.MakeFiles();
    ASSERT_FALSE(HasFatalFailure());
    const std::string what = kind;
    if (what == "table") {
        // Every entry, part a of b of the list.
        StartLife(160, 120, software);
        Sweeper sweeper(160, 120, software, Set::kAll, true);
        sweeper.TakePart(a, b);
        SweepEveryEntry(sweeper);
        sweeper.ReportSlowest();
    } else if (what == "mode") {
        // The drawing entries in an odd mode of a x b; one wider than the desktop in full screen,
        // since no window of it fits there.
        int desktopW = 0;
        GetDesktopMode(&desktopW, nullptr, nullptr);
        if (a > desktopW) ChangeWindowMode(0);
        StartLife(a, b, software);
        Sweeper sweeper(a, b, software, Set::kDrawing, false);
        SweepEveryEntry(sweeper);
        sweeper.ReportSlowest();
    } else if (what == "targets") {
        // The drawing entries on a graph, on the front buffer, and on a graph deleted while it
        // was the target.
        StartLife(160, 120, software);
        for (const char* target : {"graph", "front", "deleted"}) {
            SCOPED_TRACE(target);
            const int graph = MakeDrawableGraph(48, 40);
            ASSERT_GT(graph, 0);
            const int chosen = std::strcmp(target, "front") == 0 ? -4 : graph;
            ASSERT_EQ(SetDrawTarget(chosen), 0);
            if (std::strcmp(target, "deleted") == 0) DeleteGraphHandle(graph, 0);
            Sweeper sweeper(160, 120, software, Set::kDrawing, false);
            sweeper.SetTarget(GetDrawTarget());
            SweepEveryEntry(sweeper);
            sweeper.ReportSlowest();
            if (World::GraphAlive(graph)) DeleteGraphHandle(graph, 0);
            SetDrawTarget(-2);
        }
    } else if (what == "settings") {
        // a 1: used in a life; 0: used by start-up.
        StartLife(160, 120, software);
        if (a == 0) TerminateLibrary();
        StoredSettings(software, a == 1);
    }
    g_current[0] = '\0';
}

// ---------------------------------------------------------------- the parent tests

class ExtremeArgumentSweepTest : public ::testing::TestWithParam<const char*> {};

// Runs one sweep in a child process of this program, in its own directory.
void RunSweepChild(const std::string& job) {
    std::string dir = qvtest::CurrentDir() + "/sweep_" + job;
    std::replace(dir.begin(), dir.end(), ' ', '_');
    const int code = lifetest::RunChild("*SweepChild.Run",
                                        "QV_SWEEP_JOB='" + job + "' UBSAN_OPTIONS=print_stacktrace=1", dir);
    const std::string output = qvtest::ReadFileBytes(dir + "/child_output.txt");
    EXPECT_EQ(code, 0) << output.substr(output.size() > 8000 ? output.size() - 8000 : 0);
    // The child's count of calls and its slowest entries, for whoever tunes the sweep.
    for (size_t at = output.find(" calls; the slowest"); at != std::string::npos;
         at = output.find(" calls; the slowest", at + 1)) {
        const size_t from = output.rfind('\n', at);
        printf("%s: %s\n", job.c_str(), output.substr(from + 1, output.find('\n', at) - from - 1).c_str());
    }
}

TEST_P(ExtremeArgumentSweepTest, EveryEntryWithLiveObjectsAndPushedNumbers) {
    RunSweepChild(GetParam());
}

// Each road's table in three parts, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(Sweeps, ExtremeArgumentSweepTest,
                         ::testing::Values("surfaces table 0 3", "surfaces table 1 3", "surfaces table 2 3",
                                           "software table 0 3", "software table 1 3", "software table 2 3",
                                           "surfaces mode 1 1", "software mode 1 1", "surfaces mode 8191 3",
                                           "software mode 8191 3", "surfaces targets", "software targets",
                                           "surfaces settings 1", "software settings 1",
                                           "surfaces settings 0", "software settings 0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

template <class R, class... A>
constexpr size_t ArityOf(R (*)(A...)) {
    return sizeof...(A);
}
template <class R, class... A>
constexpr size_t ArityOf(R (*)(A..., ...)) {
    return sizeof...(A);
}
#define QV_COUNT_ENTRY(name) +1

// The table knows every parameter of every entry by the name QvLib.h gives it.
TEST(ExtremeArgumentSweepShapes, EveryEntryIsDeclaredWithANameForEachParameter) {
    const auto declarations = public_entries::ReadDeclarations();
    auto check = [&](const char* name, size_t arity) {
        const auto found = declarations.find(name);
        ASSERT_NE(found, declarations.end()) << name;
        EXPECT_EQ(found->second.size(), arity) << name;
    };
#define QV_CHECK_ENTRY(name) check(#name, ArityOf(&name));
    QV_PUBLIC_ENTRIES(QV_CHECK_ENTRY)
#undef QV_CHECK_ENTRY
    EXPECT_EQ(declarations.size(), size_t(0 QV_PUBLIC_ENTRIES(QV_COUNT_ENTRY)));
}

}  // namespace extreme_argument_sweep_test
