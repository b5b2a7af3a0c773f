// The loader's side of movies as a program meets it: what Log.txt says of a file that is missing
// or is no picture and no movie, the settings for new graphs around a movie graph, the movie
// graph kinds the surface modes give, the frame pixels of a movie graph as A8R8G8B8, the loader
// of overlay movie graphs, and a mode change while a movie plays.
#include <gtest/gtest.h>

#include <random>

#include "base/qva_test_fixtures.h"
#include "draw/draw_test_fixture.h"
#include "graphics/graph_record.h"
#include "library_life_test_support.h"
#include "movie_test_support.h"
#include "platform/movie/movie.h"
#include "platform/system/system.h"

using namespace movietest;

namespace {

using drawtest::Road;

struct MovieRoad {
    Road road;
    bool device;
};
std::string MovieRoadName(const ::testing::TestParamInfo<MovieRoad>& info) {
    const MovieRoad& m = info.param;
    return std::string(m.device          ? "Device"
                       : m.road.software ? "Software"
                                         : "Surfaces") +
           std::to_string(m.road.bits);
}

class MovieEntriesTest : public lifetest::WindowedScreenTest {
  protected:
    void TearDown() override {
        WindowedScreenTest::TearDown();
        SetMovieGraphAlphaFlag(0);
    }
    void Start(MovieRoad m, int w = 320, int h = 240) {
        // A window has the desktop's depth: 16 bits without software rendering is a full screen.
        if (m.road.bits == 16 && !m.road.software) Settings().windowed = 0;
        StartOnRoad(w, h, m.road.bits, m.road.software, m.device);
    }
    // The log lines written since the count given.
    static std::vector<std::string> LinesSince(size_t from) {
        std::vector<std::string> out;
        const auto log = lifetest::ReadLog();
        for (size_t i = from; i < log.size(); ++i)
            if (!log[i].text.empty()) out.push_back(log[i].text);
        return out;
    }
    // The graph drawn at the top left of a cleared back buffer, as RGB.
    static std::vector<Rgb> Drawn(int graph, int w, int h) {
        ClearDrawTargetImage();
        EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        return ScreenPixels(-2, 0, 0, w, h);
    }
};

// ---------------------------------------------------------------- what the log says

TEST_F(MovieEntriesTest, TheLogTellsAMissingFileFromOneThatIsNoPictureAndNoMovie) {
    std::mt19937 rng(51);
    std::vector<uint8_t> noise(300);
    for (uint8_t& b : noise) b = uint8_t(rng());
    qvatest::WriteBytes("noise.png", noise);
    qvatest::WriteBytes("arc.qva", qvatest::Build({{"noise.png", noise}}, qvatest::Options(3)));
    fs::remove_all("tmpdir");
    fs::create_directories("tmpdir");
    setenv("TMPDIR", "tmpdir", 1);
    Start({{true, 32}, false});

    auto noMovie = [](const std::string& name) {
        return std::vector<std::string>{"画像の形式が判別できませんでした",
                                        "動画ファイルではない可能性があります！",
                                        "ムービーファイルオープン処理時にエラーが発生しました",
                                        "右記のグラフィックファイルのロードに失敗しました：" + name + " "};
    };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"missing.png", {"グラフィックファイル missing.png がありません"}},
        {"arc/missing.png", {"グラフィックファイル arc/missing.png がありません"}},
        {"noise.png", noMovie("noise.png")},
        {"arc/noise.png", noMovie("arc/noise.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = lifetest::ReadLog().size();
        EXPECT_EQ(LoadGraphFile(c.name, 0), -1);
        EXPECT_EQ(LinesSince(before), c.lines);
    }
    // The archive member's copy is gone with the failed open.
    EXPECT_TRUE(fs::is_empty("tmpdir"));
    unsetenv("TMPDIR");
}

// ---------------------------------------------------------------- movie graphs and the settings for new
// graphs

class MovieGraphKindTest : public MovieEntriesTest, public ::testing::WithParamInterface<MovieRoad> {};

TEST_P(MovieGraphKindTest, MovieGraphsTakeTheRequestedDepthAndLeaveTheSettingsForNewGraphsAlone) {
    const MovieRoad m = GetParam();
    const std::string path = Mpeg4Avi();
    Start(m);
    const double tolerance = m.road.bits == 16 ? 6.0 : 3.0;
    const std::vector<Rgb> expected = FfmpegFrame(path, 50, 320, 240);
    ASSERT_EQ(SetNewGraphColorDepth(m.road.bits == 16 ? 32 : 16), 0);
    const int depth = GetNewGraphColorDepth(), memImg = GetCreateSoftImageGraphFlag();
    const int textures = IsUsingTextureGraphs();
    EXPECT_EQ(textures, m.device ? 1 : 0);

    struct Load {
        const char* name;
        int (*load)(const char* path);
        bool texture;  // on the device road
    };
    // Frames as 24-bit RGB are not in the screen's format unless the requested depth is 32: such
    // a movie graph is a 2D graph even where a texture is asked for. The two movie loaders ask
    // for none.
    const Load loads[] = {
        {"LoadGraphFile", [](const char* p) { return LoadGraphFile(p, 0); }, true},
        {"LoadGraphWithOptions 24-bit", [](const char* p) { return LoadGraphWithOptions(p, 1, 0, 2); },
         m.road.bits == 32},
        {"LoadMovieGraph 24-bit", [](const char* p) { return LoadMovieGraph(p, 1); }, false},
        {"LoadOverlayMovieGraph", LoadOverlayMovieGraph, false},
    };
    for (const Load& l : loads) {
        SCOPED_TRACE(l.name);
        const int graph = l.load(path.c_str());
        ASSERT_GT(graph, 0);
        const GraphRecord* g = GetGraphRecord(graph);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->options[0], m.device && l.texture ? 1 : 0);
        EXPECT_EQ(g->options[5], m.road.bits);
        if (!g->options[0]) {
            EXPECT_EQ(g->options[3], 1);
        }
        EXPECT_EQ(GetNewGraphColorDepth(), depth);
        EXPECT_EQ(GetCreateSoftImageGraphFlag(), memImg);
        EXPECT_EQ(IsUsingTextureGraphs(), textures);

        ASSERT_EQ(SeekGraphMovie(graph, 2000), 0);
        ASSERT_NE(GetGraphMovieImage(graph), nullptr);
        EXPECT_LT(MeanDifference(Drawn(graph, 320, 240), expected), tolerance);
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
    // A graph made afterwards is what the settings say.
    const int plain = CreateEmptyGraph(8, 8, 0);
    ASSERT_GT(plain, 0);
    EXPECT_EQ(GetGraphRecord(plain)->options[0], m.device ? 1 : 0);
    EXPECT_EQ(GetGraphRecord(plain)->options[5], m.road.bits == 16 ? 32 : 16);
}

INSTANTIATE_TEST_SUITE_P(Roads, MovieGraphKindTest,
                         ::testing::Values(MovieRoad{{true, 16}, false}, MovieRoad{{false, 16}, false},
                                           MovieRoad{{false, 16}, true}, MovieRoad{{false, 32}, true}),
                         MovieRoadName);

TEST_F(MovieEntriesTest, AnOverlayMovieGraphOfAPictureIsAPlainGraph) {
    Start({{false, 32}, true});
    const std::string picture = std::string(QV_TEST_DATA_DIR) + "/pictures/bmp_rgb24.bmp";
    const int graph = LoadOverlayMovieGraph(picture.c_str());
    ASSERT_GT(graph, 0);
    EXPECT_EQ(GetGraphRecord(graph)->options[0], 0);
    EXPECT_EQ(GetGraphRecord(graph)->movie, -1);
    EXPECT_EQ(LoadOverlayMovieGraph("missing.avi"), -1);
}

// ---------------------------------------------------------------- frame pixels

class MovieFramePixelsTest : public MovieEntriesTest, public ::testing::WithParamInterface<MovieRoad> {};

std::vector<Rgb> AsRgb(const uint32_t* pixels, size_t count) {
    std::vector<Rgb> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back({int(pixels[i] >> 16 & 0xFF), int(pixels[i] >> 8 & 0xFF), int(pixels[i] & 0xFF)});
    return out;
}

TEST_P(MovieFramePixelsTest, AStoppedMovieHandsItsFrameAtItsPositionAndStaysThere) {
    const MovieRoad m = GetParam();
    const std::string path = Mpeg4Avi();
    Start(m);
    const int graph = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SeekGraphMovie(graph, 2000), 0);
    const uint32_t* pixels = GetGraphMovieFramePixels(graph);
    ASSERT_NE(pixels, nullptr);
    EXPECT_LT(MeanDifference(AsRgb(pixels, 320 * 240), FfmpegFrame(path, 50, 320, 240)),
              m.road.bits == 16 ? 6.0 : 3.0);
    for (size_t i = 0; i < 320 * 240; ++i) ASSERT_EQ(pixels[i] >> 24, 0xFFu) << i;
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    EXPECT_EQ(GetGraphMoviePosition(graph), 2000);

