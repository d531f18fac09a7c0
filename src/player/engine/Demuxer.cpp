// Runs on the reader thread only.

#include "player/engine/Demuxer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <new>

#include "player/engine/FlvTags.h"
#include "player/engine/MediaOpen.h"

namespace qintaro::engine {

namespace {

// Pictures beyond this many pixels are refused by the decoder rather than allocated: a damaged
// header can claim any size up to 65535 x 65535.
constexpr std::int64_t kMaxPixels = 4096LL * 4096LL;

// How much more of the file's tags are scanned for breaks in its timestamps at a time, a little
// ahead of what is read, until the first picture has been decoded: the first picture does not
// wait for a scan, which on a slow disk or share reads everything when the tags are small.
constexpr std::int64_t kScanFirst = 256LL << 10;

// The time between pictures a stream declares; 40 ms when it declares none that makes sense.
double frameInterval(const AVStream* st)
{
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    double d = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    return d > 0.0 && d < 1.0 ? d : 0.04;
}

// Seconds since the file at a UTF-8 path was last written; a large number when unknown.
double secondsSinceWritten(const std::string& utf8Path)
{
    std::error_code error;
    std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
    auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return 1e9;
    auto age = std::filesystem::file_time_type::clock::now() - written;
    return std::max(std::chrono::duration<double>(age).count(), 0.0);
}

double wallNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Repositions the file at `pos` so that what was written since the end was met is read. A seek
// within what the reading buffer holds moves no file position, and the C runtime on Windows keeps
// answering "end of file" once it has met it until the file is repositioned: the file is moved
// far past its end first, so that both seeks reach it.
void readAfresh(AVIOContext* pb, std::int64_t pos)
{
    const std::int64_t size = avio_size(pb);
    avio_seek(pb, std::max<std::int64_t>(size, pos) + (std::int64_t(1) << 30), SEEK_SET);
    avio_seek(pb, pos, SEEK_SET);
}

int onInterrupt(void* opaque)
{
    return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

void freeDecoderChange(void*, std::uint8_t* data)
{
    auto* change = reinterpret_cast<DecoderChange*>(data);
    avcodec_parameters_free(&change->parameters);
    delete change;
}

}  // namespace

CodecPtr openDecoder(const AVCodecParameters* parameters, AVRational timeBase, bool video, bool oneThread)
{
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return nullptr;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), parameters) < 0)
        return nullptr;
    ctx->pkt_timebase = timeBase;
    if (video) {
        ctx->thread_count = oneThread ? 1 : 0;  // 0: as many as the machine has
        ctx->max_pixels = kMaxPixels;
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

const DecoderChange* decoderChangeOf(const AVPacket* packet)
{
    if (!packet || !packet->opaque_ref || packet->opaque_ref->size != sizeof(DecoderChange))
        return nullptr;
    return reinterpret_cast<const DecoderChange*>(packet->opaque_ref->data);
}

Demuxer::Demuxer(const std::atomic<bool>& stop) : stop_(stop) {}

ProbeResult Demuxer::open(std::string path, const std::string& otherwise)
{
    AVIOInterruptCB interrupt{&onInterrupt, const_cast<std::atomic<bool>*>(&stop_)};
    ProbeResult probe = openMedia(path, format_, &interrupt);
    if (probe.error == OpenError::FileNotFound && !otherwise.empty() && !stop_) {
        ProbeResult other = openMedia(otherwise, format_, &interrupt);
        if (other.error != OpenError::FileNotFound) {
            probe = std::move(other);
            path = otherwise;
        }
    }
    if (!probe.ok())
        return probe;
    path_ = std::move(path);
    changedAt_ = wallNow() - secondsSinceWritten(path_);
    if (format_->pb)
        sizeTried_ = avio_size(format_->pb);
    // The timestamps' breaks are found as the reader goes and while it has nothing else to do;
    // the length of a recording with breaks follows once it is known. (An MP4 has no FLV tags to
    // scan: its timestamps are its timeline.)
    scanned_ = !format_->pb || !(format_->pb->seekable & AVIO_SEEKABLE_NORMAL) || !isFlv(format_.get());
    return probe;
}

std::int64_t Demuxer::size() const { return format_ && format_->pb ? avio_size(format_->pb) : -1; }

double Demuxer::startTime() const
{
    return format_->start_time != AV_NOPTS_VALUE ? std::max(double(format_->start_time) / AV_TIME_BASE, 0.0) : 0.0;
}

StreamStart Demuxer::start(int stream, bool video, std::string& refused) const
{
    StreamStart s;
    const AVStream* st = format_->streams[stream];
    s.stream = stream;
    s.timeBase = st->time_base;
    if (video)
        s.interval = frameInterval(st);
    s.parameters.reset(avcodec_parameters_alloc());
    if (!s.parameters || avcodec_parameters_copy(s.parameters.get(), st->codecpar) < 0)
        throw std::bad_alloc();
    s.decoder = openDecoder(st->codecpar, st->time_base, video);
    if (!s.decoder)
        refused = unsupportedLine(video, st->codecpar);
    return s;
}

void Demuxer::play(int videoStream, int audioStream)
{
    playingVideo_ = videoStream;
    playingAudio_ = audioStream;
    videoSegment_ = audioSegment_ = -1;
    sentVideo_ = sentAudio_ = -1;
}

// Whether a packet of stream `index` goes to the picture (or sound) decoder: one of the track
// playing. A recording that changes its codec at a break (H.264 before, HEVC after) has a stream
// for each codec on the same track: all of them play, each with its own decoder.
bool Demuxer::isPlayed(int index, bool video) const
{
    const int played = video ? playingVideo_ : playingAudio_;
    if (index == played)
        return true;
    if (played < 0 || index < 0 || unsigned(index) >= format_->nb_streams)
        return false;
    const AVStream* st = format_->streams[index];
    return st->codecpar->codec_type == (video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO) &&
           st->id == format_->streams[played]->id && avcodec_find_decoder(st->codecpar->codec_id) != nullptr;
}

// The first packet of a kind after a seek, and the first of another stream, carries the
// configuration of its stream's decoder; the decoder changes over when it differs. `sent` is the
// stream of the last packet of that kind handed on.
void Demuxer::markDecoderChange(AVPacket* packet, int& sent)
{
    if (packet->stream_index == sent)
        return;
    const AVStream* st = format_->streams[packet->stream_index];
    auto* change = new DecoderChange{packet->stream_index, avcodec_parameters_alloc(), st->time_base};
    AVBufferRef* ref = nullptr;
    if (!change->parameters || avcodec_parameters_copy(change->parameters, st->codecpar) < 0 ||
        !(ref = av_buffer_create(reinterpret_cast<std::uint8_t*>(change), sizeof *change, freeDecoderChange, nullptr, 0))) {
        freeDecoderChange(nullptr, reinterpret_cast<std::uint8_t*>(change));
        throw std::bad_alloc();
    }
    av_buffer_unref(&packet->opaque_ref);
    packet->opaque_ref = ref;
    sent = packet->stream_index;
}

// Moves a packet's timestamps onto the timeline, by the segment its tag lies in.
void Demuxer::placeOnTimeline(AVPacket* packet, bool video, bool firstPictureDone)
{
    if (packet->pos < 0)
        return;
    if (packet->pos >= timeline_.scannedTo() && !scanned_)
        scanOn(packet->pos - timeline_.scannedTo() + (firstPictureDone ? kScanStep : kScanFirst));
    if (timeline_.empty())
        return;
    const int segment = timeline_.segmentAt(packet->pos, video);
    const Segment& s = timeline_.segments()[std::size_t(segment)];
    int& last = video ? videoSegment_ : audioSegment_;
    if (last >= 0 && segment != last)
        packet->opaque = segmentStart();
    // The first packet after a seek into a recording with breaks: the decoder may hold another
    // segment's configuration.
    if (last < 0 && timeline_.broken() && !av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, nullptr))
        attachHeader(format_->pb, video ? s.videoHeaderPos : s.audioHeaderPos, packet);
    last = segment;
    const double offset = s.offset();
    if (offset == 0.0)
        return;
    const auto ticks = std::int64_t(std::llround(offset / av_q2d(format_->streams[packet->stream_index]->time_base)));
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += ticks;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += ticks;
}

