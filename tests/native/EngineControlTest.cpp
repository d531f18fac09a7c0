// How the engine plays: commands and their events, seeking, sync, volume, teardown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineHarness.h"
#include "player/engine/FlvSeeker.h"
#include "player/engine/MediaOpen.h"
#include "player/engine/PacketQueue.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

namespace {

std::vector<Event::Kind> kinds(Recorder& r)
{
    std::vector<Event::Kind> out;
    for (const Event& e : r.events())
        out.push_back(e.kind);
    return out;
}

// Tells when the first picture has been presented, and the times of all presented in turn; with
// `engine` set, also how late the latest picture after the first was shown on the engine's clock.
struct ShownVideo final : MemoryVideo {
    void present(const VideoFrame& f) override
    {
        MemoryVideo::present(f);
        {
            std::lock_guard lock(shownMutex);
            if (shown && engine)
                latest = std::max(latest, engine->position() - f.pts);
            shown = true;
            order.push_back(f.pts);
        }
        shownCv.notify_all();
    }
    bool waitShown()
    {
        std::unique_lock lock(shownMutex);
        return shownCv.wait_for(lock, std::chrono::seconds(10), [this] { return shown; });
    }
    std::mutex shownMutex;
    std::condition_variable shownCv;
    bool shown = false;
    Engine* engine = nullptr;
    double latest = 0.0;
    std::vector<double> order;
};

}  // namespace

TEST(EngineControl, ReportsEachChangeOfState)
{
    MemoryVideo video;
    MemoryAudio audio(true);
    Recorder events;
    Engine engine(events, &video, &audio);
    EXPECT_EQ(engine.state(), PlayState::Idle);
    engine.open(fixture("h264_aac.flv"), true);
    ASSERT_TRUE(events.waitKind(Event::FirstFrame));
    EXPECT_EQ(engine.state(), PlayState::Playing);
    EXPECT_NEAR(engine.duration(), 2.0, 0.1);
    auto start = kinds(events);
    ASSERT_GE(start.size(), 3u);
    EXPECT_EQ(start[0], Event::Opened);
    EXPECT_EQ(start[1], Event::Playing);

    std::size_t mark = events.count();
    engine.pause();
    EXPECT_EQ(engine.state(), PlayState::Paused);
    ASSERT_TRUE(events.waitHalt(HaltReason::Paused, 5, mark));
    double held = engine.position();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_DOUBLE_EQ(engine.position(), held);  // the clock stands still while paused

    mark = events.count();
    engine.seek(1.0);
    ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 5, mark));
    EXPECT_NEAR(video.lastPts(), 1.0, 0.001);
    EXPECT_EQ(engine.state(), PlayState::Paused);

    mark = events.count();
    engine.toggle();
    ASSERT_TRUE(events.waitKind(Event::Playing, 5, mark));
    EXPECT_EQ(engine.state(), PlayState::Playing);

    mark = events.count();
    engine.seek(0.5);  // a jump while playing is announced as playing
    ASSERT_TRUE(events.waitKind(Event::Playing, 5, mark));

    ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 5));
    EXPECT_EQ(engine.state(), PlayState::Ended);
    EXPECT_NEAR(engine.position(), 2.0, 0.1);
    // The position event of the end follows the halt.
    EXPECT_TRUE(events.waitPosition([](double p) { return std::fabs(p - 2.0) < 0.1; }, 5)) << events.lastPosition();

    mark = events.count();
    engine.play();  // from the end: again from the start
    ASSERT_TRUE(events.waitKind(Event::Playing, 5, mark));
    EXPECT_TRUE(events.waitPosition([](double p) { return p < 1.0; }, 5)) << events.lastPosition();
    EXPECT_EQ(engine.state(), PlayState::Playing);
    for (const Event& e : events.events())
        EXPECT_NE(e.kind, Event::Failed) << e.reason;
}

TEST(EngineControl, PlaysASoundOnlyFileAgainFromItsEnd)
{
    // Each command, once it has let go of the engine's lock, waits a while before it returns, so
    // the engine's threads act on whatever state it left behind. Play from the end must be one
    // step: the sound starts again from 0:00, the clock runs, and the file ends once more.
    SeamHook hold([](seam::Point point) {
        if (point == seam::Point::CommandDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    });
    MemoryAudio audio(true);  // a device that keeps 10 ms buffered, as real ones do
    Recorder events;
    Engine engine(events, nullptr, &audio);
    engine.open(fixture("tone_mp3_44100.flv"), true);
    ASSERT_TRUE(events.waitHalt(HaltReason::Ended));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::size_t mark = events.count();
        engine.play();
        ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 10, mark)) << "stuck at " << engine.position() << " s";
        for (const Event& e : events.events())
            EXPECT_FALSE(e.kind == Event::Halted && e.halt != HaltReason::Ended) << "a halt other than the end";
        EXPECT_EQ(engine.state(), PlayState::Ended);
    }
}

