// Live recordings: a file that goes on across the recorder's reconnects, and a file that is
// still being written while it plays.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "EngineHarness.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

namespace {

// Notes the time and size of every picture presented.
class SizedVideo : public MemoryVideo {
public:
    struct Shown {
        double pts;
        int width, height;
    };
    void present(const VideoFrame& f) override
    {
        MemoryVideo::present(f);
        std::lock_guard lock(mutex_);
        shown.push_back({f.pts, f.width, f.height});
    }
    std::vector<Shown> all()
    {
        std::lock_guard lock(mutex_);
        return shown;
    }

private:
    std::vector<Shown> shown;
};


// live_break_*.flv: two seconds of 320x240 with a 1000 Hz tone, then after the reconnect two
// seconds of 160x120 with a 500 Hz tone, the second part's timestamps back at 0 or an hour on.
// On the timeline the second part follows the first: about 4.2 s in all. In live_break_hevc.flv
// the second part is HEVC with Opus sound at 48 kHz (timestamps back at 0): both decoders change.
const char* const kBreakFiles[] = {"live_break_back.flv", "live_break_forward.flv", "live_break_hevc.flv"};
constexpr double kBreakLength = 4.2;
constexpr double kBreakAt = 2.1;  // where the second part starts on the timeline

// Where the first tag that ends at or after `at` ends (its back pointer included), in an FLV file.
std::size_t tagEndAfter(const std::vector<char>& file, std::size_t at)
{
    auto byte = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(file[i])); };
    std::size_t end = 13;
    while (end < at && end + 11 <= file.size())
        end += 11 + (byte(end + 1) << 16 | byte(end + 2) << 8 | byte(end + 3)) + 4;
    return std::min(end, file.size());
}

// Where the first picture's keyframe tag ends (its back pointer included) in an FLV file of
// H.264; 0 when there is none.
std::size_t firstKeyframeEnd(const std::vector<char>& file)
{
    auto byte = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(file[i])); };
    for (std::size_t at = 13; at + 11 + 2 <= file.size();) {
        const std::size_t size = byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        const std::size_t end = at + 11 + size + 4;
        if (end > file.size())
            return 0;
        if ((byte(at) & 0x1f) == 9 && size >= 2 && byte(at + 11) >> 4 == 1 && byte(at + 12) == 1)
            return end;  // a keyframe, and a picture rather than the decoder's configuration
        at = end;
    }
    return 0;
}

}  // namespace

TEST(EngineLive, ARecordingPlaysThroughItsBreakAtTheNewSizeWithItsSound)
{
    const AudioFormat format{44100, 1, SampleFormat::Float32};
    for (const char* name : kBreakFiles) {
        SCOPED_TRACE(name);
        SizedVideo video;
        MemoryAudio audio(true, format);
        Recorder events;
        Engine::Stats stats;
        {
            Engine engine(events, &video, &audio);
            engine.open(fixture(name), true);
            ASSERT_TRUE(events.waitKind(Event::Opened));
            // The length of the timeline, known once the tags have been scanned: shortly after
            // the start, while the first part plays.
            EXPECT_TRUE(events.waitLength([](double d) { return std::fabs(d - kBreakLength) < 0.15; }, 1.5))
                << events.lastDuration();
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
            EXPECT_NEAR(engine.position(), kBreakLength, 0.15);
            EXPECT_NEAR(events.lastPosition(), kBreakLength, 0.15);
            stats = engine.stats();
            audio.stop();
        }
        expectNoFailure(events);
        EXPECT_EQ(stats.framesPresented + stats.framesDropped, 100);

        // Every picture of both parts, in time order, each part at its own size.
        auto shown = video.all();
        ASSERT_GE(shown.size(), 90u);
        int small = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto& s = shown[i];
            SCOPED_TRACE(s.pts);
            if (i > 0) {
                EXPECT_GT(s.pts, shown[i - 1].pts);
            }
            bool second = s.pts >= kBreakAt;
            EXPECT_EQ(s.width, second ? 160 : 320);
            EXPECT_EQ(s.height, second ? 120 : 240);
            small += second;
        }
        EXPECT_GE(small, 45);
        EXPECT_NEAR(shown.back().pts, kBreakLength, 0.1);

        // Both tones, one after the other, with no more than a moment of silence between them.
        std::vector<float> sound = audio.sound();
        ASSERT_GT(sound.size(), std::size_t(3.8 * format.sampleRate));
        std::vector<float> first(sound.begin(), sound.begin() + format.sampleRate);
        std::vector<float> last(sound.end() - format.sampleRate, sound.end());
        EXPECT_NEAR(toneFrequency(first, format.sampleRate), 1000.0, 10.0);
        EXPECT_NEAR(toneFrequency(last, format.sampleRate), 500.0, 10.0);
    }
}

