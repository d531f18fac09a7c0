#pragma once

// The playing time of a file whose timestamps break: a live recorder that lost its connection
// and came back writes new sequence headers and starts its timestamps again (at 0, or far on).
// Each stretch of steady timestamps is a segment; on the timeline each segment follows the end
// of the one before, so the position and the length count the time really played.
//
// The segments are found from the tag headers alone (no decoding), from the start of the file
// on; a file that grows is scanned on from where the last scan stopped. A file without a break
// has one segment whose timeline is its own timestamps.

#include <atomic>
#include <cstdint>
#include <vector>

#include "player/engine/Ffmpeg.h"

namespace qintaro::engine {

struct Segment {
    std::int64_t pos = 0;      // byte offset of its first sound or picture tag
    std::int64_t firstMs = 0;  // that tag's timestamp
    std::int64_t lastMs = 0;   // the latest timestamp in it, so far
    double start = 0.0;        // where firstMs lies on the timeline, seconds
    // Where the pictures and where the sound come into it: a recorder writes tags as they arrive,
    // so after a reconnect the late kind's last tags from before it may still follow. -1 while
    // that kind has not come into it (yet).
    std::int64_t videoPos = -1;
    std::int64_t audioPos = -1;
    // Its first H.264 and AAC sequence header tags, -1 when none: a decoder that comes into the
    // segment by a seek has to be told them.
    std::int64_t videoHeaderPos = -1;
    std::int64_t audioHeaderPos = -1;
    // Seconds to add to a timestamp of this segment to put it on the timeline.
    double offset() const { return start - double(firstMs) / 1000.0; }
};

class Timeline {
public:
    // A kind's timestamps that go back by more than this or forward by more than kForwardMs
    // start a new segment. Forward gaps up to that are kept: a publish that lost some sound plays
    // silence. Each kind is compared with its own last tag, since the pictures and the sound of a
    // recording may lag each other in the file by seconds.
    static constexpr std::int64_t kBackMs = 1000;
    static constexpr std::int64_t kForwardMs = 10000;

    // Reads tag headers from where the last scan stopped up to `limit` (a byte offset; the end of
    // the file at most), ending on the last whole tag. The reading position of `pb` is kept.
    // True when it got to the end of what the file holds now (or to damage it cannot pass).
    bool scan(AVIOContext* pb, std::int64_t limit, const std::atomic<bool>* stop = nullptr);

    bool empty() const { return segments_.empty(); }
    bool broken() const { return segments_.size() > 1; }
    std::int64_t scannedTo() const { return next_; }
    const std::vector<Segment>& segments() const { return segments_; }

    // The segment that a picture (`video`) or sound tag at byte offset `pos` belongs to (the first
    // one for a tag before it).
    int segmentAt(std::int64_t pos, bool video) const;
    // The segment playing at `seconds` on the timeline.
    int segmentAtTime(double seconds) const;
    // Where the data scanned so far ends on the timeline.
    double end() const;

private:
    double segmentEnd() const;  // of the last segment, from its latest tags and their spacing
    // Each kind: the segment its last tag belonged to, that tag's timestamp and the step from
    // the one before (in the last segment).
    struct Kind {
        int segment = 0;
        std::int64_t lastMs = -1;
        std::int64_t stepMs = 0;
    };
    // Where a tag of `kind` at `ms` belongs; opens a new segment at `pos` when it starts one.
    int place(Kind& kind, bool video, std::int64_t pos, std::int64_t ms);

    std::vector<Segment> segments_;
    // For each kind, where it came into each segment it came into, in file order.
    struct Entry {
        std::int64_t pos;
        int segment;
    };
    std::vector<Entry> videoEntries_, audioEntries_;
    std::int64_t next_ = -1;  // the next tag to scan; -1 before the first scan
    bool stopped_ = false;    // a damaged tag: the scan goes no further
    Kind video_, audio_;
};

// A packet whose `opaque` is this is the first of its stream in a new segment: its decoder plays
// out the pictures or sound it still holds before taking it (the codec's configuration may
// change there).
inline char segmentStartMark = 0;
inline void* segmentStart() { return &segmentStartMark; }

// Reads the sequence header tag at `pos` and gives its configuration to `packet` as new
// extradata, for the decoder to take before that packet. The reading position of `pb` is kept.
bool attachHeader(AVIOContext* pb, std::int64_t pos, AVPacket* packet);

}  // namespace qintaro::engine
