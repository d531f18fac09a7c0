// Where playback is in time: the timeline of a live-published file, a seek to the very end, and
// the picture a seek shows.

#include <gtest/gtest.h>

#include <cmath>

#include "EngineHarness.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

namespace {

// Notes when each picture came, in seconds since the sink was made.
class TimedVideo : public MemoryVideo {
public:
    struct Shown {
        double pts;
        double at;
    };
    void present(const VideoFrame& f) override
    {
        MemoryVideo::present(f);
        std::lock_guard lock(mutex_);
        shown.push_back({f.pts, std::chrono::duration<double>(std::chrono::steady_clock::now() - made_).count()});
    }
    std::vector<Shown> all()
    {
        std::lock_guard lock(mutex_);
        return shown;
    }

private:
    std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
    std::vector<Shown> shown;
};

// A sound device that takes its time to say what it plays.
class SlowAudio final : public MemoryAudio {
public:
    using MemoryAudio::MemoryAudio;
    AudioFormat format() const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return MemoryAudio::format();
    }
};


}  // namespace

TEST(EngineTimeline, ALivePublishPlaysFromItsStartWithSilenceInTheGapsOfItsSound)
{
    // live_gaps.flv: its first picture comes a second in, and a fifth of its sound packets are
    // missing, as in recordings of Flash Player publishes. With a sound device, a slow one or
    // none, no picture may be shown before its time (counted from the open, which comes before
    // the clock starts: lateness is allowed, earliness is the fault), and the sound spans the
    // three seconds of its timestamps, the gaps played as silence.
    const AudioFormat format{16000, 1, SampleFormat::Float32};
    for (int sink = 0; sink < 3; ++sink) {
        const char* names[] = {"sound device", "slow sound device", "no sound device"};
        SCOPED_TRACE(names[sink]);
        TimedVideo video;
        MemoryAudio device(true, format);
        SlowAudio slow(true, format);
        MemoryAudio* audio = sink == 0 ? &device : sink == 1 ? static_cast<MemoryAudio*>(&slow) : nullptr;
        Recorder events;
        {
            Engine engine(events, &video, audio);
            engine.open(fixture("live_gaps.flv"), true);
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
            Engine::Stats s = engine.stats();
            EXPECT_EQ(s.framesPresented + s.framesDropped, 50);
            if (audio)
                audio->stop();
        }
        expectNoFailure(events);
        auto shown = video.all();
        ASSERT_FALSE(shown.empty());
        EXPECT_NEAR(shown.front().pts, 1.0, 0.02);  // the first picture that can be decoded
        auto earliest = shown.front();
        for (const auto& s : shown)
            if (s.pts - s.at > earliest.pts - earliest.at)
                earliest = s;
        EXPECT_LE(earliest.pts, earliest.at + 0.1)
            << "the picture of " << earliest.pts << " s was shown " << earliest.at << " s after the open";
        if (audio) {
            std::lock_guard lock(audio->mutex_);
            const auto& pulled = audio->samples;
            std::size_t first = pulled.size(), last = 0;
            for (std::size_t i = 0; i < pulled.size(); ++i)
                if (std::fabs(pulled[i]) > 0.01f) {
                    first = std::min(first, i);
                    last = i;
                }
            ASSERT_LT(first, last);
            EXPECT_GT(double(last - first) / format.sampleRate, 2.9);  // 2.4 s without the gaps' silence
        }
    }
}

TEST(EngineTimeline, ASeekAtOrPastTheEndLandsOnTheLastPictureAndEnds)
{
    // end_h264_mp3.flv: 15 s of H.264 (keyframes at 0 and 8.4 s only, B-frames) with MP3; its
    // last picture is shown at 15.04 s. From 10.5 s, playing or paused: a keyboard step past the
    // end, or a click at the very end of the bar.
    const double lastPicture = 15.04;
    struct Case {
        const char* name;
        bool paused;
        bool step;  // a step of five seconds; else a jump to the length itself
    };
    const Case cases[] = {{"playing, a step", false, true}, {"playing, to the end", false, false},
                          {"paused, a step", true, true}, {"paused, to the end", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryVideo video;
        MemoryAudio audio(true);
        Recorder events;
        Engine engine(events, &video, &audio);
        engine.open(fixture("end_h264_mp3.flv"), !c.paused);
        if (c.paused) {
            ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
        } else {
            ASSERT_TRUE(events.waitKind(Event::FirstFrame));
        }
        std::size_t mark = events.count();
        engine.seek(10.5);
        if (c.paused)
            ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 10, mark));
        else
            ASSERT_TRUE(events.waitKind(Event::Playing, 10, mark));
        mark = events.count();
        if (c.step)
            engine.seekRelative(5.0);
        else
            engine.seek(engine.duration(), SeekMode::Exact);
        if (c.paused) {
            ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 10, mark));
            EXPECT_NEAR(video.lastPts(), lastPicture, 0.002);
            EXPECT_NEAR(engine.position(), lastPicture, 0.002);
            engine.play();
        }
        ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 10, mark));
        EXPECT_NEAR(video.lastPts(), lastPicture, 0.002);
        EXPECT_EQ(engine.state(), PlayState::Ended);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a failure would follow the end
        expectNoFailure(events);
    }
}

TEST(EngineTimeline, ASeekBackAfterAFarJumpInAFileWithoutIndexShowsThePictureAtTheTarget)
{
    // long_noisy.flv: 30 s at 10 pictures a second, a keyframe every five seconds, no keyframe
    // index in the file. Only the first seconds are read at the open; a far jump reads near the
    // end. What was read in between is unknown: the seeks back into it must still land on the
    // keyframe before their target (fast) or on the target's picture (exact).
    struct Step {
        double target;
        SeekMode mode;
        double picture;  // the picture then shown
    };
    const Step steps[] = {{27.0, SeekMode::Fast, 25.0},  {12.3, SeekMode::Fast, 10.0},
                          {21.0, SeekMode::Fast, 20.0},  {16.35, SeekMode::Exact, 16.3},
                          {28.0, SeekMode::Fast, 25.0},  {7.3, SeekMode::Fast, 5.0}};
    MemoryVideo video;
    Recorder events;
    Engine engine(events, &video, nullptr);
    engine.open(fixture("long_noisy.flv"), false);
    ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.target);
        std::size_t mark = events.count();
        engine.seek(s.target, s.mode);
        ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 10, mark));
        EXPECT_NEAR(video.lastPts(), s.picture + 0.023, 0.002);  // the encoder starts 23 ms in
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reader reads on from there
    }
}
