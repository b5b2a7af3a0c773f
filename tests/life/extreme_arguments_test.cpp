// Every public entry called with impossible arguments: the extreme integers, the non-finite and
// huge reals and null pointers, during a life on the 2D surface road and in software rendering and
// between lives. Each call answers; none aborts, hangs or trips the sanitizers (whose build stops
// at the first report).
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <string>
#include <type_traits>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "life/public_declarations.h"
#include "life/public_entries.h"
#include "test_support.h"
#include "screen/screen.h"

namespace {

// One round's values: every integer argument takes `whole`, every real one `real`, every
// pointer is null and every record passed by value is empty.
struct Round {
    int whole;
    double real;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Round kRounds[] = {
    {INT_MIN, 0.0}, {INT_MAX, 0.0}, {-1, 0.0},  {0, 0.0},        {0, kNaN},  {0, kInf},
    {0, -kInf},     {0, 1e30},      {0, -1e30}, {INT_MAX, 1e30}, {-1, kNaN},
};

template <class T>
T ArgumentOf(const Round& r) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return nullptr;
    } else if constexpr (std::is_same_v<T, bool>) {
        return r.whole != 0;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(static_cast<std::underlying_type_t<T>>(r.whole));
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(r.whole);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(r.real);
    } else {
        return T{};
    }
}

// Which of a round's values an entry takes (1 integers, 2 reals): a round that gives it the same
// arguments as an earlier one is not called again.
template <class T>
constexpr int KindOf() {
    if constexpr (std::is_floating_point_v<T>) return 2;
    if constexpr (std::is_same_v<T, bool>) return 0;
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return 1;
    return 0;
}

// Calls the entry with the round's values (with none: only answers the kinds it takes).
template <class R, class... A>
int CallWith(R (*entry)(A...), const Round* r) {
    if (r) entry(ArgumentOf<A>(*r)...);
    return (0 | ... | KindOf<A>());
}
// Formatting entries: the format is null and no further argument follows.
template <class R, class... A>
int CallWith(R (*entry)(A..., ...), const Round* r) {
    if (r) entry(ArgumentOf<A>(*r)...);
    return (0 | ... | KindOf<A>());
}

struct Entry {
    const char* name;
    int (*call)(const Round* r);  // null: left out of the table, reason says why
    const char* reason;
};
constexpr Entry Row(const char* name, int (*call)(const Round* r), const char* reason = "") {
    return Entry{name, call, reason};
}

