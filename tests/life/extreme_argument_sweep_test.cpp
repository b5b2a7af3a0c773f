// Every public entry called as a program holding live objects calls it: with a loaded picture,
// live graphs, a font, sounds and the other handles, and then with its numbers pushed to the
// ends of their range, one at a time, two at a time and all at once; settings made at their
// extremes and then used by mode changes and by start-up; odd screen modes and draw targets.
// Every call is timed (a second fails it). The sanitized build stops at its first report, and a
// sweep leaves process-wide settings at their ends, so each sweep runs in a child process.
#include <gtest/gtest.h>

#include "life/extreme_argument_sweep_sweeper.h"

// The sanitizers' hook for a last word before the process ends (absent from other builds).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace extreme_argument_sweep_test {

// ---------------------------------------------------------------- the children

// A step after settings were made, timed as the sweep times its calls, its answer kept.
template <class F>
void Timed(const std::string& what, double limit, F step) {
    snprintf(g_current, sizeof g_current, "%s", what.c_str());
    const qvtest::Stopwatch watch;
    const int answer = step();
    EXPECT_LT(watch.Seconds(), limit) << g_current;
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