TEST(EngineControl, SeeksExactlyToTheFrameWithOrWithoutAnIndex)
{
    // 25 frames a second, keyframes every two seconds, B-frames.
    for (const char* file : {"seek_index.flv", "seek_noindex.flv"}) {
        SCOPED_TRACE(file);
        MemoryVideo video;
        Recorder events;
        Engine engine(events, &video, nullptr);
        engine.open(fixture(file), false);
        ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
        // A few far jumps back and forth, then every picture of one group from its keyframe
        // (I, P and both kinds of B-frame: those others refer to and those the decoder may skip).
        std::vector<double> targets = {7.3, 2.0, 5.99, 0.5, 9.5, 3.04};
        for (int i = 0; i < 50; ++i)
            targets.push_back(4.0 + i * 0.04 + 0.013);
        for (double target : targets) {
            SCOPED_TRACE(target);
            std::size_t mark = events.count();
            engine.seek(target, SeekMode::Exact);
            ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 5, mark));
            double expected = std::floor(target * 25 + 1e-6) / 25;
            EXPECT_NEAR(video.lastPts(), expected, 0.002);
            EXPECT_NEAR(engine.position(), expected, 0.002);
        }
        for (double target : {7.3, 3.9}) {
            std::size_t mark = events.count();
            engine.seek(target, SeekMode::Fast);  // to the keyframe before
            ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 5, mark));
            // Its first picture comes 80 ms after its decoding time (two B-frames).
            EXPECT_NEAR(video.lastPts(), 2 * std::floor(target / 2) + 0.08, 0.002) << target;
        }
    }
}

TEST(EngineControl, FindsSeekPointsWithoutAnIndexInAFewJumps)
{
    FormatPtr ctx;
    ProbeResult probe = openMedia(fixture("seek_flv1_noindex.flv"), ctx, nullptr);
    ASSERT_TRUE(probe.ok());
    for (double target : {0.0, 1.5, 4.98, 8.2, 9.9, 30.0}) {
        SeekPoint p = estimateSeekPoint(ctx->pb, KeyTags{}, target, 0.0);  // even without knowing the length
        ASSERT_GE(p.pos, 0) << target;
        // The keyframe before (one a second), found by jumping, not by reading from the start.
        EXPECT_NEAR(p.time, std::min(std::floor(target), 9.0), 0.001) << target;
        EXPECT_LE(p.probes, 12) << target;
    }
}

TEST(EngineControl, HoldsNoMoreThanTheQueueCapWhenOneStreamRunsAhead)
{
    // Sound taken many times faster than the pictures: the reader must not run ahead through
    // the file filling the picture queue. With a cap of a few seconds of this file, the memory
    // of playback does not grow with the length of the file.
    struct SlowVideo : MemoryVideo {
        void present(const VideoFrame& f) override
        {
            MemoryVideo::present(f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } video;
    struct GreedyAudio : AudioSink {
        ~GreedyAudio() override { stop(); }
        AudioFormat format() const override { return {}; }
        bool start(AudioSource& source) override
        {
            running = true;
            thread = std::thread([this, &source] {
                std::vector<float> buffer(44100 * 2);
                while (running) {
                    source.pull(buffer.data(), 44100);  // all the ring holds
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            return true;
        }
        void stop() override
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }
        double latency() const override { return 0.0; }
        std::atomic<bool> running{false};
        std::thread thread;
    } audio;
    Recorder events;
    Engine engine(events, &video, &audio);
    engine.setFreeRun(true);
    std::string path = fixture("long_noisy.flv");
    engine.open(path, true);
    ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 60));
    EXPECT_EQ(engine.stats().framesPresented, 300);  // nothing lost on the way

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    std::size_t cap = queuedBytesCap(st.st_size, engine.duration());
    ASSERT_LT(cap, std::size_t(st.st_size) / 2) << "the fixture must be longer than the queues hold";
    // The reader stops at the cap; the packet read last (a keyframe: 120 KB here) may pass it.
    EXPECT_LE(engine.stats().peakQueuedBytes, cap + 128 * 1024);
    EXPECT_GT(engine.stats().peakQueuedBytes, cap / 2);  // and the cap, not the decoders' pace, held it
}

TEST(EngineControl, ASoundDeviceSlowToAnswerCostsNoSoundAndNoPicture)
{
    // The first pictures are read and decoded while the device opens, before playback starts:
    // none of them may be lost or shown out of turn, and the sound read with them (a packet or
    // two here) must still be played once the device answers.
    // The device takes 300 ms to open.
    struct SlowAudio final : MemoryAudio {
        using MemoryAudio::MemoryAudio;
        AudioFormat format() const override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return MemoryAudio::format();
        }
    };
    const AudioFormat format{48000, 2, SampleFormat::Float32};
    double seconds[2] = {};
    for (int slow = 0; slow < 2; ++slow) {
        SCOPED_TRACE(slow ? "device slow to answer" : "device at once");
        MemoryVideo video;
        MemoryAudio fast(true, format);
        SlowAudio late(true, format);
        MemoryAudio& audio = slow ? static_cast<MemoryAudio&>(late) : fast;
        Recorder events;
        {
            Engine engine(events, &video, &audio);
            engine.open(fixture("h264_aac.flv"), true);
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended));
            const Engine::Stats stats = engine.stats();
            EXPECT_EQ(stats.framesPresented + stats.framesDropped, 50);
            if (kFullSpeed) {
                EXPECT_EQ(stats.framesDropped, 0);
            }
            audio.stop();
        }
        seconds[slow] = double(audio.sound().size()) / format.sampleRate;
    }
    EXPECT_NEAR(seconds[0], 2.0, 0.1);
    EXPECT_NEAR(seconds[1], seconds[0], 0.03);  // nothing of the start is lost
}

