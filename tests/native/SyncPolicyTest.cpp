#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "player/engine/FlvTags.h"
#include "player/engine/SyncPolicy.h"

using namespace qintaro::engine;

TEST(SyncPolicy, ShowsDropsOrWaitsByTheClock)
{
    struct Case {
        double pts, duration, clock;
        bool nextReady;
        Verdict verdict;
        double wait;
    };
    const Case cases[] = {
        {1.00, 0.04, 1.00, true, Verdict::Show, 0},      // on time
        {1.05, 0.04, 1.00, true, Verdict::Wait, 0.05},   // early: wait the difference
        {1.0005, 0.04, 1.00, true, Verdict::Show, 0},    // under a millisecond early
        {1.00, 0.04, 1.03, true, Verdict::Show, 0},      // late, but still within its own time
        {1.00, 0.04, 1.05, true, Verdict::Drop, 0},      // past its time and the next is ready
        {1.00, 0.04, 1.05, false, Verdict::Show, 0},     // past its time, nothing else to show
        {1.00, 0.0, 1.05, true, Verdict::Drop, 0},       // unknown duration counts as 40 ms
        {100.0, 0.04, 1.0, true, Verdict::Show, 0},      // timestamps far off: no waiting for ages
        {1.0, 0.04, 100.0, true, Verdict::Show, 0},      // ... nor dropping everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pts " << c.pts << " clock " << c.clock);
        FrameDecision d = decideFrame(c.pts, c.duration, c.clock, c.nextReady);
        EXPECT_EQ(d.verdict, c.verdict);
        EXPECT_NEAR(d.wait, c.wait, 1e-9);
    }
}

TEST(SyncPolicy, ClockRunsPausesAndResumes)
{
    Clock c;
    c.set(5.0, 100.0);
    EXPECT_DOUBLE_EQ(c.get(103.0), 5.0);  // a new clock is paused
    c.resume(103.0);
    EXPECT_DOUBLE_EQ(c.get(104.5), 6.5);
    c.pause(105.0);
    EXPECT_DOUBLE_EQ(c.get(200.0), 7.0);
    c.resume(200.0);
    EXPECT_DOUBLE_EQ(c.get(201.0), 8.0);
    c.set(2.0, 201.0);  // a seek or an audio pull resets the reading, running on
    EXPECT_DOUBLE_EQ(c.get(201.25), 2.25);
    // At another speed, from the moment it changes; paused, it stands at any speed.
    c.setRate(2.0, 202.0);
    EXPECT_DOUBLE_EQ(c.get(202.0), 3.0);
    EXPECT_DOUBLE_EQ(c.get(203.5), 6.0);
    c.pause(204.0);
    c.setRate(0.5, 205.0);
    EXPECT_DOUBLE_EQ(c.get(206.0), 7.0);
    c.resume(206.0);
    EXPECT_DOUBLE_EQ(c.get(208.0), 8.0);
}

TEST(SyncPolicy, FitsPicturesKeepingTheirShape)
{
    struct Case {
        int dw, dh;
        FrameSize box, expected;
    };
    const Case cases[] = {
        {320, 240, {0, 0}, {320, 240}},        // no box: natural size
        {320, 240, {640, 480}, {640, 480}},
        {320, 240, {800, 480}, {640, 480}},    // wide box: bars left and right
        {320, 240, {640, 800}, {640, 480}},    // tall box: bars above and below
        {427, 240, {320, 320}, {320, 180}},    // non-square samples, shown 16:9
        {320, 240, {1, 1}, {1, 1}},            // never below a pixel
        {0, 0, {100, 100}, {100, 100}},
    };
    for (const Case& c : cases) {
        FrameSize s = fitInside(c.dw, c.dh, c.box);
        EXPECT_EQ(s.width, c.expected.width) << c.dw << "x" << c.dh << " in " << c.box.width << "x" << c.box.height;
        EXPECT_EQ(s.height, c.expected.height) << c.dw << "x" << c.dh << " in " << c.box.width << "x" << c.box.height;
    }
}

