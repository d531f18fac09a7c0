// The player opens an MP4 (what it saves) through the MP4 demuxer, as it opens FLV; a file of any
// other kind is still not a video file.

#include <gtest/gtest.h>

#include "EngineHarness.h"
#include "player/engine/MediaProbe.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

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
