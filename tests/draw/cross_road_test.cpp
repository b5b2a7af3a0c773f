// One picture on every road, call by call: a seeded sequence of random draw calls (every draw
// entry, graphs of every kind and size class, strings in every font type, blend modes 0-4 with
// weights, tint, blend graphs) into every target kind a program makes (back and front buffer,
// plain and alpha drawable graphs, derived pieces, a graph held in memory; with a placed area, a
// clip, masking), each from a known start written through the public lock and read back through
// it, in software rendering, on the surface road and on the 3D device at 32 bits. Each road runs
// in a fresh child process of its own; the parent compares the read-backs of each call pixel by
// pixel. The differences the roads make on purpose are named in cross_road_kinds.h and left out
// by what the call is; so are the known faults, counted apart. Everything else is a finding,
// printed as the call.
//
// QV_CROSS_ROAD_SEED and QV_CROSS_ROAD_CALLS choose another sequence and its length;
// QV_CROSS_ROAD_SHOW caps the findings printed one by one (default 30).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "cross_road_calls.h"
#include "cross_road_kinds.h"
#include "cross_road_perform.h"
#include "fresh_child.h"
#include "library_life_test_support.h"
#include "rgba_png.h"

namespace cross_road_test {
namespace {

using namespace crossroad;

// A pixel matches when no channel is further apart than this: the 2D roads weigh in integers
// and the device in its blender's fixed point, a level each way, and a blend rounds once on
// each side. Addition and subtraction, and a tinted source in a blend mode, weigh a source each
// road already rounded its own way, down on the 2D roads and to the nearest on the device: two
// levels more.
constexpr int kChannelTolerance = 2;
constexpr int kTwoRoundingsTolerance = 4;
// A turned or four-corner graph's tips land on pixel centres at sub-pixel distances: a road may
// take a tip pixel the other leaves, with no like neighbour beside it. So many are let pass.
constexpr int kTipPixels = 4;
bool Turned(Entry e) {
    return e == Entry::kRotated || e == Entry::kRotatedFloat || e == Entry::kRotatedPivot ||
           e == Entry::kRotatedPivotFloat || e == Entry::kRotatedPart || e == Entry::kFourCorners ||
           e == Entry::kFourCornersFloat;
}

// Seconds on the monotonic clock.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int EnvInt(const char* name, int fallback) {
    const char* text = getenv(name);
    return text && *text ? int(strtol(text, nullptr, 10)) : fallback;
}
uint32_t Seed() {
    return uint32_t(EnvInt("QV_CROSS_ROAD_SEED", 80));
}
int CallCount() {
    return std::max(1, EnvInt("QV_CROSS_ROAD_CALLS", 300));
}
// QV_CROSS_ROAD_ONLY picks one call of the sequence to draw and compare alone (-1: every call).
int OnlyCall() {
    return EnvInt("QV_CROSS_ROAD_ONLY", -1);
}
bool Drawn(int k) {
    return OnlyCall() < 0 || OnlyCall() == k;
}

// ---------------------------------------------------------------- a road's run

// The known start of every target: cells of colour, at several alphas in a target with alpha.
uint32_t StartPixel(int x, int y, bool alpha) {
    const int cx = x / 16, cy = y / 16;
    const uint32_t a = alpha ? (cx * 2 + cy) % 4 == 0   ? 255u
                               : (cx * 2 + cy) % 4 == 1 ? 160u
                               : (cx * 2 + cy) % 4 == 2 ? 64u
                                                        : 0u
                             : 255u;
    return a << 24 | CellColour(cx % 5, cy % 4, 30);
}

bool WriteStart(int graph, bool alpha) {
    int w = 0, h = 0, pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* f = nullptr;
    if (GetGraphWidthHeight(graph, &w, &h) != 0 || LockGraphPixels(graph, &pitch, &pixels, &f) != 0)
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = StartPixel(x, y, alpha);
            const uint32_t v =
                ComposeColorValue(f, int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF), int(p >> 24));
            std::memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel, &v,
                        size_t(f->bytesPerPixel));
        }
    UnlockGraphPixels(graph);
    return true;
}