#define QV_ENTRY(name) Row(#name, [](const Round* r) { return CallWith(&name, r); })
// Entries whose nature is to wait: only the integers that return at once.
#define QV_QUICK(name, ...) \
    Row(#name, [](const Round* r) { return r && r->whole <= 0 ? (name(__VA_ARGS__), 1) : 1; })
#define QV_LEFT_OUT(name, why) Row(#name, nullptr, why)
// Entries whose result the program owns: handed back at once.
#define QV_CUSTOM(name, ...) Row(#name, [](const Round* r) { return r ? (__VA_ARGS__, 1) : 1; })

// Every entry, called as the table calls them; the rows below stand in for some.
#define QV_TABLE_ROW(name) QV_ENTRY(name),
const Entry kEntries[] = {QV_PUBLIC_ENTRIES(QV_TABLE_ROW)};
#undef QV_TABLE_ROW

// Entries that cannot take the table's arguments as they come.
const Entry kOwnRows[] = {
    QV_LEFT_OUT(ClearLibraryState, "forgets every tracked block of the process, the test's own too"),
    // A block of INT_MAX bytes is granted where the machine has it: the sizes that must be refused.
    QV_CUSTOM(AllocTracked, r->whole <= 0 ? FreeTracked(AllocTracked(r->whole, nullptr, r->whole)) : void()),
    QV_CUSTOM(AllocTrackedZero,
              r->whole <= 0 ? FreeTracked(AllocTrackedZero(r->whole, nullptr, r->whole)) : void()),
    QV_CUSTOM(ReallocTracked,
              r->whole <= 0 ? FreeTracked(ReallocTracked(nullptr, r->whole, nullptr, r->whole)) : void()),
    QV_LEFT_OUT(InitializeLibrary, "starts the life the table runs in"),
    QV_LEFT_OUT(TerminateLibrary, "ends the life the table runs in"),
    QV_LEFT_OUT(AbortLibrary, "ends the process by its nature"),
    QV_LEFT_OUT(AbortLibraryFmt, "ends the process by its nature"),
    QV_QUICK(WaitMilliseconds, r->whole),
    QV_LEFT_OUT(WaitAnyKey, "waits for a key press by its nature"),
    QV_QUICK(WaitVerticalBlanks, r->whole),
    QV_LEFT_OUT(AwaitInputChar, "waits for a typed character by its nature"),
    QV_LEFT_OUT(AwaitInputCharMultiByte, "waits for a typed character by its nature"),
    QV_LEFT_OUT(InputNumberModal, "waits for the user to type a number by its nature"),
};

const Entry& RowOf(const Entry& e) {
    for (const Entry& own : kOwnRows)
        if (std::strcmp(own.name, e.name) == 0) return own;
    return e;
}

class ExtremeArgumentsTest : public lifetest::QuickModeScreenTest {
  protected:
    static void RunTable() {
        for (const Entry& row : kEntries) {
            const Entry& e = RowOf(row);
            if (!e.call) continue;
            const int kinds = e.call(nullptr);
            std::set<std::pair<int, uint64_t>> given;
            for (const Round& r : kRounds) {
                uint64_t realBits = 0;
                if (kinds & 2) std::memcpy(&realBits, &r.real, sizeof realBits);
                if (given.insert({(kinds & 1) ? r.whole : 0, realBits}).second) e.call(&r);
            }
        }
    }
    void RunOnRoad(bool software) {
        StartOnRoad(640, 480, 32, software);
        RunTable();
        TerminateLibrary();
        RunTable();
    }
};

TEST_F(ExtremeArgumentsTest, TableHoldsEveryDeclaredEntry) {
    std::set<std::string> inTable;
    for (const Entry& e : kEntries) inTable.insert(e.name);
    for (const auto& [name, parameters] : public_entries::ReadDeclarations())
        EXPECT_TRUE(inTable.count(name)) << name;
    for (const Entry& own : kOwnRows) EXPECT_TRUE(inTable.count(own.name)) << own.name;
}

// The table runs in a process of its own: it leaves every process-wide setting (the log, the file
// layer, the console ...) at some extreme that later tests would meet.
void RunTableInChild(const std::string& road) {
    const std::string dir = qvtest::CurrentDir() + "/extreme_table_" + road;
    const int code = lifetest::RunChild("ExtremeArgumentsTest.TableOnRoad", "QV_TABLE_ROAD=" + road, dir);
    const std::string output = qvtest::ReadFileBytes(dir + "/child_output.txt");
    EXPECT_EQ(code, 0) << output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
}

TEST_F(ExtremeArgumentsTest, EveryEntryAnswersOnTheSurfaceRoadAndBetweenLives) {
    RunTableInChild("surfaces");
}

TEST_F(ExtremeArgumentsTest, EveryEntryAnswersInSoftwareRenderingAndBetweenLives) {
    RunTableInChild("software");
}

// The child side of the two above.
TEST_F(ExtremeArgumentsTest, TableOnRoad) {
    const char* road = std::getenv("QV_TABLE_ROAD");
    if (!road) GTEST_SKIP() << "runs only as a child of the table tests";
    RunOnRoad(std::string(road) == "software");
}

}  // namespace

// ---------------------------------------------------------------- the named cases

namespace {

constexpr int kW = 160, kH = 120;
constexpr uint32_t kBlack = 0x000000;

std::vector<uint32_t> Frame() {
    return lifetest::ReadBackBufferRgb(kW, kH);
}
bool AllBlack(const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels)
        if (p != kBlack) return false;
    return !pixels.empty();
}

