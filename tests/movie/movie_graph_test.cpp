// Movies as a program meets them: files that are no picture load as movie graphs, whose
// frames reach the screen when the graph is drawn, with seeks, play, pause and the end, the
// copy of a movie inside an archive, the files that are no movie, the alpha setting, the
// full-screen player, and the tone of the sound track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/main_window.h"
#include "base/qva_test_fixtures.h"
#include "draw/draw_test_fixture.h"
#include "library_life_test_support.h"
#include "movie_test_support.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "screen/screen.h"
#include "watchdog.h"

using namespace movietest;

namespace movie_graph_test {
namespace {

using drawtest::Road;

class MovieTest : public lifetest::WindowedScreenTest {
  protected:
    void SetUp() override {
        WindowedScreenTest::SetUp();
        // Temporary copies go to a folder of this test alone, where they can be counted.
        fs::remove_all("tmpdir");
        fs::create_directories("tmpdir");
        setenv("TMPDIR", "tmpdir", 1);
    }
    void TearDown() override {
        WindowedScreenTest::TearDown();
        SetMovieGraphAlphaFlag(0);
        unsetenv("TMPDIR");
    }
    // The device is the road a program gets by default; surfaces are its road without GL.
    void Start(Road road, int w = 320, int h = 240, bool device = false) {
        StartOnRoad(w, h, road.bits, road.software, device);
    }
    static size_t CopiesLeft() {
        return fs::exists("tmpdir") ? size_t(std::distance(fs::directory_iterator("tmpdir"), {})) : 0;
    }
};

// ---------------------------------------------------------------- frames on the screen

struct MovieFile {
    const char* name;
    std::string (*make)();
    int fps;
    int64_t frameTime;
};
const MovieFile kMovieFiles[] = {
    {"MPEG-4 in AVI", Mpeg4Avi, 25, 400000},
    {"MPEG-1 in MPEG", Mpeg1Mpg, 30, 333333},
    {"MJPEG in AVI", MjpegAvi, 25, 400000},
};

// Each road, and the 3D device at 32 and 16 bits.
struct MovieRoad {
    Road road;
    bool device;
};
class MovieFrameTest : public MovieTest, public ::testing::WithParamInterface<MovieRoad> {};

TEST_P(MovieFrameTest, TheFrameAtTwoSecondsIsWhatFfmpegShowsThere) {
    Start(GetParam().road, 320, 240, GetParam().device);
    for (const MovieFile& file : kMovieFiles) {
        SCOPED_TRACE(file.name);
        const std::string path = file.make();
        const int graph = LoadGraphFile(path.c_str(), 0);
        ASSERT_GT(graph, 0);
        int w = 0, h = 0;
        ASSERT_EQ(GetGraphWidthHeight(graph, &w, &h), 0);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        EXPECT_EQ(GetGraphMovieFrameTime(graph), file.frameTime);
        EXPECT_EQ(IsGraphMoviePlaying(graph), 0);

        // A paused movie hands out the frame at its position and stays there.
        ASSERT_EQ(SeekGraphMovie(graph, 2000), 0);
        const GraphImage* image = GetGraphMovieImage(graph);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 320);
        EXPECT_EQ(GetGraphMoviePosition(graph), 2000);
        EXPECT_EQ(IsGraphMoviePlaying(graph), 0);

        ClearDrawTargetImage();
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        std::vector<Rgb> drawn = ScreenPixels(-2, 0, 0, 320, 240);
        // Conversions differ in rounding and, at 16 bits, in the bits kept.
        EXPECT_LT(MeanDifference(drawn, FfmpegFrame(path, 2 * file.fps, 320, 240)),
                  GetParam().road.bits == 16 ? 6.0 : 3.0);
        // The frame a second earlier is another one: the comparison tells frames apart.
        EXPECT_GT(MeanDifference(drawn, FfmpegFrame(path, file.fps, 320, 240)), 8.0);
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
}

// Keyed draws of a movie graph show what lies behind the key colour, for the first frame and for
// the frames played after it (which the 3D device takes as the movie's thread marked them), also
// after the graph's key changes; the frame handed out keeps its colours.
TEST_P(MovieFrameTest, KeyedDrawsShowWhatLiesBehindTheKeyColour) {
    Start(GetParam().road, 320, 240, GetParam().device);
    ASSERT_EQ(SetDefaultTransColor(0, 0, 0), 0);
    const std::string path = KeyedMovie();
    const int graph = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(graph, 0);
    // Pixels off their side, drawn keyed over red: the left half (black) is the background where
    // black is the key, the right half (a colour) never is.
    const auto wrongPixels = [&](bool blackIsKey) {
        EXPECT_EQ(DrawFilledColorBox(0, 0, 320, 240, MakeScreenColorValue(255, 0, 0)), 0);
        EXPECT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
        const std::vector<Rgb> drawn = ScreenPixels(-2, 0, 0, 320, 240);
        int wrong = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const Rgb& p = drawn[size_t(y * 320 + x)];
                const bool background = p.r == 255 && p.g == 0 && p.b == 0;
                if ((x < 144 && background != blackIsKey) || (x >= 176 && background)) ++wrong;
            }
        return wrong;
    };
    const auto playOn = [&](bool blackIsKey) {
        ASSERT_EQ(StartGraphMovie(graph), 0);
        const int from = GetGraphMoviePosition(graph);
        const uint32_t start = plat::MilliClock();
        int passes = 0, wrongPasses = 0;
        while ((passes < 3 || GetGraphMoviePosition(graph) < from + 120) && IsGraphMoviePlaying(graph) == 1 &&
               plat::MilliClock() - start < 5000) {
            wrongPasses += wrongPixels(blackIsKey) != 0;
            ++passes;
            ASSERT_EQ(FlipOutputScreen(), 0);
        }
        ASSERT_EQ(PauseGraphMovie(graph), 0);
        EXPECT_GE(passes, 3);
        // The first pass after a new key may show the frame taken before it.
        EXPECT_LE(wrongPasses, blackIsKey ? 0 : 1);
        ASSERT_NE(GetGraphMovieImage(graph), nullptr);
        EXPECT_EQ(wrongPixels(blackIsKey), 0) << "paused";
    };
    ASSERT_NE(GetGraphMovieImage(graph), nullptr);
    EXPECT_EQ(wrongPixels(true), 0) << "first frame";
    playOn(true);