// The next packet of the file, noting where its tag starts; a negative error at the end of the
// data or on a read error.
int Demuxer::readPacket(AVPacket* packet)
{
    int rc = av_read_frame(format_.get(), packet);
    if (rc >= 0 && (packet->flags & AV_PKT_FLAG_CORRUPT) && packet->pos >= 0) {
        // A tag cut short by the end of the file: maybe not yet written whole. Read again from
        // its start should the file grow.
        lastTagPos_ = -1;
        resumeAt_ = packet->pos;
        avio_seek(format_->pb, packet->pos, SEEK_SET);
        av_packet_unref(packet);
        rc = AVERROR_EOF;
    } else if (rc >= 0) {
        lastTagPos_ = packet->pos;
    }
    return rc;
}

Demuxer::Read Demuxer::read(AVPacket* packet, bool firstPictureDone)
{
    if (atDataEnd_)
        return Read::End;
    if (readPacket(packet) < 0) {
        atDataEnd_ = true;  // not asked again before followEnd() says so
        return Read::End;
    }
    const bool video = isPlayed(packet->stream_index, true);
    if (!video && !isPlayed(packet->stream_index, false)) {
        av_packet_unref(packet);
        return Read::Other;
    }
    placeOnTimeline(packet, video, firstPictureDone);
    markDecoderChange(packet, video ? sentVideo_ : sentAudio_);
    return video ? Read::Picture : Read::Sound;
}

std::optional<double> Demuxer::timeOf(const AVPacket* packet) const
{
    const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts == AV_NOPTS_VALUE)
        return std::nullopt;
    return double(ts) * av_q2d(format_->streams[packet->stream_index]->time_base);
}

