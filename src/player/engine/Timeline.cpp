/*
 * Builds the segment list of an FLV file by walking its tag headers, and reads sequence headers
 * back for seeks. scan steps from tag to tag, starting at next_, where the previous scan stopped.
 * It hands each sound or picture tag to place. place keeps, for each kind, its last timestamp and
 * step, and decides whether the tag continues its segment, joins one the other kind already
 * opened, or opens a new one. Entry lists keep, in file order, where each kind came into each
 * segment, for the binary searches of segmentAt; segmentAtTime searches the segment starts the
 * same way.
 */
#include "player/engine/Timeline.h"

#include <algorithm>
#include <iterator>

#include "player/engine/FlvTags.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace qintaro::engine {

bool Timeline::scan(AVIOContext* pb, std::int64_t limit, const std::atomic<bool>* stop)
{
    const std::int64_t size = avio_size(pb);
    // A stream of unknown size cannot be scanned; it is reported as done.
    if (size <= 0)
        return true;
    limit = std::min(limit, size);
    const std::int64_t here = avio_tell(pb);
    if (next_ < 0) {
        std::uint8_t header[9];
        if (avio_seek(pb, 0, SEEK_SET) < 0 || avio_read(pb, header, 9) != 9) {
            avio_seek(pb, here, SEEK_SET);
            return true;
        }
        // Bytes 5 to 8 of the FLV header give its size, big-endian; the 4 after it are the first
        // previous-tag-size field. A 9-byte header puts the first tag at 13.
        next_ = (std::int64_t(header[5]) << 24 | header[6] << 16 | header[7] << 8 | header[8]) + 4;
    }
    bool atEnd = false;  // what follows is not (yet) a whole tag
    // The two bytes past the tag header are the start of its payload, enough for the sequence
    // header checks below.
    std::uint8_t head[kFlvTagHeader + 2];
    while (!stopped_ && next_ + kFlvTagHeader <= limit && !(stop && *stop)) {
        if (avio_seek(pb, next_, SEEK_SET) < 0 || avio_read(pb, head, sizeof head) != int(sizeof head)) {
            atEnd = true;
            break;
        }
        auto tag = parseTagHeader(head);
        if (!tag) {
            stopped_ = true;  // damage: what follows keeps the offset of the last segment
            break;
        }
        // The header was read but the tag runs past the current file size: a growing file is
        // scanned on from here next time.
        if (next_ + tag->span() > size) {
            atEnd = true;  // not yet written whole
            break;
        }
        if (tag->type == kFlvVideo || tag->type == kFlvAudio) {
            const bool video = tag->type == kFlvVideo;
            Segment& s = segments_[std::size_t(place(video ? video_ : audio_, video, next_, tag->timestampMs))];
            const std::uint8_t* data = head + kFlvTagHeader;
            if (video && tag->dataSize >= 2 && isVideoSequenceHeader(data) && s.videoHeaderPos < 0)
                s.videoHeaderPos = next_;
            // Sound format 10 in the top four bits is AAC, and packet type 0 marks its sequence
            // header.
            if (!video && tag->dataSize >= 2 && (data[0] >> 4) == 10 && data[1] == 0 && s.audioHeaderPos < 0)
                s.audioHeaderPos = next_;
        }
        next_ += tag->span();
    }
    avio_seek(pb, here, SEEK_SET);
    // next_ can also fall short of `limit` for a whole tag, which counts as the end only when no
    // whole tag fits before the file's size.
    return stopped_ || atEnd || next_ + kFlvTagHeader > size;
}

