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
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "life/public_declarations.h"
#include "life/public_entries.h"
#include "sound/sound_test_support.h"
#include "test_support.h"

// The sanitizers' hook for a last word before the process ends (absent from other builds).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace extreme_argument_sweep_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The roads a program's drawing takes: the 2D surfaces, software rendering, the 3D device.
enum class Road : uint8_t { kSurfaces, kSoftware, kDevice };
constexpr const char* kRoadNames[] = {"surfaces", "software", "device"};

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

// What the sweep reads of an entry's parameter types.
struct ParameterTypes {
    std::vector<Kind> kinds;
    bool anyPointer = false, anyBlock = false;
};

Shape ShapeOf(const std::string& entry, const std::vector<std::string>& names, const ParameterTypes& types) {
    Shape s;
    s.entry = entry;
    s.names = names;
    s.kinds = types.kinds;
    const bool anyPointer = types.anyPointer, anyBlock = types.anyBlock;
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

// One call: each parameter valid (kValid) or pushed (an index of kPushes); a record handed over
// (a rectangle, a matrix) valid or pushed (an index of its kind's pushes below).
struct Plan {
    int8_t push[kMaxParameters];
    int8_t record = kValid;
};

// Rectangles stored by a setter: one pixel wide or high at either end of the range, the whole
// range, turned inside out, and fields past 16 bits.
const Rect kRectPushes[] = {{INT_MAX - 1, 0, INT_MAX, 1},
                            {0, INT_MAX - 1, 1, INT_MAX},
                            {INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1},
                            {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                            {0, 0, INT_MAX, INT_MAX},
                            {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
                            {INT_MIN, 0, 4, 4},
                            {-1, -1, 0, 0},
                            {65537, 65537, 65538, 65538}};
// Matrices: every element at one of the real pushes, then the identity moved far off either way.
constexpr int kMatrixPushCount = kPushCount + 2;
Matrix4 MatrixPush(int push) {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = push < kPushCount ? float(kPushes[push].real) : float(i == j);
    if (push >= kPushCount)
        for (int j = 0; j < 3; ++j) m.m[3][j] = push == kPushCount ? 1e30f : -1e30f;
    return m;
}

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

// The values a setting is stored at, one call each: each number alone at each push, all of them
// at each push, the two ends taking turns, and each push of a record handed over; then the valid
// call, which puts the setting back.
std::vector<Plan> StoredPlansOf(const Shape& s, int records) {
    Plan valid;
    std::fill(std::begin(valid.push), std::end(valid.push), int8_t(kValid));
    std::vector<Plan> plans;
    const std::vector<size_t>& n = s.numbers;
    for (size_t i : n)
        for (int p = 0; p < kPushCount; ++p)
            if (Allowed(s, i, p)) {
                Plan one = valid;
                one.push[i] = int8_t(p);
                plans.push_back(one);
            }
    if (n.size() >= 2) {
        for (int p = 0; p < kPushCount; ++p) {
            Plan all = valid;
            for (size_t i : n)
                if (Allowed(s, i, p)) all.push[i] = int8_t(p);
            plans.push_back(all);
        }
        for (int first : {kLow, kHigh}) {
            Plan turns = valid;
            for (size_t k = 0; k < n.size(); ++k) {
                const int p = k % 2 == 0 ? first : kLow + kHigh - first;
                if (Allowed(s, n[k], p)) turns.push[n[k]] = int8_t(p);
            }
            plans.push_back(turns);
        }
    }
    for (int r = 0; r < records; ++r) {
        Plan record = valid;
        record.record = int8_t(r);
        plans.push_back(record);
    }
    plans.push_back(valid);
    return plans;
}

bool IsValid(const Plan& p) {
    return p.record == kValid &&
           std::all_of(std::begin(p.push), std::end(p.push), [](int8_t v) { return v == kValid; });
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
    if (p.record != kValid) text += " record=" + std::to_string(p.record);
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
    Arguments(const Shape& shape, const Plan& plan, int w, int h, Road road)
        : shape_(shape), plan_(plan), screenW_(w), screenH_(h), software_(road == Road::kSoftware) {}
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
            *rect = plan_.record == kValid || !std::is_const_v<std::remove_pointer_t<T>>
                        ? Rect{4, 4, 24, 24}
                        : kRectPushes[plan_.record];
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
            if (plan_.record != kValid) *m = MatrixPush(plan_.record);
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

enum class Set { kAll, kDrawing, kSetters, kStores };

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

// Entries not named Set... that store a setting later calls use.
const std::set<std::string> kAlsoStore = {
    "ChangeScreenMode",   "ChangeWindowMode",    "SelectBlendGraph",         "SelectDirectDrawDevice",
    "LoadWorldMatrix",    "LoadViewMatrix",      "LoadProjectionMatrix",     "LoadViewportMatrix",
    "StoreKeyInputText",  "StoreKeyInputNumber", "ActivateKeyInputHandle",   "EnableMenuBar",
    "EnableAccelerators", "AttachToolbar",       "ChangeToolbarButtonState", "AllowDoubleStart",
    "EnableDirectInput",  "PushInputChar"};
// Settings whose records at the range's ends overflow a later call, being mended: not stored there yet.
const std::set<std::string> kRecordsHeldBack = {};

// Settings no drawing reads: stored at their values by the table and the settings sweeps, but
// not followed by the drawing entries.
const Reason kReadByNoDrawing[] = {
    {"Sound", "sounds' settings, read by the sound entries"},
    {"Music", "music's settings, read by the music entries"},
    {"NetWork", "connections' settings, read by the network entries"},
    {"Http", "transfers' settings, read by the HTTP entries"},
    {"SetLog", "the log's settings"},
    {"SetAlloc", "the tracked blocks' settings"},
    {"SetArchive", "the archive files' settings, read when a file is opened"},
    {"SetFileAccess", "the file layer, read when a file is opened"},
    {"SetRandom", "the random numbers' seed"},
    {"SetKeyboard", "the keyboard's settings"},
};
bool Stores(const std::string& entry) {
    for (const Reason& r : kReadByNoDrawing)
        if (Contains(entry, r.entry)) return false;
    return entry.rfind("Set", 0) == 0 || kAlsoStore.count(entry) > 0;
}

// After each stored value the drawing entries that use stored placements most widely (a graph,
// a box, a thick line, a circle, a string, a grab, a clear), and a quarter of the others in turn,
// so that on the 2D roads each setting with four values or more is followed by every drawing entry.
const std::set<std::string> kAlwaysUsed = {"DrawGraphAt",
                                           "DrawColorBox",
                                           "DrawColorLine",
                                           "DrawColorCircle",
                                           "DrawStringWithDefaultFont",
                                           "GrabScreenRectToGraph",
                                           "ClearDrawTargetImage",
                                           "DrawGraphRotated",
                                           "DrawGraphStretched",
                                           "FillRectWithTiledGraph"};
// The device, the slowest road, takes an eighth in turn: each setting with eight values or more is
// followed by every drawing entry there.
int UseTurns(Road road) {
    return road == Road::kDevice ? 8 : 4;
}
// A frame drawn after every setting was made: only the entries of kAlwaysUsed.
constexpr int kAlwaysUsedOnly = -2;

// What a call answered, as the roads are compared: a handle as its kind (its number counts the
// objects made before it on that road), a pointer as whether there is one.
template <class R>
std::string AnswerOf(const R& result) {
    if constexpr (std::is_same_v<R, bool>) {
        return result ? "1" : "0";
    } else if constexpr (std::is_integral_v<R> && std::is_signed_v<R>) {
        const int64_t v = int64_t(result);
        if (v >= (int64_t(1) << 27) && v <= INT_MAX && ((v >> 27) & 15) != 0)
            return "handle of type " + std::to_string((v >> 27) & 15);
        return std::to_string(v);
    } else if constexpr (std::is_integral_v<R>) {
        return std::to_string(uint64_t(result));
    } else if constexpr (std::is_floating_point_v<R>) {
        char text[32];
        snprintf(text, sizeof text, "%.9g", double(result));
        return text;
    } else if constexpr (std::is_pointer_v<R>) {
        return result ? "an object" : "null";
    } else {
        return "a record";
    }
}

// Each call's answer, a line each, for the parent to compare across the roads.
FILE* g_answers = nullptr;
// Whether the library is started (the device is looked for only then).
bool g_inALife = false;
// The setting stored before the calls under way (empty: none).
std::string g_after;

// QvLib.h's declarations, read once a process: a child makes many sweepers, and reading the
// header with regular expressions costs a sanitized child more than most of its calls.
const std::map<std::string, std::vector<std::string>>& Declarations() {
    static const auto* declarations =
        new std::map<std::string, std::vector<std::string>>(public_entries::ReadDeclarations());
    return *declarations;
}

// An entry as the sweep takes it: its parameter types, and a call made with the arguments of a
// plan. Only this is made for each entry's type; the sweep around it is compiled once.
struct SweptEntry {
    ParameterTypes types;
    int records = 0;  // the rectangles and matrices handed over, whose pushes make plans of their own
    void (*entry)() = nullptr;
    // Calls the entry with the arguments: its answer, and how long the call itself took.
    std::string (*call)(void (*entry)(), Arguments& arguments, const std::string& name,
                        double* seconds) = nullptr;
};

template <class R, class... A>
struct EntryCaller {
    template <class F, size_t... I>
    static std::string Call(F entry, Arguments& arguments, const std::string& name, double* seconds,
                            std::index_sequence<I...>) {
        // Braces take the arguments in order: making one may depend on those before it.
        std::tuple<A...> values{arguments.template Get<A>(I)...};
        const double start = NowSeconds();
        if constexpr (std::is_void_v<R>) {
            entry(std::get<I>(values)...);
            *seconds = NowSeconds() - start;
            return "-";
        } else {
            const R result = entry(std::get<I>(values)...);
            *seconds = NowSeconds() - start;
            std::string answer = AnswerOf(result);
            if constexpr (std::is_integral_v<R>) arguments.result_ = int64_t(result);
            if (Makes(name)) GiveBackResult(result);
            return answer;
        }
    }
    static std::string Fixed(void (*entry)(), Arguments& arguments, const std::string& name,
                             double* seconds) {
        return Call(reinterpret_cast<R (*)(A...)>(entry), arguments, name, seconds,
                    std::index_sequence_for<A...>());
    }
    static std::string Variadic(void (*entry)(), Arguments& arguments, const std::string& name,
                                double* seconds) {
        return Call(reinterpret_cast<R (*)(A..., ...)>(entry), arguments, name, seconds,
                    std::index_sequence_for<A...>());
    }
    static SweptEntry Of(void (*entry)(), bool variadic) {
        static_assert(sizeof...(A) <= kMaxParameters);
        SweptEntry e;
        e.types.kinds = {KindOf<A>()...};
        e.types.anyPointer = (false || ... || std::is_pointer_v<A>);
        e.types.anyBlock = (false || ... || IsBlock<A>());
        e.records = (0 + ... +
                     (std::is_same_v<A, const Rect*>      ? int(std::size(kRectPushes))
                      : std::is_same_v<A, const Matrix4*> ? kMatrixPushCount
                                                          : 0));
        e.entry = entry;
        e.call = variadic ? &Variadic : &Fixed;
        return e;
    }
};

class Sweeper {
  public:
    Sweeper(int w, int h, Road road, Set set, bool pairs)
        : declarations_(Declarations()),
          w_(w),
          h_(h),
          road_(road),
          software_(road == Road::kSoftware),
          set_(set),
          pairs_(pairs) {}

    // Which of the entries the sweep takes, in list order, this one calls: part k of n.
    void TakePart(int part, int parts) {
        part_ = part;
        parts_ = parts;
    }

    template <class R, class... A>
    void Sweep(const char* name, R (*entry)(A...)) {
        SweepEntry(name, EntryCaller<R, A...>::Of(reinterpret_cast<void (*)()>(entry), false));
    }
    template <class R, class... A>
    void Sweep(const char* name, R (*entry)(A..., ...)) {
        SweepEntry(name, EntryCaller<R, A...>::Of(reinterpret_cast<void (*)()>(entry), true));
    }

    // Puts back what the sweep of one entry may have changed that the next entries rely on.
    void Baseline() {
        if (GetSoftRenderFlag() != (software_ ? 1 : 0)) {
            // Software rendering turned GDI output on, which keeps it on until output is direct again.
            if (!software_) SetDirectDrawOutputFlag(1);
            SetSoftwareRenderFlag(software_ ? 1 : 0);
        }
        int w = 0, h = 0, bits = 0;
        GetScreenSizeAndDepth(&w, &h, &bits);
        if (w != w_ || h != h_) ChangeScreenMode(w_, h_, 32, 60);
        if (road_ == Road::kDevice && g_inALife && !GetCurrentDirect3DDevice()) {
            // A setting that left the device (GDI output, no texture graphs): the device again.
            SetDirectDrawOutputFlag(1);
            SetHardwareRenderFlag(1);
            SetNoDirect3DFlag(0);
            SetUseTextureGraphs(1);
            ChangeScreenMode(w_, h_, 32, 60);
        }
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
    // Calls as a program does between its settings: nothing put back after an entry.
    void KeepState() { keep_ = true; }
    // The entries of kAlwaysUsed, and of the others those whose place in turn matches.
    void TakeTurn(int turn) {
        turn_ = turn;
        index_ = 0;
    }
    // Each setting stored at each of its values, then `use`; then the valid call puts it back.
    void StoreEach(std::function<void(int)> use) { use_ = std::move(use); }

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
        for (const Reason& r : kLeftOut)
            if (name == r.entry) return false;
        if (set_ == Set::kDrawing && !Draws(name)) return false;
        if (set_ == Set::kSetters && name.rfind("Set", 0) != 0) return false;
        if (set_ == Set::kStores && !Stores(name)) return false;
        if (turn_ == kAlwaysUsedOnly) return kAlwaysUsed.count(name) > 0;
        if (turn_ >= 0) return kAlwaysUsed.count(name) > 0 || (index_++ + turn_) % UseTurns(road_) == 0;
        return parts_ <= 1 || index_++ % parts_ == part_;
    }

    void SweepEntry(const char* name, const SweptEntry& swept) {
        if (!Takes(name)) return;
        const auto declared = declarations_.find(name);
        ASSERT_NE(declared, declarations_.end()) << name;
        const Shape shape = ShapeOf(name, declared->second, swept.types);
        const double start = NowSeconds();
        const int records = swept.records;
        const std::vector<Plan> plans = use_
                                            ? StoredPlansOf(shape, kRecordsHeldBack.count(name) ? 0 : records)
                                        : fixed_ ? std::vector<Plan>{AllAt(shape, fixedPush_)}
                                                 : PlansOf(shape, pairs_);
        int stored = 0;
        for (const Plan& plan : plans) {
            CallOnce(shape, plan, swept);
            if (::testing::Test::HasFatalFailure()) return;
            if (use_ && !IsValid(plan)) {
                g_after = g_current;
                use_(stored++);
                g_after.clear();
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        if (!keep_) Baseline();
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

    void CallOnce(const Shape& shape, const Plan& plan, const SweptEntry& swept) {
        snprintf(g_current, sizeof g_current, "%s%s%s", Describe(shape, plan).c_str(),
                 g_after.empty() ? "" : " after ", g_after.c_str());
        if (trace_) fprintf(stderr, "%s\n", g_current);
        Arguments arguments(shape, plan, w_, h_, road_);
        double seconds = 0;
        const std::string answer = swept.call(swept.entry, arguments, shape.entry, &seconds);
        Took(seconds, shape.entry);
        if (g_answers) fprintf(g_answers, "%s\t%s\n", g_current, answer.c_str());
        ++calls_;
        g_world.Refresh();
    }

    void Took(double seconds, const std::string& entry) {
        const double limit = kRebuildTheScreen.count(entry) ? 3.0 : 1.0;
        EXPECT_LT(qvtest::IdleSeconds(seconds, limit), limit) << g_current << ": " << seconds << " s";
        longest_.emplace_back(seconds, g_current);
        std::sort(longest_.rbegin(), longest_.rend());
        if (longest_.size() > 6) longest_.pop_back();
    }

    const std::map<std::string, std::vector<std::string>>& declarations_;
    std::vector<std::pair<double, std::string>> longest_;
    int w_, h_;
    Road road_;
    bool software_;
    Set set_;
    bool pairs_;
    int part_ = 0, parts_ = 1, index_ = 0, turn_ = -1;
    int target_ = -2;
    // QV_SWEEP_TRACE=1 names every call as it is made, for a fatal exit that names none.
    bool trace_ = std::getenv("QV_SWEEP_TRACE") != nullptr;
    bool fixed_ = false, keep_ = false;
    int fixedPush_ = kValid;
    std::function<void(int)> use_;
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

// A step after settings were made, timed as the sweep times its calls, its answer kept.
template <class F>
void Timed(const std::string& what, double limit, F step) {
    snprintf(g_current, sizeof g_current, "%s", what.c_str());
    const double start = NowSeconds();
    const int answer = step();
    EXPECT_LT(NowSeconds() - start, limit) << g_current;
    if (g_answers) fprintf(g_answers, "%s\t%d\n", g_current, answer);
}

std::string AfterEverySetting(const char* call, int push) {
    return std::string(call) + " after every setting took push " + std::to_string(push);
}

// A frame: the drawing entries of kAlwaysUsed with their valid arguments, in the state the
// settings left, between the messages and the presenting.
void DrawAFrame(int w, int h, Road road, int push) {
    Timed(AfterEverySetting("ProcessMessage", push), 1.0, [] { return ProcessMessage(); });
    Sweeper frame(w, h, road, Set::kDrawing, false);
    frame.PushAll(kValid);
    frame.KeepState();
    frame.TakeTurn(kAlwaysUsedOnly);
    SweepEveryEntry(frame);
    Timed(AfterEverySetting("FlipOutputScreen", push), 1.0, [] { return FlipOutputScreen(); });
}

class SweepChild : public lifetest::QuickModeScreenTest {
  protected:
    static void StartLife(int w, int h, Road road) {
        StartOnRoad(w, h, 32, road == Road::kSoftware, road == Road::kDevice);
        g_inALife = true;
        SetFlipVBlankWait(0);
        SetRunWhileInactive(1);
        g_world.Refresh();
        // The first music played loads the synthesiser's SoundFont, megabytes read once a life:
        // loaded here, so that no call's time is the machine's disk.
        PlayMusicData(g_world.music, 1);
        StopMusicData(g_world.music);
    }
};

// Every setting made with every number at one end of the range (or zero), then used: in a life by a mode
// change, by full screen and back and by frames; between lives by start-up and a frame. Then each is set back
// as a program would have it.
void StoredSettings(Road road, bool inALife) {
    Sweeper pushed(160, 120, road, Set::kSetters, false), valid(160, 120, road, Set::kSetters, false);
    // The ends and zero: a flag or a count takes no other value a different way.
    for (int push : {kLow, kHigh, kZero}) {
        pushed.PushAll(push);
        SweepEveryEntry(pushed);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (inALife) {
            Timed(AfterEverySetting("ChangeScreenMode", push), 3.0,
                  [] { return ChangeScreenMode(200, 150, 32, 60); });
            g_world.Refresh();
            DrawAFrame(200, 150, road, push);
            Timed(AfterEverySetting("ChangeWindowMode(0)", push), 3.0, [] { return ChangeWindowMode(0); });
            DrawAFrame(200, 150, road, push);
            Timed(AfterEverySetting("ChangeWindowMode(1)", push), 3.0, [] { return ChangeWindowMode(1); });
            DrawAFrame(200, 150, road, push);
        } else {
            int started = -1;
            Timed(AfterEverySetting("InitializeLibrary", push), 3.0,
                  [&] { return started = InitializeLibrary(); });
            g_inALife = started == 0;
            if (started == 0) {
                SetDrawTarget(-2);
                g_world.Refresh();
                DrawAFrame(160, 120, road, push);
            }
            Timed(AfterEverySetting("TerminateLibrary", push), 3.0, [] { return TerminateLibrary(); });
            g_inALife = false;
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
    char roadName[16] = {}, kind[16] = {};
    int a = 0, b = 0;
    ASSERT_GE(sscanf(job, "%15[a-z] %15[a-z] %d %d", roadName, kind, &a, &b), 2) << job;
    const Road road = std::string(roadName) == "software" ? Road::kSoftware
                      : std::string(roadName) == "device" ? Road::kDevice
                                                          : Road::kSurfaces;
    g_world.MakeFiles();
    ASSERT_FALSE(HasFatalFailure());
    g_answers = fopen("answers.txt", "w");
    ASSERT_NE(g_answers, nullptr);
    const std::string what = kind;
    if (what == "table") {
        // Every entry, part a of b of the list.
        StartLife(160, 120, road);
        Sweeper sweeper(160, 120, road, Set::kAll, true);
        sweeper.TakePart(a, b);
        SweepEveryEntry(sweeper);
        sweeper.ReportSlowest();
    } else if (what == "mode") {
        // The drawing entries in an odd mode of a x b; one wider than the desktop in full screen,
        // since no window of it fits there.
        int desktopW = 0;
        GetDesktopMode(&desktopW, nullptr, nullptr);
        if (a > desktopW) ChangeWindowMode(0);
        StartLife(a, b, road);
        Sweeper sweeper(a, b, road, Set::kDrawing, false);
        SweepEveryEntry(sweeper);
        sweeper.ReportSlowest();
    } else if (what == "targets") {
        // The drawing entries on a graph, on the front buffer, and on a graph deleted while it
        // was the target.
        StartLife(160, 120, road);
        for (const char* target : {"graph", "front", "deleted"}) {
            SCOPED_TRACE(target);
            const int graph = MakeDrawableGraph(48, 40);
            ASSERT_GT(graph, 0);
            const int chosen = std::strcmp(target, "front") == 0 ? -4 : graph;
            ASSERT_EQ(SetDrawTarget(chosen), 0);
            if (std::strcmp(target, "deleted") == 0) DeleteGraphHandle(graph, 0);
            Sweeper sweeper(160, 120, road, Set::kDrawing, false);
            sweeper.SetTarget(GetDrawTarget());
            SweepEveryEntry(sweeper);
            sweeper.ReportSlowest();
            if (World::GraphAlive(graph)) DeleteGraphHandle(graph, 0);
            SetDrawTarget(-2);
        }
    } else if (what == "settings") {
        // a 1: used in a life; 0: used by start-up.
        StartLife(160, 120, road);
        if (a == 0) {
            TerminateLibrary();
            g_inALife = false;
        }
        StoredSettings(road, a == 1);
    } else if (what == "stored") {
        // Part a of b of the entries that store a setting: each value stored alone, then every
        // drawing entry and a frame's end, then the setting put back.
        StartLife(160, 120, road);
        Sweeper use(160, 120, road, Set::kDrawing, false);
        use.PushAll(kValid);
        use.KeepState();
        Sweeper stores(160, 120, road, Set::kStores, false);
        stores.TakePart(a, b);
        stores.StoreEach([&](int turn) {
            use.TakeTurn(turn);
            SweepEveryEntry(use);
            Timed("ProcessMessage() after " + g_after, 1.0, [] { return ProcessMessage(); });
            Timed("FlipOutputScreen() after " + g_after, 1.0, [] { return FlipOutputScreen(); });
        });
        SweepEveryEntry(stores);
        stores.ReportSlowest();
        use.ReportSlowest();
    }
    // Whatever the settings did on the way, the device road ends on its device.
    if (road == Road::kDevice && g_inALife) {
        EXPECT_NE(GetCurrentDirect3DDevice(), nullptr) << "the device is lost";
    }
    fclose(g_answers);
    g_answers = nullptr;
    g_current[0] = '\0';
}

// ---------------------------------------------------------------- the parent tests

// The first word of a call's description: the entry called.
std::string EntryOf(const std::string& call) {
    return call.substr(0, call.find_first_of("( "));
}

// Entries whose answer is meant to differ between the roads, with the reason.
const Reason kRoadAnswers[] = {
    {"GetCurrentDirect3DDevice", "names the device, which only the device road has"},
    {"ReserveQuadVertices3D", "hands out the device's vertex batch, which only the device road has"},
    {"FlushVertexBatch3D", "draws the device's vertex batch: -1 without a device"},
    {"IsUsingTextureGraphs", "names the road: graphs are textures on the device only"},
    {"GetSoftRenderFlag", "names the road"},
    {"GetNoDirect3DFlag", "names the road"},
    {"CheckDirectDrawInUse", "names the road"},
    {"CheckScreenIsMemImg", "names the road"},
    {"CheckFontCacheInTexture", "names a texture use: fonts cache in textures on the device only"},
    {"DrawFontStringIntoGraphImage",
     "a font cached in a texture cannot write into a program's picture (README)"},
    {"DrawStringIntoMaskWithFont", "a font cached in a texture cannot write into the mask"},
    {"DrawStringIntoMaskWithDefaultFont", "a font cached in a texture cannot write into the mask"},
    {"DrawFormatStringIntoMaskWithFont", "a font cached in a texture cannot write into the mask"},
    {"DrawFormatStringIntoMaskWithDefaultFont", "a font cached in a texture cannot write into the mask"},
    {"GetAllocCount", "counts the blocks the road holds"},
    {"GetAllocTotalSize", "counts the bytes the road holds"},
    {"GetGraphCount", "counts the device's glyph caches, which are graphs"},
    {"GetMilliTime", "a clock"},
    {"GetMicroTime", "a clock"},
    {"GetLocalDateTime", "a clock"},
    {"GetFrameTimeMs", "a frame time measured at the last mode change"},
    {"QueryDisplayRefreshRate", "a rate measured at the last mode change"},
    {"GetRandomInRange", "a random number"},
    {"ProcessStreamSound", "answers by how far the playback went, which time decides"},
};

// Differences the sweep found that are faults being mended (the road answers surfaces /
// software rendering / device, "*" any): kept from failing the sweep until they are.
struct KnownFault {
    const char* entry;  // "" any drawing entry but the text ones
    const char* answers;
    const char* why;
    const char* within = "";  // a part of the call's description ("" any)
};
const KnownFault kKnownFaults[] = {
    {"GrabScreenRectToGraph", "-1/-1/0",
     "the device grabs a rectangle of another size than the graph, cut to the screen, where the 2D roads "
     "take only the graph's own size"},
    {"GetScreenPixel", "*",
     "a blend graph's border of INT_MAX draws on the surface road only; the device rounds blends its own "
     "way"},
};

// The drawing entries that draw text.
bool DrawsText(const std::string& entry) {
    for (const char* p : {"DrawInteger", "DrawFloat", "DrawLabeled"})
        if (entry.rfind(p, 0) == 0) return true;
    return Contains(entry, "String") || Contains(entry, "Text");
}

bool AnswersMayDiffer(const std::string& call, const std::string& answers) {
    const std::string entry = EntryOf(call);
    for (const Reason& r : kRoadAnswers)
        if (entry == r.entry) return true;
    for (const KnownFault& f : kKnownFaults) {
        const bool named = f.entry == std::string("*") ? true
                           : f.entry[0]                ? entry == f.entry
                                                       : Draws(entry) && !DrawsText(entry);
        if (named && (f.answers == std::string("*") || answers == f.answers) && Contains(call, f.within))
            return true;
    }
    return false;
}

// The child's call lines: the call, then its answer after a tab.
std::vector<std::pair<std::string, std::string>> ReadAnswers(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.rfind('\t');
        if (tab != std::string::npos) lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return lines;
}

// Every call made on every road answered alike, but for the entries meant to differ. A call is
// known by its description and how many times it was made before; the device may make fewer.
void CompareRoads(const std::vector<std::pair<std::string, std::string>> (&answers)[3]) {
    std::map<std::string, std::string> byCall[2];
    for (int road = 1; road < 3; ++road) {
        std::map<std::string, int> seen;
        for (const auto& [call, answer] : answers[road])
            byCall[road - 1][call + "#" + std::to_string(seen[call]++)] = answer;
    }
    std::map<std::string, std::pair<int, std::string>> differing;
    std::map<std::string, int> seen;
    size_t compared = 0;
    for (const auto& [call, s] : answers[0]) {
        const std::string key = call + "#" + std::to_string(seen[call]++);
        const auto software = byCall[0].find(key), device = byCall[1].find(key);
        if (software == byCall[0].end() || device == byCall[1].end()) continue;
        ++compared;
        if (software->second == s && device->second == s) continue;
        const std::string entry = EntryOf(call);
        if (AnswersMayDiffer(call, s + "/" + software->second + "/" + device->second)) continue;
        auto& [count, example] = differing[entry];
        if (count++ == 0)
            example = call + " answered " + s + " on surfaces, " + software->second +
                      " in software rendering, " + device->second + " on the device";
    }
    EXPECT_GT(compared, answers[0].size() / 4) << "the roads made too few calls alike to compare";
    for (const auto& [entry, found] : differing)
        ADD_FAILURE() << entry << " answers differently on the roads (" << found.first
                      << " calls), the first: " << found.second;
}

// Runs one sweep in a child process of this program, in its own directory; the child's answers.
std::vector<std::pair<std::string, std::string>> RunSweepChild(const std::string& job, int* code,
                                                               std::string* output) {
    std::string dir = qvtest::CurrentDir() + "/sweep_" + job;
    std::replace(dir.begin(), dir.end(), ' ', '_');
    *code = lifetest::RunChild("*SweepChild.Run",
                               "QV_SWEEP_JOB='" + job + "' UBSAN_OPTIONS=print_stacktrace=1", dir);
    *output = qvtest::ReadFileBytes(dir + "/child_output.txt");
    return ReadAnswers(dir + "/answers.txt");
}

class ExtremeArgumentSweepTest : public ::testing::TestWithParam<const char*> {};

// The job on the three roads side by side, each in a child of its own; then their answers compared.
TEST_P(ExtremeArgumentSweepTest, EveryEntryWithLiveObjectsAndPushedNumbersOnEveryRoad) {
    std::vector<std::pair<std::string, std::string>> answers[3];
    int codes[3] = {};
    std::string outputs[3];
    std::vector<std::thread> children;
    for (int road = 0; road < 3; ++road)
        children.emplace_back([&, road] {
            answers[road] =
                RunSweepChild(std::string(kRoadNames[road]) + " " + GetParam(), &codes[road], &outputs[road]);
        });
    for (std::thread& child : children) child.join();
    for (int road = 0; road < 3; ++road) {
        const std::string& output = outputs[road];
        EXPECT_EQ(codes[road], 0) << kRoadNames[road] << ": "
                                  << output.substr(output.size() > 8000 ? output.size() - 8000 : 0);
        // The child's count of calls and its slowest entries, for whoever tunes the sweep.
        for (size_t at = output.find(" calls; the slowest"); at != std::string::npos;
             at = output.find(" calls; the slowest", at + 1)) {
            const size_t from = output.rfind('\n', at);
            printf("%s %s: %s\n", kRoadNames[road], GetParam(),
                   output.substr(from + 1, output.find('\n', at) - from - 1).c_str());
        }
    }
    CompareRoads(answers);
}

// Each table in parts, and the stored settings in parts, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(Sweeps, ExtremeArgumentSweepTest,
                         ::testing::Values("table 0 3", "table 1 3", "table 2 3", "mode 1 1", "mode 8191 3",
                                           "targets", "settings 1", "settings 0", "stored 0 4", "stored 1 4",
                                           "stored 2 4", "stored 3 4"),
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