TEST(EngineLive, ASeekLandsOnEitherSideOfTheBreak)
{
    struct Step {
        double target;
        SeekMode mode;
        double picture;  // the picture then shown, on the timeline
        int width;
    };
    // Keyframes every second of each part: at 0.08 and 1.08 s, and 2.18 and 3.18 s.
    const Step steps[] = {{3.0, SeekMode::Exact, 2.98, 160}, {1.0, SeekMode::Exact, 1.0, 320},
                          {3.5, SeekMode::Fast, 3.18, 160},  {0.5, SeekMode::Fast, 0.08, 320},
                          {2.5, SeekMode::Exact, 2.5, 160},  {2.0, SeekMode::Exact, 2.0, 320}};
    for (const char* name : kBreakFiles) {
        SCOPED_TRACE(name);
        SizedVideo video;
        Recorder events;
        Engine engine(events, &video, nullptr);
        engine.open(fixture(name), false);
        ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
        for (const Step& s : steps) {
            SCOPED_TRACE(s.target);
            std::size_t mark = events.count();
            engine.seek(s.target, s.mode);
            ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 10, mark));
            EXPECT_NEAR(video.lastPts(), s.picture, 0.021);
            EXPECT_NEAR(engine.position(), s.picture, 0.021);
            auto shown = video.all();
            EXPECT_EQ(shown.back().width, s.width);
        }
        expectNoFailure(events);
    }
}

