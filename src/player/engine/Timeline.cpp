#include "player/engine/Timeline.h"

#include <algorithm>

#include "player/engine/FlvTags.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace qintaro::engine {

bool Timeline::scan(AVIOContext* pb, std::int64_t limit, const std::atomic<bool>* stop)
{
    const std::int64_t size = avio_size(pb);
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
        next_ = (std::int64_t(header[5]) << 24 | header[6] << 16 | header[7] << 8 | header[8]) + 4;
    }
    std::uint8_t head[kFlvTagHeader + 2];
    while (!stopped_ && next_ + kFlvTagHeader <= limit && !(stop && *stop)) {
        if (avio_seek(pb, next_, SEEK_SET) < 0 || avio_read(pb, head, sizeof head) != int(sizeof head))
            break;
        auto tag = parseTagHeader(head);
        if (!tag) {
            stopped_ = true;  // damage: what follows keeps the offset of the last segment
            break;
        }
        if (next_ + tag->span() > size)
            break;  // not yet written whole
        if (tag->type == kFlvVideo || tag->type == kFlvAudio) {
            const std::int64_t ms = tag->timestampMs;
            if (segments_.empty()) {
                segments_.push_back({next_, ms, ms, double(ms) / 1000.0});
            } else if (ms < segments_.back().lastMs - kBackMs || ms > segments_.back().lastMs + kForwardMs) {
                const double start = segmentEnd();
                segments_.push_back({next_, ms, ms, start});
                lastVideoMs_ = lastAudioMs_ = -1;
                videoStepMs_ = audioStepMs_ = 0;
            }
            Segment& s = segments_.back();
            const std::uint8_t* data = head + kFlvTagHeader;
            if (tag->type == kFlvVideo && tag->dataSize >= 2 && isVideoSequenceHeader(data) && s.videoHeaderPos < 0)
                s.videoHeaderPos = next_;
            if (tag->dataSize >= 2 && data[1] == 0) {
                if (tag->type == kFlvAudio && (data[0] >> 4) == 10 && s.audioHeaderPos < 0)
                    s.audioHeaderPos = next_;
            }
            s.lastMs = std::max(s.lastMs, ms);
            std::int64_t& last = tag->type == kFlvVideo ? lastVideoMs_ : lastAudioMs_;
            std::int64_t& step = tag->type == kFlvVideo ? videoStepMs_ : audioStepMs_;
            if (last >= 0 && ms > last)
                step = ms - last;
            last = std::max(last, ms);
        }
        next_ += tag->span();
    }
    avio_seek(pb, here, SEEK_SET);
    return stopped_ || next_ + kFlvTagHeader > limit || limit >= size;
}

double Timeline::segmentEnd() const
{
    const Segment& s = segments_.back();
    std::int64_t endMs = s.lastMs;
    if (lastVideoMs_ >= 0)
        endMs = std::max(endMs, lastVideoMs_ + videoStepMs_);
    if (lastAudioMs_ >= 0)
        endMs = std::max(endMs, lastAudioMs_ + audioStepMs_);
    return s.start + double(endMs - s.firstMs) / 1000.0;
}

double Timeline::end() const { return segments_.empty() ? 0.0 : segmentEnd(); }

int Timeline::segmentAt(std::int64_t pos) const
{
    auto it = std::upper_bound(segments_.begin(), segments_.end(), pos,
                               [](std::int64_t p, const Segment& s) { return p < s.pos; });
    return it == segments_.begin() ? 0 : int(it - segments_.begin()) - 1;
}

int Timeline::segmentAtTime(double seconds) const
{
    auto it = std::upper_bound(segments_.begin(), segments_.end(), seconds,
                               [](double t, const Segment& s) { return t < s.start; });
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
                std::uint8_t* side = av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, std::size_t(size));
                done = side && avio_read(pb, side, size) == size;
            }
        }
    }
    avio_seek(pb, here, SEEK_SET);
    return done;
}

}  // namespace qintaro::engine
