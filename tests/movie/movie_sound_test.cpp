// The sound track of a movie as it is heard, recorded by SDL's disk audio driver, and the
// decoder thread meeting the program's calls while a movie plays with its sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "library_life_test_support.h"
#include "movie_test_support.h"
#include "platform/system/system.h"
#include "screen/screen.h"

using namespace movietest;

namespace {

class MovieSoundTest : public lifetest::WindowedScreenTest {
  protected:
    void TearDown() override {
        WindowedScreenTest::TearDown();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
    void Start() {
        ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
        SetSoftwareRenderFlag(1);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }
    // Draws and presents the movie graph each frame for a while.
    static void PlayFor(int graph, uint32_t ms) {
        const uint32_t start = plat::MilliClock();
        while (plat::MilliClock() - start < ms) {
            ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
            ASSERT_EQ(FlipOutputScreen(), 0);
        }
    }
};

TEST_F(MovieSoundTest, TheToneOfTheSoundTrackIsHeardAt440Hz) {
    const std::string movie = Mpeg4Avi();
    const std::string recording = fs::absolute("heard.raw").string();
    fs::remove(recording);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
    Start();
    const int graph = LoadGraphFile(movie.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    PlayFor(graph, 1200);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    TerminateLibrary();

    // 16-bit stereo at 44.1 kHz: the left channel's rising zero crossings over the loud part.
    std::vector<uint8_t> bytes = ReadBytes(recording);
    std::vector<int> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    size_t first = 0, last = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs(left[i]) > 1500) {
            if (!first) first = i;
            last = i;
        }
    ASSERT_GT(last, first + 22050) << "less than half a second of the tone was heard";
    int crossings = 0;
    for (size_t i = first + 1; i <= last; ++i) crossings += left[i - 1] < 0 && left[i] >= 0;
    const double hz = crossings * 44100.0 / double(last - first);
    EXPECT_NEAR(hz, 440.0, 5.0);
}

TEST_F(MovieSoundTest, ASoundTrackThatChangesItsLayoutMidwayPlaysOnToTheEnd) {
    const std::string movie = SwitchingSoundMpg();
    Start();
    const int graph = LoadGraphFile(movie.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    const uint32_t start = plat::MilliClock();
    while (IsGraphMoviePlaying(graph) == 1 && plat::MilliClock() - start < 5000) {
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

// Under ThreadSanitizer: the decoder thread decodes, converts and feeds the sound stream while
// the program pulls frames, seeks, pauses, changes the volume and deletes the movie.
TEST_F(MovieSoundTest, MovieThreadsMeetTheProgramsCalls) {
    const std::string movie = Mpeg4Avi();
    Start();
    int graphs[2] = {LoadGraphFile(movie.c_str(), 0), LoadGraphFile(Mpeg1Mpg().c_str(), 0)};
    for (int g : graphs) {
        ASSERT_GT(g, 0);
        ASSERT_EQ(StartGraphMovie(g), 0);
    }
    for (int round = 0; round < 3; ++round) {
        const uint32_t start = plat::MilliClock();
        while (plat::MilliClock() - start < 150) {
            for (int g : graphs) ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
            ASSERT_EQ(FlipOutputScreen(), 0);
        }
        EXPECT_EQ(SetGraphMovieVolume(3000 * round, graphs[0]), 0);
        EXPECT_EQ(SeekGraphMovie(graphs[1], 500 * round), 0);
        EXPECT_EQ(PauseGraphMovie(graphs[0]), 0);
        EXPECT_GE(GetGraphMoviePosition(graphs[0]), 0);
        EXPECT_EQ(StartGraphMovie(graphs[0]), 0);
    }
    EXPECT_EQ(IsGraphMoviePlaying(graphs[0]), 1);
    ASSERT_EQ(DeleteGraphHandle(graphs[0], 0), 0);
    ASSERT_EQ(DeleteGraphHandle(graphs[1], 0), 0);
}

}  // namespace
