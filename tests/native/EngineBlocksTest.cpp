// The engine's building blocks, each on its own and in milliseconds: the queues between its
// threads, the sound ring, the FLV tag helpers, a header attached for a decoder, and when a file
// that may still be written has ended.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include "FlvBytes.h"
#include "player/engine/AudioRing.h"
#include "player/engine/FlvTags.h"
#include "player/engine/GrowingFile.h"
#include "player/engine/PacketQueue.h"
#include "player/engine/PictureQueue.h"
#include "player/engine/Timeline.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

namespace {

PacketPtr packetAt(std::int64_t dts, std::int64_t pts, int size = 100)
{
    PacketPtr p = makePacket();
    av_new_packet(p.get(), size);
    p->dts = dts;
    p->pts = pts;
    return p;
}

}  // namespace

TEST(PacketQueue, KeepsOnlyThePacketsOfTheCurrentSerialAndCountsWhatWaits)
{
    std::condition_variable taken;
    PacketQueue q(AVRational{1, 1000}, &taken);
    EXPECT_TRUE(q.empty());
    q.put(packetAt(0, 0), 0);
    q.put(nullptr, 0);  // the end mark counts as waiting, with no bytes
    EXPECT_FALSE(q.empty());
    EXPECT_EQ(q.bytes(), 100u + sizeof(AVPacket));
    q.flush(1);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.bytes(), 0u);
    q.put(packetAt(0, 0), 0);  // of the position before the seek: dropped
    q.put(packetAt(40, 40), 1);
    PacketPtr p;
    int serial = -1;
    ASSERT_TRUE(q.get(p, serial));
    EXPECT_EQ(serial, 1);
    EXPECT_EQ(p->dts, 40);
    EXPECT_TRUE(q.empty());
    q.abort();
    EXPECT_FALSE(q.get(p, serial));
}

TEST(PacketQueue, IsFullAtASecondOfDecodingTimeOrAtItsByteOrCountLimit)
{
    struct Case {
        const char* name;
        int packets;
        int stepMs;  // between decoding times; -1: packets without one
        int size;
        bool full;
    };
    const Case cases[] = {
        {"under a second", 25, 40, 100, false},
        {"a second", 26, 40, 100, true},
        {"timestamps far apart, without overflow", 2, 2000000000, 100, true},
        {"eight megabytes", 3, 1, 3 << 20, true},
        {"no timestamps, a few", 100, -1, 100, false},
        {"no timestamps, many", 250, -1, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketQueue q(AVRational{1, 1000}, nullptr);
        for (int i = 0; i < c.packets; ++i) {
            const std::int64_t t = c.stepMs < 0 ? AV_NOPTS_VALUE : std::int64_t(i) * c.stepMs;
            q.put(packetAt(t, t, c.size), 0);
        }
        EXPECT_EQ(q.full(), c.full);
    }
}

TEST(PacketQueue, TellsWhetherALaterPictureReplacesOneBeforeAMoment)
{
    // Decoding order I0 P120 B40 B80, shown at 0, 120, 40, 80 ms.
    PacketQueue q(AVRational{1, 1000}, nullptr);
    q.flush(3);
    q.put(packetAt(-80, 0), 3);
    q.put(packetAt(-40, 120), 3);
    q.put(packetAt(0, 40), 3);
    q.put(packetAt(40, 80), 3);
    struct Case {
        std::int64_t pts;
        double before;
        bool replaced;
    };
    const Case cases[] = {{0, 0.1, true}, {0, 0.03, false}, {40, 0.1, true}, {80, 0.1, false}, {80, 0.13, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pts << " before " << c.before);
        EXPECT_EQ(q.showsLaterBy(c.pts, c.before, 3), c.replaced);
    }
    EXPECT_FALSE(q.showsLaterBy(0, 0.1, 2));  // another serial's packets say nothing
}

TEST(AudioRing, PlaysSilenceInTheGapsOfTheTimestampsAndSaysWhereEachPullStarts)
{
    AudioRing ring;
    ring.configure(2, 1000);  // one 16-bit channel at 1000 Hz: a sample a millisecond
    ASSERT_TRUE(ring.push(std::vector<std::uint8_t>(100, 1), 0.0, 0));   // 0.00 - 0.05
    ASSERT_TRUE(ring.push(std::vector<std::uint8_t>(100, 2), 0.08, 0));  // a 30 ms gap, then to 0.13
    ASSERT_TRUE(ring.push(std::vector<std::uint8_t>(100, 3), 0.1302, 0));  // 0.2 ms: no gap
    EXPECT_NEAR(ring.queuedSeconds(), 0.18, 1e-9);
    std::vector<std::uint8_t> out(400);
    double start = -1;
    EXPECT_EQ(ring.read(out.data(), 40, start), 40u);
    EXPECT_DOUBLE_EQ(start, 0.0);
    EXPECT_EQ(ring.read(out.data(), 30, start), 30u);
    EXPECT_NEAR(start, 0.04, 1e-9);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[20], 0);  // the gap
    EXPECT_EQ(out[58], 0);
    EXPECT_EQ(ring.read(out.data(), 200, start), 110u);
    EXPECT_NEAR(start, 0.07, 1e-9);
    EXPECT_EQ(out[20], 2);
    EXPECT_EQ(out[219], 3);
    EXPECT_FALSE(ring.ended());
    ring.markEnd(0);
    EXPECT_TRUE(ring.ended());
    // A seek: what was queued goes, a push of the old serial is refused, the end with it.
    ring.push(std::vector<std::uint8_t>(100, 4), 0.2, 0);
    ring.flush(1);
    EXPECT_EQ(ring.queuedSeconds(), 0.0);
    EXPECT_FALSE(ring.ended());
    EXPECT_FALSE(ring.push(std::vector<std::uint8_t>(100, 5), 0.2, 0));
    EXPECT_EQ(ring.read(out.data(), 10, start), 0u);
}