TEST(EngineControl, DecodesTheFirstPictureWhileTheSoundDeviceOpens)
{
    // The device answers only once a picture has come out of the decoder (or after 5 s): the
    // reader must have handed the decoder enough to give one by then. H.264 with B-frames holds
    // its first pictures back for reordering, beyond what frame threads hold.
    static std::mutex mutex;
    static std::condition_variable decoded;
    static bool anyDecoded;
    anyDecoded = false;
    SeamHook hook([](seam::Point point) {
        if (point != seam::Point::VideoDecoded)
            return;
        {
            std::lock_guard lock(mutex);
            anyDecoded = true;
        }
        decoded.notify_all();
    });
    struct DeviceAfterPicture final : MemoryAudio {
        using MemoryAudio::MemoryAudio;
        AudioFormat format() const override
        {
            std::unique_lock lock(mutex);
            pictureFirst = decoded.wait_for(lock, std::chrono::seconds(5), [] { return anyDecoded; });
            return MemoryAudio::format();
        }
        mutable bool pictureFirst = false;
    };
    for (const char* file : {"h264_aac.flv", "seek_index.flv"}) {
        SCOPED_TRACE(file);
        anyDecoded = false;
        MemoryVideo video;
        DeviceAfterPicture audio(true, AudioFormat{48000, 2, SampleFormat::Float32});
        Recorder events;
        Engine engine(events, &video, &audio);
        engine.open(fixture(file), true);
        ASSERT_TRUE(events.waitKind(Event::FirstFrame, 10));
        EXPECT_TRUE(audio.pictureFirst);
    }
}

TEST(EngineControl, ShowsTheFirstPictureWhileTheSoundDeviceOpens)
{
    // The device answers only once a picture is on the screen (or after 5 s): the first picture
    // is shown as soon as it is decoded, before playback starts. Playback then starts from it as
    // it would have: that picture is not shown again, none is lost, a file opened paused stays
    // on it. Also when the decoder that plays on is slow to give the next pictures (a busy
    // machine): playback does not start by dropping them. Under the sanitizers, where any
    // picture may be late, the order: the first picture, then the others each once, in turn.
    struct DeviceAfterPicture final : MemoryAudio {
        explicit DeviceAfterPicture(ShownVideo& video) : MemoryAudio(true, AudioFormat{48000, 2, SampleFormat::Float32}), video(video) {}
        AudioFormat format() const override
        {
            std::unique_lock lock(video.shownMutex);
            pictureFirst = video.shownCv.wait_for(lock, std::chrono::seconds(5), [this] { return video.shown; });
            return MemoryAudio::format();
        }
        ShownVideo& video;
        mutable bool pictureFirst = false;
    };
    static std::atomic<int> decoded;
    static std::atomic<bool> slowDecoder;
    SeamHook hook([](seam::Point point) {
        if (point == seam::Point::VideoDecoded && ++decoded == 2 && slowDecoder)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    });
    struct Case {
        const char* name;
        bool play, slow;
    };
    for (Case c : {Case{"opened playing", true, false}, Case{"opened playing, the next pictures slow to come", true, true},
                   Case{"opened paused", false, false}}) {
        SCOPED_TRACE(c.name);
        const bool play = c.play;
        decoded = 0;
        slowDecoder = c.slow;
        ShownVideo video;
        DeviceAfterPicture audio(video);
        Recorder events;
        Engine engine(events, &video, &audio);
        {
            std::lock_guard lock(video.shownMutex);
            video.engine = &engine;
        }
        engine.open(fixture("h264_aac.flv"), play);
        if (play) {
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended));
            const Engine::Stats stats = engine.stats();
            std::vector<double> order;
            {
                std::lock_guard lock(video.shownMutex);
                order = video.order;
            }
            ASSERT_FALSE(order.empty());
            EXPECT_LT(order.front(), 0.1);  // the first picture first (encoders start a frame or two late)
            for (std::size_t i = 1; i < order.size(); ++i)
                EXPECT_GT(order[i], order[i - 1]) << "picture " << i << " shown again or out of turn";
            EXPECT_EQ(stats.framesPresented, video.count);
            EXPECT_EQ(stats.framesPresented + stats.framesDropped, 50);  // each shown or dropped, once
            if (kFullSpeed) {
                EXPECT_LT(video.latest, 0.08) << "a picture shown that late after playback started";
                EXPECT_EQ(stats.framesDropped, 0);
            }
        } else {
            ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
            ASSERT_TRUE(events.waitKind(Event::FirstFrame));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(engine.stats().framesPresented, 1);
            EXPECT_EQ(video.count, 1);
            EXPECT_LT(video.lastPts(), 0.1);
        }
        EXPECT_TRUE(audio.pictureFirst);
        audio.stop();
    }
}