enum Road { kSurfaces, kSoftware, kDevice };
const char* RoadName(const ::testing::TestParamInfo<Road>& info) {
    return info.param == kSurfaces ? "Surfaces" : info.param == kSoftware ? "Software" : "Device";
}

// A windowed life of kW x kH on a road, drawing on the back buffer.
class ImpossibleArgumentsTest : public ExtremeArgumentsTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        ExtremeArgumentsTest::SetUp();
        StartOnRoad(kW, kH, 32, GetParam() == kSoftware, GetParam() == kDevice);
        SetFlipVBlankWait(0);
        ClearDrawTargetImage();
    }
    static uint32_t White() { return MakeScreenColorValue(255, 255, 255); }
};

TEST_P(ImpossibleArgumentsTest, ScreenModesNoSurfaceHoldsAreRefusedBeforeAnythingIsLetGo) {
    const int graph = CreateEmptyGraph(16, 16, 1);
    ASSERT_NE(graph, -1);
    const struct {
        int width, height, rate;
    } kModes[] = {{-100, 480, 60},    {-5, 480, 60},          {640, -5, 60},      {0, 480, 60},
                  {640, 0, 60},       {100000, 100000, 60},   {INT_MAX, 480, 60}, {640, INT_MAX, 60},
                  {16384, 16384, 60}, {INT_MIN, INT_MIN, 60}, {640, 480, -5}};
    for (const auto& m : kModes) {
        SCOPED_TRACE(std::to_string(m.width) + " x " + std::to_string(m.height) + " at " +
                     std::to_string(m.rate));
        EXPECT_EQ(ChangeScreenMode(m.width, m.height, 32, m.rate), -1);
        int w = 0, h = 0, bits = 0;
        GetScreenSizeAndDepth(&w, &h, &bits);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        int gw = 0, gh = 0;
        EXPECT_EQ(GetGraphWidthHeight(graph, &gw, &gh), 0) << "the graphs stay";
        EXPECT_EQ(DrawColorBox(0, 0, 8, 8, White(), 1), 0);
        ASSERT_EQ(Frame()[0], 0xFFFFFFu);
        ClearDrawTargetImage();
    }
}

TEST_P(ImpossibleArgumentsTest, WindowScalesNoWindowCanHaveAreRefusedAndTheScaleStays) {
    ASSERT_EQ(SetWindowScale(2.0), 0);
    Rect before{};
    GetDrawClientRect(&before);
    for (double scale : {1e5, 1e30, kInf, kNaN, 8192.0 / kW + 1.0}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(SetWindowScale(scale), -1);
        EXPECT_EQ(GetWindowScale(), 2.0);
        Rect now{};
        GetDrawClientRect(&now);
        EXPECT_EQ(now.right - now.left, before.right - before.left);
        EXPECT_EQ(now.bottom - now.top, before.bottom - before.top);
    }
    // Zero and below keep their meaning: the plain size.
    EXPECT_EQ(SetWindowScale(-kInf), 0);
    EXPECT_EQ(GetWindowScale(), 1.0);
    EXPECT_EQ(DrawColorBox(0, 0, 8, 8, White(), 1), 0);
    EXPECT_EQ(Frame()[0], 0xFFFFFFu);
}