TEST(AudioRing, APushIntoAFullRingWaitsUntilThereIsRoomOrASeek)
{
    AudioRing ring;
    ring.configure(2, 1000);
    ASSERT_TRUE(ring.push(std::vector<std::uint8_t>(600, 1), 0.0, 0));  // 0.3 s: full
    std::atomic<int> result{-1};
    std::thread pusher([&] { result = ring.push(std::vector<std::uint8_t>(100, 2), 0.3, 0) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result, -1) << "a push into a full ring did not wait";
    ring.flush(1);
    pusher.join();
    EXPECT_EQ(result, 0);  // the seek made it stale
}

TEST(PictureQueue, DropsStalePicturesAndTellsWhatFollowsTheFirst)
{
    auto picture = [](int serial, double pts, bool end = false) {
        QueuedFrame f;
        if (!end)
            f.frame = makeFrame();
        f.serial = serial;
        f.pts = pts;
        return f;
    };
    PictureQueue q;
    q.push(picture(1, 0.0));
    q.push(picture(2, 1.0));
    q.push(picture(2, 1.04, true));
    q.dropStale(2);
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.front().pts, 1.0);
    EXPECT_TRUE(q.secondKnown());
    EXPECT_FALSE(q.secondReady());  // what follows is the end mark
    q.pop();
    EXPECT_TRUE(q.endNext());
    // A full queue: a waiter gives up when told to.
    q.push(picture(2, 2.0));
    q.push(picture(2, 2.04));
    std::mutex m;
    std::unique_lock lock(m);
    EXPECT_FALSE(q.waitForRoom(lock, [] { return true; }));
    q.clear();
    EXPECT_TRUE(q.waitForRoom(lock, [] { return false; }));
}

TEST(FlvTags, ReadsPicturesTimesKeyframesAndHeadersOfEachForm)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;  // the tag's first data bytes (kKeyTagBytes)
        std::int64_t ptsMs;              // of a tag at 1000 ms
        bool key;
        bool header;
        int track;
    };
    const Case cases[] = {
        {"H.264 keyframe, +80 ms", {0x17, 1, 0, 0, 80, 0, 0, 0}, 1080, true, false, 0},
        {"H.264 picture, -40 ms", {0x27, 1, 0xFF, 0xFF, 0xD8, 0, 0, 0}, 960, false, false, 0},
        {"H.264 header", {0x17, 0, 0, 0, 0, 1, 0x64, 0}, 1000, false, true, 0},
        {"codec-12 HEVC keyframe", {0x1C, 1, 0, 0, 40, 0, 0, 0}, 1040, true, false, 0},
        {"Spark keyframe", {0x12, 0, 0, 0, 0, 0, 0, 0}, 1000, true, false, 0},
        {"enhanced HEVC coded frames, +120 ms", {0x91, 'h', 'v', 'c', '1', 0, 0, 120}, 1120, true, false, 0},
        {"enhanced AV1 frames without offset", {0x93, 'a', 'v', '0', '1', 0, 0, 0}, 1000, true, false, 0},
        {"enhanced sequence start", {0x90, 'h', 'v', 'c', '1', 1, 2, 3}, 1000, false, true, 0},
        {"multitrack, one track, track 1", {0x96, 0x03, 'a', 'v', '0', '1', 1, 0}, 1000, true, false, 1},
    };
    FlvTag tag;
    tag.type = kFlvVideo;
    tag.timestampMs = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(videoTagPtsMs(tag, c.data.data()), c.ptsMs);
        EXPECT_EQ(isVideoKeyframe(c.data.data(), c.track), c.key);
        EXPECT_FALSE(c.key && isVideoKeyframe(c.data.data(), c.track + 1));
        EXPECT_EQ(isVideoSequenceHeader(c.data.data()), c.header);
    }
}

