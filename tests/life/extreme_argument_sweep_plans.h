// The calls of the sweep over every public entry: the values numbers are pushed to, the entries
// treated apart, each entry's parameters as the sweep reads them, and the plans of its calls.
#pragma once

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
#include "sound/sound_test_support.h"
#include "test_support.h"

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

inline bool Positive(int push) {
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

inline bool Contains(const std::string& text, const char* part) {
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

inline Shape ShapeOf(const std::string& entry, const std::vector<std::string>& names,
                     const ParameterTypes& types) {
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
inline Matrix4 MatrixPush(int push) {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = push < kPushCount ? float(kPushes[push].real) : float(i == j);
    if (push >= kPushCount)
        for (int j = 0; j < 3; ++j) m.m[3][j] = push == kPushCount ? 1e30f : -1e30f;
    return m;
}

inline bool Allowed(const Shape& s, size_t i, int push) {
    if (push == kValid) return true;
    if (kRawMemory.count(s.entry) || (kLayouts.count(s.names[i]) && s.lowOnly[i])) return false;
    return !(s.lowOnly[i] && Positive(push));
}

// The calls of a sweep: the valid call, then each number pushed alone, each pair of numbers
// pushed to the range's ends, and all numbers pushed at once; a setter ends on its valid call,
// so the next entry meets a sane state.
inline std::vector<Plan> PlansOf(const Shape& s, bool pairs) {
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
inline std::vector<Plan> StoredPlansOf(const Shape& s, int records) {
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

inline bool IsValid(const Plan& p) {
    return p.record == kValid &&
           std::all_of(std::begin(p.push), std::end(p.push), [](int8_t v) { return v == kValid; });
}

// One call with every number at the push, as far as it may go there.
inline Plan AllAt(const Shape& s, int push) {
    Plan all;
    std::fill(std::begin(all.push), std::end(all.push), int8_t(kValid));
    for (size_t i : s.numbers)
        if (Allowed(s, i, push)) all.push[i] = int8_t(push);
    return all;
}

inline std::string Describe(const Shape& s, const Plan& p) {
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

inline double NowSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The call under way, said when a sanitizer ends the process.
inline char g_current[512];
inline void SayCurrentCall() {
    if (g_current[0]) fprintf(stderr, "\n*** the last call made: %s\n", g_current);
}

}  // namespace extreme_argument_sweep_test
