// The player opens an MP4 (what it saves) through the MP4 demuxer, as it opens FLV; a file of any
// other kind is still not a video file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "EngineHarness.h"
#include "player/engine/MediaProbe.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

// Under a sanitizer the engine runs several times slower: time bounds do not hold there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_A_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_A_SANITIZER 1
#endif
#endif

TEST(EngineMp4, OpensPlaysAndSeeksAnMp4AndRefusesOtherKinds)
{
    // h264_aac.mp4: h264_aac.flv (two seconds, 320x240 colour bars with a 1000 Hz tone) copied
    // into MP4.
    const ProbeResult probe = probeFile(fixture("h264_aac.mp4"));
    ASSERT_TRUE(probe.ok()) << probe.reason;
    EXPECT_EQ(probe.info.videoCodec, "h264");
    EXPECT_EQ(probe.info.audioCodec, "aac");
    EXPECT_EQ(probe.info.width, 320);
    EXPECT_NEAR(probe.info.durationSeconds, 2.0, 0.1);

    // Played to its end, every picture and the tone.
    {
        MemoryVideo video;
        MemoryAudio audio(false);
        Recorder events;
        {
            Engine engine(events, &video, &audio);
            engine.setFreeRun(true);
            engine.open(fixture("h264_aac.mp4"), true);
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
            audio.stop();
        }
        expectNoFailure(events);
        EXPECT_EQ(video.count, 50);
        EXPECT_NEAR(toneFrequency(audio.sound(), 44100), 1000.0, 20.0);
    }

    // A seek by its index lands exactly: the picture shown is that of the time asked for.
    {
        MemoryVideo video;
        Recorder events;
        Engine engine(events, &video, nullptr);
        engine.open(fixture("h264_aac.mp4"), false);
        ASSERT_TRUE(events.waitHalt(HaltReason::Paused, 10));
        const std::size_t from = events.count();
        engine.seek(1.2, SeekMode::Exact);
        ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 10, from));
        EXPECT_NEAR(video.lastPts(), 1.2, 0.021);
        EXPECT_NEAR(engine.position(), 1.2, 0.021);
        expectNoFailure(events);
    }

    // A picture and an MP3 file have no FLV or MP4 signature.
    for (const char* other : {"picture.png", "tone.mp3"}) {
        SCOPED_TRACE(other);
        const ProbeResult refused = probeFile(fixture(other));
        EXPECT_EQ(refused.error, OpenError::NotAVideoFile);
        EXPECT_EQ(refused.reason, "Not a video file");
    }
}

TEST(EngineMp4, OneWrittenAMomentAgoEndsAtItsEndWithoutWaitingForMore)
{
    // An MP4 is whole once it can be read (the player has just saved it, say): at its end
    // playback ends, where an FLV file written a moment ago waits a few seconds for more.
    const std::string fresh = std::string(QINTARO_FIXTURES) + "/fresh-" + std::to_string(getpid()) + ".mp4";
    std::filesystem::copy_file(fixture("h264_aac.mp4"), fresh, std::filesystem::copy_options::overwrite_existing);
    MemoryVideo video;
    MemoryAudio audio(false);
    Recorder events;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0.0;
    {
        Engine engine(events, &video, &audio);
        engine.setFreeRun(true);
        engine.open(fresh, true);
        EXPECT_TRUE(events.waitHalt(HaltReason::Ended, 20));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        audio.stop();
    }
    std::filesystem::remove(fresh);
    expectNoFailure(events);
    EXPECT_EQ(video.count, 50);
#if !defined(UNDER_A_SANITIZER)
    // At full speed the two seconds play in a fraction of one; waiting for more took three.
    EXPECT_LT(seconds, 2.0);
#endif
}
