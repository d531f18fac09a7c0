// Saving as MP4: every kind of file the player plays, saved and read back with our own FFmpeg;
// recordings with breaks and changes; clips; picture and sound in step; the quality of what is
// re-encoded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "EngineHarness.h"
#include "Mp4Check.h"
#include "player/convert/Mp4Writer.h"

using namespace qintaro::convert;
using namespace qintaro::convert::test;
using qintaro::engine::test::fixture;
using qintaro::engine::test::sample;

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test's output, removed at the end.
struct OutputFolder {
    fs::path path;
    OutputFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "qintaro-save-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~OutputFolder()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::string operator/(const char* name) const { return (path / name).string(); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

SaveResult save(const std::string& source, const std::string& destination, std::optional<ClipMarks> clip = {})
{
    return saveMp4(source, destination, clip, SaveControl{});
}

// Plays a file to its end in the engine, the pictures and sound taken as fast as they come;
// whether it played without a failure, with pictures when `video` and sound when `sound`.
void expectPlaysInQintaro(const std::string& path, bool video, bool sound)
{
    using namespace qintaro::engine;
    using namespace qintaro::engine::test;
    MemoryVideo pictures;
    MemoryAudio audio(false);
    Recorder events;
    {
        Engine engine(events, &pictures, &audio);
        engine.setFreeRun(true);
        engine.open(path, true);
        EXPECT_TRUE(events.waitHalt(HaltReason::Ended, 30)) << path << " did not play to its end";
        audio.stop();
    }
    expectNoFailure(events);
    if (video) {
        EXPECT_GT(pictures.count, 0) << path << ": no picture shown";
    }
    if (sound) {
        EXPECT_FALSE(audio.sound().empty()) << path << ": no sound heard";
    }
}

struct Part {
    const char* video;  // codec name, "" for none
    const char* audio;
    double seconds;     // the time it plays
    int width = 0, height = 0;
};

struct Case {
    const char* file;
    bool shared;  // a sample from the wild, else a generated fixture
    std::vector<Part> parts;
    std::vector<double> chapters = {};  // of the first part
    int tracks = 0;                     // when more than one of each kind: all streams of the first part
};

void checkSaved(const Case& c)
{
    const std::string source = c.shared ? sample(c.file) : fixture(c.file);
    OutputFolder out;
    const SaveResult result = save(source, out / "saved.mp4");
    ASSERT_TRUE(result.ok()) << result.line();
    ASSERT_EQ(result.written.size(), c.parts.size()) << result.line();
    for (std::size_t k = 0; k < c.parts.size(); ++k) {
        const Part& want = c.parts[k];
        const std::string& path = result.written[k];
        SCOPED_TRACE(path);
        EXPECT_EQ(fs::path(path).filename().string(), k == 0 ? "saved.mp4" : "saved (part " + std::to_string(k + 1) + ").mp4");
        const Mp4Read mp4 = readMp4(path);
        ASSERT_TRUE(mp4.opened);
        EXPECT_TRUE(mp4.indexFirst) << "the index is not at the front";
        const StreamRead* video = mp4.first(true);
        const StreamRead* audio = mp4.first(false);
        EXPECT_EQ(video ? video->codec : "", want.video);
        EXPECT_EQ(audio ? audio->codec : "", want.audio);
        if (video && video->codec == "hevc") {
            EXPECT_EQ(video->tag, MKTAG('h', 'v', 'c', '1'));
        }
        if (video && want.width) {
            EXPECT_EQ(video->width, want.width);
            EXPECT_EQ(video->height, want.height);
        }
        double first = INFINITY, end = 0;
        for (const StreamRead& s : mp4.streams) {
            EXPECT_TRUE(s.dtsRise) << s.codec << ": a packet's time does not rise";
            first = std::min(first, s.first);
            end = std::max(end, s.end);
        }
        EXPECT_NEAR(first, 0.0, 0.05) << "the part does not start at 0";
        EXPECT_NEAR(end - first, want.seconds, 0.1);
        // The length the file states (its edit list runs in decoding time: where the first
        // picture waits longer to be shown than the last, as in a publish whose first picture
        // came late, it states that much more).
        EXPECT_NEAR(mp4.duration, want.seconds, 0.2);
        if (k == 0) {
            ASSERT_EQ(mp4.chapters.size(), c.chapters.size());
            for (std::size_t i = 0; i < c.chapters.size(); ++i)
                EXPECT_NEAR(mp4.chapters[i], c.chapters[i], 0.1);
            if (c.tracks) {
                EXPECT_EQ(int(mp4.streams.size()), c.tracks);
            }
        }
        expectPlaysInQintaro(path, *want.video != 0, *want.audio != 0);
    }
}

}  // namespace

