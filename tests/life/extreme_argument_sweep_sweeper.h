// The sweep itself: which entries draw and which store settings, each call's answer as the roads
// compare it, and the sweeper that makes every entry's calls, timed, on a world a program holds.
#pragma once

#include <gtest/gtest.h>

#include "life/extreme_argument_sweep_world.h"
#include "life/public_declarations.h"
#include "life/public_entries.h"
#include "watchdog.h"

namespace extreme_argument_sweep_test {

// ---------------------------------------------------------------- the sweep

enum class Set { kAll, kDrawing, kSetters, kStores };

// The entries that draw or read the draw target.
inline bool Draws(const std::string& entry) {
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
inline bool Stores(const std::string& entry) {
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
inline int UseTurns(Road road) {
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
inline FILE* g_answers = nullptr;
// Whether the library is started (the device is looked for only then).
inline bool g_inALife = false;
// The setting stored before the calls under way (empty: none).
inline std::string g_after;

// QvLib.h's declarations, read once a process: a child makes many sweepers, and reading the
// header with regular expressions costs a sanitized child more than most of its calls.
inline const std::map<std::string, std::vector<std::string>>& Declarations() {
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
        const qvtest::Stopwatch watch;
        if constexpr (std::is_void_v<R>) {
            entry(std::get<I>(values)...);
            *seconds = watch.Seconds();
            return "-";
        } else {
            const R result = entry(std::get<I>(values)...);
            *seconds = watch.Seconds();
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
        EXPECT_LT(seconds, limit) << g_current << ": " << seconds << " s";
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

inline void SweepEveryEntry(Sweeper& sweeper) {
#define QV_SWEEP_ENTRY(name)     \
    sweeper.Sweep(#name, &name); \
    if (::testing::Test::HasFatalFailure()) return;
    QV_PUBLIC_ENTRIES(QV_SWEEP_ENTRY)
#undef QV_SWEEP_ENTRY
}

}  // namespace extreme_argument_sweep_test