// The graph's pixels as 0xAARRGGBB (alpha 255 where it has none); w and h its size.
std::vector<uint32_t> ReadBack(int graph, int* w, int* h) {
    std::vector<uint32_t> out;
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* f = nullptr;
    if (GetGraphWidthHeight(graph, w, h) != 0 || LockGraphPixels(graph, &pitch, &pixels, &f) != 0) return out;
    out.reserve(size_t(*w) * size_t(*h));
    auto channel = [](uint32_t v, uint32_t mask) -> uint32_t {
        if (!mask) return 255;
        const int shift = __builtin_ctz(mask), width = __builtin_popcount(mask);
        return ((v & mask) >> shift) * 255 / ((1u << width) - 1);
    };
    for (int y = 0; y < *h; ++y)
        for (int x = 0; x < *w; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                        size_t(f->bytesPerPixel));
            out.push_back(channel(v, f->alphaMask) << 24 | channel(v, f->redMask) << 16 |
                          channel(v, f->greenMask) << 8 | channel(v, f->blueMask));
        }
    UnlockGraphPixels(graph);
    return out;
}

// The mask layer's bytes: bands that keep drawing off.
std::vector<uint8_t> MaskBytes() {
    std::vector<uint8_t> bytes(size_t(kScreenW) * kScreenH);
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
            bytes[size_t(y) * kScreenW + size_t(x)] = (x / 20 + y / 20) % 3 == 0;
    return bytes;
}

void Flush() {
    if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
}

// Draws one call from its known start and appends its answer and read-back to out.
void RunCall(const Call& c, const Handles& h, const std::vector<uint8_t>& mask, std::ofstream& out) {
    const int t = int(c.target);
    int w = 0, ht = 0;
    TargetSize(c.target, &w, &ht);
    SetDrawTarget(-2);
    SetDrawClipRect(0, 0, kScreenW, kScreenH);
    if (c.masked) WriteMaskLayerBytes(0, 0, kScreenW, kScreenH, mask.data(), 2);
    WriteStart(h.readBack[t], TargetHasAlpha(c.target));
    SetDrawTarget(h.targets[t]);
    SetDrawClipRect(0, 0, w, ht);
    if (c.masked) SetMaskEnable(1);
    if (c.placed) {
        const Rect r{c.placeX, c.placeY, c.placeX + w, c.placeY + ht};
        SetDrawTargetRect(&r);
    }
    if (c.clipped) SetDrawClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    SetBlendModeAndParam(c.blend, c.param);
    SetDrawSamplingMode(c.sampling);
    SetDrawColorRGB(c.red, c.green, c.blue);
    if (c.blendGraph) SelectBlendGraph(h.sources[kSrcBlend], c.border, c.range);
    int answer = 0;
    Perform(c, &h, &answer);
    Flush();
    if (c.blendGraph) SelectBlendGraph(-1, 0, 0);
    SetBlendModeAndParam(0, 255);
    SetDrawSamplingMode(0);
    SetDrawColorRGB(255, 255, 255);
    if (c.masked) SetMaskEnable(0);
    if (c.placed) {
        const Rect r{0, 0, w, ht};
        SetDrawTargetRect(&r);
    }
    SetDrawTarget(-2);
    Flush();
    int rw = 0, rh = 0;
    const std::vector<uint32_t> pixels = ReadBack(h.readBack[t], &rw, &rh);
    const int32_t head[3] = {answer, rw, int32_t(pixels.size() == size_t(rw) * size_t(rh) ? rh : 0)};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 4));
}

class CrossRoadChild : public lifetest::QuickModeScreenTest {};

