// What opens as a movie: the containers and codecs games ship movies in play, every other file
// is refused with its log lines, and a file whose headers state a frame size it does not have,
// or one no graph or sane buffer can hold, is refused at the open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "draw/draw_test_fixture.h"
#include "fresh_child.h"
#include "library_life_test_support.h"
#include "movie_test_support.h"

using namespace movietest;

namespace {

class MovieOpenTest : public lifetest::WindowedScreenTest {
  protected:
    void Start(drawtest::Road road = {true, 32}, bool device = false) {
        StartOnRoad(320, 240, road.bits, road.software, device);
    }
};

// Half a second of testsrc at 64 x 48, with the tone where a sound codec is given.
std::string Small(const std::string& name, const std::string& args, bool sound = false) {
    return MakeFixture(name, TestSource(64, 48, 25, 0.5) + (sound ? " " + Tone(0.5) : ""),
                       args + " -shortest");
}

TEST_F(MovieOpenTest, TheContainersAndCodecsOfGameMoviesPlay) {
    struct Case {
        const char* name;
        const char* args;
        bool sound;
    };
    const Case cases[] = {
        {"open_wmv2.wmv", "-c:v wmv2 -c:a wmav2", true},
        {"open_divx3.avi", "-c:v msmpeg4 -c:a mp3", true},
        {"open_cinepak.avi", "-c:v cinepak -c:a adpcm_ms", true},
        {"open_raw.avi", "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_u8", true},
        {"open_mpeg2.mpg", "-c:v mpeg2video -q:v 2 -c:a mp2 -f vob", true},
        {"open_h264.mkv", "-c:v libx264 -pix_fmt yuv420p -c:a aac", true},
        {"open_vp8_opus.webm", "-c:v libvpx -c:a libopus", true},
        {"open_theora.ogv", "-c:v libtheora -q:v 10 -c:a libvorbis", true},
        {"open_mpeg4.mov", "-c:v mpeg4 -q:v 2 -c:a aac", true},
        // A sound track in a codec not listed: the movie plays without it.
        {"open_vp8_flac.mkv", "-c:v libvpx -c:a flac", true},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Small(c.name, c.args, c.sound);
        const int graph = LoadGraphFile(path.c_str(), 0);
        ASSERT_GT(graph, 0);
        ASSERT_NE(GetGraphMovieImage(graph), nullptr);
        ClearDrawTargetImage();
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        // Lossy codecs at this size differ from ffmpeg's own conversion only in rounding.
        EXPECT_LT(MeanDifference(ScreenPixels(-2, 0, 0, 64, 48), FfmpegFrame(path, 0, 64, 48)), 3.0);
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
}

TEST_F(MovieOpenTest, OtherContainersAndVideoCodecsAreRefusedWithTheirLines) {
    const struct {
        const char* name;
        const char* args;
    } cases[] = {
        {"refuse_flv.flv", "-c:v flv1"},  {"refuse_anim.gif", "-c:v gif"},
        {"refuse_ffv1.mkv", "-c:v ffv1"}, {"refuse_huffyuv.avi", "-c:v huffyuv"},
        {"refuse_png.mov", "-c:v png"},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Small(c.name, c.args);
        EXPECT_EQ(LoadGraphFile(path.c_str(), 0), -1);
        // The file opened: the log says it is no movie the engine plays, not that it is missing.
        EXPECT_FALSE(LogHas("ファイル:" + path + " が開けませんでした"));
    }
    // A sound file is no movie either.
    EXPECT_EQ(LoadGraphFile(ToneWav().c_str(), 0), -1);
    const auto log = lifetest::ReadLog();
    EXPECT_EQ(lifetest::CountLines(log, "動画ファイルではない可能性があります！"), 6);
    EXPECT_EQ(lifetest::CountLines(log, "ムービーファイルオープン処理時にエラーが発生しました"), 6);
}

// ---------------------------------------------------------------- stated sizes

// The 64 x 48 raw AVI with its headers (the main header and the video format) stating w x h.
std::string StatedSize(int w, int h) {
    const std::string source = Small("stated_source.avi", "-c:v rawvideo -pix_fmt bgr24");
    std::vector<uint8_t> bytes = ReadBytes(source);
    auto put = [&](size_t at, int v) {
        for (int i = 0; i < 4; ++i) bytes.at(at + size_t(i)) = uint8_t(uint32_t(v) >> (8 * i));
    };
    auto find = [&](const char* tag) {
        const std::string all(bytes.begin(), bytes.end());
        const size_t at = all.find(tag);
        EXPECT_NE(at, std::string::npos) << tag;
        return at + 8;  // past the tag and the chunk size
    };
    const size_t avih = find("avih"), strf = find("strf");
    put(avih + 32, w);
    put(avih + 36, h);
    put(strf + 4, w);
    put(strf + 8, h);
    const std::string path = "stated_" + std::to_string(w) + "x" + std::to_string(h) + ".avi";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

struct SizeRoad {
    drawtest::Road road;
    bool device;
};
class MovieStatedSizeTest : public MovieOpenTest, public ::testing::WithParamInterface<SizeRoad> {};

TEST_P(MovieStatedSizeTest, AFrameSizeTheFileDoesNotHaveOrNoGraphCanHoldIsRefusedAtOnce) {
    const struct {
        int w, h;
        const char* line;
    } cases[] = {
        // The frames hold 64 x 48 pixels: the first one does not decode at the stated size.
        {4096, 4096, "動画ファイルではない可能性があります！"},
        {64, 49, "動画ファイルではない可能性があります！"},
        // Wider than a graph can be, or more pixels than a frame buffer may hold.
        {70000, 48, "DirectDrawSurface オブジェクトの作成に失敗しました"},
        {8000, 8000, "DirectDrawSurface オブジェクトの作成に失敗しました"},
        {48, 400000, "DirectDrawSurface オブジェクトの作成に失敗しました"},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(StatedSize(c.w, c.h));
    Start(GetParam().road, GetParam().device);
    const int blocks = GetAllocCount();
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const size_t before = lifetest::ReadLog().size();
        EXPECT_EQ(LoadGraphFile(paths[i].c_str(), 0), -1);
        const std::vector<lifetest::LogLine> log = lifetest::ReadLog();
        EXPECT_GE(lifetest::FindLine(log, cases[i].line, int(before)), 0);
        EXPECT_GE(
            lifetest::FindLine(log, "ムービーファイルオープン処理時にエラーが発生しました", int(before)), 0);
        EXPECT_EQ(GetAllocCount(), blocks);
    }
    // The file as it was made opens, at its size.
    const std::string truthful = Small("stated_source.avi", "-c:v rawvideo -pix_fmt bgr24");
    const int graph = LoadGraphFile(truthful.c_str(), 0);
    ASSERT_GT(graph, 0);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphWidthHeight(graph, &w, &h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    ASSERT_NE(GetGraphMovieImage(graph), nullptr);
    ClearDrawTargetImage();
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_LT(MeanDifference(ScreenPixels(-2, 0, 0, 64, 48), FfmpegFrame(truthful, 0, 64, 48)),
              GetParam().road.bits == 16 ? 6.0 : 1.0);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, MovieStatedSizeTest,
                         ::testing::Values(SizeRoad{{true, 32}, false}, SizeRoad{{true, 16}, false},
                                           SizeRoad{{false, 32}, false}, SizeRoad{{false, 32}, true}),
                         [](const auto& info) {
                             const SizeRoad& m = info.param;
                             return std::string(m.device          ? "Device"
                                                : m.road.software ? "Software"
                                                                  : "Surfaces") +
                                    std::to_string(m.road.bits);
                         });

// Whether this process has FFmpeg's libraries mapped.
bool FfmpegMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libavcodec.so") != std::string::npos ||
            line.find("/libavformat.so") != std::string::npos)
            return true;
    return false;
}

class FfmpegLoadChild : public MovieOpenTest {};

TEST_F(FfmpegLoadChild, Run) {
    if (!std::getenv("QV_FFMPEG_LOAD_CHILD")) GTEST_SKIP() << "runs as the child of MovieLibraryTest";
    EXPECT_FALSE(FfmpegMapped()) << "before the start";
    Start();
    ClearDrawTargetImage();
    EXPECT_EQ(FlipOutputScreen(), 0);
    EXPECT_FALSE(FfmpegMapped()) << "after a frame";
    const int graph = LoadGraphFile(TinyMovie().c_str(), 0);
    ASSERT_GT(graph, 0);
    EXPECT_TRUE(FfmpegMapped()) << "after a movie opened";
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
}

// A program that plays no movie never loads FFmpeg's libraries (nor the ninety-odd they bring
// in); the first movie opened loads them.
TEST(MovieLibraryTest, FfmpegLoadsWithTheFirstMovieNotAtTheStart) {
    TinyMovie();
    const qvtest::FreshChildRun run =
        qvtest::RunFreshChild("FfmpegLoadChild.Run", "QV_FFMPEG_LOAD_CHILD=1", "ffmpeg_load_child", 120);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[       OK ] FfmpegLoadChild.Run"), std::string::npos) << run.output;
}

}  // namespace