TEST_P(ImpossibleArgumentsTest, StringsAndNumbersFarOffDrawNothingAndAnswer) {
    const int font = CreateFontToHandle(nullptr, 16, -1, 1, -1, 2, 0, -1, -1);
    ASSERT_NE(font, -1);
    const uint32_t white = White();
    ASSERT_EQ(CreateMaskLayer(), 0);
    // Only a font cached in memory writes into a program's picture.
    SetFontCacheTextureUse(0);
    const int memoryFont = CreateFontToHandle(nullptr, 16, -1, 1, -1, 2, 0, -1, -1);
    SetFontCacheTextureUse(1);
    ASSERT_NE(memoryFont, -1);
    GraphImage image{};
    ASSERT_EQ(CreateGraphImageARGB8(64, 64, &image), 0);
    ASSERT_EQ(FillGraphImageColor(&image, 0, 0, 0, 0), 0);
    // What the mask entries answer at an ordinary place (a font cached in a texture cannot write
    // there: -1 on the device).
    const int maskAnswer = DrawStringIntoMaskWithFont(0, 0, 0, font, "abc");
    const int defaultMaskAnswer = DrawStringIntoMaskWithDefaultFont(0, 0, 0, "abc");
    for (int at : {INT_MAX, INT_MIN, INT_MAX - 10, -(1 << 29)}) {
        SCOPED_TRACE(at);
        for (auto [x, y] : {std::pair{at, 0}, std::pair{0, at}}) {
            EXPECT_EQ(DrawStringWithDefaultFont(x, y, "abc", white, 0), 0);
            EXPECT_EQ(DrawVerticalStringWithDefaultFont(x, y, "abc", white, 0), 0);
            EXPECT_EQ(DrawStringWithFontHandle(x, y, "abc", white, font, 0, 0), 0);
            EXPECT_EQ(DrawVerticalStringWithFontHandle(x, y, "abc", white, font, 0), 0);
            EXPECT_EQ(DrawFormatStringWithDefaultFont(x, y, white, "%d", 7), 0);
            EXPECT_EQ(DrawFormatStringWithFontHandle(x, y, white, font, "%d", 7), 0);
            EXPECT_EQ(DrawScaledStringWithDefaultFont(x, y, 2.0, 2.0, "abc", white, 0), 0);
            EXPECT_EQ(DrawScaledStringWithFontHandle(x, y, 2.0, 2.0, "abc", white, font, 0, 1), 0);
            EXPECT_EQ(DrawIntegerWithDefaultFont(x, y, INT_MIN, 10, white, 0), 0);
            EXPECT_EQ(DrawLabeledFloatWithFontHandle(x, y, "v", 1.5, 2, white, font, 0), 0);
            EXPECT_EQ(DrawStringIntoMaskWithFont(x, y, 1, font, "abc"), maskAnswer);
            EXPECT_EQ(DrawStringIntoMaskWithDefaultFont(x, y, 1, "abc"), defaultMaskAnswer);
            EXPECT_GT(
                DrawFontStringIntoGraphImage(x, y, "abc", -1, 0, &image, nullptr, memoryFont, 0, nullptr), 0);
        }
    }
    EXPECT_TRUE(AllBlack(Frame()));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(GetGraphImagePixelARGB(&image, x, y), 0u) << x << ", " << y;
    FreeGraphImage(&image);
    DeleteMaskLayer();
    DeleteFontHandle(memoryFont);
    // The widest spacing there is, and a pen that walks out of the int range.
    EXPECT_EQ(SetFontHandleSpacing(INT_MAX, font), 0);
    EXPECT_EQ(SetDefaultFontSpacing(INT_MAX), 0);
    EXPECT_EQ(DrawStringWithFontHandle(INT_MAX - 100, 0, "abcdef", white, font, 0, 0), 0);
    EXPECT_EQ(DrawStringWithDefaultFont(0, 0, "abcdef", white, 0), 0);
    EXPECT_GT(GetStringWidthWithDefaultFont("abcdef", -1, 0), 0);
    EXPECT_EQ(SetDefaultFontSpacing(0), 0);
    // More decimals than a double has come back at once, as the most it has.
    EXPECT_EQ(DrawFloatWithDefaultFont(0, 0, 1e30, INT_MAX, white, 0), 0);
    EXPECT_EQ(DrawLabeledFloatWithDefaultFont(0, 0, "v", 1e30, 1 << 30, white, 0), 0);
    EXPECT_EQ(DrawFloatWithFontHandle(0, 0, -1e30, INT_MAX, white, font, 0), 0);
    EXPECT_FALSE(AllBlack(Frame()));
    DeleteFontHandle(font);
}