TEST(FlvTags, FindsTheLastTagsTimeAndBackPointersThatAreAllWrong)
{
    FlvBytes file;
    for (std::uint32_t ms = 0; ms < 2000; ms += 40) {
        file.picture(ms, ms % 1000 == 0);
        file.sound(ms);
    }
    const auto& bytes = file.bytes();
    // The last 5000 bytes, cut into the middle of a tag at their start and at their end (the last
    // sound tag gone, the last picture's cut short).
    std::vector<std::uint8_t> tail(bytes.end() - 5000, bytes.end() - 120);
    EXPECT_EQ(latestTagTimeIn(tail.data(), tail.size()), std::optional<std::int64_t>(1920));
    // A last tag earlier than those before it (an end-of-sequence mark at the last picture's time).
    FlvBytes ended = file;
    ended.tag(9, 40, {0x17, 2, 0, 0, 0});
    std::vector<std::uint8_t> endedTail(ended.bytes().end() - 5000, ended.bytes().end());
    EXPECT_EQ(latestTagTimeIn(endedTail.data(), endedTail.size()), std::optional<std::int64_t>(1960));
    EXPECT_FALSE(backPointersBroken(bytes.data(), bytes.size()));
    std::vector<std::uint8_t> wrong = bytes;
    for (std::size_t at = 13; at + 11 <= wrong.size();) {
        const std::size_t size = std::size_t(wrong[at + 1]) << 16 | wrong[at + 2] << 8 | wrong[at + 3];
        wrong[at + 11 + size + 3] += 4;  // every back pointer four off
        at += 15 + size;
    }
    EXPECT_TRUE(backPointersBroken(wrong.data(), wrong.size()));
}

TEST(Timeline, AttachesASegmentsHeaderForTheDecoderAndKeepsTheReadingPlace)
{
    FlvBytes file;
    const std::int64_t header = file.pictureHeader(0);
    file.picture(0, true);
    const std::int64_t sound = file.soundHeader(0);
    MemoryFile memory{&file.bytes()};
    AvioPtr pb = openMemory(memory);
    ASSERT_TRUE(pb);
    avio_seek(pb.get(), 77, SEEK_SET);
    struct Case {
        std::int64_t pos;
        std::vector<std::uint8_t> config;  // what the decoder is given
    };
    const Case cases[] = {{header, {1, 0x64, 0, 0x1F}}, {sound, {0x12, 0x10}}, {-1, {}}};
    for (const Case& c : cases) {
        PacketPtr packet = makePacket();
        EXPECT_EQ(attachHeader(pb.get(), c.pos, packet.get()), !c.config.empty());
        std::size_t size = 0;
        const std::uint8_t* side = av_packet_get_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
        if (c.config.empty()) {
            EXPECT_EQ(side, nullptr);
            continue;
        }
        ASSERT_NE(side, nullptr);
        ASSERT_GE(size, c.config.size());
        EXPECT_EQ(std::memcmp(side, c.config.data(), c.config.size()), 0);
        EXPECT_EQ(avio_tell(pb.get()), 77);
    }
}

TEST(GrowingFile, EndsWhenNoWriterHoldsItAndItIsQuietOrKnownToBeLeftAlone)
{
    struct Case {
        Writer writer;
        bool seenGrowing;
        double quietFor;
        bool ends;
    };
    const Case cases[] = {
        {Writer::Holding, true, 5.0, false},    {Writer::Holding, true, 600.0, false},
        {Writer::None, false, 5.0, true},       {Writer::None, true, 5.0, false},
        {Writer::None, true, 30.0, true},       {Writer::Unknown, false, 5.0, false},
        {Writer::Unknown, true, 29.9, false},   {Writer::Unknown, false, 3600.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.writer) << " grown " << c.seenGrowing << " quiet " << c.quietFor);
        EXPECT_EQ(endsAtDataEnd(c.writer, c.seenGrowing, c.quietFor), c.ends);
    }
}