TEST(SyncPolicy, FormatsPlayedTime)
{
    EXPECT_EQ(formatTime(0), "0:00");
    EXPECT_EQ(formatTime(0.4), "0:00");
    EXPECT_EQ(formatTime(7.9), "0:07");
    EXPECT_EQ(formatTime(83.7), "1:23");
    EXPECT_EQ(formatTime(725), "12:05");
    EXPECT_EQ(formatTime(3723), "1:02:03");
    EXPECT_EQ(formatTime(-5), "0:00");
    // A time no clock can reach (a damaged file's timestamps or length) still reads as a time.
    for (double huge : {1e19, 3.3e180, std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()}) {
        const std::string text = formatTime(huge);
        EXPECT_EQ(text.find('-'), std::string::npos) << huge << " reads as " << text;
    }
}

namespace {

void putTag(std::vector<std::uint8_t>& out, int type, std::uint32_t size, std::uint32_t ms)
{
    std::uint8_t h[11] = {std::uint8_t(type), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size),
                          std::uint8_t(ms >> 16), std::uint8_t(ms >> 8), std::uint8_t(ms), std::uint8_t(ms >> 24), 0, 0, 0};
    out.insert(out.end(), h, h + 11);
    out.insert(out.end(), size, 0x17);
    std::uint32_t back = size + 11;
    std::uint8_t b[4] = {std::uint8_t(back >> 24), std::uint8_t(back >> 16), std::uint8_t(back >> 8), std::uint8_t(back)};
    out.insert(out.end(), b, b + 4);
}

}  // namespace

TEST(FlvTags, FindsTheNextRealTagAfterAJumpIntoTheMiddle)
{
    std::vector<std::uint8_t> buf;
    // Bytes that look like a tag header on their own (type 9, a small size) but lead nowhere.
    const std::uint8_t decoy[] = {9, 0, 0, 4, 0, 0, 1, 0, 0, 0, 0, 0xAB, 0xCD, 8, 0x55};
    buf.insert(buf.end(), decoy, decoy + sizeof decoy);
    std::size_t real = buf.size();
    putTag(buf, 9, 300, 2000);
    putTag(buf, 8, 100, 2010);
    putTag(buf, 9, 250, 2040);
    putTag(buf, 8, 100, 2036);

    EXPECT_EQ(findTagChain(buf.data(), buf.size(), false), std::ptrdiff_t(real));
    auto tag = parseTagHeader(buf.data() + real);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->timestampMs, 2000);
    EXPECT_EQ(tag->span(), 11 + 300 + 4);

    // Two tags in a row are enough when the buffer ends; one only when the file ends there.
    std::size_t twoTags = real + 315 + 115 + 5;
    EXPECT_EQ(findTagChain(buf.data(), twoTags, false), std::ptrdiff_t(real));
    std::size_t oneTag = real + 315 + 5;
    EXPECT_EQ(findTagChain(buf.data(), oneTag, false), -1);
    EXPECT_EQ(findTagChain(buf.data(), oneTag, true), std::ptrdiff_t(real));
}

TEST(FlvTags, RefusesWhatCannotBeATag)
{
    std::vector<std::uint8_t> buf;
    putTag(buf, 9, 10, 0);
    buf[0] = 7;  // unknown type
    EXPECT_FALSE(parseTagHeader(buf.data()));
    buf[0] = 9;
    buf[9] = 1;  // stream id not zero
    EXPECT_FALSE(parseTagHeader(buf.data()));
    buf[9] = 0;
    buf[1] = 0xFF;  // 16 MB
    EXPECT_FALSE(parseTagHeader(buf.data()));

    // Timestamps a day apart do not make a chain.
    std::vector<std::uint8_t> jump;
    putTag(jump, 9, 20, 0);
    putTag(jump, 9, 20, 86400000);
    putTag(jump, 9, 20, 86400040);
    EXPECT_EQ(findTagChain(jump.data(), jump.size(), false), std::ptrdiff_t(35));
    std::vector<std::uint8_t> nothing(4096, 0);
    EXPECT_EQ(findTagChain(nothing.data(), nothing.size(), true), -1);
}