TEST(EngineControl, ASeekWhileTheFileOpensIsCarriedOutOnceItHasOpened)
{
    // The first picture is on the screen while the sound device still opens: a seek then (the
    // user clicks the bar) lands once the file has opened, instead of being lost.
    struct GatedAudio final : MemoryAudio {
        GatedAudio() : MemoryAudio(true, AudioFormat{48000, 2, SampleFormat::Float32}) {}
        AudioFormat format() const override
        {
            std::unique_lock lock(gateMutex);
            gate.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
            return MemoryAudio::format();
        }
        void release()
        {
            {
                std::lock_guard lock(gateMutex);
                open = true;
            }
            gate.notify_all();
        }
        mutable std::mutex gateMutex;
        mutable std::condition_variable gate;
        bool open = false;
    };
    for (bool play : {false, true}) {
        SCOPED_TRACE(play ? "opened playing" : "opened paused");
        ShownVideo video;
        GatedAudio audio;
        Recorder events;
        Engine engine(events, &video, &audio);
        engine.open(fixture("seek_index.flv"), play);
        ASSERT_TRUE(video.waitShown());
        ASSERT_EQ(engine.state(), PlayState::Opening);
        engine.seek(4.0, SeekMode::Exact);
        audio.release();
        if (play) {
            ASSERT_TRUE(events.waitPosition([](double s) { return s >= 4.2; }));
            EXPECT_GE(video.lastPts(), 4.0);
            auto k = kinds(events);
            EXPECT_EQ(std::count(k.begin(), k.end(), Event::Playing), 1);
        } else {
            ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused));
            EXPECT_NEAR(video.lastPts(), 4.0, 0.05);
            EXPECT_NEAR(engine.position(), 4.0, 0.05);
            EXPECT_EQ(engine.state(), PlayState::Paused);
        }
        audio.stop();
    }
}

TEST(EngineControl, AStillPictureOverSoundShowsItAndPlaysTheSound)
{
    // still_aac.flv: one H.264 picture, then two and a half minutes of a 1000 Hz tone (music with a
    // cover, a talk with a slide), more than the reader takes in ahead. A decoder that may reorder holds
    // its only picture back until more come, which they never do; playback starts on the first
    // picture. Played as fast as the engine goes.
    const AudioFormat format{8000, 1, SampleFormat::Float32};
    MemoryVideo video;
    MemoryAudio audio(false, format);
    Recorder events;
    {
        Engine engine(events, &video, &audio);
        engine.setFreeRun(true);
        engine.open(fixture("still_aac.flv"), true);
        ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 30));
        audio.stop();
    }
    expectNoFailure(events);
    EXPECT_EQ(video.count, 1);
    EXPECT_LT(video.lastPts(), 0.1);
    std::vector<float> sound = audio.sound();
    EXPECT_NEAR(double(sound.size()) / format.sampleRate, 150.0, 0.2);
    EXPECT_NEAR(toneFrequency(sound, format.sampleRate), 1000.0, 10.0);
}

