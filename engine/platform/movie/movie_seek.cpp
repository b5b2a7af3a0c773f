// Platform layer, movie module: the seeking. A seek by time steps back from the place until the
// first frame decoded lies at or before it, and drops the frames before the time; files the demuxer
// cannot seek in are read from their start.
#include <algorithm>
#include <mutex>

#include "platform/movie/movie_internal.h"

namespace plat {
namespace {

// Back to the first frame. A seek by time goes through the demuxer, which sets its reading state
// (an AVI's frame counts, a Matroska file's cluster) to the place; a seek by bytes only moves the
// file, after which such a demuxer stamps the frames it reads as if it had read on from where it
// was. Bytes are taken only where the demuxer cannot seek by time or lands past the start.
void SeekToStart(MovieStream* m) {
    if (m->video &&
        Ffmpeg().av_seek_frame(m->format, m->videoIndex, m->videoStart, AVSEEK_FLAG_BACKWARD) >= 0) {
        const int64_t kept = m->skipBefore;
        m->skipBefore = -1;
        AVFrame* first = PeekVideo(m);
        m->skipBefore = kept;
        if (first && FrameTime(m, first) <= std::max<int64_t>(m->timePerFrame, 1)) {
            while (!m->frames.empty() && kept >= 0 &&
                   SaturatedAdd(FrameTime(m, m->frames.front()), std::max<int64_t>(m->timePerFrame, 1)) <=
                       kept)
                DropFrontFrame(m);
            return;
        }
        ResetReading(m);
    }
    Ffmpeg().av_seek_frame(m->format, -1, 0, AVSEEK_FLAG_BYTE);
}

}  // namespace

void SeekMovieStream(MovieStream* m, int64_t time) {
    {
        std::unique_lock<std::mutex> lock(m->mutex);
        WaitIdle(lock, m);
        if (time < 0) time = 0;
        if (m->stopPosition > 0 && time > m->stopPosition && !m->stopEstimated) time = m->stopPosition;
        bool wasRunning = !m->held;
        Hold(m);
        Ffmpeg().swr_free(&m->resampler);  // made anew for the first frame after the seek
        // A frame ending within the slack after the time counts as past: a seek to frame n must
        // not land on the end of frame n - 1.
        m->skipBefore = SaturatedAdd(time, kMovieFrameSlack);
        m->sampleCurrent = false;
        // Files without an index (MPEG programs) may land past the time: step further back until
        // the first frame decoded is not later than it, at worst from the start of the file.
        for (int64_t back = 0;; back = back ? back * 2 : kUnitsPerSecond) {
            ResetReading(m);
            const int64_t at = time - back;
            bool fromStart = at <= 0 || !m->video;
            if (!fromStart) {
                int64_t target = SaturatedAdd(
                    Ffmpeg().av_rescale_q(at, AVRational{1, int(kUnitsPerSecond)}, m->videoTimeBase),
                    m->videoStart);
                fromStart =
                    Ffmpeg().av_seek_frame(m->format, m->videoIndex, target, AVSEEK_FLAG_BACKWARD) < 0;
                m->needKeyPacket = !fromStart;
            }
            if (fromStart) {
                SeekToStart(m);
                break;
            }
            const int64_t kept = m->skipBefore;
            m->skipBefore = -1;
            AVFrame* first = PeekVideo(m);
            m->skipBefore = kept;
            // Where no frame decodes from the place (it lay past the last key frame), further back.
            if (first && FrameTime(m, first) <= time) {
                // The frames before the time go now that the first is known to lie before it.
                while (!m->frames.empty() &&
                       SaturatedAdd(FrameTime(m, m->frames.front()), std::max<int64_t>(m->timePerFrame, 1)) <=
                           m->skipBefore)
                    DropFrontFrame(m);
                break;
            }
        }
        // Past an estimated length: the end is where the last frame ends.
        if (m->stopEstimated && time > m->stopPosition && !PeekVideo(m)) time = m->stopPosition;
        if (m->pcm.empty()) m->pcmTime = time;
        m->soundEnd = 0;
        m->heldTime = time;
        m->ended = false;
        m->updatePending = false;
        m->lastAsyncResult = kMovieUpdateDone;
        if (wasRunning) Release(m);
    }
    m->wake.notify_all();
}

}  // namespace plat
