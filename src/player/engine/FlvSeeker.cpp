#include "player/engine/FlvSeeker.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "player/engine/FlvTags.h"

namespace qintaro::engine {

namespace {

constexpr std::size_t kProbeBytes = 32 * 1024;  // read at each jump; more when no tag is in it
constexpr double kWalkSeconds = 3.0;        // the window walked tag by tag before the target
constexpr std::int64_t kWalkBytes = 1 << 20; // ... or this many bytes, whichever comes first
constexpr int kMaxProbes = 12;

struct TagAt {
    std::int64_t pos;
    double time;
};

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// The first real tag at or after `from`, or nothing before the end of what can be read.
std::optional<TagAt> tagAfter(AVIOContext* pb, std::int64_t from, std::int64_t fileSize, const std::atomic<bool>* stop)
{
    std::vector<std::uint8_t> buf(kProbeBytes);
    while (from < fileSize && !stopped(stop)) {
        if (avio_seek(pb, from, SEEK_SET) < 0)
            return std::nullopt;
        int got = avio_read(pb, buf.data(), int(buf.size()));
        if (got <= 0)
            return std::nullopt;
        // A short read is the end of the data, whatever size the file gives for itself (a file
        // cut while it is read, a share that reports the wrong size).
        bool atEof = from + got >= fileSize || got < int(buf.size());
        std::ptrdiff_t at = findTagChain(buf.data(), std::size_t(got), atEof);
        if (at >= 0) {
            auto tag = parseTagHeader(buf.data() + at);
            return TagAt{from + at, double(tag->timestampMs) / 1000.0};
        }
        if (atEof)
            return std::nullopt;
        // Overlap so that a header across the boundary is seen, and always move on.
        from += std::max<std::int64_t>(got - kFlvTagHeader, 1);
    }
    return std::nullopt;
}

// Walks tag headers from `from` and returns the last key tag at or before `target` (or the
// first key tag after it when there is none before), stopping past the target.
struct WalkResult {
    std::optional<TagAt> keyBefore;
    std::optional<TagAt> keyAfter;
    bool passed = false;  // went past the target: to a key tag after it, or to the end of the file
};

// `maxBytes`: how far from `from` the walk may go before it gives up.
WalkResult walkTags(AVIOContext* pb, std::int64_t from, std::int64_t fileSize, KeyTags keys, double target,
                    const std::atomic<bool>* stop, std::int64_t maxBytes = INT64_MAX)
{
    WalkResult r;
    std::uint8_t head[kFlvTagHeader + kKeyTagBytes];
    std::int64_t pos = from;
    for (int steps = 0; steps < 100000 && pos + kFlvTagHeader < fileSize && !stopped(stop); ++steps) {
        if (pos - from > maxBytes)
            return r;
        if (avio_seek(pb, pos, SEEK_SET) < 0 || avio_read(pb, head, sizeof head) != int(sizeof head))
            break;
        auto tag = parseTagHeader(head);
        if (!tag) {
            auto next = tagAfter(pb, pos + 1, fileSize, stop);  // garbage: resynchronise
            if (!next)
                break;
            pos = next->pos;
            continue;
        }
        bool key = isKeyTag(*tag, head + kFlvTagHeader, keys);
        if (key) {
            // The picture a keyframe shows may come later than its decoding time (B-frames):
            // it counts as before the target only if it is shown by then.
            double t = double(keys.video ? videoTagPtsMs(*tag, head + kFlvTagHeader) : tag->timestampMs) / 1000.0;
            if (t <= target + 1e-6)
                r.keyBefore = TagAt{pos, t};
            else {
                r.keyAfter = TagAt{pos, t};
                r.passed = true;
                return r;
            }
        }
        pos += tag->span();
    }
    r.passed = pos + kFlvTagHeader >= fileSize;
    return r;
}

}  // namespace

namespace {

// Narrows [first, end) around the target: `endTime` is the time at `end`, or below first's when
// unknown.
SeekPoint narrowTo(AVIOContext* pb, KeyTags keys, double target, std::int64_t from, std::int64_t fileSize,
                   double endTime, const std::atomic<bool>* stop)
{
    SeekPoint result;
    auto first = tagAfter(pb, from, fileSize, stop);
    ++result.probes;
    if (!first)
        return result;
    TagAt lo = *first;
    TagAt hi{fileSize, endTime > lo.time ? endTime : -1.0};
    if (hi.time < 0) {
        // The length unknown: the last tag, found through the back pointer at the very end.
        std::uint8_t back[4], head[kFlvTagHeader];
        if (avio_seek(pb, fileSize - 4, SEEK_SET) >= 0 && avio_read(pb, back, 4) == 4) {
            std::int64_t size = std::int64_t(back[0]) << 24 | back[1] << 16 | back[2] << 8 | back[3];
            std::int64_t at = fileSize - 4 - size;
            if (size > kFlvTagHeader && at > lo.pos && avio_seek(pb, at, SEEK_SET) >= 0 &&
                avio_read(pb, head, kFlvTagHeader) == kFlvTagHeader) {
                if (auto tag = parseTagHeader(head); tag && tag->timestampMs / 1000.0 > lo.time)
                    hi = TagAt{at, double(tag->timestampMs) / 1000.0};
            }
        }
    }
    double aim = target;
    for (int round = 0; round < 4 && !stopped(stop); ++round) {
        // Narrow [lo, hi] around the target by interpolating on time; bisect when the end time
        // is unknown.
        while (result.probes < kMaxProbes && aim - lo.time > kWalkSeconds && hi.pos - lo.pos > kWalkBytes &&
               !stopped(stop)) {
            std::int64_t est;
            if (hi.time > lo.time) {
                double f = (aim - kWalkSeconds / 2 - lo.time) / (hi.time - lo.time);
                est = lo.pos + std::int64_t(std::clamp(f, 0.0, 1.0) * double(hi.pos - lo.pos));
            } else {
                est = lo.pos + (hi.pos - lo.pos) / 2;
            }
            est = std::clamp(est, lo.pos + 1, hi.pos - 1);
            auto tag = tagAfter(pb, est, fileSize, stop);
            ++result.probes;
            if (!tag || tag->pos >= hi.pos) {
                hi.pos = est;  // nothing usable up there: the end lies lower
                continue;
            }
            if (tag->time > aim)
                hi = *tag;
            else if (tag->pos == lo.pos)
                break;
            else
                lo = *tag;
        }
        if (stopped(stop))
            return SeekPoint{};
        WalkResult w = walkTags(pb, lo.pos, fileSize, keys, target, stop);
        if (w.keyBefore) {
            result.pos = w.keyBefore->pos;
            result.time = w.keyBefore->time;
            return result;
        }
        if (lo.pos == first->pos || result.probes >= kMaxProbes) {
            if (w.keyAfter) {
                result.pos = w.keyAfter->pos;
                result.time = w.keyAfter->time;
            }
            return result;
        }
        // No keyframe in the window: look further back.
        hi = lo;
        lo = *first;
        aim = std::max(aim - 10.0, lo.time);
    }
    return result;
}

}  // namespace

SeekPoint estimateSeekPoint(AVIOContext* pb, KeyTags keys, double target, double duration,
                            const std::atomic<bool>* stop)
{
    std::int64_t fileSize = avio_size(pb);
    if (fileSize <= 0)
        return SeekPoint{};
    return narrowTo(pb, keys, target, 9, fileSize, duration, stop);
}

SeekPoint estimateSeekPointIn(AVIOContext* pb, KeyTags keys, double target, std::int64_t from, std::int64_t to,
                              double endTime, const std::atomic<bool>* stop)
{
    std::int64_t fileSize = avio_size(pb);
    if (fileSize <= 0 || from >= to)
        return SeekPoint{};
    return narrowTo(pb, keys, target, from, std::min(to, fileSize), endTime, stop);
}

SeekPoint findSeekPoint(AVFormatContext* ctx, int keyStream, double target, double duration,
                        const std::atomic<bool>* stop)
{
    AVIOContext* pb = ctx->pb;
    if (!pb || keyStream < 0 || keyStream >= int(ctx->nb_streams))
        return {};
    AVStream* st = ctx->streams[keyStream];
    const KeyTags keys{st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO, st->id};
    std::int64_t fileSize = avio_size(pb);

    // The index answers when it covers the target and its entry leads to a real key tag.
    int count = avformat_index_get_entries_count(st);
    if (count > 0 && fileSize > 0) {
        double tb = av_q2d(st->time_base);
        const AVIndexEntry* last = avformat_index_get_entry(st, count - 1);
        std::int64_t ts = std::int64_t(target / tb);
        int at = av_index_search_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
        if (last && last->timestamp * tb >= target - kWalkSeconds) {
            // The entry before the target, or the one before that when its picture is shown
            // after the target (the index holds decoding times).
            for (int tries = 0; at >= 0 && tries < 2; ++tries, --at) {
                const AVIndexEntry* e = avformat_index_get_entry(st, at);
                std::uint8_t head[kFlvTagHeader + kKeyTagBytes];
                if (!e || e->pos + kFlvTagHeader >= fileSize || avio_seek(pb, e->pos, SEEK_SET) < 0 ||
                    avio_read(pb, head, sizeof head) != int(sizeof head))
                    break;
                auto tag = parseTagHeader(head);
                bool key = tag && isKeyTag(*tag, head + kFlvTagHeader, keys);
                if (!key)
                    break;  // the index does not check out
                double t = double(keys.video ? videoTagPtsMs(*tag, head + kFlvTagHeader) : tag->timestampMs) / 1000.0;
                if (t <= target + 1e-6) {
                    // The index also holds the keyframes of what has been read so far, and
                    // where the reader jumped over part of the file it lacks those in between:
                    // the entry answers only when a walk from it to the target finds no later
                    // keyframe beyond its reach.
                    WalkResult w = walkTags(pb, e->pos, fileSize, keys, target, stop, kWalkBytes);
                    if (w.passed && w.keyBefore)
                        return SeekPoint{w.keyBefore->pos, w.keyBefore->time, 1};
                    break;
                }
                if (at == 0)
                    return SeekPoint{e->pos, t, 1};
            }
        }
    }
    return estimateSeekPoint(pb, keys, target, duration, stop);
}

}  // namespace qintaro::engine