TEST(EngineControl, PicturesThatAllCarryTheSameTimeAreAllShown)
{
    // same_time.flv: the 50 pictures of h264_aac.flv, each stamped 0 ms (a broken writer).
    // The first is decoded alone and its copy from the decoder that plays on is not shown again;
    // the pictures after it, at the same time, are other pictures. Played as fast as the engine
    // goes, every one is shown.
    MemoryVideo video;
    Recorder events;
    Engine engine(events, &video, nullptr);
    engine.setFreeRun(true);
    engine.open(fixture("same_time.flv"), true);
    // Its end comes with a line saying the file is damaged (the metadata's two seconds against
    // data that all stands at 0:00); what matters here is the pictures.
    ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
    EXPECT_EQ(engine.stats().framesPresented, 50);
    EXPECT_EQ(engine.stats().framesPresented, video.count);
}

TEST(EngineControl, KeepsPictureAndSoundInStep)
{
    struct Case {
        const char* file;
        bool withAudio;
    };
    for (Case c : {Case{"h264_aac.flv", true}, Case{"flv1_only.flv", false}}) {
        SCOPED_TRACE(c.file);
        MemoryVideo video;
        MemoryAudio audio(true);
        Recorder events;
        Engine engine(events, &video, c.withAudio ? &audio : nullptr);
        auto begin = std::chrono::steady_clock::now();
        engine.open(fixture(c.file), true);
        ASSERT_TRUE(events.waitHalt(HaltReason::Ended));
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        Engine::Stats s = engine.stats();
        EXPECT_EQ(s.framesPresented + s.framesDropped, 50);
        EXPECT_GT(took, 1.5);  // no faster than real time, however slow the machine
        if (kFullSpeed) {
            EXPECT_EQ(s.framesDropped, 0);
            EXPECT_LT(s.maxDrift, 0.040);
            EXPECT_LT(took, 2.5);  // nor slower
        }
    }
}

TEST(EngineControl, TheClockIsTheSoundTheDevicePlaysNotTheSoundPulled)
{
    // A device holds what it has pulled for a while before it is heard: the engine's clock, which
    // the pictures follow, must stand at the sound being heard, that long behind the end of what
    // was pulled. Read on the device's thread right after each pull, so no speed matters.
    struct HeldAudio final : AudioSink {
        explicit HeldAudio(double held) : held(held) {}
        ~HeldAudio() override { stop(); }
        AudioFormat format() const override { return {48000, 2, SampleFormat::Float32}; }
        bool start(AudioSource& source) override
        {
            running = true;
            thread = std::thread([this, &source] {
                std::vector<float> buffer(480 * 2);
                long long sound = 0;  // frames of the file's sound pulled so far
                while (running) {
                    source.pull(buffer.data(), 480);
                    // What the engine had comes first; it fills the rest of a pull with silence.
                    std::size_t got = 480;
                    while (got > 0 && buffer[(got - 1) * 2] == 0.0f)
                        --got;
                    sound += static_cast<long long>(got);
                    const double pulled = double(sound) / 48000;
                    if (Engine* e = engine.load(); e && got == 480 && pulled > 0.3 && pulled < 0.9) {
                        std::lock_guard lock(mutex);
                        behind.push_back(pulled - e->position());
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            return true;
        }
        void stop() override
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }
        double latency() const override { return held; }

        const double held;
        std::atomic<Engine*> engine{nullptr};
        std::atomic<bool> running{false};
        std::thread thread;
        std::mutex mutex;
        std::vector<double> behind;  // seconds between the end of the sound pulled and the clock
    };
    for (double held : {0.0, 0.25}) {
        SCOPED_TRACE(held);
        HeldAudio audio(held);
        Recorder events;
        {
            Engine engine(events, nullptr, &audio);
            audio.engine = &engine;
            engine.open(fixture("tone_pcm_s16le_44100.flv"), true);  // one second of tone
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended));
            audio.stop();
            audio.engine = nullptr;
        }
        ASSERT_GT(audio.behind.size(), 10u);
        const auto [least, most] = std::minmax_element(audio.behind.begin(), audio.behind.end());
        EXPECT_NEAR(*least, held, 0.02);
        EXPECT_NEAR(*most, held, 0.02);
    }
}

TEST(EngineControl, AppliesVolumeAndMute)
{
    auto peakAt = [](int volume, bool muted) {
        MemoryAudio audio(false);
        Recorder events;
        {
            Engine engine(events, nullptr, &audio);
            engine.setVolume(volume);
            engine.setMuted(muted);
            EXPECT_EQ(engine.volume(), std::clamp(volume, 0, 100));
            EXPECT_EQ(engine.muted(), muted);
            engine.open(fixture("tone_pcm_s16le_44100.flv"), true);
            EXPECT_TRUE(events.waitHalt(HaltReason::Ended));
            audio.stop();
        }
        float peak = 0;
        for (float v : audio.samples)
            peak = std::max(peak, std::fabs(v));
        return peak;
    };
    float full = peakAt(100, false);
    EXPECT_GT(full, 0.08f);
    EXPECT_NEAR(peakAt(50, false), full / 2, full * 0.02);
    EXPECT_NEAR(peakAt(250, false), full, full * 0.02);  // clamped to 100
    EXPECT_EQ(peakAt(100, true), 0.0f);
}

TEST(EngineControl, StopsAtOnceWhenDestroyedInAnyState)
{
    // Destroyed while opening, playing, paused, just after a seek, after the end: the destructor
    // returns with every thread it started gone (its own, the decoders' and the sound device's),
    // so nothing can call back afterwards, when the recorder would be gone.
    enum Moment { Opening, Playing, Paused, Seeking, Ended };
    struct Case {
        Moment moment;
        PlayState state;  // what the engine says just before it is destroyed
    };
    const Case cases[] = {{Opening, PlayState::Opening}, {Playing, PlayState::Playing}, {Paused, PlayState::Paused},
                          {Seeking, PlayState::Playing}, {Ended, PlayState::Ended}};
    for (const char* file : {"h264_aac.flv", "flv1_mp3.flv"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << file << ", moment " << int(c.moment));
            const int before = threadCount();
            MemoryVideo video;
            MemoryAudio audio(true);
            Recorder events;
            {
                Engine engine(events, &video, &audio);
                engine.open(fixture(file), c.moment != Paused);
                if (c.moment == Paused)
                    ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
                else if (c.moment == Ended)
                    ASSERT_TRUE(events.waitHalt(HaltReason::Ended));
                else
                    ASSERT_TRUE(events.waitKind(Event::FirstFrame));
                if (c.moment == Seeking)
                    engine.seek(1.5);
                if (c.moment != Opening) {
                    EXPECT_EQ(engine.state(), c.state);
                }
            }
            const std::size_t heard = events.count();
            EXPECT_TRUE(waitThreadsAtMost(before)) << threadCount() << " threads, " << before << " before";
            EXPECT_EQ(events.count(), heard);
            for (const Event& e : events.events())
                EXPECT_NE(e.kind, Event::Failed) << e.reason;
        }
    }
}

