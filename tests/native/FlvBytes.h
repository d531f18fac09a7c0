#pragma once

// FLV files made in memory, tag by tag, and read through FFmpeg's I/O layer as the engine reads a
// file: for testing the parts that walk tag headers (timeline, seeking) without writing files.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "player/engine/Ffmpeg.h"

namespace qintaro::engine::test {

// An FLV file being written: the header, then tags with their back pointers.
class FlvBytes {
public:
    FlvBytes() : bytes_{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0} {}

    // A tag of `type` (8 sound, 9 picture, 18 script) at `ms`, `size` data bytes starting with
    // `head` (the rest filled); returns where it starts.
    std::int64_t tag(int type, std::uint32_t ms, std::vector<std::uint8_t> head, std::uint32_t size = 0)
    {
        size = std::max<std::uint32_t>(size, std::uint32_t(head.size()));
        const auto at = std::int64_t(bytes_.size());
        const std::uint8_t h[11] = {std::uint8_t(type), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                                    std::uint8_t(size),  std::uint8_t(ms >> 16),   std::uint8_t(ms >> 8),
                                    std::uint8_t(ms),    std::uint8_t(ms >> 24),   0, 0, 0};
        bytes_.insert(bytes_.end(), h, h + 11);
        head.resize(size, 0x5A);
        bytes_.insert(bytes_.end(), head.begin(), head.end());
        const std::uint32_t back = size + 11;
        const std::uint8_t b[4] = {std::uint8_t(back >> 24), std::uint8_t(back >> 16), std::uint8_t(back >> 8),
                                   std::uint8_t(back)};
        bytes_.insert(bytes_.end(), b, b + 4);
        return at;
    }
    // An H.264 picture (keyframe or not), and an AAC frame, as the common writers make them.
    std::int64_t picture(std::uint32_t ms, bool key = false, std::uint32_t size = 200)
    {
        return tag(9, ms, {std::uint8_t(key ? 0x17 : 0x27), 1, 0, 0, 0}, size);
    }
    std::int64_t sound(std::uint32_t ms, std::uint32_t size = 100) { return tag(8, ms, {0xAF, 1}, size); }
    // Their sequence headers.
    std::int64_t pictureHeader(std::uint32_t ms) { return tag(9, ms, {0x17, 0, 0, 0, 0, 1, 0x64, 0, 0x1F}, 40); }
    std::int64_t soundHeader(std::uint32_t ms) { return tag(8, ms, {0xAF, 0, 0x12, 0x10}); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Bytes read through an AVIOContext, counting what was read.
struct MemoryFile {
    const std::vector<std::uint8_t>* data;
    std::int64_t pos = 0;
    std::int64_t bytesRead = 0;
    std::int64_t claimedSize = -1;  // the size the file gives for itself, when not its real one

    static int read(void* opaque, std::uint8_t* buf, int size)
    {
        auto* m = static_cast<MemoryFile*>(opaque);
        const std::int64_t left = std::int64_t(m->data->size()) - m->pos;
        if (left <= 0)
            return AVERROR_EOF;
        const int n = int(std::min<std::int64_t>(left, size));
        std::memcpy(buf, m->data->data() + m->pos, std::size_t(n));
        m->pos += n;
        m->bytesRead += n;
        return n;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* m = static_cast<MemoryFile*>(opaque);
        if (whence == AVSEEK_SIZE)
            return m->claimedSize >= 0 ? m->claimedSize : std::int64_t(m->data->size());
        whence &= ~AVSEEK_FORCE;
        if (whence == SEEK_SET)
            m->pos = offset;
        else if (whence == SEEK_CUR)
            m->pos += offset;
        else if (whence == SEEK_END)
            m->pos = std::int64_t(m->data->size()) + offset;
        return m->pos;
    }
};

struct AvioFreer {
    void operator()(AVIOContext* pb) const
    {
        av_freep(&pb->buffer);
        avio_context_free(&pb);
    }
};
using AvioPtr = std::unique_ptr<AVIOContext, AvioFreer>;

// An AVIOContext over `memory`, seekable as a file is.
inline AvioPtr openMemory(MemoryFile& memory, int bufferSize = 32768)
{
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(std::size_t(bufferSize)));
    AvioPtr pb(avio_alloc_context(buffer, bufferSize, 0, &memory, MemoryFile::read, nullptr, MemoryFile::seek));
    if (!pb)
        av_free(buffer);
    return pb;
}

}  // namespace qintaro::engine::test