// One road's run, started by the comparison below in a process of its own.
TEST_F(CrossRoadChild, DrawsTheSeededCallsOnOneRoad) {
    const char* road = getenv("QV_CROSS_ROAD_ROAD");
    const char* path = getenv("QV_CROSS_ROAD_OUT");
    if (!road || !path) GTEST_SKIP() << "run by CrossRoadTest";
    const double start = Now();
    const std::string r = road;
    StartOnRoad(kScreenW, kScreenH, 32, r == "software", r == "device");
    if (HasFatalFailure()) return;
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, r == "device");
    Handles h;
    MakeHandles(&h);
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> mask = MaskBytes();
    std::ofstream out(path, std::ios::binary);
    Generator gen(Seed());
    const int n = CallCount();
    for (int k = 0; k < n; ++k) {
        const Call c = gen.Next();
        if (!Drawn(k)) continue;
        RunCall(c, h, mask, out);
        out.flush();
    }
    FreeGraphImage(&h.image);
    printf("cross-road: %s road drew %d calls in %.1f s\n", road, n, Now() - start);
}

// A clear of a derived piece clears the piece alone: the parent's other pixels stay (found by the
// comparison on the surface road, which cleared the whole parent).
class CrossRoadCasesTest : public lifetest::QuickModeScreenTest,
                           public ::testing::WithParamInterface<bool> {};

TEST_P(CrossRoadCasesTest, ClearOfADerivedPieceKeepsToThePiece) {
    StartOnRoad(kScreenW, kScreenH, 32, GetParam());
    if (HasFatalFailure()) return;
    const int parent = MakeDrawableGraph(kGraphW, kGraphH);
    const int piece = DeriveGraphFromRect(kPieceX, kPieceY, kPieceW, kPieceH, parent);
    ASSERT_GT(piece, 0);
    ASSERT_TRUE(WriteStart(parent, false));
    ASSERT_EQ(SetDrawTarget(piece), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> p = ReadBack(parent, &w, &h);
    ASSERT_EQ(p.size(), size_t(kGraphW) * kGraphH);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside =
                x >= kPieceX && x < kPieceX + kPieceW && y >= kPieceY && y < kPieceY + kPieceH;
            wrong += p[size_t(y) * size_t(w) + size_t(x)] != (inside ? 0xFF000000u : StartPixel(x, y, false));
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, CrossRoadCasesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Software" : "Surfaces");
                         });

// ---------------------------------------------------------------- the comparison

struct ReadBackRecord {
    int answer = 0, w = 0, h = 0;
    std::vector<uint32_t> pixels;
};

std::vector<ReadBackRecord> ReadRecords(const std::string& path) {
    std::vector<ReadBackRecord> records;
    std::ifstream in(path, std::ios::binary);
    int32_t head[3];
    while (in.read(reinterpret_cast<char*>(head), sizeof head)) {
        ReadBackRecord r{head[0], head[1], head[2], {}};
        r.pixels.resize(size_t(std::max(0, r.w)) * size_t(std::max(0, r.h)));
        if (!in.read(reinterpret_cast<char*>(r.pixels.data()), std::streamsize(r.pixels.size() * 4))) break;
        records.push_back(std::move(r));
    }
    return records;
}

int ChannelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

struct Difference {
    int pixels = 0, maxChannel = 0, x = -1, y = -1;
    uint32_t a = 0, b = 0;
};

// a's pixel (x, y) has a match in b at the place or, where neighbours count, next to it.
bool Matched(const ReadBackRecord& a, const ReadBackRecord& b, int x, int y, bool neighbours, int tolerance) {
    const uint32_t p = a.pixels[size_t(y) * size_t(a.w) + size_t(x)];
    const int reach = neighbours ? 1 : 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int qx = x + dx, qy = y + dy;
            if (qx < 0 || qy < 0 || qx >= b.w || qy >= b.h) continue;
            if (ChannelDistance(p, b.pixels[size_t(qy) * size_t(b.w) + size_t(qx)]) <= tolerance) return true;
        }
    return false;
}