    // What a program reads of the frame: black on the left, the colour on the right, opaque.
    const GraphImage* image = GetGraphMovieImage(graph);
    ASSERT_NE(image, nullptr);
    const auto colourBits = [&](int x) {
        uint32_t v = 0;
        memcpy(&v,
               static_cast<const uint8_t*>(image->pixels) + 120 * size_t(image->pitch) +
                   size_t(x) * image->format.bytesPerPixel,
               image->format.bytesPerPixel);
        return v & (image->format.redMask | image->format.greenMask | image->format.blueMask);
    };
    EXPECT_EQ(colourBits(80), 0u);
    EXPECT_NE(colourBits(240), 0u);
    const uint32_t* argb = GetGraphMovieFramePixels(graph);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(argb[120 * 320 + 80], 0xFF000000u);
    EXPECT_EQ(argb[120 * 320 + 240] >> 24, 0xFFu);

    // White, which the movie never shows, as the key: the frames from then on are whole.
    ASSERT_EQ(SetGraphTransColor(graph, 255, 255, 255), 0);
    playOn(false);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, MovieFrameTest,
                         ::testing::Values(MovieRoad{{true, 32}, false}, MovieRoad{{true, 16}, false},
                                           MovieRoad{{false, 32}, false}, MovieRoad{{false, 16}, false},
                                           MovieRoad{{false, 32}, true}, MovieRoad{{false, 16}, true}),
                         [](const auto& info) {
                             const MovieRoad& m = info.param;
                             return std::string(m.device          ? "Device"
                                                : m.road.software ? "Software"
                                                                  : "Surfaces") +
                                    std::to_string(m.road.bits);
                         });

// ---------------------------------------------------------------- seeking, playing, the end

TEST_F(MovieTest, FramesSeekAndTellByNumber) {
    const std::string path = Mpeg4Avi640();
    Start({true, 32});
    const int graph = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(GetGraphMovieFrameTime(graph), 333333);
    ASSERT_EQ(SeekGraphMovieFrame(graph, 60), 0);
    EXPECT_EQ(TellGraphMovieFrame(graph), 60);
    EXPECT_EQ(GetGraphMoviePosition(graph), 1999);
    // The graph then shows frame 60, the frame at 2 s.
    ASSERT_NE(GetGraphMovieImage(graph), nullptr);
    std::vector<Rgb> expected = FfmpegFrame(path, 60, 640, 480);
    ClearDrawTargetImage();
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    // The screen is 320 x 240: the graph's top-left quarter shows.
    std::vector<Rgb> drawn = ScreenPixels(-2, 0, 0, 320, 240), quarter;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) quarter.push_back(expected[size_t(y) * 640 + size_t(x)]);
    EXPECT_LT(MeanDifference(drawn, quarter), 3.0);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

TEST_F(MovieTest, APlayingMovieMovesOnItsFramesPausesWhereItIsAndEnds) {
    const std::string path = MjpegAvi();
    Start({true, 32});
    const int graph = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    EXPECT_EQ(IsGraphMoviePlaying(graph), 1);
    std::vector<Rgb> first;
    uint32_t start = plat::MilliClock();
    while (GetGraphMoviePosition(graph) < 500 && plat::MilliClock() - start < 5000) {
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        if (first.empty()) first = ScreenPixels(-2, 0, 0, 320, 240);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_GT(MeanDifference(ScreenPixels(-2, 0, 0, 320, 240), first), 1.0);

    // Paused: the position holds and the graph keeps its last frame.
    ASSERT_EQ(PauseGraphMovie(graph), 0);
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    const int held = GetGraphMoviePosition(graph);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    std::vector<Rgb> last = ScreenPixels(-2, 0, 0, 320, 240);
    plat::SleepMs(100);
    ASSERT_EQ(FlipOutputScreen(), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(GetGraphMoviePosition(graph), held);
    EXPECT_EQ(MeanDifference(ScreenPixels(-2, 0, 0, 320, 240), last), 0.0);

    // Near the end it plays out and stays ended until it is started again.
    ASSERT_EQ(SeekGraphMovie(graph, 2800), 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    start = plat::MilliClock();
    while (IsGraphMoviePlaying(graph) == 1 && plat::MilliClock() - start < 5000) {
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    EXPECT_EQ(StartGraphMovie(graph), 0);
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    // A seek back and a start play it again.
    ASSERT_EQ(PauseGraphMovie(graph), 0);
    ASSERT_EQ(SeekGraphMovie(graph, 0), 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    EXPECT_EQ(IsGraphMoviePlaying(graph), 1);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

TEST_F(MovieTest, CallsOnGraphsWithoutAMovieOrOnNoGraph) {
    Start({true, 32});
    const int plain = CreateEmptyGraph(8, 8, 1);
    ASSERT_GT(plain, 0);
    const int invalid = plain + 1;
    struct Call {
        const char* name;
        int (*call)(int graph);
    };
    const Call calls[] = {
        {"StartGraphMovie", StartGraphMovie},
        {"PauseGraphMovie", PauseGraphMovie},
        {"IsGraphMoviePlaying", IsGraphMoviePlaying},
        {"GetGraphMoviePosition", GetGraphMoviePosition},
        {"TellGraphMovieFrame", TellGraphMovieFrame},
        {"SeekGraphMovie", [](int g) { return SeekGraphMovie(g, 100); }},
        {"SeekGraphMovieFrame", [](int g) { return SeekGraphMovieFrame(g, 3); }},
        {"SetGraphMovieVolume", [](int g) { return SetGraphMovieVolume(5000, g); }},
        {"DrawMovieOverlay", [](int g) { return DrawMovieOverlay(0, 0, 1, 1, g) == -1 ? -2 : 0; }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(invalid), std::string(c.name) == "DrawMovieOverlay" ? -2 : -1);
        // DrawMovieOverlay wants a movie: -1 for a graph without one; the others give 0.
        EXPECT_EQ(c.call(plain), std::string(c.name) == "DrawMovieOverlay" ? -2 : 0);
    }
    EXPECT_EQ(GetGraphMovieFrameTime(plain), 0);
    EXPECT_EQ(GetGraphMovieFrameTime(invalid), -1);
    EXPECT_EQ(GetGraphMovieImage(plain), nullptr);
    EXPECT_EQ(GetGraphMovieImage(invalid), nullptr);
}

TEST_F(MovieTest, AHundredMoviesFillTheTableAndAClosedOneFreesItsSlot) {
    const std::string path = TinyMovie();
    Start({true, 32});
    std::vector<int> graphs;
    for (int i = 0; i < 100; ++i) {
        graphs.push_back(LoadGraphFile(path.c_str(), 0));
        ASSERT_GT(graphs.back(), 0) << i;
    }
    const size_t linesBefore = lifetest::ReadLog().size();
    // The 101st finds no slot: no movie, and no line says so; the file then fails as a picture.
    EXPECT_EQ(LoadGraphFile(path.c_str(), 0), -1);
    EXPECT_FALSE(LogHas("ムービーファイルオープン処理時にエラーが発生しました"));
    EXPECT_GT(lifetest::ReadLog().size(), linesBefore);
    ASSERT_EQ(DeleteGraphHandle(graphs[37], 0), 0);
    graphs[37] = LoadGraphFile(path.c_str(), 0);
    EXPECT_GT(graphs[37], 0);
    EXPECT_EQ(GetGraphMovieFrameTime(graphs[37]), 1000000);
    for (int g : graphs) ASSERT_EQ(DeleteGraphHandle(g, 0), 0);
}

void KeepGraphs() {}

TEST_F(MovieTest, ADisplayChangeReopensEveryMovieWhereItWasAndStartsThemAll) {
    Start({true, 32});
    ASSERT_EQ(SetRestoreGraphHandler(KeepGraphs), 0);
    const int playing = LoadGraphFile(MjpegAvi().c_str(), 0), paused = LoadGraphFile(Mpeg4Avi().c_str(), 0);
    ASSERT_GT(playing, 0);
    ASSERT_GT(paused, 0);
    ASSERT_EQ(SeekGraphMovie(paused, 1000), 0);
    ASSERT_EQ(StartGraphMovie(playing), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, playing, 0), 0);
    const int before = GetGraphMoviePosition(playing);

    plat::PostMessage(GetMainWindowHwnd(), plat::kMsgDisplayChange, 32, 2000 | (2000 << 16));
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(IsGraphMoviePlaying(playing), 1);
    EXPECT_EQ(IsGraphMoviePlaying(paused), 1);
    EXPECT_GE(GetGraphMoviePosition(playing), before);
    const int at = GetGraphMoviePosition(paused);
    EXPECT_GE(at, 1000);
    EXPECT_LT(at, 1800);
    // Both go on showing frames.
    ASSERT_EQ(PauseGraphMovie(paused), 0);
    ASSERT_EQ(SeekGraphMovie(paused, 2000), 0);
    ASSERT_NE(GetGraphMovieImage(paused), nullptr);
    ClearDrawTargetImage();
    ASSERT_EQ(DrawGraphAt(0, 0, paused, 0), 0);
    EXPECT_LT(MeanDifference(ScreenPixels(-2, 0, 0, 320, 240), FfmpegFrame(Mpeg4Avi(), 50, 320, 240)), 3.0);
}

// ---------------------------------------------------------------- archives and files that are no movie

TEST_F(MovieTest, AMovieInAnArchivePlaysFromATemporaryCopyGoneWithItsGraph) {
    const std::vector<uint8_t> bytes = ReadBytes(MjpegAvi());
    qvatest::WriteBytes("arc.qva", qvatest::Build({{"clip.avi", bytes}}, qvatest::Options(3)));
    Start({true, 32});
    const int graph = LoadGraphFile("arc\\clip.avi", 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(CopiesLeft(), 1u);
    EXPECT_EQ(fs::file_size(fs::directory_iterator("tmpdir")->path()), bytes.size());
    ASSERT_EQ(SeekGraphMovie(graph, 2000), 0);
    ASSERT_NE(GetGraphMovieImage(graph), nullptr);
    ClearDrawTargetImage();
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_LT(MeanDifference(ScreenPixels(-2, 0, 0, 320, 240), FfmpegFrame(MjpegAvi(), 50, 320, 240)), 3.0);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    EXPECT_EQ(CopiesLeft(), 0u);
}

TEST_F(MovieTest, FilesThatAreNoMovieFailWithTheirLines) {
    // Sound alone, in a container movies come in.
    fs::copy_file(MakeFixture("tone.mka", Tone(1), "-c:a pcm_s16le"), "tone.mka",
                  fs::copy_options::overwrite_existing);
    std::ofstream("notes.txt") << "not a movie at all\n";
    // A name longer than the 259 bytes a movie's name may have, of a file that exists: refused
    // whole, never cut to another name.
    std::string longDir(120, 'd');
    fs::create_directories(longDir + "/" + longDir);
    const std::string longName = longDir + "/" + longDir + "/" + std::string(30, 'm') + ".avi";
    ASSERT_GT(longName.size(), 259u);
    fs::copy_file(MjpegAvi(), longName, fs::copy_options::overwrite_existing);
    // An archive member that is no movie leaves no copy behind.
    qvatest::WriteBytes("arc.qva",
                        qvatest::Build({{"notes.txt", ReadBytes("notes.txt")}}, qvatest::Options(3)));
    Start({true, 32});

    EXPECT_EQ(LoadGraphFile("tone.mka", 0), -1);
    EXPECT_TRUE(LogHas("動画ファイルではない可能性があります！"));
    EXPECT_TRUE(LogHas("ムービーファイルオープン処理時にエラーが発生しました"));
    // Files that open but are no movie say so, on disk and in an archive.
    EXPECT_EQ(LoadGraphFile("notes.txt", 0), -1);
    EXPECT_EQ(LoadGraphFile("arc/notes.txt", 0), -1);
    EXPECT_FALSE(LogHas("ファイル:notes.txt が開けませんでした"));
    EXPECT_FALSE(LogHas("ファイル:arc/notes.txt が開けませんでした"));
    EXPECT_EQ(LoadGraphFile(longName.c_str(), 0), -1);
    EXPECT_TRUE(LogHas("ファイル:" + longDir));
    EXPECT_EQ(LoadGraphFile("missing.avi", 0), -1);
    EXPECT_EQ(CopiesLeft(), 0u);
    // Nothing stays open: a movie still loads afterwards.
    const int graph = LoadGraphFile(MjpegAvi().c_str(), 0);
    EXPECT_GT(graph, 0);
}

// ---------------------------------------------------------------- the alpha setting

TEST_F(MovieTest, WithTheAlphaSettingTheRightHalfIsTheAlphaOfTheLeft) {
    const std::string path = AlphaMovie();
    Start({true, 32});
    SetMovieGraphAlphaFlag(1);
    const int graph = LoadGraphFile(path.c_str(), 0);
    SetMovieGraphAlphaFlag(0);
    ASSERT_GT(graph, 0);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphWidthHeight(graph, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 480);
    ASSERT_NE(GetGraphMovieImage(graph), nullptr);
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockGraphPixels(graph, &pitch, &pixels, &format), 0);
    ASSERT_NE(format->alphaMask, 0u);
    auto at = [&](int x, int y) {
        uint32_t v = 0;
        memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * format->bytesPerPixel,
               format->bytesPerPixel);
        return v;
    };
    for (auto [x, y, alpha] : {std::tuple{40, 60, 255}, {300, 200, 255}, {40, 300, 0}, {300, 440, 0}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        uint32_t v = at(x, y);
        EXPECT_NEAR(Channel(v, format->alphaMask), alpha, 8);
        if (alpha) {
            EXPECT_NEAR(Channel(v, format->redMask), 0x20, 8);
            EXPECT_NEAR(Channel(v, format->greenMask), 0x60, 8);
            EXPECT_NEAR(Channel(v, format->blueMask), 0xC0, 8);
        }
    }
    UnlockGraphPixels(graph);
}

// ---------------------------------------------------------------- the full-screen player

TEST_F(MovieTest, TheFullScreenPlayerReturnsAtTheEndWithTheMovieStretchedInTheMiddle) {
    const std::string path = FlatMovie();
    Start({true, 32}, 800, 600);
    const int kept = GetDrawTarget(), graphs = GetGraphCount();
    const qvtest::Stopwatch watch;
    EXPECT_EQ(PlayMovieFullScreen(path.c_str(), 2, 1), 0);
    EXPECT_LT(watch.Ms(), 4000u);
    EXPECT_EQ(GetDrawTarget(), kept);
    // The last frame shown in the window: 320 x 240 at scale 2 fills (80, 60)-(720, 540).
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), shown, w, h));
    ASSERT_EQ(w, 800);
    struct Probe {
        int x, y;
        bool movie;
    };
    for (Probe p : {Probe{80, 60, true},
                    {719, 539, true},
                    {400, 300, true},
                    {79, 300, false},
                    {720, 300, false},
                    {400, 59, false},
                    {400, 540, false}}) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        const uint32_t v = shown.at(size_t(p.y) * size_t(w) + size_t(p.x));
        const Rgb c{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
        if (p.movie) {
            EXPECT_NEAR(c.r, 0x30, 8);
            EXPECT_NEAR(c.g, 0x80, 8);
            EXPECT_NEAR(c.b, 0xF0, 8);
        } else {
            EXPECT_EQ(c.r + c.g + c.b, 0);
        }
    }
    EXPECT_EQ(GetGraphCount(), graphs);
    EXPECT_EQ(CopiesLeft(), 0u);
}

TEST_F(MovieTest, TheFullScreenPlayerEndsAtAKeyUnlessSkippingIsRefused) {
    const std::string path = Mpeg4Avi();
    Start({true, 32});
    plat::InjectKey(GetMainWindowHwnd(), plat::kKeySpace, true, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    qvtest::Stopwatch watch;
    EXPECT_EQ(PlayMovieFullScreen(path.c_str(), 1, 0), 0);
    EXPECT_LT(watch.Ms(), 1500u);
    // A tap skips it too, and was the player's: it is not held after it.
    plat::InjectKey(GetMainWindowHwnd(), plat::kKeySpace, false, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    plat::InjectKey(GetMainWindowHwnd(), plat::kKeySpace, true, 0);
    plat::InjectKey(GetMainWindowHwnd(), plat::kKeySpace, false, 0);
    ASSERT_EQ(ProcessMessage(), 0);
    watch = qvtest::Stopwatch();
    EXPECT_EQ(PlayMovieFullScreen(path.c_str(), 1, 0), 0);
    EXPECT_LT(watch.Ms(), 1500u);
    EXPECT_EQ(IsKeyDown(QV_KEY_SPACE), 0);
    EXPECT_EQ(GetFirstPressedKey(), 0);
    // A file that is no movie returns at once.
    EXPECT_EQ(PlayMovieFullScreen("nothing.avi", 1, 0), 0);
}

}  // namespace
}  // namespace movie_graph_test