TEST(EngineLive, ARecordingStillBeingWrittenPlaysOnAsItGrowsAndEndsWhenItStops)
{
    // seek_noindex.flv (ten seconds of H.264 and AAC with a 1000 Hz tone, no metadata, as a
    // recorder's current file has none yet) is written in pieces cut anywhere, even inside a
    // tag, or between tags, as a recorder that writes whole tags leaves it. Each piece is added only once playback has come near the end of what is there:
    // playback must follow the file as it grows, the length with it, and end once it stops.
    // Opened in its first moments, the file holds less than the reader takes in before playback
    // starts; at the very first, a single picture, which is to be shown at once (a decoder with
    // frame threads, or one that reorders pictures, holds it back until more come). That file is
    // opened paused: playing, a file that has not grown yet ends where playback reaches its end.
    const std::string source = fixture("seek_noindex.flv");
    std::ifstream in(source, std::ios::binary);
    ASSERT_TRUE(in) << source;
    const std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 100000u);
    struct Case {
        const char* name;
        double firstPiece;  // the part of the file there at the open (0: up to its first picture); then each fifth
        bool paused;        // opened paused, played once the second piece is there
        bool betweenTags;   // each piece ends with a whole tag
    };
    const Case cases[] = {{"two seconds at the open", 0.2, false, false},
                          {"half a second at the open", 0.05, false, false},
                          {"pieces of whole tags", 0.2, false, true},
                          {"one picture at the open", 0.0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("qintaro_growing_" + std::to_string(::getpid()) + ".flv")).string();
        auto append = [&](std::size_t from, std::size_t to) {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out.write(whole.data() + from, std::streamsize(to - from));
        };
        // The pieces end at these parts of the file, 17 bytes on (inside a tag).
        std::vector<double> ends = {c.firstPiece};
        const std::size_t firstPicture = firstKeyframeEnd(whole);
        ASSERT_GT(firstPicture, 0u);
        for (double part = 0.2; part < 0.99; part += 0.2)
            if (part > c.firstPiece + 0.01)
                ends.push_back(part);
        auto cut = [&](std::size_t piece) {
            if (piece >= ends.size())
                return whole.size();
            if (ends[piece] <= 0)
                return firstPicture;
            const auto at = std::size_t(double(whole.size()) * ends[piece]);
            return c.betweenTags ? tagEndAfter(whole, at) : at + 17;
        };
        std::filesystem::remove(path);
        append(0, cut(0));

        const AudioFormat format{44100, 1, SampleFormat::Float32};
        SizedVideo video;
        MemoryAudio audio(true, format);
        Recorder events;
        double lengthAtOpen = 0.0, lengthAtEnd = 0.0;
        Engine::Stats stats;
        {
            Engine engine(events, &video, &audio);
            // No writer the platform can see here: the file ends once it has not grown for a
            // while, shortened to three seconds for this test.
            engine.setWriterCheck(nullptr, 3.0);
            engine.open(path, !c.paused);
            ASSERT_TRUE(events.waitKind(Event::Opened));
            lengthAtOpen = engine.duration();
            // Started, or standing on the first picture.
            ASSERT_TRUE(c.paused ? events.waitHalt(HaltReason::Paused) : events.waitKind(Event::Playing));
            for (std::size_t piece = 1; piece <= ends.size(); ++piece) {
                SCOPED_TRACE(piece);
                // Near the end of what is written so far.
                const double near = std::max(10.0 * ends[piece - 1] - 0.8, 0.0);
                const PlayState state = c.paused && piece == 1 ? PlayState::Paused : PlayState::Playing;
                for (int i = 0; i < 2000 && video.lastPts() < near && engine.state() == state; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ASSERT_GE(video.lastPts(), near) << "playback stopped at the end of the file as it was";
                ASSERT_EQ(engine.state(), state);
                append(cut(piece - 1), cut(piece));
                if (state == PlayState::Paused)
                    engine.play();
            }
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 30));
            lengthAtEnd = engine.duration();
            stats = engine.stats();
            audio.stop();
        }
        std::filesystem::remove(path);
        expectNoFailure(events);
        EXPECT_LT(lengthAtOpen, 10.0 * c.firstPiece + 1.0);
        EXPECT_NEAR(lengthAtEnd, 10.0, 0.15);
        EXPECT_NEAR(events.lastPosition(), 10.0, 0.15);
        EXPECT_EQ(stats.framesPresented + stats.framesDropped, 250);
        EXPECT_NEAR(video.lastPts(), 10.0, 0.1);
        std::vector<float> sound = audio.sound();
        EXPECT_GT(sound.size(), std::size_t(9.5 * format.sampleRate));
        EXPECT_NEAR(toneFrequency(sound, format.sampleRate), 1000.0, 10.0);
    }
}

TEST(EngineLive, PicturesThatComeLateInTheFileMakeNoBreak)
{
    // skew_*.flv: a minute of pictures and sound, the picture tags written that many milliseconds
    // after the sound of the same time (before it when negative). The length is the minute, and
    // a seek lands on the picture at its target. skew_break.flv: the reconnect of
    // live_break_back.flv with its pictures 1.2 s late, so that the first part's last pictures
    // come after the second part's first sound.
    struct Case {
        const char* name;
        double length;
        double target;
        int width;  // of the picture at the target
    };
    const Case cases[] = {{"skew_400.flv", 60.0, 30.0, 160},   {"skew_1200.flv", 60.0, 30.0, 160},
                          {"skew_3000.flv", 60.0, 30.0, 160},  {"skew_-1200.flv", 60.0, 30.0, 160},
                          {"skew_break.flv", kBreakLength, 1.5, 320}, {"skew_break.flv", kBreakLength, 3.0, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.target);
        SizedVideo video;
        Recorder events;
        Engine engine(events, &video, nullptr);
        engine.open(fixture(c.name), false);
        ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
        EXPECT_NEAR(engine.duration(), c.length, 0.15);
        const std::size_t mark = events.count();
        engine.seek(c.target, SeekMode::Exact);
        ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 10, mark));
        EXPECT_NEAR(video.lastPts(), c.target, 0.041);
        EXPECT_NEAR(engine.position(), c.target, 0.041);
        EXPECT_EQ(video.all().back().width, c.width);
        expectNoFailure(events);
    }
}