TEST(EngineControl, NeverWaitsForAFileThatHangs)
{
    // A named pipe without a writer blocks whoever opens it, as a share that stopped answering
    // does: neither open() nor the destructor may wait for it.
    std::string pipe = fixture("hanging-pipe.flv");
    unlink(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int before = threadCount();
    using Steady = std::chrono::steady_clock;
    Recorder events;
    auto begin = Steady::now();
    {
        Engine engine(events, nullptr, nullptr);
        engine.open(pipe, true);
        EXPECT_LT(std::chrono::duration<double>(Steady::now() - begin).count(), 0.5);
        EXPECT_EQ(engine.state(), PlayState::Opening);
        engine.play();
        engine.seek(3.0);
    }
    // The destructor gives the stuck reader a short grace, then leaves it behind.
    EXPECT_LT(std::chrono::duration<double>(Steady::now() - begin).count(), 5.0);
    EXPECT_EQ(events.count(), 0u);
    // Unblock it: it finishes, frees what it holds and ends its thread.
    int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        close(fd);
    EXPECT_TRUE(waitThreadsAtMost(before)) << threadCount() << " threads, " << before << " before";
    unlink(pipe.c_str());
    EXPECT_EQ(events.count(), 0u);  // nothing reached an owner that is gone
}

TEST(EngineControl, ADeviceStillOpeningDoesNotHoldUpTheEnginesEnd)
{
    // A sound device whose opening takes as long as the system does, as the program's own opens
    // its device inside format() and answers at once when stopped. The engine destroyed meanwhile
    // (a new file dropped, the window closed) stops the sink rather than waiting for the device:
    // the stop comes while format() is still at work, and start() never follows it.
    class OpeningForever final : public AudioSink {
    public:
        AudioFormat format() const override
        {
            std::unique_lock lock(mutex_);
            asked_ = true;
            changed_.notify_all();
            // The device answers only when stopped (or, should the stop never come, after a while).
            changed_.wait_for(lock, std::chrono::seconds(5), [&] { return stopped_; });
            answeredAfterStop_ = stopped_;
            return {};
        }
        bool start(AudioSource&) override
        {
            std::lock_guard lock(mutex_);
            startedAfterStop_ = stopped_;
            return false;
        }
        void stop() override
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            changed_.notify_all();
        }
        double latency() const override { return 0.0; }
        bool waitAsked()
        {
            std::unique_lock lock(mutex_);
            return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return asked_; });
        }
        mutable std::mutex mutex_;
        mutable std::condition_variable changed_;
        mutable bool asked_ = false, answeredAfterStop_ = false;
        bool stopped_ = false, startedAfterStop_ = false;
    };
    OpeningForever device;
    MemoryVideo video;
    Recorder events;
    {
        Engine engine(events, &video, &device);
        engine.open(fixture("h264_aac.flv"), true);
        ASSERT_TRUE(device.waitAsked());
    }
    // The reader has let go of the sink before it goes.
    for (int i = 0; i < 1000 && seam::readersRunning() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(device.mutex_);
    EXPECT_TRUE(device.answeredAfterStop_) << "the engine waited for the device to answer before stopping it";
    EXPECT_FALSE(device.startedAfterStop_);
}