    // Playing, the buffer follows the movie, which plays on.
    ASSERT_EQ(StartGraphMovie(graph), 0);
    const uint32_t start = plat::MilliClock();
    while (GetGraphMoviePosition(graph) < 2600 && plat::MilliClock() - start < 3000) {
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    EXPECT_EQ(GetGraphMovieFramePixels(graph), pixels);
    EXPECT_GT(MeanDifference(AsRgb(pixels, 320 * 240), FfmpegFrame(path, 50, 320, 240)), 1.0);
    EXPECT_EQ(IsGraphMoviePlaying(graph), 1);
}

INSTANTIATE_TEST_SUITE_P(Roads, MovieFramePixelsTest,
                         ::testing::Values(MovieRoad{{true, 32}, false}, MovieRoad{{false, 16}, false},
                                           MovieRoad{{false, 16}, true}),
                         MovieRoadName);

// HD frames are decoded and converted (in slices) by the movie's thread alone and handed over
// while the program draws on: paused, the movie hands the frame at its position, and paused
// after play the frame it tells.
class HdMovieTest : public MovieEntriesTest, public ::testing::WithParamInterface<MovieRoad> {};

TEST_P(HdMovieTest, FramesAreFfmpegsPausedAndAfterPlay) {
    Start(GetParam());
    const std::string path = HdMovie();
    const size_t pixelCount = size_t(kHdWidth) * kHdHeight;
    const int graph = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SeekGraphMovieFrame(graph, 3), 0);
    const uint32_t* pixels = GetGraphMovieFramePixels(graph);
    ASSERT_NE(pixels, nullptr);
    EXPECT_LT(MeanDifference(AsRgb(pixels, pixelCount), FfmpegFrame(path, 3, kHdWidth, kHdHeight)), 1.0);