TEST(SaveMp4, EveryKindOfFileIsSavedAndReadsBackRight)
{
    // The time each file plays: from its first packet to the end of its last one, a picture
    // lasting until the next (the last one as long as the one before it), as the player plays
    // it; a recording with breaks as its timeline lays them end to end.
    const Case cases[] = {
        // Flash-era pictures are re-encoded as MPEG-4 Part 2, Flash-era sound as AAC.
        {"flv1_mp3.flv", false, {{"mpeg4", "mp3", 2.04}}},
        {"flashsv_only.flv", false, {{"mpeg4", "", 1.0}}},
        {"flashsv2_only.flv", false, {{"mpeg4", "", 1.0}}},
        {"tone_adpcm_22050.flv", false, {{"", "aac", 1.115}}},  // six packets of 4096 samples
        {"tone_adpcm_11025.flv", false, {{"", "aac", 1.114}}},  // three
        {"tone_nellymoser_8000.flv", false, {{"", "aac", 1.05}}},
        {"tone_nellymoser_16000.flv", false, {{"", "aac", 1.01}}},
        {"tone_nellymoser_11025.flv", false, {{"", "aac", 1.04}}},
        {"tone_nellymoser_22050.flv", false, {{"", "aac", 1.02}}},
        {"tone_nellymoser_44100.flv", false, {{"", "aac", 1.01}}},
        {"tone_pcm_s16le_44100.flv", false, {{"", "aac", 1.02}}},
        {"tone_pcm_platform_44100.flv", false, {{"", "aac", 1.02}}},
        {"tone_pcm_u8_11025.flv", false, {{"", "aac", 1.0}}},
        {"tone_alaw_8000.flv", false, {{"", "aac", 1.0}}},
        {"tone_mulaw_8000.flv", false, {{"", "aac", 1.0}}},
        {"tone_speex_16000.flv", false, {{"", "aac", 1.0}}},
        // What MP4 carries is copied.
        {"h264_aac.flv", false, {{"h264", "aac", 2.04, 320, 240}}},
        {"seek_index.flv", false, {{"h264", "aac", 10.03}}},
        {"hevc_only.flv", false, {{"hevc", "", 1.0}}},
        {"hevc10_only.flv", false, {{"hevc", "", 1.0}}},
        {"hevc12_only.flv", false, {{"hevc", "", 1.0}}},
        {"av1_only.flv", false, {{"av1", "", 1.0}}},
        {"av1_10_only.flv", false, {{"av1", "", 1.0}}},
        {"vp9_only.flv", false, {{"vp9", "", 1.0}}},
        {"vp9_10_only.flv", false, {{"vp9", "", 1.0}}},
        {"tone_mp3_44100.flv", false, {{"", "mp3", 1.05}}},
        {"tone_mp3_22050.flv", false, {{"", "mp3", 1.07}}},
        {"tone_aac_44100.flv", false, {{"", "aac", 1.04}}},
        {"tone_opus_48000.flv", false, {{"", "opus", 1.02}}},
        {"tone_flac_44100.flv", false, {{"", "flac", 1.02}}},
        {"tone_ac3_48000.flv", false, {{"", "ac3", 1.06}}},
        {"tone_eac3_48000.flv", false, {{"", "eac3", 1.02}}},
        // Several tracks of each kind: all of them, the first of each kind the one that plays.
        {"tracks.flv", false, {{"h264", "aac", 2.04}}, {}, 4},
        // Recordings: timestamps that start again or jump (one timeline, a chapter at the break;
        // the first recording's sound ends 0.1 s after its pictures, where the second begins);
        // a new size or codec at the break (a new part).
        {"flash_beep_break.flv", false, {{"h264", "aac", 6.14}}, {0.0, 3.04}},
        {"time_jump.flv", false, {{"mpeg4", "", 2.0}}, {0.0, 1.0}},
        {"live_break_back.flv", false, {{"h264", "aac", 2.04, 320, 240}, {"h264", "aac", 2.04, 160, 120}}},
        {"live_break_forward.flv", false, {{"h264", "aac", 2.04, 320, 240}, {"h264", "aac", 2.04, 160, 120}}},
        {"live_break_hevc.flv", false, {{"h264", "aac", 2.04, 320, 240}, {"hevc", "opus", 2.04, 160, 120}}},
        {"live_gaps.flv", false, {{"h264", "aac", 3.01}}},
        // Damage: what plays is saved.
        {"garbage_middle.flv", false, {{"h264", "aac", 10.03}}},
        {"truncated.flv", false, {{"h264", "aac", 1.14}}},
        // From the wild.
        {"red5_on2vp6_mp3_480x206.flv", true, {{"mpeg4", "mp3", 14.5, 480, 206}}},
        {"mejs_vp6_mp3_352x288.flv", true, {{"mpeg4", "mp3", 8.08}}},  // its metadata says 7.91: its last picture is at 7.95
        {"red5_on2vp6_videoonly.flv", true, {{"mpeg4", "", 14.46}}},
        {"red5_h264_speex_160x120.flv", true, {{"h264", "aac", 30.34}}},
        {"fcs_live_spark_nelly8k.flv", true, {{"mpeg4", "aac", 6.79}}},
        {"ruffle_flashsv_189x125.flv", true, {{"mpeg4", "", 0.04}}},  // a single picture
        {"zelda_spark_adpcm.flv", true, {{"mpeg4", "aac", 29.83}}},
        // Every back pointer wrong: read by the tag sizes, pictures and sound; the last picture at
        // 29.80 s, shown as long as the one before it.
        {"red5_h264_aac_bad_prevtagsize.flv", true, {{"h264", "aac", 29.92}}},
        {"hachoir_youtube_truncated.flv", true, {{"mpeg4", "mp3", 1.88}}},  // cut at 100 KiB
        {"gnash_aac_timewarp.flv", true, {{"", "aac", 0.42}}},  // nine packets after a jump of 69 minutes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        checkSaved(c);
    }
}