int Timeline::place(Kind& kind, bool video, std::int64_t pos, std::int64_t ms)
{
    const auto newest = int(segments_.size()) - 1;
    // The very first tag opens segment 0, with the timeline starting at its own timestamp in
    // seconds.
    if (segments_.empty()) {
        segments_.push_back({pos, ms, ms, double(ms) / 1000.0});
        kind.segment = 0;
    } else if (kind.lastMs < 0) {
        kind.segment = newest;  // the first tag of this kind
    } else if (ms < kind.lastMs - kBackMs || ms > kind.lastMs + kForwardMs) {
        // This kind's timestamps break. The other kind may have broken first, a little earlier in
        // the file: then this one follows it into that segment, when it fits its timestamps.
        const int next = kind.segment + 1;
        const Segment* ahead = next <= newest ? &segments_[std::size_t(next)] : nullptr;
        if (ahead && (video ? ahead->videoPos : ahead->audioPos) < 0 && ms >= ahead->firstMs - kBackMs &&
            ms <= ahead->lastMs + kForwardMs) {
            kind.segment = next;
        } else {
            // Example: a segment with start 0, firstMs 5000 and lastMs 65000, whose sound steps 23
            // ms, ends at 60.023; a jump back to 0 ms opens a segment starting there.
            const double start = segmentEnd();
            segments_.push_back({pos, ms, ms, start});
            kind.segment = newest + 1;
        }
        // Cleared so that no step is taken across the break.
        kind.lastMs = -1;
        kind.stepMs = 0;
    }
    Segment& s = segments_[std::size_t(kind.segment)];
    std::int64_t& entered = video ? s.videoPos : s.audioPos;
    // Each kind enters a segment once, and positions only grow, so the entry lists stay sorted for
    // segmentAt.
    if (entered < 0) {
        entered = pos;
        (video ? videoEntries_ : audioEntries_).push_back({pos, kind.segment});
    }
    // Only the newest segment grows: the late tags of an earlier one end before it began.
    if (kind.segment + 1 == int(segments_.size())) {
        s.lastMs = std::max(s.lastMs, ms);
        if (kind.lastMs >= 0 && ms > kind.lastMs)
            kind.stepMs = ms - kind.lastMs;
    }
    kind.lastMs = std::max(kind.lastMs, ms);
    return kind.segment;
}

double Timeline::segmentEnd() const
{
    const Segment& s = segments_.back();
    std::int64_t endMs = s.lastMs;
    const int last = int(segments_.size()) - 1;
    for (const Kind* kind : {&video_, &audio_})
        if (kind->segment == last && kind->lastMs >= 0)
            endMs = std::max(endMs, kind->lastMs + kind->stepMs);
    return s.start + double(endMs - s.firstMs) / 1000.0;
}

double Timeline::end() const { return segments_.empty() ? 0.0 : segmentEnd(); }

int Timeline::segmentAt(std::int64_t pos, bool video) const
{
    // The last segment this kind came into at or before `pos`.
    const auto& entries = video ? videoEntries_ : audioEntries_;
    auto it = std::upper_bound(entries.begin(), entries.end(), pos,
                               [](std::int64_t p, const Entry& e) { return p < e.pos; });
    // A tag before any entry of its kind goes to segment 0.
    return it == entries.begin() ? 0 : std::prev(it)->segment;
}

int Timeline::segmentAtTime(double seconds) const
{
    auto it = std::upper_bound(segments_.begin(), segments_.end(), seconds,
                               [](double t, const Segment& s) { return t < s.start; });
    // A time before the first start plays segment 0.
    return it == segments_.begin() ? 0 : int(it - segments_.begin()) - 1;
}

}  // namespace qintaro::engine

namespace qintaro::engine {

bool attachHeader(AVIOContext* pb, std::int64_t pos, AVPacket* packet)
{
    if (pos < 0 || !packet)
        return false;
    const std::int64_t here = avio_tell(pb);
    std::uint8_t head[kFlvTagHeader + 5];
    bool done = false;
    if (avio_seek(pb, pos, SEEK_SET) >= 0 && avio_read(pb, head, sizeof head) == int(sizeof head)) {
        auto tag = parseTagHeader(head);
        const int skip = head[0] == kFlvVideo ? 5 : 2;  // H.264: type, packet type, composition time
        if (tag && int(tag->dataSize) > skip) {
            const int size = int(tag->dataSize) - skip;
            if (avio_seek(pb, pos + kFlvTagHeader + skip, SEEK_SET) >= 0) {
                // The side data is sized to the payload after the skipped bytes, and belongs to
                // the packet.
                std::uint8_t* side = av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, std::size_t(size));
                done = side && avio_read(pb, side, size) == size;
            }
        }
    }
    // The caller's reading position comes back whether or not the read succeeded.
    avio_seek(pb, here, SEEK_SET);
    return done;
}

}  // namespace qintaro::engine