namespace {

// Bytes this process has read from files so far (Linux's account of its reads).
long long bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

}  // namespace

TEST(EngineControl, ShowsTheFirstPictureBeforeReadingFarIntoALargeFile)
{
    // h264_aac.flv followed by 24 MB of small sound tags, as a long recording is tag after small
    // tag. Its first picture needs its first kilobytes (and what the demuxer reads to learn the
    // streams); looking through the rest for breaks in the timestamps waits until after it, so a
    // slow disk or share does not delay the first picture by reading tens of megabytes.
    std::ifstream in(fixture("h264_aac.flv"), std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(file.size(), 1000u);
    for (std::uint32_t ms = 2100; file.size() < (24u << 20); ms += 23) {
        const char tag[] = {8, 0, 0, 8, char(ms >> 16), char(ms >> 8), char(ms), char(ms >> 24), 0, 0, 0,
                            char(0xAF), 1, 0x21, 0x10, 0x04, 0x60, char(0x8C), 0x1C, 0, 0, 0, 19};
        file.insert(file.end(), tag, tag + sizeof tag);
    }
    const std::string path = fixture("large_tail.flv");
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

    // What had been read when the first picture went to the screen.
    struct CountingVideo final : MemoryVideo {
        void present(const VideoFrame& f) override
        {
            if (readAtFirst < 0)
                readAtFirst = bytesRead();
            MemoryVideo::present(f);
        }
        std::atomic<long long> readAtFirst{-1};
    };
    CountingVideo video;
    Recorder events;
    Engine engine(events, &video, nullptr);
    const long long before = bytesRead();
    ASSERT_GE(before, 0);
    engine.open(path, false);
    ASSERT_TRUE(events.waitKind(Event::FirstFrame));
    const long long read = video.readAtFirst - before;
    // The demuxer reads up to 5 MB to learn the streams (here, where the pictures stop early,
    // all of them); the scan, 16 MB ahead of it, came on top.
    EXPECT_LT(read, 8LL << 20) << "read " << read << " bytes before the first picture";
    std::filesystem::remove(path);
}

TEST(EngineControl, PlaysFasterAndSlowerWithThePitchKept)
{
    // h264_aac.flv: two seconds of 25 pictures a second with a 1000 Hz tone. At 2x it plays in
    // one second of a real-time device's time, at 0.5x in four, and a change halfway counts from
    // then on; the tone stays at 1000 Hz, every picture is shown in its turn and the time counts
    // the file's time. With no device, the system clock runs at the speed.
    struct Case {
        double speed;
        double changeAt;  // the file's time at which the speed is set; 0: from the start
        bool withDevice;
        double wall;      // seconds it takes
    };
    const Case cases[] = {{2.0, 0.0, true, 1.0}, {0.5, 0.0, true, 4.0}, {3.0, 0.0, true, 2.0 / 3.0},
                          {2.0, 1.0, true, 1.5},  {2.0, 0.0, false, 1.0}, {4.0, 0.0, false, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << "x from " << c.changeAt << (c.withDevice ? ", device" : ", no device"));
        const AudioFormat format{44100, 1, SampleFormat::Float32};
        MemoryVideo video;
        MemoryAudio audio(true, format);
        Recorder events;
        Engine::Stats stats;
        double took = 0.0;
        {
            Engine engine(events, &video, c.withDevice ? &audio : nullptr);
            if (c.changeAt == 0.0)
                engine.setSpeed(c.speed);
            const auto begin = std::chrono::steady_clock::now();
            engine.open(fixture("h264_aac.flv"), true);
            if (c.changeAt > 0.0) {
                ASSERT_TRUE(events.waitPosition([&](double p) { return p >= c.changeAt; }, 10));
                engine.setSpeed(c.speed);
            }
            EXPECT_DOUBLE_EQ(engine.speed(), c.speed);
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
            took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            EXPECT_NEAR(engine.position(), 2.0, 0.1);  // the file's time
            stats = engine.stats();
            audio.stop();
        }
        expectNoFailure(events);
        // Every picture shown or left out in its turn. A build slower than the machine (the
        // sanitizers') falls behind at these speeds, and the decoder then skips pictures no
        // other refers to, which nothing counts.
        if (kFullSpeed)
            EXPECT_EQ(stats.framesPresented + stats.framesDropped + stats.framesSkipped, 50);
        else
            EXPECT_LE(stats.framesPresented + stats.framesDropped + stats.framesSkipped, 50);
        EXPECT_GT(stats.framesPresented, 0);
        if (kFullSpeed) {
            EXPECT_NEAR(took, c.wall, 0.25 + 0.1 * c.wall);
            EXPECT_LT(stats.maxDrift, 0.040);
        }
        if (c.withDevice) {
            const std::vector<float> sound = audio.sound();
            EXPECT_NEAR(toneFrequency(sound, format.sampleRate), 1000.0, 15.0);
            // The sound heard lasts as long as the playing does (the file's two seconds at the
            // speed). A change comes in after what was already made for the device (a quarter of
            // a second at most) and after the position event the test waited for.
            const double heard = double(sound.size()) / format.sampleRate;
            const double expected = c.changeAt + (2.0 - c.changeAt) / c.speed;
            EXPECT_GT(heard, expected - 0.1 - 0.05 * expected);
            EXPECT_LT(heard, expected + 0.1 + 0.05 * expected + (c.changeAt > 0.0 ? 0.5 * (1.0 - 1.0 / c.speed) + 0.25 : 0.0));
        }
    }
}

TEST(EngineControl, StepsOnePictureOnOrBackWhilePaused)
{
    // seek_index.flv: 25 pictures a second, a keyframe every two seconds, B-frames. Paused, a
    // step on shows the next picture and a step back the one before, across a keyframe too; the
    // time follows each. A step while playing pauses first.
    MemoryVideo video;
    Recorder events;
    Engine engine(events, &video, nullptr);
    engine.open(fixture("seek_index.flv"), false);
    ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
    std::size_t mark = events.count();
    engine.seek(4.0);
    ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 5, mark));
    EXPECT_NEAR(video.lastPts(), 4.0, 0.001);
    auto stepTo = [&](bool forward, double expected) {
        SCOPED_TRACE(testing::Message() << (forward ? "on to " : "back to ") << expected);
        const int before = video.shown();
        mark = events.count();
        engine.step(forward);
        ASSERT_TRUE(events.waitPosition([&](double p) { return std::fabs(p - expected) < 0.001; }, 5))
            << events.lastPosition();
        for (int i = 0; i < 500 && video.shown() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_NEAR(video.lastPts(), expected, 0.001);
        EXPECT_NEAR(engine.position(), expected, 0.001);
        EXPECT_EQ(engine.state(), PlayState::Paused);
    };
    stepTo(true, 4.04);
    stepTo(true, 4.08);
    stepTo(false, 4.04);
    stepTo(false, 4.0);
    stepTo(false, 3.96);  // the last picture of the group before
    stepTo(true, 4.0);

    engine.play();
    ASSERT_TRUE(events.waitPosition([](double p) { return p > 5.0; }, 10));
    mark = events.count();
    engine.step(true);
    ASSERT_TRUE(events.waitHalt(HaltReason::Paused, 5, mark));
    // The pause is told first, at the time it paused; then the step's picture comes and the time
    // goes with it (under the sanitizers the halt can be read before the picture is shown).
    for (int i = 0; i < 500 && std::fabs(video.lastPts() - engine.position()) > 0.001; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NEAR(video.lastPts(), engine.position(), 0.001);  // paused on the next picture, the time with it
    expectNoFailure(events);
}

namespace {
std::atomic<int> presentingHeld{0};  // pictures the presenter is held at, about to present
}  // namespace

TEST(EngineControl, AStepBackRightAfterAStepOnGoesBackFromThePictureItShows)
{
    // A step back pressed as soon as the time of a step on is told, while that picture is still
    // on its way to the screen, goes to the picture before it: the step is counted from the
    // picture shown, not from the one before it. The presenter is held a moment before each
    // picture it presents, so the step back always comes in that moment.
    MemoryVideo video;
    Recorder events;
    Engine engine(events, &video, nullptr);
    engine.open(fixture("seek_index.flv"), false);
    ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
    std::size_t mark = events.count();
    engine.seek(4.0);
    ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 5, mark));
    SeamHook hold([](seam::Point point) {
        if (point == seam::Point::PictureDue) {
            ++presentingHeld;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    engine.step(true);
    ASSERT_TRUE(events.waitPosition([](double p) { return std::fabs(p - 4.04) < 0.001; }, 5));
    mark = events.count();
    engine.step(false);
    ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 5, mark));
    EXPECT_NEAR(video.lastPts(), 4.0, 0.001);
    EXPECT_NEAR(engine.position(), 4.0, 0.001);
    EXPECT_GT(presentingHeld.load(), 0);
    expectNoFailure(events);
}
