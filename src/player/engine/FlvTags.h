#pragma once

// FLV tag structure, read straight from bytes: finding the next real tag after a jump into the
// middle of a file, and walking tag headers without decoding anything.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qintaro::engine {

constexpr int kFlvTagHeader = 11;  // type, size (24), timestamp (24 + 8), stream id (24)
constexpr int kFlvAudio = 8;
constexpr int kFlvVideo = 9;
constexpr int kFlvScript = 18;

struct FlvTag {
    int type = 0;
    std::uint32_t dataSize = 0;
    std::int64_t timestampMs = 0;
    // Total bytes from this tag's start to the next tag's start (header, data, back pointer).
    std::int64_t span() const { return kFlvTagHeader + std::int64_t(dataSize) + 4; }
};

// Reads a tag header at `p` (at least 11 bytes). Empty when it cannot be one: an unknown type,
// a non-zero stream id, or a size beyond any real tag.
std::optional<FlvTag> parseTagHeader(const std::uint8_t* p);

// The offset in `buf` of the first position from which `chain` plausible tag headers follow each
// other (each where the previous one's size says, timestamps within a minute of each other).
// A chain cut short by the end of the buffer counts from two tags on, or from one when `atEof`
// says the buffer ends the file.
// -1 when there is none.
std::ptrdiff_t findTagChain(const std::uint8_t* buf, std::size_t len, bool atEof, int chain = 3);

// Whether the file's back pointers (PreviousTagSize) are all wrong although the tag sizes chain
// up: some writers got them wrong throughout. `buf` is the start of the file.
bool backPointersBroken(const std::uint8_t* buf, std::size_t len);

// The timestamp in milliseconds of the last whole sound or picture tag in `tail`, the last `len`
// bytes of a file: from the first chain of tags in it, walked tag by tag to the last one that ends
// inside it. Empty when there is none.
std::optional<std::int64_t> lastTagTimeIn(const std::uint8_t* tail, std::size_t len);

// A video tag's presentation time in milliseconds: its timestamp, plus for H.264 the composition
// offset in its first data bytes (`data` holds at least 5 of them).
std::int64_t videoTagPtsMs(const FlvTag& tag, const std::uint8_t* data);

// Whether a video tag is a keyframe that holds a picture (`data`: its first two data bytes). The
// headers and end marks of H.264 and of the enhanced codecs carry the keyframe type too, but no
// picture: a seek that landed on one would find nothing to show after it.
inline bool isVideoKeyframe(const std::uint8_t* data)
{
    if (data[0] & 0x80) {  // enhanced: frame type in bits 4-6, packet type in the low four
        const int packetType = data[0] & 0x0F;
        return ((data[0] >> 4) & 7) == 1 && (packetType == 1 || packetType == 3);
    }
    return (data[0] >> 4) == 1 && ((data[0] & 0x0F) != 7 || data[1] == 1);
}

}  // namespace qintaro::engine
