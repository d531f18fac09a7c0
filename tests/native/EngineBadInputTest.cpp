// Bad input: every file gets a clear answer, plays what it can, and the engine stays sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>

#include "EngineHarness.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

TEST(EngineBadInput, AnswersEveryFileClearly)
{
    enum Outcome { Fails, Ends, EndsDamaged };
    struct Case {
        std::string path;
        Outcome outcome;
        OpenError error;
        const char* reason;  // for Fails and EndsDamaged
        std::string otherwise = {};  // opened when nothing is found at `path`
    };
    const Case cases[] = {
        {fixture("no_such_clip.flv"), Fails, OpenError::FileNotFound, "File not found: no_such_clip.flv"},
        // The other name is opened only when nothing is at the first, and a failure names the first.
        {fixture("no_such_clip.flv"), Ends, OpenError::None, "", fixture("truncated.flv")},
        {fixture("no_such_clip.flv"), Fails, OpenError::FileNotFound, "File not found: no_such_clip.flv",
         fixture("no_such_other.flv")},
        {fixture("not_video.flv"), Fails, OpenError::NotAVideoFile, "Not a video file", fixture("truncated.flv")},
        {fixture("empty.flv"), Fails, OpenError::NotAVideoFile, "Not a video file"},
        {fixture("header_only.flv"), Fails, OpenError::NotAVideoFile, "Not a video file"},
        {fixture("not_video.flv"), Fails, OpenError::NotAVideoFile, "Not a video file"},
        {fixture("jpeg_video.flv"), Fails, OpenError::UnsupportedCodec, "Unsupported video codec: JPEG"},
        {fixture("truncated.flv"), Ends, OpenError::None, ""},
        {fixture("time_jump.flv"), Ends, OpenError::None, ""},
        {fixture("garbage_middle.flv"), Ends, OpenError::None, ""},
        {fixture("absurd_size.flv"), Ends, OpenError::None, ""},
        {sample("red5_zero_length.flv"), Fails, OpenError::NotAVideoFile, "Not a video file"},
        {sample("red5_header_only_9bytes.flv"), Fails, OpenError::NotAVideoFile, "Not a video file"},
        {sample("hachoir_youtube_truncated.flv"), EndsDamaged, OpenError::Damaged, "The file is damaged after 0:01"},
        {sample("gnash_aac_timewarp.flv"), Ends, OpenError::None, ""},
        {sample("red5_h264_aac_bad_prevtagsize.flv"), Ends, OpenError::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MemoryVideo video;
        MemoryAudio audio(false);  // as fast as it decodes
        Recorder events;
        {
            Engine engine(events, &video, &audio);
            engine.open(c.path, true, c.otherwise);
            if (c.outcome == Fails) {
                ASSERT_TRUE(events.waitKind(Event::Failed));
                EXPECT_EQ(engine.state(), PlayState::Failed);
            } else {
                ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
                EXPECT_EQ(engine.state(), PlayState::Ended);
            }
            if (c.outcome == EndsDamaged) {
                ASSERT_TRUE(events.waitKind(Event::Failed));
            }
            audio.stop();
        }
        bool failed = false;
        for (const Event& e : events.events()) {
            if (e.kind != Event::Failed)
                continue;
            failed = true;
            EXPECT_EQ(e.error, c.error);
            EXPECT_EQ(e.reason, c.reason);
        }
        EXPECT_EQ(failed, c.outcome != Ends);
    }
}

TEST(EngineBadInput, PlaysTheStreamItKnowsAndSaysWhatItLeftOut)
{
    // h264_aac.flv (a picture and a 1000 Hz tone) with the codec number of its sound, its
    // picture or both changed to one no writer uses.
    struct Case {
        const char* file;
        const char* leftOut;  // said at open; nullptr: the file fails with `failure`
        bool pictures, sound;
        const char* failure;
    };
    const Case cases[] = {
        {"unknown_sound.flv", "No sound: unsupported audio codec reserved", true, false, nullptr},
        {"unknown_picture.flv", "No picture: unsupported video codec format 15", false, true, nullptr},
        {"unknown_both.flv", nullptr, false, false, "Unsupported video codec: format 15"},
        {"h264_aac.flv", "", true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryVideo video;
        MemoryAudio audio(false);
        Recorder events;
        {
            Engine engine(events, &video, &audio);
            engine.open(fixture(c.file), true);
            if (c.leftOut) {
                ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
                EXPECT_EQ(engine.info().leftOut, c.leftOut);
            } else {
                ASSERT_TRUE(events.waitKind(Event::Failed));
            }
            audio.stop();
        }
        for (const Event& e : events.events()) {
            if (e.kind == Event::Opened) {
                EXPECT_EQ(e.reason, c.leftOut ? c.leftOut : "<not opened>");
            }
            if (e.kind == Event::Failed) {
                EXPECT_EQ(e.reason, c.failure ? c.failure : "<no failure>");
            }
        }
        EXPECT_EQ(video.count > 0, c.pictures) << video.count << " pictures";
        if (c.sound)
            EXPECT_NEAR(toneFrequency(audio.sound(), 44100), 1000.0, 10);
        else
            EXPECT_TRUE(audio.sound().empty());
    }
}

TEST(EngineBadInput, OfSeveralTracksPlaysTheFirstThatCanAndMarksTheOthers)
{
    // tracks.flv (pictures: the bars in H.264, blue in HEVC; sound: 1000 Hz in AAC, 500 Hz in
    // Opus) with its first sound track, or its first picture track, in a codec nobody knows: the
    // second one of that kind plays, nothing is said to be left out, and the track list marks the
    // one that cannot play.
    struct Case {
        const char* file;
        bool video;        // the kind whose first track is unknown
        double tone;       // of the sound that plays
    };
    for (const Case& c : {Case{"tracks_unknown_sound.flv", false, 500.0}, Case{"tracks_unknown_picture.flv", true, 1000.0}}) {
        SCOPED_TRACE(c.file);
        const AudioFormat format{48000, 1, SampleFormat::Float32};
        MemoryVideo video;
        MemoryAudio audio(false, format);
        Recorder events;
        MediaInfo info;
        {
            Engine engine(events, &video, &audio);
            engine.open(fixture(c.file), false);
            ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
            info = engine.info();
            engine.play();
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
            audio.stop();
        }
        expectNoFailure(events);
        EXPECT_EQ(info.leftOut, "");
        ASSERT_EQ(info.tracks.size(), 4u);
        for (const Track& t : info.tracks) {
            SCOPED_TRACE(t.stream);
            const bool unknown = t.video == c.video && &t == &*std::find_if(info.tracks.begin(), info.tracks.end(),
                                                                           [&](const Track& u) { return u.video == c.video; });
            EXPECT_EQ(t.playable, !unknown);
        }
        const int playing = c.video ? info.videoStream : info.audioStream;
        EXPECT_EQ(playing, info.tracks[c.video ? 1 : 3].stream);
        EXPECT_NEAR(toneFrequency(audio.sound(), format.sampleRate), c.tone, 10.0);
        if (c.video) {
            EXPECT_NEAR(video.at(160, 120)[0], 255, 40);  // the blue picture, as B, G, R
            EXPECT_NEAR(video.at(160, 120)[2], 0, 40);
        }
    }
}

TEST(EngineBadInput, PlaysOnPastGarbageInTheMiddle)
{
    MemoryVideo video;
    Recorder events;
    Engine engine(events, &video, nullptr);
    engine.open(fixture("garbage_middle.flv"), false);
    ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
    // Seeking past the damage lands on a real picture after it.
    std::size_t mark = events.count();
    engine.seek(8.0);
    ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 5, mark));
    EXPECT_NEAR(video.lastPts(), 8.0, 0.002);
}

