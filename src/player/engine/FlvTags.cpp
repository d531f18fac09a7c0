#include "player/engine/FlvTags.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qintaro::engine {

namespace {
// Real tags stay far below this; a larger size is a misread.
constexpr std::uint32_t kMaxTagSize = 8u << 20;
}

std::optional<FlvTag> parseTagHeader(const std::uint8_t* p)
{
    FlvTag tag;
    tag.type = p[0];
    if (tag.type != kFlvAudio && tag.type != kFlvVideo && tag.type != kFlvScript)
        return std::nullopt;
    tag.dataSize = (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    if (tag.dataSize == 0 || tag.dataSize > kMaxTagSize)
        return std::nullopt;
    if (p[8] != 0 || p[9] != 0 || p[10] != 0)
        return std::nullopt;
    std::uint32_t ts = (std::uint32_t(p[7]) << 24) | (std::uint32_t(p[4]) << 16) |
                       (std::uint32_t(p[5]) << 8) | p[6];
    tag.timestampMs = std::int32_t(ts);
    return tag;
}

std::ptrdiff_t findTagChain(const std::uint8_t* buf, std::size_t len, bool atEof, int chain)
{
    for (std::size_t start = 0; start + kFlvTagHeader <= len; ++start) {
        std::size_t at = start;
        std::int64_t lastTs = 0;
        int found = 0;
        bool ok = true;
        while (found < chain) {
            if (at + kFlvTagHeader > len) {
                // The buffer ends inside the chain: two tags in a row are proof enough, one is
                // when nothing follows it in the file.
                ok = found >= 2 || (atEof && found >= 1);
                break;
            }
            auto tag = parseTagHeader(buf + at);
            if (!tag || (found > 0 && std::llabs(tag->timestampMs - lastTs) > 60000)) {
                ok = false;
                break;
            }
            lastTs = tag->timestampMs;
            ++found;
            at += std::size_t(tag->span());
        }
        if (ok)
            return std::ptrdiff_t(start);
    }
    return -1;
}

bool backPointersBroken(const std::uint8_t* buf, std::size_t len)
{
    if (len < 13 || buf[0] != 'F' || buf[1] != 'L' || buf[2] != 'V')
        return false;
    std::size_t at = (std::size_t(buf[5]) << 24 | std::size_t(buf[6]) << 16 | std::size_t(buf[7]) << 8 | buf[8]) + 4;
    int checked = 0;
    while (checked < 8 && at + kFlvTagHeader <= len) {
        auto tag = parseTagHeader(buf + at);
        if (!tag)
            return false;  // the sizes do not chain either: a damaged file, not this one
        std::size_t back = at + kFlvTagHeader + tag->dataSize;
        if (back + 4 > len)
            break;
        std::uint32_t value = std::uint32_t(buf[back]) << 24 | std::uint32_t(buf[back + 1]) << 16 |
                              std::uint32_t(buf[back + 2]) << 8 | buf[back + 3];
        if (value == tag->dataSize + kFlvTagHeader)
            return false;
        ++checked;
        at = back + 4;
    }
    return checked >= 2;
}

std::optional<std::int64_t> latestTagTimeIn(const std::uint8_t* tail, std::size_t len)
{
    std::ptrdiff_t start = findTagChain(tail, len, true);
    if (start < 0)
        return std::nullopt;
    std::optional<std::int64_t> last;
    std::optional<std::int64_t> previous;
    std::size_t at = std::size_t(start);
    while (at + kFlvTagHeader <= len) {
        auto tag = parseTagHeader(tail + at);
        // A jump of more than a minute is where the bytes stop being tags.
        if (!tag || at + kFlvTagHeader + tag->dataSize > len ||
            (previous && std::llabs(tag->timestampMs - *previous) > 60000))
            break;
        previous = tag->timestampMs;
        if (tag->type == kFlvAudio || tag->type == kFlvVideo)
            last = std::max(last.value_or(tag->timestampMs), tag->timestampMs);
        at += std::size_t(tag->span());
    }
    return last;
}

std::int64_t videoTagPtsMs(const FlvTag& tag, const std::uint8_t* data)
{
    // H.264 NAL units carry a composition offset, HEVC written as codec 12 the same way, and in
    // the enhanced form the coded frames of H.264 and HEVC after their FourCC.
    const std::uint8_t* offset = nullptr;
    if (data[0] & 0x80) {
        const bool withOffset = std::memcmp(data + 1, "avc1", 4) == 0 || std::memcmp(data + 1, "hvc1", 4) == 0;
        if ((data[0] & 0x0F) == 1 && withOffset)
            offset = data + 5;
    } else {
        const int codec = data[0] & 0x0F;
        if ((codec == kFlvAvc || codec == kFlvHevc12) && data[1] == 1)
            offset = data + 2;
    }
    if (!offset)
        return tag.timestampMs;
    std::int32_t cts = std::int32_t(std::uint32_t(offset[0]) << 16 | std::uint32_t(offset[1]) << 8 | offset[2]);
    if (cts & 0x800000)
        cts -= 0x1000000;
    return tag.timestampMs + cts;
}

}  // namespace qintaro::engine