TEST_P(ImpossibleArgumentsTest, LengthsAndScalesNoStringHasAreRefused) {
    const int font = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, 0, -1, -1);
    ASSERT_NE(font, -1);
    EXPECT_GT(GetStringWidthWithDefaultFont("abc", -1, 0), 0);
    for (int length : {-2, -5, INT_MIN}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(GetStringWidthWithDefaultFont("abc", length, 0), -1);
        EXPECT_EQ(GetStringWidthWithFont("abc", length, font, 0), -1);
        EXPECT_EQ(GetScaledStringWidthWithDefaultFont(2.0, "abc", length, 0), -1);
        EXPECT_EQ(GetScaledStringWidthWithFont(2.0, "abc", length, font, 0), -1);
    }
    for (double scale : {1e30, -1e30, kInf, kNaN}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(GetScaledStringWidthWithDefaultFont(scale, "abc", -1, 0), -1);
        EXPECT_EQ(GetScaledStringWidthWithFont(scale, "abc", -1, font, 0), -1);
        EXPECT_EQ(DrawScaledStringWithDefaultFont(0, 0, scale, scale, "abc", White(), 0), -1);
        EXPECT_EQ(DrawScaledStringWithFontHandle(0, 0, 1.0, scale, "abc", White(), font, 0, 0), -1);
    }
    EXPECT_TRUE(AllBlack(Frame()));
    // An edge wider than a glyph record can hold.
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, -1, 1, -1, INT_MAX, 0, -1, -1), -1);
    DeleteFontHandle(font);
}

TEST_P(ImpossibleArgumentsTest, GraphDrawsAndGrabsAtTheEndsOfTheRange) {
    const int graph = CreateEmptyGraph(32, 32, 1);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(DrawGraphRotatedAboutPivot(100, 100, INT_MIN, INT_MAX, 1.0, 0.0, graph, 1, 0), 0);
    // A corner past the range is drawn at the range's end.
    EXPECT_EQ(DrawGraphRotatedAboutPivot(INT_MIN, INT_MAX, INT_MAX, INT_MIN, 1.0, 0.0, graph, 1, 1),
              DrawGraphMirrored(INT_MIN, INT_MAX, graph, 1));
    EXPECT_TRUE(AllBlack(Frame()));
    EXPECT_EQ(GrabScreenRectToGraph(INT_MIN, 0, 32, 32, graph, 0), -1);
    EXPECT_EQ(GrabScreenRectToGraph(0, INT_MIN, 32, 32, graph, 0), -1);
    EXPECT_EQ(GrabScreenRectToGraph(0, 0, INT_MIN, 32, graph, 0), -1);
    EXPECT_EQ(GrabScreenRectToGraph(0, 0, 32, 32, graph, 0), 0);
}

// A graph's pixel (x, y) as 0xRRGGBB, read through the graph lock.
uint32_t GraphRgb(int graph, int x, int y) {
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    if (LockGraphPixels(graph, &pitch, &pixels, &format) != 0 || !pixels || !format) return 0xDEAD;
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * (format->bitDepth / 8),
                size_t(format->bitDepth / 8));
    UnlockGraphPixels(graph);
    int r = 0, g = 0, b = 0, a = 0;
    SplitColorValue(format, v, &r, &g, &b, &a);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// A 32 x 32 picture of steps of 8 whose pixel (x, y) is (x * 8, y * 8, 128): exact at 16 bits too.
struct SteppedPicture {
    GraphImage image{};
    SteppedPicture() {
        EXPECT_EQ(CreateGraphImageXRGB8(32, 32, &image), 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) SetGraphImagePixel(&image, x, y, x * 8, y * 8, 128, 255);
    }
    ~SteppedPicture() { FreeGraphImage(&image); }
    static uint32_t At(int x, int y) { return uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 128; }
};

