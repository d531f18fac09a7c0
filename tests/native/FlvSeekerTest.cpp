// Seeking in a long file without a keyframe index: by jumps, never by reading up to the target.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "FlvBytes.h"
#include "player/engine/FlvSeeker.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

namespace {

// An FLV file in memory: ten minutes of 25 video tags a second (a keyframe each second, with a
// composition offset like H.264's) and interleaved audio tags, no metadata.
std::vector<std::uint8_t> makeLongFlv()
{
    std::vector<std::uint8_t> f = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
    auto tag = [&f](int type, std::uint32_t size, std::uint32_t ms, std::uint8_t first) {
        std::uint8_t h[11] = {std::uint8_t(type), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                              std::uint8_t(size),  std::uint8_t(ms >> 16),   std::uint8_t(ms >> 8),
                              std::uint8_t(ms),    std::uint8_t(ms >> 24),   0, 0, 0};
        f.insert(f.end(), h, h + 11);
        std::size_t at = f.size();
        f.resize(at + size, 0x5A);
        f[at] = first;
        if (type == 9) {  // AVC NAL unit, composition offset 80 ms
            f[at + 1] = 1;
            f[at + 2] = 0;
            f[at + 3] = 0;
            f[at + 4] = 80;
        }
        std::uint32_t back = size + 11;
        std::uint8_t b[4] = {std::uint8_t(back >> 24), std::uint8_t(back >> 16), std::uint8_t(back >> 8),
                             std::uint8_t(back)};
        f.insert(f.end(), b, b + 4);
    };
    for (std::uint32_t frame = 0; frame < 25 * 600; ++frame) {
        std::uint32_t ms = frame * 40;
        bool key = frame % 25 == 0;
        tag(9, key ? 3000 : 700 + (frame * 37) % 400, ms, key ? 0x17 : 0x27);
        if (frame % 2 == 0)
            tag(8, 300, ms, 0xAF);
    }
    return f;
}

}  // namespace

TEST(FlvSeeker, ReachesAFarPointOfAnUnindexedFileByJumps)
{
    static const std::vector<std::uint8_t> file = makeLongFlv();
    for (double duration : {600.0, 0.0}) {  // with the length known, and without
        for (double target : {0.5, 59.99, 300.0, 421.3, 599.9}) {
            SCOPED_TRACE(testing::Message() << "target " << target << " duration " << duration);
            MemoryFile memory{&file};
            AvioPtr pb = openMemory(memory);
            ASSERT_TRUE(pb);
            SeekPoint p = estimateSeekPoint(pb.get(), KeyTags{}, target, duration);
            // The keyframe whose picture (80 ms after its timestamp) is shown at the target.
            double expected = std::floor(target - 0.08) + 0.08;
            EXPECT_NEAR(p.time, expected, 1e-6);
            ASSERT_GE(p.pos, 0);
            EXPECT_EQ(file[std::size_t(p.pos)], 9);
            EXPECT_EQ(file[std::size_t(p.pos) + 11], 0x17);
            // A few jumps and a few seconds walked: a small part of the 30 MB.
            EXPECT_LE(p.probes, 12);
            EXPECT_LT(memory.bytesRead, std::int64_t(file.size() / 10)) << "of " << file.size();
        }
    }
}

TEST(FlvSeeker, EndsItsSearchWhereTheDataEndsBeforeTheSizeTheFileGives)
{
    // A file cut while it is read, or on a share that gives the wrong size: the bytes stop long
    // before the size says. The search must still end, at a keyframe it can read or with none,
    // rather than go round and round at the end of what can be read.
    static const std::vector<std::uint8_t> whole = makeLongFlv();
    struct Case {
        std::size_t cut;      // bytes that can be read
        std::size_t garbage;  // then this many bytes that are no tag (damage at the cut)
        double target;
        double duration;      // as the file gives it, or 0
    };
    const Case cases[] = {
        {3'000'000, 0, 30.0, 600.0},  {3'000'000, 0, 300.0, 600.0}, {3'000'000, 0, 300.0, 0.0},
        {3'000'000, 5000, 30.0, 0.0}, {3'000'000, 5000, 300.0, 0.0}, {1'000'000, 40'000, 599.0, 600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut " << c.cut << " garbage " << c.garbage << " target " << c.target
                                        << " duration " << c.duration);
        // Shared with the search's thread, which is left behind if it never ends.
        struct Search {
            std::vector<std::uint8_t> data;
            MemoryFile memory{&data};
            AvioPtr pb;
            SeekPoint point;
            std::promise<void> done;
        };
        auto search = std::make_shared<Search>();
        search->data.assign(whole.begin(), whole.begin() + std::ptrdiff_t(c.cut));
        search->data.resize(c.cut + c.garbage, 0xEE);
        search->memory.claimedSize = std::int64_t(whole.size());
        search->pb = openMemory(search->memory);
        ASSERT_TRUE(search->pb);
        std::future<void> done = search->done.get_future();
        std::thread([search, c] {
            search->point = estimateSeekPoint(search->pb.get(), KeyTags{}, c.target, c.duration);
            search->done.set_value();
        }).detach();
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the search does not end";
            continue;
        }
        const SeekPoint p = search->point;
        if (c.target < 100.0) {
            EXPECT_NEAR(p.time, std::floor(c.target - 0.08) + 0.08, 1e-6);  // well inside the data
        }
        if (p.pos >= 0) {
            ASSERT_LT(std::size_t(p.pos) + 12, c.cut);
            EXPECT_EQ(search->data[std::size_t(p.pos)], 9);
            EXPECT_EQ(search->data[std::size_t(p.pos) + 11], 0x17);
        }
    }
}

TEST(FlvSeeker, GivesUpAtOnceWhenAskedToStop)
{
    // The engine being destroyed while its reader searches: the search reads nothing more.
    static const std::vector<std::uint8_t> file = makeLongFlv();
    MemoryFile memory{&file};
    AvioPtr pb = openMemory(memory);
    ASSERT_TRUE(pb);
    std::atomic<bool> stop{true};
    SeekPoint p = estimateSeekPoint(pb.get(), KeyTags{}, 421.3, 0.0, &stop);
    EXPECT_EQ(p.pos, -1);
    EXPECT_EQ(memory.bytesRead, 0);
}