TEST(EngineLive, ARecordingWrittenInRealTimeGrowsOnTheBarAndPlaysOnAfterAStall)
{
    // A recorder writes seek_noindex.flv (ten seconds, no metadata yet) tag by tag as the
    // moments come, holding the file open, and its network stalls for six seconds at 4 s. The
    // length on the bar grows with the file; the stall does not end playback (no writer the
    // platform can see here: the file has not been quiet long enough); it plays on to the end.
    const std::string source = fixture("seek_noindex.flv");
    std::ifstream in(source, std::ios::binary);
    ASSERT_TRUE(in) << source;
    const std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 100000u);
    auto byte = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(whole[i])); };
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("qintaro_stall_" + std::to_string(::getpid()) + ".flv")).string();
    std::filesystem::remove(path);

    constexpr double kStallAt = 4.0, kStall = 6.0;
    std::atomic<bool> quit{false};
    std::atomic<double> written{0.0};  // the time of the last tag written
    auto begin = std::chrono::steady_clock::now();
    std::thread writer([&] {
        std::ofstream out(path, std::ios::binary);
        out.write(whole.data(), 13);
        for (std::size_t at = 13; at + 11 <= whole.size() && !quit;) {
            const std::size_t size = byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
            const double ms = double(byte(at + 4) << 16 | byte(at + 5) << 8 | byte(at + 6) | byte(at + 7) << 24);
            const double due = ms / 1000.0 + (ms / 1000.0 >= kStallAt ? kStall : 0.0);
            while (!quit && std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::size_t end = std::min(at + 11 + size + 4, whole.size());
            out.write(whole.data() + at, std::streamsize(end - at));
            out.flush();
            written = ms / 1000.0;
            at = end;
        }
        while (!quit)  // a recorder keeps its file open until it stops
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    struct Join {
        std::atomic<bool>& quit;
        std::thread& writer;
        ~Join()
        {
            quit = true;
            writer.join();
        }
    } join{quit, writer};
    while (written < 1.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const AudioFormat format{44100, 1, SampleFormat::Float32};
    SizedVideo video;
    MemoryAudio audio(true, format);
    Recorder events;
    {
        Engine engine(events, &video, &audio);
        engine.open(path, true);
        ASSERT_TRUE(events.waitKind(Event::Playing));
        const double lengthAtOpen = engine.duration();
        EXPECT_LT(lengthAtOpen, 2.5);
        // Before the stall, the bar's length follows what is written.
        ASSERT_TRUE(events.waitPosition([](double p) { return p >= 3.0; }, 10));
        EXPECT_GE(events.lastDuration(), 3.0) << "the length stays at " << lengthAtOpen;
        // Through the stall: standing at the end of what is there, not ended.
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() < kStallAt + kStall - 0.5) {
            ASSERT_NE(engine.state(), PlayState::Ended) << "ended in the stall";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Then on to the end of the recording.
        ASSERT_TRUE(events.waitPosition([](double p) { return p >= 9.8; }, 15))
            << "playback stands at " << engine.position();
        // Playback may reach 9.8 s before a slowed writer has written the last tags.
        EXPECT_TRUE(events.waitLength([](double d) { return d >= 9.85; }, 10)) << "length " << events.lastDuration();
        EXPECT_NEAR(events.lastDuration(), 10.0, 0.15);
        EXPECT_NE(engine.state(), PlayState::Ended);
        audio.stop();
    }
    std::filesystem::remove(path);
    expectNoFailure(events);
    EXPECT_GE(video.lastPts(), 9.7);
}