// Graphs of w x h filled black.
std::vector<int> BlackGraphs(int count, int w, int h) {
    std::vector<int> graphs;
    for (int i = 0; i < count; ++i) {
        graphs.push_back(CreateEmptyGraph(w, h, 0));
        EXPECT_GT(graphs.back(), 0);
        EXPECT_EQ(FillGraphWithColor(graphs.back(), 0, 0, 0, 255), 0);
    }
    return graphs;
}

bool LogHasLine(const std::string& text) {
    return lifetest::FindLine(lifetest::ReadLog(), text) >= 0;
}

TEST_P(ImpossibleArgumentsTest, PicturesPlacedAtTheEndsOfTheRangeLandNowhereAndTheRestStillLands) {
    SteppedPicture picture;
    const int graph = BlackGraphs(1, 32, 32)[0];
    auto point = [&](int x, int y) {
        return BltImagePointToGraph(nullptr, nullptr, nullptr, nullptr, 0, &picture.image, nullptr, x, y,
                                    graph, 0);
    };
    auto rect = [&](Rect r, int x, int y) {
        return BltImageToGraph(nullptr, nullptr, nullptr, nullptr, 0, &picture.image, nullptr, &r, x, y,
                               graph, 0);
    };
    // The picture's point (x, y) at the graph's origin: none of it is there.
    for (auto [x, y] :
         {std::pair{INT_MAX, 0}, {0, INT_MAX}, {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, INT_MIN}}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        EXPECT_EQ(point(x, y), -1);
    }
    // A rectangle of the whole int range, its origin 2^31 pixels out; one placed far off; one that
    // misses the graph.
    EXPECT_EQ(rect(Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0), -1);
    EXPECT_EQ(rect(Rect{0, 0, INT_MAX, INT_MAX}, INT_MIN, INT_MIN), 0);
    EXPECT_EQ(rect(Rect{0, 0, 32, 32}, INT_MAX, 0), 0);
    EXPECT_EQ(rect(Rect{INT_MIN, 0, 32, 32}, INT_MAX, INT_MAX), 0);
    EXPECT_EQ(GraphRgb(graph, 0, 0), kBlack);
    EXPECT_EQ(GraphRgb(graph, 31, 31), kBlack);
    // What lands still lands where it did.
    EXPECT_EQ(rect(Rect{8, 8, 24, 24}, 4, 0), 0);
    EXPECT_EQ(GraphRgb(graph, 4, 0), SteppedPicture::At(8, 8));
    EXPECT_EQ(GraphRgb(graph, 19, 15), SteppedPicture::At(23, 23));
    EXPECT_EQ(GraphRgb(graph, 20, 0), kBlack);
    EXPECT_EQ(point(-8, 0), 0);
    EXPECT_EQ(GraphRgb(graph, 8, 3), SteppedPicture::At(0, 3));
    EXPECT_EQ(GraphRgb(graph, 7, 3), SteppedPicture::At(11, 11));
}