AVRational Demuxer::timeBaseOf(int stream) const { return format_->streams[stream]->time_base; }

void Demuxer::scanOn(std::int64_t bytes)
{
    if (scanned_ || !format_->pb)
        return;
    scanned_ = timeline_.scan(format_->pb, timeline_.scannedTo() + bytes, &stop_);
}

std::optional<double> Demuxer::timelineLength(double stated) const
{
    if (!scanned_ || !(timeline_.broken() || grown_))
        return std::nullopt;
    const double length = timeline_.broken() ? timeline_.end() : std::max(stated, timeline_.end());
    if (std::fabs(length - stated) < 1e-3)
        return std::nullopt;
    return length;
}

void Demuxer::setWriterCheck(WriterCheck check, double quietSeconds)
{
    writerCheck_ = std::move(check);
    quietSeconds_ = quietSeconds;
}

Demuxer::Follow Demuxer::followEnd(double now)
{
    AVIOContext* pb = format_->pb;
    // An MP4 is written whole before it can be read (its index comes last or first): its end is
    // the end. Only an FLV recording can be read while it grows.
    if (!pb || !(pb->seekable & AVIO_SEEKABLE_NORMAL) || !isFlv(format_.get())) {
        atDataEnd_ = false;
        return Follow::End;
    }
    const std::int64_t size = avio_size(pb);
    if (size > sizeTried_ && sizeTried_ >= 0) {
        // It grew: read on after the last whole tag read (or from the cut one).
        changedAt_ = now;
        grown_ = true;
        sizeTried_ = size;
        if (lastTagPos_ >= 0) {
            std::uint8_t head[kFlvTagHeader];
            if (avio_seek(pb, lastTagPos_, SEEK_SET) >= 0 && avio_read(pb, head, kFlvTagHeader) == kFlvTagHeader) {
                if (auto tag = parseTagHeader(head))
                    resumeAt_ = lastTagPos_ + tag->span();
            }
            lastTagPos_ = -1;
        }
        atDataEnd_ = false;
        if (resumeAt_ < 0)
            return Follow::End;
        readAfresh(pb, resumeAt_);
        scanned_ = false;
        scanOn(size);
        return Follow::Grown;
    }
    sizeTried_ = size;
    if (writerCheck_ && now - writerCheckedAt_ >= 1.0) {
        writerCheckedAt_ = now;
        writer_ = writerCheck_(path_);
    }
    if (endsAtDataEnd(writer_, grown_, now - changedAt_, quietSeconds_)) {
        atDataEnd_ = false;
        return Follow::End;
    }
    atDataEnd_ = true;
    return Follow::Wait;
}

double Demuxer::seek(double target, double length)
{
    const int keyStream = playingVideo_ >= 0 ? playingVideo_ : playingAudio_;
    SeekPoint point;
    if (timeline_.broken()) {
        // Timestamps repeat across the breaks: the search keeps to the segment playing at the
        // target, in that segment's own time.
        const auto& segments = timeline_.segments();
        const auto at = std::size_t(timeline_.segmentAtTime(target));
        const Segment& segment = segments[at];
        const std::int64_t to = at + 1 < segments.size() ? segments[at + 1].pos : avio_size(format_->pb);
        auto search = [&](int stream) {
            const KeyTags keys{stream == playingVideo_, format_->streams[stream]->id};
            return estimateSeekPointIn(format_->pb, keys, target - segment.offset(), segment.pos, to,
                                       double(segment.lastMs) / 1000.0, &stop_);
        };
        point = search(keyStream);
        if (point.pos < 0 && keyStream == playingVideo_ && playingAudio_ >= 0 && !stop_)
            point = search(playingAudio_);  // no picture to start from (see below)
        if (point.pos < 0)
            point = SeekPoint{segment.pos, double(segment.firstMs) / 1000.0, 0};
        point.time += segment.offset();
    } else if (isFlv(format_.get())) {
        point = findSeekPoint(format_.get(), keyStream, target, length, &stop_);
        // No keyframe within reach before the target: a still picture over sound, or pictures
        // that ended long before. Reading starts at the sound there; the picture on the screen
        // stays, and any picture to come shows when it comes.
        if (point.pos < 0 && keyStream == playingVideo_ && playingAudio_ >= 0 && !stop_)
            point = findSeekPoint(format_.get(), playingAudio_, target, length, &stop_);
    }  // else an MP4: its index answers the seek by time below
    if (stop_)
        return target;
    atDataEnd_ = false;
    int rc = -1;
    if (point.pos >= 0)
        rc = av_seek_frame(format_.get(), -1, point.pos, AVSEEK_FLAG_BYTE);
    if (rc < 0) {
        auto ts = std::int64_t(target * AV_TIME_BASE);
        avformat_seek_file(format_.get(), -1, INT64_MIN, ts, ts, 0);
        point.time = target;
    }
    return point.time;
}

}  // namespace qintaro::engine