    ASSERT_EQ(StartGraphMovie(graph), 0);
    const uint32_t start = plat::MilliClock();
    // Two frames on: a pass may take long under a sanitized, loaded run, and the movie's 40
    // frames leave room before its end.
    while (TellGraphMovieFrame(graph) < 5 && plat::MilliClock() - start < 5000) {
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    ASSERT_EQ(PauseGraphMovie(graph), 0);
    const int told = TellGraphMovieFrame(graph);
    EXPECT_GE(told, 5);
    pixels = GetGraphMovieFramePixels(graph);
    ASSERT_NE(pixels, nullptr);
    EXPECT_LT(MeanDifference(AsRgb(pixels, pixelCount), FfmpegFrame(path, told, kHdWidth, kHdHeight)), 1.0);
    EXPECT_GT(MeanDifference(AsRgb(pixels, pixelCount), FfmpegFrame(path, 3, kHdWidth, kHdHeight)), 1.0);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, HdMovieTest,
                         ::testing::Values(MovieRoad{{true, 32}, false}, MovieRoad{{false, 32}, true}),
                         MovieRoadName);

// Under ThreadSanitizer: an HD movie's thread decodes with the lock let go and converts and marks
// frames for the device's textures while the program draws them keyed, reads them, seeks, pauses
// and deletes the movie playing.
TEST_F(MovieEntriesTest, HdMovieThreadsMeetTheProgramsCalls) {
    // The thread checker slows the decoder's first frame many times over, and the other suites load
    // the machine: the open's time limit (a guard against files that never give a frame) is not
    // under test here.
    const plat::MovieOpenLimits limits = plat::GetMovieOpenLimits();
    plat::MovieOpenLimits patient = limits;
    patient.openMs = 60000;
    plat::SetMovieOpenLimits(patient);
    struct Restore {
        plat::MovieOpenLimits limits;
        ~Restore() { plat::SetMovieOpenLimits(limits); }
    } restore{limits};
    Start({{false, 32}, true});
    const int graph = LoadGraphFile(HdMovie().c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    for (int round = 0; round < 2; ++round) {
        const uint32_t start = plat::MilliClock();
        while (plat::MilliClock() - start < 100) {
            ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
            ASSERT_EQ(FlipOutputScreen(), 0);
        }
        EXPECT_NE(GetGraphMovieImage(graph), nullptr);
        EXPECT_EQ(SeekGraphMovie(graph, 80 * round), 0);
        EXPECT_EQ(PauseGraphMovie(graph), 0);
        EXPECT_NE(GetGraphMovieFramePixels(graph), nullptr);
        EXPECT_EQ(StartGraphMovie(graph), 0);
    }
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

TEST_F(MovieEntriesTest, FramePixelsOfAlphaMoviesDerivedGraphsAndGraphsWithoutAMovie) {
    Start({{true, 32}, false});
    // Without a movie: the graph's own buffer, zeroed, the same on every call.
    const int plain = CreateEmptyGraph(4, 3, 1);
    ASSERT_GT(plain, 0);
    uint32_t* buffer = GetGraphMovieFramePixels(plain);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(buffer[i], 0u);
    EXPECT_EQ(GetGraphMovieFramePixels(plain), buffer);
    EXPECT_EQ(GetGraphMovieFramePixels(plain + 1), nullptr);
    EXPECT_EQ(GetGraphMovieFramePixels(-1), nullptr);

    // With the alpha setting the right half of the frame is the alpha of the left.
    SetMovieGraphAlphaFlag(1);
    const int graph = LoadGraphFile(AlphaMovie().c_str(), 0);
    SetMovieGraphAlphaFlag(0);
    ASSERT_GT(graph, 0);
    const uint32_t* pixels = GetGraphMovieFramePixels(graph);
    ASSERT_NE(pixels, nullptr);
    for (auto [x, y, alpha] : {std::tuple{40, 60, 255}, {300, 200, 255}, {40, 300, 0}, {300, 440, 0}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        const uint32_t v = pixels[size_t(y) * 320 + size_t(x)];
        EXPECT_NEAR(int(v >> 24), alpha, 8);
        EXPECT_NEAR(int(v >> 16 & 0xFF), 0x20, 8);
        EXPECT_NEAR(int(v >> 8 & 0xFF), 0x60, 8);
        EXPECT_NEAR(int(v & 0xFF), 0xC0, 8);
    }

    // A graph derived from a movie graph holds its own part of the frame.
    const std::string path = Mpeg4Avi();
    const int movie = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(movie, 0);
    const int part = DeriveGraphFromRect(100, 50, 64, 32, movie);
    ASSERT_GT(part, 0);
    ASSERT_EQ(SeekGraphMovie(movie, 2000), 0);
    const uint32_t* partPixels = GetGraphMovieFramePixels(part);
    ASSERT_NE(partPixels, nullptr);
    const std::vector<Rgb> frame = FfmpegFrame(path, 50, 320, 240);
    std::vector<Rgb> expected;
    for (int y = 50; y < 82; ++y)
        for (int x = 100; x < 164; ++x) expected.push_back(frame[size_t(y) * 320 + size_t(x)]);
    EXPECT_LT(MeanDifference(AsRgb(partPixels, 64 * 32), expected), 3.0);
}

// ---------------------------------------------------------------- a mode change while a movie plays

class MovieModeChangeTest : public MovieEntriesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MovieModeChangeTest, ChangingTheScreenModeWhileAMoviePlaysSucceeds) {
    if (!GetParam()) Settings().windowed = 0;
    Start({{false, 32}, true});
    const std::string path = Mpeg4Avi();
    int graph = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    EXPECT_EQ(ChangeScreenMode(640, 480, 32, 60), 0);
    // The graphs went with the change; a movie loaded again plays on the new screen.
    EXPECT_EQ(IsGraphMoviePlaying(graph), -1);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    graph = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SeekGraphMovie(graph, 2000), 0);
    ASSERT_NE(GetGraphMovieImage(graph), nullptr);
    EXPECT_LT(MeanDifference(Drawn(graph, 320, 240), FfmpegFrame(path, 50, 320, 240)), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Windows, MovieModeChangeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Windowed" : "FullScreen"; });

}  // namespace