TEST_P(ImpossibleArgumentsTest, DividedSetsRefuseCountsAndPieceSizesNoPictureHolds) {
    SteppedPicture picture;
    std::vector<int> pieces = BlackGraphs(4, 16, 16);
    pieces.push_back(-1);
    const struct {
        int allNum, xNum, yNum, xSize, ySize;
    } kCuts[] = {{4, 2, 2, INT_MIN, 16},  {4, 2, 2, 16, INT_MIN},     {INT_MIN, 2, 2, 16, 16},
                 {4, INT_MIN, 2, 16, 16}, {4, 0x10000001, 2, 16, 16}, {4, INT_MAX, 2, INT_MAX, 16},
                 {4, 1, 4, 16, INT_MAX}};
    for (const auto& c : kCuts) {
        SCOPED_TRACE(std::to_string(c.allNum) + " of " + std::to_string(c.xNum) + " x " +
                     std::to_string(c.yNum) + " pieces of " + std::to_string(c.xSize) + " x " +
                     std::to_string(c.ySize));
        EXPECT_EQ(BltBmpToDivGraph(nullptr, nullptr, nullptr, nullptr, 0, &picture.image, nullptr, c.allNum,
                                   c.xNum, c.yNum, c.xSize, c.ySize, pieces.data(), 0),
                  -1);
        EXPECT_EQ(ReloadDivGraphFromGraphImage(&picture.image, c.allNum, c.xNum, c.yNum, c.xSize, c.ySize,
                                               pieces.data(), 0, 0, 0),
                  -1);
        const int graphs = GetGraphCount();
        int made[4] = {7, 7, 7, 7};
        EXPECT_EQ(
            CreateQVDivGraph(&picture.image, nullptr, c.allNum, c.xNum, c.yNum, c.xSize, c.ySize, made, 1),
            -1);
        EXPECT_EQ(GetGraphCount(), graphs) << "no graph is made";
        EXPECT_EQ(CreateDivGraphFromGraphImage(&picture.image, nullptr, c.allNum, c.xNum, c.yNum, c.xSize,
                                               c.ySize, made, 1, 1, 0),
                  -1);
        EXPECT_EQ(GetGraphCount(), graphs) << "no graph is made";
        for (int piece : {pieces[0], pieces[3]}) ASSERT_EQ(GraphRgb(piece, 0, 0), kBlack);
    }
    // The row count is the picture's to hold (a transfer of pieces takes its rows from the count).
    for (int yNum : {INT_MIN, 0x10000001}) {
        SCOPED_TRACE(yNum);
        EXPECT_EQ(ReloadDivGraphFromGraphImage(&picture.image, 4, 2, yNum, 16, 16, pieces.data(), 0, 0, 0),
                  -1);
        int made[4] = {7, 7, 7, 7};
        EXPECT_EQ(CreateQVDivGraph(&picture.image, nullptr, 4, 2, yNum, 16, 16, made, 1), -1);
    }
    EXPECT_TRUE(LogHasLine("指定のサイズで分割できません in BltBmpToDivGraph"));
    EXPECT_TRUE(LogHasLine("指定のサイズで分割できません in ReloadDivGraphFromGraphImage"));
    EXPECT_TRUE(LogHasLine("指定のサイズで分割できません in CreateQVDivGraph"));
    // Counts and sizes that fit cut the picture as before, the last row's pieces included.
    ASSERT_EQ(BltBmpToDivGraph(nullptr, nullptr, nullptr, nullptr, 0, &picture.image, nullptr, 4, 2, 2, 16,
                               16, pieces.data(), 0),
              0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GraphRgb(pieces[i], 1, 2), SteppedPicture::At(i % 2 * 16 + 1, i / 2 * 16 + 2));
    ASSERT_EQ(ReloadDivGraphFromGraphImage(&picture.image, 4, 2, 2, 16, 16, pieces.data(), 0, 1, 0), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GraphRgb(pieces[i], 1, 2), SteppedPicture::At((1 - i % 2) * 16 + 1, i / 2 * 16 + 2));
    int made[4] = {};
    ASSERT_EQ(CreateQVDivGraph(&picture.image, nullptr, 4, 2, 2, 16, 16, made, 1), 0);
    for (int h : made) {
        int w = 0, hh = 0;
        EXPECT_EQ(GetGraphWidthHeight(h, &w, &hh), 0);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(hh, 16);
    }
}

