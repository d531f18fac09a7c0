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
// Picture codec numbers whose packets carry a packet type and a composition offset: H.264, and
// HEVC as live-stream recorders write it (outside the enhanced form).
constexpr int kFlvAvc = 7;
constexpr int kFlvHevc12 = 12;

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

// The latest timestamp in milliseconds of the whole sound and picture tags in `tail`, the last
// `len` bytes of a file: from the first chain of tags in it, walked tag by tag to the last one
// that ends inside it. Empty when there is none.
std::optional<std::int64_t> latestTagTimeIn(const std::uint8_t* tail, std::size_t len);

// A video tag's presentation time in milliseconds: its timestamp, plus for H.264 and HEVC the
// composition offset in its first data bytes (`data` holds kKeyTagBytes of them).
std::int64_t videoTagPtsMs(const FlvTag& tag, const std::uint8_t* data);

// Whether a video tag holds a decoder configuration (`data`: its first two data bytes): the
// sequence header of H.264 or codec-12 HEVC, or an enhanced tag's sequence start. Its data from
// the sixth byte on is that configuration, in either form.
inline bool isVideoSequenceHeader(const std::uint8_t* data)
{
    if (data[0] & 0x80)
        return (data[0] & 0x0F) == 0;
    const int codec = data[0] & 0x0F;
    return (codec == kFlvAvc || codec == kFlvHevc12) && data[1] == 0;
}

// Which tags a seek may start at: the keyframes of one picture track (enhanced FLV v2 numbers its
// tracks; every other file has only track 0), or for a file without pictures every sound tag.
struct KeyTags {
    bool video = true;
    int track = 0;
};
constexpr int kKeyTagBytes = 8;  // the data bytes isVideoKeyframe and videoTagPtsMs look at

// Whether a video tag is a keyframe of `track` that holds a picture (`data`: its first
// kKeyTagBytes data bytes). The headers and end marks of H.264 and of the enhanced codecs carry
// the keyframe type too, but no picture: a seek that landed on one would find nothing to show.
inline bool isVideoKeyframe(const std::uint8_t* data, int track = 0)
{
    if (data[0] & 0x80) {  // enhanced: frame type in bits 4-6, packet type in the low four
        const bool key = ((data[0] >> 4) & 7) == 1;
        int packetType = data[0] & 0x0F;
        int tagTrack = 0;
        if (packetType == 6) {  // multitrack: the packet type follows, then a FourCC and the track
            packetType = data[1] & 0x0F;
            tagTrack = data[6];
        }
        return key && tagTrack == track && (packetType == 1 || packetType == 3);
    }
    const int codec = data[0] & 0x0F;
    return track == 0 && (data[0] >> 4) == 1 && ((codec != kFlvAvc && codec != kFlvHevc12) || data[1] == 1);
}

// Whether a tag is one a seek may start at.
inline bool isKeyTag(const FlvTag& tag, const std::uint8_t* data, KeyTags keys)
{
    return keys.video ? tag.type == kFlvVideo && isVideoKeyframe(data, keys.track) : tag.type == kFlvAudio;
}

}  // namespace qintaro::engine
