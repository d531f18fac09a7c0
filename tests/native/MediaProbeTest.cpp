#include <gtest/gtest.h>

#include <filesystem>

#include "player/engine/MediaProbe.h"

using namespace qintaro::engine;

namespace {

std::string fixture(const char* name) { return std::string(QINTARO_FIXTURES) + "/" + name; }

// A file of the shared samples; the test fails without it.
std::string sample(const char* name)
{
    std::string path = std::string(QINTARO_SAMPLES) + "/" + name;
    if (!std::filesystem::exists(path))
        ADD_FAILURE() << "sample file missing: " << path;
    return path;
}

}  // namespace

TEST(MediaProbe, ReadsStreamsOfGeneratedFiles)
{
    struct Case {
        const char* file;
        const char* video;
        const char* audio;
    };
    const Case cases[] = {
        {"flv1_mp3.flv", "flv1", "mp3"},
        {"h264_aac.flv", "h264", "aac"},
        {"flv1_only.flv", "flv1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProbeResult r = probeFile(fixture(c.file));
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.info.videoCodec, c.video);
        EXPECT_EQ(r.info.width, 320);
        EXPECT_EQ(r.info.height, 240);
        EXPECT_EQ(r.info.hasAudio, *c.audio != '\0');
        EXPECT_EQ(r.info.audioCodec, c.audio);
        EXPECT_NEAR(r.info.durationSeconds, 2.0, 0.15);
    }
}

TEST(MediaProbe, ReadsCodecsFfmpegCannotWrite)
{
    struct Case {
        const char* file;
        const char* video;
        const char* audio;
    };
    const Case cases[] = {
        {"red5_on2vp6_mp3_480x206.flv", "vp6f", "mp3"},
        {"red5_h264_speex_160x120.flv", "h264", "speex"},
        {"fcs_live_spark_nelly8k.flv", "flv1", "nellymoser"},
        {"ruffle_flashsv_189x125.flv", "flashsv", ""},
        {"zelda_spark_adpcm.flv", "flv1", "adpcm_swf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = sample(c.file);
        ProbeResult r = probeFile(path);
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.info.videoCodec, c.video);
        EXPECT_EQ(r.info.audioCodec, c.audio);
    }
}

TEST(MediaProbe, RefusesWhatCannotBePlayedWithAReason)
{
    struct Case {
        std::string path;
        OpenError error;
        const char* reason;
    };
    const Case cases[] = {
        {fixture("no_such_clip.flv"), OpenError::FileNotFound, "File not found: no_such_clip.flv"},
        {fixture("not_video.flv"), OpenError::NotAVideoFile, "Not a video file"},
        {fixture("empty.flv"), OpenError::NotAVideoFile, "Not a video file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ProbeResult r = probeFile(c.path);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.reason, c.reason);
    }
}

TEST(MediaProbe, TakesTheLengthFromTheDataWhenTheMetadataHasNoneOrAWrongOne)
{
    struct Case {
        const char* file;
        double seconds;
    };
    const Case cases[] = {
        {"seek_noindex.flv", 10.0},           // no metadata, the file ends whole
        {"length_no_backptr.flv", 10.0},      // no metadata, no back pointer after the last tag
        {"length_bad_backptrs.flv", 10.0},    // no metadata, every back pointer wrong
        {"length_short_metadata.flv", 10.0},  // the metadata states 2.5 s
        {"truncated.flv", 2.0},               // cut off: the stated length stands
        // The last tag is the picture's end-of-sequence mark at the one picture's time, the
        // sound goes on for five minutes before it.
        {"cover_h264.flv", 300.0},
        {"skew_3000.flv", 60.0},              // the last tags are sound, three seconds ahead
        {"skew_-1200.flv", 60.0},             // the last tags are pictures
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProbeResult r = probeFile(fixture(c.file));
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_NEAR(r.info.durationSeconds, c.seconds, 0.15);
    }
}