TEST_P(ImpossibleArgumentsTest, AWindowCornerAtTheEndsOfTheRangeIsKeptWithinReachThroughLaterModeChanges) {
    EXPECT_EQ(SetWindowFixedPosition(INT_MAX, INT_MIN), 0);
    ASSERT_EQ(ChangeScreenMode(400, 300, 32, 60), 0);
    Rect client{};
    ASSERT_EQ(GetDrawClientRect(&client), 0);
    EXPECT_EQ(client.right - client.left, 400);
    EXPECT_EQ(client.bottom - client.top, 300);
    EXPECT_LE(std::abs(int64_t(client.left)), (1 << 24) + 256);
    EXPECT_LE(std::abs(int64_t(client.top)), (1 << 24) + 256);
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    EXPECT_EQ(DrawColorBox(0, 0, 8, 8, White(), 1), 0);
    EXPECT_EQ(Frame()[0], 0xFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Roads, ImpossibleArgumentsTest, ::testing::Values(kSurfaces, kSoftware, kDevice),
                         RoadName);

// Software rendering chosen, the screen not there: presenting has nothing to present to.
TEST_F(ExtremeArgumentsTest, PresentingBetweenLivesAnswersMinusOne) {
    auto expectRefused = [] {
        EXPECT_EQ(FlipOutputScreen(), -1);
        EXPECT_EQ(CopyBackToFront(), -1);
        EXPECT_EQ(ClearDrawTargetImage(), -1);
        EXPECT_EQ(RestoreGraphSystem(), -1);
    };
    SetSoftwareRenderFlag(1);
    {
        SCOPED_TRACE("before start-up");
        expectRefused();
    }
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(FlipOutputScreen(), 0);
    EXPECT_EQ(ClearDrawTargetImage(), 0);
    // A program thread still presenting while the main thread ends the life.
    std::atomic<bool> stop{false};
    std::thread presenter([&] {
        while (!stop) FlipOutputScreen();
    });
    WaitMilliseconds(20);
    TerminateLibrary();
    WaitMilliseconds(20);
    stop = true;
    presenter.join();
    {
        SCOPED_TRACE("after the end");
        expectRefused();
    }
}

// Records a program forgot to pass: answered like their neighbours' refusals.
TEST(NullRecordsTest, EntriesGivenNoRecordAnswerMinusOne) {
    Rect rect{0, 0, 4, 4};
    GraphImage image{};
    ASSERT_EQ(CreateGraphImageARGB8(4, 4, &image), 0);
    EXPECT_EQ(ClipRectToRect(nullptr, &rect), -1);
    EXPECT_EQ(ClipRectToRect(&rect, nullptr), -1);
    EXPECT_EQ(BltGraphImage(0, 0, 4, 4, 0, 0, nullptr, &image), -1);
    EXPECT_EQ(BltGraphImage(0, 0, 4, 4, 0, 0, &image, nullptr), -1);
    EXPECT_EQ(FillGraphImageColor(nullptr, 1, 2, 3, 4), -1);
    EXPECT_EQ(SetGraphImagePixel(nullptr, 0, 0, 1, 2, 3, 4), -1);
    int r = 0, g = 0, b = 0, a = 0;
    EXPECT_EQ(GetGraphImagePixel(nullptr, 0, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(GetGraphImagePixelARGB(nullptr, 0, 0), 0u);
    EXPECT_EQ(MirrorGraphImage(nullptr), -1);
    EXPECT_EQ(CreateGraphImageARGB8(4, 4, nullptr), -1);
    EXPECT_EQ(ComposeColorValue(nullptr, 1, 2, 3, 4), 0xFFFFFFFFu);
    EXPECT_EQ(MakeColorFormatFromMasks(nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0), -1);
    ColorFormat format{};
    EXPECT_EQ(MakeColorFormatFromMasks(&format, -1, 0xFF0000, 0xFF00, 0xFF, 0), -1);
    uint8_t info[kBitmapInfoMaxSize] = {};
    void* pixels = nullptr;
    EXPECT_EQ(MakeBitmapInfo24FromRows(nullptr, 4, 4, 0, image.pixels, &pixels), -1);
    EXPECT_EQ(MakeBitmapInfo24FromRows(info, 4, 4, 0, nullptr, &pixels), -1);
    EXPECT_EQ(MakeBitmapInfo24FromRows(info, 4, 4, 0, image.pixels, nullptr), -1);
    EXPECT_EQ(CheckMultiByteLeadChar(nullptr, 1), 0);
    // The record given is still whole and usable.
    EXPECT_EQ(FillGraphImageColor(&image, 10, 20, 30, 255), 0);
    EXPECT_EQ(GetGraphImagePixelARGB(&image, 3, 3), 0xFF0A141Eu);
    FreeGraphImage(&image);
}

}  // namespace