Difference Compare(const ReadBackRecord& a, const ReadBackRecord& b, bool neighbours, int tolerance) {
    Difference d;
    if (a.w != b.w || a.h != b.h) {
        d.pixels = std::max(a.w * a.h, b.w * b.h);
        d.maxChannel = 255;
        return d;
    }
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const size_t i = size_t(y) * size_t(a.w) + size_t(x);
            const int distance = ChannelDistance(a.pixels[i], b.pixels[i]);
            if (distance <= tolerance) continue;
            if (Matched(a, b, x, y, neighbours, tolerance) && Matched(b, a, x, y, neighbours, tolerance))
                continue;
            if (!d.pixels++) d.x = x, d.y = y, d.a = a.pixels[i], d.b = b.pixels[i];
            d.maxChannel = std::max(d.maxChannel, distance);
        }
    return d;
}

// One call's read-backs as cross_road_<call>_<road>.png in the working directory, to look at,
// opaque, and where software and the device differ in white on cross_road_<call>_apart.png.
void WritePictures(const std::vector<std::vector<ReadBackRecord>>& records, int at, int k) {
    auto write = [k](const char* name, int w, int h, const std::function<uint32_t(int, int)>& pixel) {
        const std::vector<uint8_t> png = qvtest::RgbaPng(w, h, pixel);
        std::ofstream(Format("cross_road_%d_%s.png", k, name), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    };
    for (int r = 0; r < kRoadCount; ++r) {
        const ReadBackRecord& rec = records[size_t(r)][size_t(at)];
        write(kRoadNames[r], rec.w, rec.h, [&rec](int x, int y) {
            return 0xFF000000u | rec.pixels[size_t(y) * size_t(rec.w) + size_t(x)];
        });
    }
    const ReadBackRecord &sw = records[kSoftwareRoad][size_t(at)], &dev = records[kDeviceRoad][size_t(at)];
    if (sw.w != dev.w || sw.h != dev.h) return;
    write("apart", sw.w, sw.h, [&sw, &dev](int x, int y) {
        const size_t i = size_t(y) * size_t(sw.w) + size_t(x);
        return ChannelDistance(sw.pixels[i], dev.pixels[i]) > kChannelTolerance ? 0xFFFFFFFFu : 0xFF000000u;
    });
}

struct Tally {
    int calls = 0, pixels = 0, maxChannel = 0;
    void Add(const Difference& d) {
        calls++;
        pixels += d.pixels;
        maxChannel = std::max(maxChannel, d.maxChannel);
    }
};

TEST(CrossRoadTest, EveryCallDrawsTheSamePictureOnTheThreeRoads) {
    const uint32_t seed = Seed();
    const int n = CallCount();
    // A directory of this run's own: two runs in one directory do not mix their read-backs.
    const std::string base =
        std::filesystem::current_path().string() + "/cross_road_" + std::to_string(long(getpid()));
    // The three roads side by side, each in a fresh process.
    std::vector<qvtest::FreshChildRun> runs(kRoadCount);
    std::vector<double> seconds(kRoadCount);
    {
        std::vector<std::thread> threads;
        for (int r = 0; r < kRoadCount; ++r)
            threads.emplace_back([&, r] {
                const std::string dir = base + "/" + kRoadNames[r];
                const double start = Now();
                runs[size_t(r)] = qvtest::RunFreshChild(
                    "CrossRoadChild.DrawsTheSeededCallsOnOneRoad",
                    "QV_ALLOW_SOFTWARE_GL=1 QV_CROSS_ROAD_ROAD=" + std::string(kRoadNames[r]) +
                        " QV_CROSS_ROAD_OUT='" + dir + "/readback.bin'",
                    dir, 600);
                seconds[size_t(r)] = Now() - start;
            });
        for (auto& t : threads) t.join();
    }
    std::vector<std::vector<ReadBackRecord>> records(kRoadCount);
    for (int r = 0; r < kRoadCount; ++r) {
        printf("cross-road: %s road's process took %.1f s\n", kRoadNames[r], seconds[size_t(r)]);
        EXPECT_EQ(runs[size_t(r)].exitCode, 0) << kRoadNames[r] << " road:\n" << runs[size_t(r)].output;
        records[size_t(r)] = ReadRecords(base + "/" + kRoadNames[r] + "/readback.bin");
        EXPECT_EQ(int(records[size_t(r)].size()), OnlyCall() < 0 ? n : 1)
            << kRoadNames[r] << " road's read-backs";
    }
    std::filesystem::remove_all(base);
    // Each call's read-backs held against each other road's.
    Generator gen(seed);
    const int shown = EnvInt("QV_CROSS_ROAD_SHOW", 30);
    std::map<std::string, Tally> byKind;     // intended differences and known faults
    std::map<std::string, Tally> byFinding;  // findings by entry
    int findings = 0;
    std::string report;
    for (int k = 0; k < n; ++k) {
        const Call c = gen.Next();
        if (!Drawn(k)) continue;
        const int at = OnlyCall() < 0 ? k : 0;  // the call's place among the read-backs
        if (at >= int(records[0].size()) || at >= int(records[1].size()) || at >= int(records[2].size()))
            break;
        if (OnlyCall() >= 0) WritePictures(records, at, k);
        const std::vector<const Kind*> kinds = Classify(c);
        const bool neighbours = EntryIsRasterised(c.entry);
        // A vertex list's colours tint what it draws, as the draw colour does; a thick line is one.
        const bool tinted = c.red != 255 || c.green != 255 || c.blue != 255 ||
                            c.entry == Entry::kColourList || c.entry == Entry::kTexturedList ||
                            c.entry == Entry::kThickLine;
        const int tolerance = c.blend == 2 || c.blend == 3 || (tinted && c.blend != 0)
                                  ? kTwoRoundingsTolerance
                                  : kChannelTolerance;
        for (int a = 0; a < kRoadCount; ++a)
            for (int b = a + 1; b < kRoadCount; ++b) {
                const ReadBackRecord& ra = records[size_t(a)][size_t(at)];
                const ReadBackRecord& rb = records[size_t(b)][size_t(at)];
                const Difference d = Compare(ra, rb, neighbours, tolerance);
                const bool answers = ra.answer != rb.answer;
                if (d.pixels <= (Turned(c.entry) ? kTipPixels : 0) && !answers) continue;
                const Kind* excused = nullptr;
                for (const Kind* kind : kinds)
                    if (Excuses(*kind, a, b, d.pixels, d.maxChannel)) {
                        excused = kind;
                        break;
                    }
                const std::string pair = std::string(kRoadShort[a]) + "/" + kRoadShort[b];
                if (excused) {
                    byKind[std::string(excused->name) + " (" + pair + ")"].Add(d);
                    continue;
                }
                findings++;
                byFinding[std::string(kEntryNames[int(c.entry)]) + " into the " +
                          kTargetNames[int(c.target)] + " (" + pair + ")"]
                    .Add(d);
                if (findings <= shown)
                    report += Format(
                        "\nFINDING %d, call %d, %s against %s: %s\n  answers %d and %d; %d pixels differ, up "
                        "to "
                        "%d a channel; first (%d, %d): %08x against %08x",
                        findings, k, kRoadNames[a], kRoadNames[b], Describe(c).c_str(), ra.answer, rb.answer,
                        d.pixels, d.maxChannel, d.x, d.y, d.a, d.b);
            }
    }
    printf(
        "cross-road: seed %u, %d calls a road; a pixel matches within %d a channel (%d in subtraction and "
        "tinted "
        "blends), %d tip pixels of a turned graph pass\n",
        seed, n, kChannelTolerance, kTwoRoundingsTolerance, kTipPixels);
    printf("  %-96s %6s %8s %4s\n", "left out by what the call is (road pair)", "calls", "pixels", "max");
    for (const auto& [name, t] : byKind)
        printf("  %-96s %6d %8d %4d\n", name.c_str(), t.calls, t.pixels, t.maxChannel);
    printf("  %-96s %6s %8s %4s\n", "findings (road pair)", "calls", "pixels", "max");
    for (const auto& [name, t] : byFinding)
        printf("  %-96s %6d %8d %4d\n", name.c_str(), t.calls, t.pixels, t.maxChannel);
    EXPECT_EQ(findings, 0) << "road differences not named in the test:" << report;
}

}  // namespace
}  // namespace cross_road_test
