// The timeline of a recording, found from its tag headers: breaks where its timestamps restart or
// jump, and none where only the order of its tags in the file lags.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "FlvBytes.h"
#include "player/engine/Timeline.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

namespace {

// A recording of 25 pictures and about 43 AAC frames a second, its tags written in the order they
// arrived: the pictures `skewMs` after the sound of the same time (before it when negative), as a
// recorder writes what an encoder sends late. Each stretch in `stretches` starts its timestamps
// at 0 again (a reconnect) and lasts that many seconds.
struct Recording {
    struct Written {
        std::int64_t pos;
        bool video;
        int stretch;
    };
    FlvBytes file;
    std::vector<Written> tags;

    Recording(std::vector<int> stretches, int skewMs)
    {
        struct Tag {
            double arrives;
            bool video;
            std::uint32_t ms;
            int stretch;
        };
        std::vector<Tag> order;
        double since = 0.0;
        for (int s = 0; s < int(stretches.size()); ++s) {
            const int ms = stretches[std::size_t(s)] * 1000;
            for (int t = 0; t < ms; t += 40)
                order.push_back({since + t + std::max(skewMs, 0), true, std::uint32_t(t), s});
            for (double t = 0; t < ms; t += 1024000.0 / 44100)
                order.push_back({since + t + std::max(-skewMs, 0), false, std::uint32_t(t), s});
            since += ms + 500;  // half a second to reconnect
        }
        std::stable_sort(order.begin(), order.end(), [](const Tag& a, const Tag& b) { return a.arrives < b.arrives; });
        bool headers[2] = {};
        for (const Tag& t : order) {
            if (t.ms == 0 && !headers[t.video]) {
                headers[t.video] = true;
                t.video ? file.pictureHeader(0) : file.soundHeader(0);
            }
            tags.push_back({t.video ? file.picture(t.ms, t.ms % 2000 == 0) : file.sound(t.ms), t.video, t.stretch});
            if (t.ms + 1000 > std::uint32_t(stretches[std::size_t(t.stretch)]) * 1000)
                headers[t.video] = false;  // the last second: the next stretch sends its headers again
        }
    }
};

}  // namespace

TEST(Timeline, BreaksOnlyWhereTheTimestampsOfAKindRestart)
{
    struct Case {
        std::vector<int> stretches;  // seconds of each stretch between reconnects
        int skewMs;                  // how late the pictures come in the file (early when negative)
    };
    const Case cases[] = {
        {{60}, 0},          {{60}, 400},        {{60}, 1200},       {{60}, 3000},      {{60}, -400},
        {{60}, -1200},      {{60}, -3000},      {{30, 30}, 0},      {{30, 30}, 1200},  {{30, 30}, -1200},
        {{20, 20, 20}, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stretches.size() << " stretches, pictures " << c.skewMs
                                        << " ms after the sound in the file");
        Recording recording(c.stretches, c.skewMs);
        MemoryFile memory{&recording.file.bytes()};
        AvioPtr pb = openMemory(memory);
        ASSERT_TRUE(pb);
        Timeline timeline;
        EXPECT_TRUE(timeline.scan(pb.get(), std::int64_t(recording.file.bytes().size())));

        ASSERT_EQ(timeline.segments().size(), c.stretches.size());
        double length = 0.0;
        for (int s : c.stretches)
            length += s;
        EXPECT_NEAR(timeline.end(), length, 0.05);
        // Every tag is placed by the stretch it belongs to, the late ones of a stretch written
        // after the next one began included.
        int misplaced = 0;
        for (const Recording::Written& t : recording.tags)
            misplaced += timeline.segmentAt(t.pos, t.video) != t.stretch;
        EXPECT_EQ(misplaced, 0) << "of " << recording.tags.size();
        for (std::size_t s = 1; s < c.stretches.size(); ++s)
            EXPECT_NEAR(timeline.segments()[s].start, timeline.segments()[s - 1].start + c.stretches[s - 1], 0.05);
    }
}

TEST(Timeline, ScansOnFromWhereItStoppedAsTheFileGrows)
{
    // A scan limited to the first part, then on to the end: the same segments as one scan, the
    // late pictures of the first stretch included.
    Recording recording({30, 30}, 1200);
    MemoryFile memory{&recording.file.bytes()};
    AvioPtr pb = openMemory(memory);
    ASSERT_TRUE(pb);
    Timeline timeline;
    const auto size = std::int64_t(recording.file.bytes().size());
    for (int part = 1; part < 7; ++part)
        EXPECT_FALSE(timeline.scan(pb.get(), size * part / 7)) << part << " sevenths";
    EXPECT_TRUE(timeline.scan(pb.get(), size));
    ASSERT_EQ(timeline.segments().size(), 2u);
    EXPECT_NEAR(timeline.end(), 60.0, 0.05);
    int misplaced = 0;
    for (const Recording::Written& t : recording.tags)
        misplaced += timeline.segmentAt(t.pos, t.video) != t.stretch;
    EXPECT_EQ(misplaced, 0);
}