TEST(SaveMp4, AClipStartsAtTheKeyframeAtOrBeforeItsStartAndEndsAtItsEnd)
{
    // Copied pictures can be cut only at a keyframe (seek_index.flv: one every two seconds), and
    // the line says where the clip starts then; re-encoded pictures and sound alone are cut at
    // the mark. Each part starts at 0.
    struct ClipCase {
        const char* file;
        ClipMarks marks;
        double start;                  // where the clip really starts
        std::vector<double> parts;     // the time each part plays
        std::vector<double> chapters;  // of the first part
        const char* line;
    };
    // (Their pictures are shown 0.08 s after they are decoded, x264's B-frames: a keyframe
    // decoded at 2.0 s is shown at 2.08 s. flash_beep's encoder put keyframes at the flash's
    // start and end, 1.0 and 1.2 s, and then 25 pictures on; its break lies at 3.1 s.)
    const ClipCase cases[] = {
        {"seek_index.flv", {3.0, 7.0}, 2.08, {4.92}, {}, "Saved clip.mp4, from 0:02.1 (the keyframe before the start mark)"},
        {"seek_index.flv", {4.1, 6.1}, 4.08, {2.02}, {}, "Saved clip.mp4"},
        {"flv1_mp3.flv", {0.5, 1.5}, 0.5, {1.0}, {}, "Saved clip.mp4"},
        {"tone_nellymoser_44100.flv", {0.25, 0.75}, 0.25, {0.5}, {}, "Saved clip.mp4"},
        // The first recording's sound ends at 2.09 s; the second's starts 0.06 s into it.
        {"live_break_back.flv", {1.1, 3.1}, 1.08, {0.96, 0.95}, {}, "Saved 2 parts: clip.mp4, clip (part 2).mp4"},
        {"flash_beep_break.flv", {2.5, 4.5}, 2.28, {2.22}, {0.0, 0.82},
         "Saved clip.mp4, from 0:02.3 (the keyframe before the start mark)"},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.marks.start));
        OutputFolder out;
        const SaveResult result = save(fixture(c.file), out / "clip.mp4", c.marks);
        ASSERT_TRUE(result.ok()) << result.line();
        EXPECT_NEAR(result.clipStart, c.start, 0.01);
        EXPECT_EQ(result.line(), c.line);
        ASSERT_EQ(result.written.size(), c.parts.size());
        for (std::size_t k = 0; k < c.parts.size(); ++k) {
            const Mp4Read mp4 = readMp4(result.written[k]);
            ASSERT_TRUE(mp4.opened);
            double first = INFINITY, end = 0;
            for (const StreamRead& s : mp4.streams) {
                EXPECT_TRUE(s.dtsRise) << s.codec;
                first = std::min(first, s.first);
                end = std::max(end, s.end);
            }
            EXPECT_NEAR(first, 0.0, 0.03) << "part " << k + 1 << " does not start at 0";
            EXPECT_NEAR(end - first, c.parts[k], 0.1) << "part " << k + 1;
            if (k == 0) {
                ASSERT_EQ(mp4.chapters.size(), c.chapters.size());
                for (std::size_t i = 0; i < c.chapters.size(); ++i)
                    EXPECT_NEAR(mp4.chapters[i], c.chapters[i], 0.1);
            }
        }
    }
}