TEST(EngineBadInput, SeeksWhereTheKeyframeIndexPointsPastTheEnd)
{
    // Its index promises 47 seconds; the data ends after about 1.8. Seeks inside the data land
    // exactly; a seek beyond it ends up at the last picture there is rather than nowhere.
    std::string path = sample("hachoir_youtube_truncated.flv");
    MemoryVideo video;
    Recorder events;
    Engine engine(events, &video, nullptr);
    engine.open(path, false);
    ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
    std::size_t mark = events.count();
    engine.seek(1.0);
    ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 5, mark));
    EXPECT_LE(video.lastPts(), 1.0);
    EXPECT_GT(video.lastPts(), 0.9);
    mark = events.count();
    engine.seek(30.0);
    ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 5, mark));
    EXPECT_EQ(engine.state(), PlayState::Paused);
}

TEST(EngineBadInput, SurvivesBytesFlippedAllOverAFile)
{
    // Copies of a real file with one byte in a hundred overwritten (past the header), for a few
    // seeds: each plays to an end or fails with a reason, and seeking in it stays safe.
    std::ifstream in(fixture("flv1_mp3.flv"), std::ios::binary);
    std::vector<char> original((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(original.size(), 1000u);
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<char> damaged = original;
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> where(13, damaged.size() - 1);
        for (std::size_t i = 0; i < damaged.size() / 100; ++i)
            damaged[where(random)] = char(random());
        std::string path = fixture("flipped.flv");
        std::ofstream(path, std::ios::binary).write(damaged.data(), std::streamsize(damaged.size()));
        // A damaged file at rest, not one being written: its end is the end.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

        MemoryVideo video;
        MemoryAudio audio(false);
        Recorder events;
        Engine engine(events, &video, &audio);
        engine.open(path, true);
        auto endOrFailure = [](const Event& e) {
            return e.kind == Event::Failed || (e.kind == Event::Halted && e.halt == HaltReason::Ended);
        };
        ASSERT_TRUE(events.waitFor(endOrFailure, 20));
        const bool failed = engine.state() == PlayState::Failed;
        const std::size_t mark = events.count();
        engine.seek(1.0);
        engine.play();
        if (failed) {
            // A failure is final: the seek and the play are ignored and nothing more is said.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(engine.state(), PlayState::Failed);
            EXPECT_EQ(events.count(), mark);
        } else {
            // From its end the seek lands and playback goes on from there, to an end (or to a
            // failure further in) again: the engine still answers.
            EXPECT_TRUE(events.waitKind(Event::Playing, 10, mark));
            EXPECT_TRUE(events.waitFor(endOrFailure, 20, mark)) << "no end after the seek and play";
            EXPECT_TRUE(engine.state() == PlayState::Ended || engine.state() == PlayState::Failed);
        }
        audio.stop();
    }
}

TEST(EngineBadInput, FailsCleanlyWhenAThreadRunsOutOfMemory)
{
    // An allocation that fails on the video decoder, the sound decoder or the presenter thread:
    // the owner hears of it as a failure and the program goes on.
    static std::atomic<int> throwAt{-1};
    SeamHook failing([](seam::Point point) {
        int expected = int(point);
        if (throwAt.compare_exchange_strong(expected, -1))
            throw std::bad_alloc();
    });
    for (seam::Point point : {seam::Point::VideoDecoded, seam::Point::SoundDecoded, seam::Point::PictureDue}) {
        SCOPED_TRACE(int(point));
        MemoryVideo video;
        MemoryAudio audio(true);
        Recorder events;
        {
            Engine engine(events, &video, &audio);
            throwAt = int(point);
            engine.open(fixture("h264_aac.flv"), true);
            ASSERT_TRUE(events.waitKind(Event::Failed));
            EXPECT_EQ(throwAt, -1);
            EXPECT_EQ(engine.state(), PlayState::Failed);
            engine.play();  // commands after a failure are ignored
            engine.seek(1.0);
            EXPECT_EQ(engine.state(), PlayState::Failed);
        }
        for (const Event& e : events.events()) {
            if (e.kind == Event::Failed) {
                EXPECT_EQ(e.reason, "The file could not be read");
            }
        }
    }
    throwAt = -1;
}

TEST(EngineBadInput, FailsWithALineWhenTheReaderRunsOutOfMemory)
{
    // The reader's packet allocation fails at the open, while the first pictures are read, or
    // while playing: the owner hears of it as a failure with a line, as of any other, and the
    // engine does not stand in Opening or Playing for ever.
    static std::atomic<int> countdown{-1};
    SeamHook failing([](seam::Point point) {
        if (point == seam::Point::PacketAllocated && countdown.fetch_sub(1) == 0)
            throw std::bad_alloc();
    });
    for (int after : {0, 3, 60}) {
        SCOPED_TRACE(after);
        MemoryVideo video;
        MemoryAudio audio(true);
        Recorder events;
        {
            Engine engine(events, &video, &audio);
            countdown = after;
            engine.open(fixture("seek_index.flv"), true);
            ASSERT_TRUE(events.waitKind(Event::Failed, 10)) << "no failure told; the state is " << int(engine.state());
            EXPECT_EQ(engine.state(), PlayState::Failed);
        }
        for (const Event& e : events.events())
            if (e.kind == Event::Failed) {
                EXPECT_EQ(e.reason, "The file could not be read");
            }
    }
    countdown = -1;
}

TEST(EngineBadInput, StreamsThatAppearPartWayLeavePlaybackAlone)
{
    // late_tracks.flv: a hundred seconds whose sound tracks 2 to 6 begin at 95 s, past what the
    // demuxer reads when the file opens; it makes a stream of each when it gets there, moving its
    // list of streams to new memory. The sound decoder is held at its start for a few seconds,
    // with nothing that would order it after the reader, while a seek takes the reader past them.
    // Playback goes on to the end with the track it had, and the decoders never look at that
    // list, which only the reader may touch (ThreadSanitizer would tell of a read where FFmpeg is
    // built with it; here FFmpeg is not, and its own frames are left out of the reports).
    static std::atomic<bool> hold{false};
    SeamHook late([](seam::Point point) {
        if (point == seam::Point::SoundDecoderStarts && hold.exchange(false))
            std::this_thread::sleep_for(std::chrono::seconds(4));
    });
    MemoryVideo video;
    MemoryAudio audio(false);
    Recorder events;
    {
        Engine engine(events, &video, &audio);
        hold = true;
        engine.open(fixture("late_tracks.flv"), true);
        ASSERT_TRUE(events.waitKind(Event::Playing));
        engine.seek(94.5);
        ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 30));
        EXPECT_FALSE(hold);
        audio.stop();
    }
    expectNoFailure(events);
    EXPECT_NEAR(video.lastPts(), 99.8, 0.1);
}
