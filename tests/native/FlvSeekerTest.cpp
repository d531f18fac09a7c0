// Seeking in a long file without a keyframe index: by jumps, never by reading up to the target.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "player/engine/FlvSeeker.h"

using namespace qintaro::engine;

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

struct Memory {
    const std::vector<std::uint8_t>* data;
    std::int64_t pos = 0;
    std::int64_t bytesRead = 0;
};

int readMemory(void* opaque, std::uint8_t* buf, int size)
{
    auto* m = static_cast<Memory*>(opaque);
    std::int64_t left = std::int64_t(m->data->size()) - m->pos;
    if (left <= 0)
        return AVERROR_EOF;
    int n = int(std::min<std::int64_t>(left, size));
    std::memcpy(buf, m->data->data() + m->pos, std::size_t(n));
    m->pos += n;
    m->bytesRead += n;
    return n;
}

std::int64_t seekMemory(void* opaque, std::int64_t offset, int whence)
{
    auto* m = static_cast<Memory*>(opaque);
    if (whence == AVSEEK_SIZE)
        return std::int64_t(m->data->size());
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_SET)
        m->pos = offset;
    else if (whence == SEEK_CUR)
        m->pos += offset;
    else if (whence == SEEK_END)
        m->pos = std::int64_t(m->data->size()) + offset;
    return m->pos;
}

}  // namespace

TEST(FlvSeeker, ReachesAFarPointOfAnUnindexedFileByJumps)
{
    static const std::vector<std::uint8_t> file = makeLongFlv();
    for (double duration : {600.0, 0.0}) {  // with the length known, and without
        for (double target : {0.5, 59.99, 300.0, 421.3, 599.9}) {
            SCOPED_TRACE(testing::Message() << "target " << target << " duration " << duration);
            Memory memory{&file};
            const int bufferSize = 32768;
            auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
            AVIOContext* pb = avio_alloc_context(buffer, bufferSize, 0, &memory, readMemory, nullptr, seekMemory);
            ASSERT_TRUE(pb);
            SeekPoint p = estimateSeekPoint(pb, true, target, duration);
            // The keyframe whose picture (80 ms after its timestamp) is shown at the target.
            double expected = std::floor(target - 0.08) + 0.08;
            EXPECT_NEAR(p.time, expected, 1e-6);
            ASSERT_GE(p.pos, 0);
            EXPECT_EQ(file[std::size_t(p.pos)], 9);
            EXPECT_EQ(file[std::size_t(p.pos) + 11], 0x17);
            // A few jumps and a few seconds walked: a small part of the 30 MB.
            EXPECT_LE(p.probes, 12);
            EXPECT_LT(memory.bytesRead, std::int64_t(file.size() / 10)) << "of " << file.size();
            av_freep(&pb->buffer);
            avio_context_free(&pb);
        }
    }
}