TEST(SaveMp4, PictureAndSoundStayInStep)
{
    // A white flash and a beep at the same moment (1.0 s; again at 4.0 s after the break of
    // flash_beep_break.flv): saved whole, as a clip, copied and re-encoded, they still come
    // together, as they do when the player plays the source.
    struct SyncCase {
        const char* file;
        std::optional<ClipMarks> clip;
        double sourceAfter;  // the flash looked for in the source: the first after this time
        double savedAfter;   // ... and in the saved file
    };
    const SyncCase cases[] = {
        {"flash_beep_h264_aac.flv", {}, 0.0, 0.0},
        {"flash_beep_spark_nelly.flv", {}, 0.0, 0.0},
        {"flash_beep_break.flv", {}, 0.0, 3.5},  // the source's second half is stamped as its first
        {"flash_beep_h264_aac.flv", ClipMarks{1.1, 2.5}, 0.0, -1.0},  // from the keyframe at the flash
        {"flash_beep_spark_nelly.flv", ClipMarks{0.5, 2.5}, 0.0, -1.0},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.clip ? " (clip)" : ""));
        OutputFolder out;
        const SaveResult result = save(fixture(c.file), out / "sync.mp4", c.clip);
        ASSERT_TRUE(result.ok()) << result.line();
        const double sourceFlash = flashTime(decodePictures(fixture(c.file)), c.sourceAfter);
        const double sourceBeep = beepTime(decodeSound(fixture(c.file)), c.sourceAfter);
        const double savedFlash = flashTime(decodePictures(result.written[0]), c.savedAfter);
        const double savedBeep = beepTime(decodeSound(result.written[0]), c.savedAfter);
        ASSERT_GE(sourceFlash, 0.0);
        ASSERT_GE(savedFlash, 0.0);
        ASSERT_GE(savedBeep, 0.0);
        std::printf("%s%s: source flash %.3f beep %.3f, saved flash %.3f beep %.3f\n", c.file, c.clip ? " (clip)" : "",
                    sourceFlash, sourceBeep, savedFlash, savedBeep);
        EXPECT_NEAR(savedBeep - savedFlash, sourceBeep - sourceFlash, 0.02)
            << "source: flash " << sourceFlash << " s, beep " << sourceBeep << " s; saved: flash " << savedFlash
            << " s, beep " << savedBeep << " s";
        EXPECT_NEAR(savedBeep - savedFlash, 0.0, 0.02) << "the sound is out of step with the picture";
        if (c.clip) {
            EXPECT_NEAR(savedFlash, std::max(sourceFlash - result.clipStart, 0.0), 0.05);
        }
    }
}

TEST(SaveMp4, ReencodedPicturesDoNotVisiblyChange)
{
    // Each picture of the saved MPEG-4 against the same picture decoded from the source, over
    // all three planes at the source's size: at least 40 dB.
    struct Quality {
        const char* file;
        bool shared;
    };
    const Quality cases[] = {
        {"flv1_only.flv", false},
        {"flashsv_only.flv", false},
        {"flashsv2_only.flv", false},
        {"red5_on2vp6_videoonly.flv", true},
        {"mejs_vp6_mp3_352x288.flv", true},
        {"ruffle_flashsv_189x125.flv", true},
        {"zelda_spark_adpcm.flv", true},
        {"fcs_live_spark_nelly8k.flv", true},
    };
    for (const Quality& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string source = c.shared ? sample(c.file) : fixture(c.file);
        OutputFolder out;
        const SaveResult result = save(source, out / "quality.mp4");
        ASSERT_TRUE(result.ok()) << result.line();
        const std::vector<Picture> original = decodePictures(source);
        ASSERT_FALSE(original.empty());
        const Mp4Read mp4 = readMp4(result.written[0]);
        ASSERT_EQ(mp4.first(true) ? mp4.first(true)->codec : "", "mpeg4");
        int width = 0, height = 0;
        {
            // At the source's size.
            AVFormatContext* raw = nullptr;
            ASSERT_GE(avformat_open_input(&raw, source.c_str(), nullptr, nullptr), 0);
            qintaro::engine::FormatPtr ctx(raw);
            avformat_find_stream_info(ctx.get(), nullptr);
            const int v = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            width = ctx->streams[v]->codecpar->width;
            height = ctx->streams[v]->codecpar->height;
        }
        const std::vector<Picture> saved = decodePictures(result.written[0], width, height);
        EXPECT_EQ(saved.size(), original.size());
        const double db = psnr(decodePictures(source, width, height), saved);
        RecordProperty(c.file, std::to_string(db));
        std::printf("%s: PSNR %.2f dB over %zu pictures\n", c.file, db, saved.size());
        EXPECT_GE(db, 40.0);
    }
}
