// Music with its cover picture: one picture, then minutes of sound. No picture comes after the
// first, so nothing may wait for one: not the start, a seek, a replay or a change of track.

#include <gtest/gtest.h>

#include <cmath>

#include "EngineHarness.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

namespace {

enum class Action { Open, BarSeek, Arrow, ReplayFromTheEnd, TrackSwitch };

const char* nameOf(Action a)
{
    switch (a) {
    case Action::Open: return "open";
    case Action::BarSeek: return "a click at 30 % of the bar";
    case Action::Arrow: return "the Right arrow";
    case Action::ReplayFromTheEnd: return "play again from the end";
    case Action::TrackSwitch: return "a change of sound track";
    }
    return "";
}

// Whether the last picture shown has colour in it (the cover's bars, not black).
bool showsTheCover(MemoryVideo& video)
{
    std::lock_guard lock(video.mutex_);
    long long sum = 0;
    for (std::size_t i = 0; i < video.pixels.size(); i += 4)
        sum += video.pixels[i] + video.pixels[i + 1] + video.pixels[i + 2];
    return !video.pixels.empty() && sum / std::max<long long>(1, (long long)video.pixels.size() / 4) > 60;
}

}  // namespace

TEST(EngineCover, PlaysOnFromEveryStartWithNoPictureToCome)
{
    // cover_spark.flv and cover_h264.flv: a PNG and five minutes of a 1000 Hz MP3 made into FLV as
    // ffmpeg makes them (Sorenson Spark, and H.264 whose decoder may hold its only picture back);
    // cover_tracks.flv, the H.264 one with two sound tracks, of 1000 and 500 Hz. Each way of starting
    // playback must land: the cover on the screen, the time where it was sent, and from there
    // the time running at the pace of the sound, with a device that plays in real time and with
    // none (then on the system clock). Never faster: without a device, the time must not race.
    const AudioFormat format{44100, 1, SampleFormat::Float32};
    const Action actions[] = {Action::Open, Action::BarSeek, Action::Arrow, Action::ReplayFromTheEnd,
                              Action::TrackSwitch};
    for (Action action : actions) {
        for (const char* file : {"cover_spark.flv", "cover_h264.flv"}) {
            for (bool withDevice : {true, false}) {
                const char* name = action == Action::TrackSwitch ? "cover_tracks.flv" : file;
                if (action == Action::TrackSwitch && std::string(file) == "cover_spark.flv")
                    continue;  // the track file has the H.264 picture
                SCOPED_TRACE(testing::Message() << nameOf(action) << ", " << name << ", "
                                                << (withDevice ? "sound device" : "no sound device"));
                MemoryVideo video;
                MemoryAudio audio(true, format);
                Recorder events;
                Engine engine(events, &video, withDevice ? &audio : nullptr);
                engine.open(fixture(name), true);
                ASSERT_TRUE(events.waitKind(Event::Playing));
                ASSERT_TRUE(events.waitKind(Event::FirstFrame));
                EXPECT_NEAR(engine.duration(), 300.0, 0.5);

                double expected = 0.0;  // where the action lands
                std::size_t mark = events.count();
                switch (action) {
                case Action::Open:
                    break;
                case Action::BarSeek:
                    expected = 0.3 * engine.duration();
                    engine.seek(expected);
                    break;
                case Action::Arrow:
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    expected = engine.position() + 5.0;
                    engine.seekRelative(5.0);
                    break;
                case Action::ReplayFromTheEnd:
                    engine.seek(engine.duration() - 1.0);
                    ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20, mark));
                    mark = events.count();
                    engine.play();
                    break;
                case Action::TrackSwitch: {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    const MediaInfo info = engine.info();
                    ASSERT_EQ(info.tracks.size(), 3u);
                    expected = engine.position();
                    engine.selectTrack(info.tracks[2].stream);
                    break;
                }
                }
                const std::size_t heard = audio.frames();
                if (action != Action::Open) {
                    // Landed: a seek and a track switch say Playing again once there; a replay
                    // said it at once.
                    ASSERT_TRUE(events.waitKind(Event::Playing, 20, mark)) << "it never lands";
                }
                EXPECT_TRUE(events.waitPosition([&](double p) { return std::fabs(p - expected) < 0.3; }, 5))
                    << "at " << events.lastPosition() << " rather than " << expected;
                // The time runs from there, at the pace of the sound.
                const auto since = std::chrono::steady_clock::now();
                const double from = engine.position();
                EXPECT_NEAR(from, expected, action == Action::Arrow ? 0.4 : 0.3);
                ASSERT_TRUE(events.waitPosition([&](double p) { return p > from + 1.0; }, 10))
                    << "the time stands at " << engine.position();
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
                if (kFullSpeed) {
                    EXPECT_GT(took, 0.75) << "the time races";
                    EXPECT_LT(took, 1.6) << "the time crawls";
                }
                EXPECT_EQ(engine.state(), PlayState::Playing);
                EXPECT_TRUE(showsTheCover(video));
                if (withDevice) {
                    // The tone of the track playing (after a change, the other one's), and no more
                    // silence than the landing takes.
                    std::size_t silent = 0;
                    {
                        std::lock_guard lock(audio.mutex_);
                        for (std::size_t i = heard; i < audio.samples.size(); ++i)
                            silent += audio.samples[i] == 0.0f;
                    }
                    EXPECT_LT(double(silent) / format.sampleRate, kFullSpeed ? 0.5 : 3.0);
                    double tone = 1000.0;
                    if (action == Action::TrackSwitch) {
                        const std::vector<float> before = audio.sound(0, heard);
                        tone = std::fabs(toneFrequency(before, format.sampleRate) - 1000.0) < 10.0 ? 500.0 : 1000.0;
                    }
                    EXPECT_NEAR(toneFrequency(audio.sound(heard), format.sampleRate), tone, 10.0);
                }
                audio.stop();
                expectNoFailure(events);
            }
        }
    }
}
