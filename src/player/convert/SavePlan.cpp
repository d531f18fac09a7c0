#include "player/convert/SavePlan.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "player/convert/SourceFile.h"
#include "player/engine/Timeline.h"

extern "C" {
#include <libavutil/error.h>
}

namespace qintaro::convert {

namespace {

// Of the reading pass's share of the progress (the writing pass has the rest).
constexpr double kReadShare = 0.1;
// Packets this far past a clip's end in the file's order can no longer belong to it (pictures
// held back for reordering come a few frames late).
constexpr double kPastClipEnd = 10.0;
// A sound packet belongs to a clip when it starts no earlier than this before the cut.
constexpr double kSoundBeforeCut = 0.012;
constexpr double kTimeSlack = 0.0005;

bool flashEraPicture(AVCodecID id)
{
    return id == AV_CODEC_ID_FLV1 || id == AV_CODEC_ID_VP6F || id == AV_CODEC_ID_VP6A || id == AV_CODEC_ID_VP6 ||
           id == AV_CODEC_ID_FLASHSV || id == AV_CODEC_ID_FLASHSV2 || id == AV_CODEC_ID_H263;
}

bool flashEraSound(AVCodecID id)
{
    // Linear PCM and G.711 lie together in FFmpeg's numbering, before ADPCM.
    const bool pcm = id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
    return pcm || id == AV_CODEC_ID_NELLYMOSER || id == AV_CODEC_ID_SPEEX || id == AV_CODEC_ID_ADPCM_SWF;
}

// Sample rate and channel mode of an MP3 frame from its header: MP3 has no configuration record,
// and a recording may change its rate at a reconnect. Empty when `p` holds no frame header.
std::string mp3Format(const std::uint8_t* p, int size)
{
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return {};
    const int version = (p[1] >> 3) & 3, rate = (p[2] >> 2) & 3, mode = (p[3] >> 6) & 3;
    if (version == 1 || rate == 3)
        return {};
    return "mp3 " + std::to_string(version) + "." + std::to_string(rate) + (mode == 3 ? " mono" : " stereo");
}

// Decodes one packet (a picture's keyframe, or a sound's first packet) with the configuration
// given, for the parameters it really has. False when nothing came out.
bool learnParameters(const AVStream* st, const std::vector<std::uint8_t>& extradata, const AVPacket* packet,
                     TrackConfig& config)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return false;
    engine::CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0)
        return false;
    av_freep(&ctx->extradata);
    ctx->extradata_size = 0;
    if (!extradata.empty()) {
        ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata)
            return false;
        std::copy(extradata.begin(), extradata.end(), ctx->extradata);
        ctx->extradata_size = int(extradata.size());
    }
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 1;
    ctx->max_pixels = 8192LL * 8192LL;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return false;
    engine::PacketPtr copy = engine::makePacket();
    engine::FramePtr frame = engine::makeFrame();
    if (!copy || !frame || av_packet_ref(copy.get(), packet) < 0)
        return false;
    // The configuration is already the decoder's own.
    av_packet_side_data_remove(copy->side_data, &copy->side_data_elems, AV_PKT_DATA_NEW_EXTRADATA);
    if (avcodec_send_packet(ctx.get(), copy.get()) < 0)
        return false;
    avcodec_send_packet(ctx.get(), nullptr);  // a decoder that reorders gives its picture at the end
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0)
        return false;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (frame->width <= 0 || frame->height <= 0)
            return false;
        config.width = frame->width;
        config.height = frame->height;
        if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0) {
            config.sarNum = frame->sample_aspect_ratio.num;
            config.sarDen = frame->sample_aspect_ratio.den;
        }
    } else {
        if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
            return false;
        config.sampleRate = frame->sample_rate;
        config.channels = frame->ch_layout.nb_channels;
    }
    return true;
}

// Per stream of the source: whether and how it is saved, and the configuration it carries now.
struct StreamState {
    bool classified = false;
    bool saved = false;
    bool reencode = false;
    int track = -1;
    std::vector<std::uint8_t> extradata;
    std::string mp3;
};

class PlanReader {
public:
    PlanReader(SavePlan& plan, const SaveControl& control) : plan_(plan), control_(control) {}
    SaveResult read(const std::string& source);

private:
    void classify(int index);
    void note(AVPacket* packet);
    int configFor(int index, const AVPacket* packet, const std::string& signature);
    void selectClip();
    void makeParts();
    void finishPart(PlanPart& part);

    SavePlan& plan_;
    const SaveControl& control_;
    SourceFile source_;
    engine::Timeline timeline_;
    std::vector<StreamState> streams_;
    std::vector<int> current_;  // per plan track: its configuration now, -1 before its first
    std::map<int, double> lastDts_;  // per stream: for packets without timestamps
    int lastSegment_ = 0;
};

void PlanReader::classify(int index)
{
    AVStream* st = source_.format()->streams[index];
    StreamState& state = streams_[std::size_t(index)];
    state.classified = true;
    const AVCodecParameters* par = st->codecpar;
    const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO, audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    if (!video && !audio)
        return;
    // A codec MP4 carries is copied; one it does not carry is re-encoded, when it can be decoded.
    if (mp4Carries(par->codec_id)) {
        state.saved = true;
    } else if (avcodec_find_decoder(par->codec_id)) {
        state.saved = state.reencode = true;
    } else {
        return;
    }
    state.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    for (std::size_t t = 0; t < plan_.tracks.size(); ++t)
        if (plan_.tracks[t].video == video && plan_.tracks[t].sourceId == st->id)
            state.track = int(t);
    if (state.track < 0) {
        PlanTrack track{video, st->id, {}};
        for (const char* key : {"language", "title", "name"})
            if (const AVDictionaryEntry* e = av_dict_get(st->metadata, key, nullptr, 0); e && *e->value) {
                track.name = e->value;
                break;
            }
        state.track = int(plan_.tracks.size());
        plan_.tracks.push_back(track);
        current_.push_back(-1);
    }
}

// The configuration a packet of stream `index` belongs to: the track's present one while its
// signature holds, else a new one, whose parameters its packet tells.
int PlanReader::configFor(int index, const AVPacket* packet, const std::string& signature)
{
    const StreamState& state = streams_[std::size_t(index)];
    int& now = current_[std::size_t(state.track)];
    if (now >= 0 && plan_.configs[std::size_t(now)].signature == signature && plan_.configs[std::size_t(now)].stream == index)
        return now;
    const AVStream* st = source_.format()->streams[index];
    TrackConfig config;
    config.track = state.track;
    config.stream = index;
    config.reencode = state.reencode;
    config.extradata = state.extradata;
    config.signature = signature;
    if (!learnParameters(st, state.extradata, packet, config)) {
        const AVCodecParameters* par = st->codecpar;
        config.width = par->width;
        config.height = par->height;
        config.sampleRate = par->sample_rate;
        config.channels = par->ch_layout.nb_channels;
    }
    now = int(plan_.configs.size());
    plan_.configs.push_back(std::move(config));
    return now;
}

void PlanReader::note(AVPacket* packet)
{
    AVFormatContext* fmt = source_.format();
    const int index = packet->stream_index;
    if (std::size_t(index) >= streams_.size())
        streams_.resize(std::size_t(index) + 1);
    if (!streams_[std::size_t(index)].classified)
        classify(index);
    StreamState& state = streams_[std::size_t(index)];
    const AVStream* st = fmt->streams[index];

    PacketNote n;
    n.pos = packet->pos;
    n.size = packet->size;
    n.stream = index;
    n.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (source_.flv() && !timeline_.empty() && packet->pos >= 0)
        lastSegment_ = timeline_.segmentAt(packet->pos, st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO);
    n.segment = lastSegment_;
    const double offset = plan_.segmentOffsets[std::size_t(n.segment)];
    const double tb = av_q2d(st->time_base);
    const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (dts != AV_NOPTS_VALUE) {
        n.dts = double(dts) * tb + offset;
        n.pts = double(pts) * tb + offset;
    } else {
        n.dts = n.pts = lastDts_.count(index) ? lastDts_[index] : 0.0;
    }
    lastDts_[index] = n.dts;

    // An empty packet (the end of an enhanced FLV sequence, say) carries nothing, and would tell
    // a decoder that its stream ends.
    if (state.saved && packet->size > 0) {
        std::size_t sideSize = 0;
        if (const std::uint8_t* side = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &sideSize); side && sideSize)
            state.extradata.assign(side, side + sideSize);
        const bool video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        const int now = current_[std::size_t(state.track)];
        std::string signature;
        if (video && state.reencode) {
            // Re-encoded pictures all become MPEG-4 Part 2; only their size makes a new part.
            // It can change at a keyframe: each is decoded for it (Flash-era pictures are small).
            if (n.key) {
                TrackConfig probe;
                if (learnParameters(st, state.extradata, packet, probe))
                    signature = "picture " + std::to_string(probe.width) + "x" + std::to_string(probe.height);
                else if (now >= 0)
                    signature = plan_.configs[std::size_t(now)].signature;
                else
                    signature = "picture " + std::to_string(st->codecpar->width) + "x" + std::to_string(st->codecpar->height);
            } else if (now >= 0) {
                signature = plan_.configs[std::size_t(now)].signature;
            }
        } else if (state.reencode) {
            signature = "sound";  // every sound re-encoded goes into one AAC stream, resampled
        } else {
            signature = std::string(avcodec_get_name(st->codecpar->codec_id)) + " " +
                        std::string(state.extradata.begin(), state.extradata.end());
            if (st->codecpar->codec_id == AV_CODEC_ID_MP3) {
                if (std::string format = mp3Format(packet->data, packet->size); !format.empty())
                    state.mp3 = format;
                signature += state.mp3;
            }
        }
        // A picture that cannot be shown (before its track's first keyframe) is not saved.
        if (!(video && now < 0 && !n.key) && !signature.empty())
            n.config = configFor(index, packet, signature);
    }
    plan_.packets.push_back(n);
}

void PlanReader::selectClip()
{
    auto& notes = plan_.packets;
    const double S = std::max(0.0, plan_.clip->start), E = plan_.clip->end;
    auto trackOf = [&](const PacketNote& n) { return n.config >= 0 ? plan_.configs[std::size_t(n.config)].track : -1; };
    auto reencoded = [&](const PacketNote& n) { return plan_.configs[std::size_t(n.config)].reencode; };
    // The cut: the keyframe at or before the start mark of the picture playing (the first picture
    // track), when it is copied. Re-encoded pictures and sound alone are cut at the mark itself.
    int lead = -1;
    for (std::size_t t = 0; t < plan_.tracks.size() && lead < 0; ++t)
        if (plan_.tracks[t].video)
            lead = int(t);
    double cut = S;
    if (lead >= 0) {
        std::ptrdiff_t before = -1, after = -1;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const PacketNote& n = notes[i];
            if (trackOf(n) != lead || !n.key)
                continue;
            if (n.pts <= S + kTimeSlack)
                before = std::ptrdiff_t(i);
            else if (after < 0)
                after = std::ptrdiff_t(i);
        }
        const std::ptrdiff_t at = before >= 0 ? before : after;
        if (at >= 0 && !reencoded(notes[std::size_t(at)]))
            cut = notes[std::size_t(at)].pts;
    }
    plan_.clipStart = cut;
    // A stretch in which nothing is shown or heard (past the end, say) holds nothing.
    if (std::none_of(notes.begin(), notes.end(),
                     [&](const PacketNote& n) { return n.config >= 0 && n.pts >= S - kTimeSlack && n.pts < E - kTimeSlack; }))
        return;
    for (std::size_t t = 0; t < plan_.tracks.size(); ++t) {
        std::ptrdiff_t from = -1, to = -1;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const PacketNote& n = notes[i];
            if (trackOf(n) != int(t))
                continue;
            if (n.pts < E - kTimeSlack)
                to = std::ptrdiff_t(i);
            if (!plan_.tracks[t].video) {
                if (n.pts >= cut - kSoundBeforeCut && n.pts < E - kTimeSlack)
                    notes[i].use = PacketNote::Write;
                continue;
            }
            // Copied pictures from the first keyframe at the cut on; re-encoded ones are decoded
            // from the keyframe before it, and what comes before the cut is left out then.
            if (!n.key)
                continue;
            if (reencoded(n) ? n.pts <= cut + kTimeSlack || from < 0 : from < 0 && n.pts >= cut - kTimeSlack)
                from = std::ptrdiff_t(i);
        }
        if (!plan_.tracks[t].video || from < 0)
            continue;
        // Up to the last picture shown before the end, in decoding order: the pictures it refers
        // to come before it.
        for (std::ptrdiff_t i = from; i <= to; ++i)
            if (trackOf(notes[std::size_t(i)]) == int(t))
                notes[std::size_t(i)].use = PacketNote::Write;
    }
}

void PlanReader::finishPart(PlanPart& part)
{
    auto& notes = plan_.packets;
    part.configs.assign(plan_.tracks.size(), -1);
    // A part's pictures start at a keyframe of theirs: those before it cannot be shown.
    std::vector<bool> started(plan_.tracks.size(), false);
    for (std::int64_t i = part.first; i < part.end; ++i) {
        PacketNote& n = notes[std::size_t(i)];
        if (n.use != PacketNote::Write)
            continue;
        const TrackConfig& config = plan_.configs[std::size_t(n.config)];
        const auto t = std::size_t(config.track);
        if (plan_.tracks[t].video && !started[t] && !n.key) {
            n.use = PacketNote::Skip;
            continue;
        }
        started[t] = true;
        if (part.configs[t] < 0)
            part.configs[t] = n.config;
    }
}

void PlanReader::makeParts()
{
    auto& notes = plan_.packets;
    const auto written = [&](std::int64_t i) { return notes[std::size_t(i)].use == PacketNote::Write; };
    const auto count = std::int64_t(notes.size());
    std::int64_t first = 0;
    while (first < count && !written(first))
        ++first;
    if (first == count)
        return;
    std::vector<int> seen(plan_.tracks.size(), -1);
    // The configurations a part begins with, from its packets [from, to).
    const auto seenIn = [&](std::int64_t from, std::int64_t to) {
        std::fill(seen.begin(), seen.end(), -1);
        for (std::int64_t j = from; j < to; ++j)
            if (written(j)) {
                const TrackConfig& c = plan_.configs[std::size_t(notes[std::size_t(j)].config)];
                if (seen[std::size_t(c.track)] < 0)
                    seen[std::size_t(c.track)] = notes[std::size_t(j)].config;
            }
    };
    PlanPart part;
    part.first = first;
    std::int64_t segmentFirst = first;  // the first packet written of the segment of the last one
    int lastSegment = notes[std::size_t(first)].segment;
    for (std::int64_t i = first; i < count; ++i) {
        if (!written(i))
            continue;
        const PacketNote& n = notes[std::size_t(i)];
        if (n.segment != lastSegment) {
            lastSegment = n.segment;
            segmentFirst = i;
        }
        const TrackConfig& config = plan_.configs[std::size_t(n.config)];
        int& before = seen[std::size_t(config.track)];
        if (before < 0) {
            before = n.config;
            continue;
        }
        if (plan_.configs[std::size_t(before)].signature == config.signature)
            continue;
        // New parameters: a new part, from the break they came with when they came with one
        // (all tracks change there together), else from this packet on.
        std::int64_t boundary = segmentFirst > part.first ? segmentFirst : i;
        seenIn(boundary, i);
        if (seen[std::size_t(config.track)] >= 0 &&
            plan_.configs[std::size_t(seen[std::size_t(config.track)])].signature != config.signature) {
            boundary = i;
            seenIn(i, i);
        }
        seen[std::size_t(config.track)] = n.config;
        part.end = boundary;
        plan_.parts.push_back(part);
        part = PlanPart{};
        part.first = boundary;
    }
    part.end = count;
    plan_.parts.push_back(part);

    std::vector<PlanPart> kept;
    for (PlanPart& p : plan_.parts) {
        finishPart(p);
        if (std::any_of(p.configs.begin(), p.configs.end(), [](int c) { return c >= 0; }))
            kept.push_back(p);
    }
    plan_.parts = std::move(kept);

    for (std::size_t k = 0; k < plan_.parts.size(); ++k) {
        PlanPart& p = plan_.parts[k];
        p.firstPos = std::max<std::int64_t>(notes[std::size_t(p.first)].pos, 0);
        p.endPos = k + 1 < plan_.parts.size() ? std::max<std::int64_t>(notes[std::size_t(plan_.parts[k + 1].first)].pos, 0)
                                               : plan_.length;
        // Each track's first packet; the earliest of them is the part's 0. A clip starts at its cut.
        double origin = INFINITY, last = -INFINITY;
        std::vector<bool> firstSeen(plan_.tracks.size(), false);
        std::vector<int> segments;
        for (std::int64_t i = p.first; i < p.end; ++i) {
            const PacketNote& n = notes[std::size_t(i)];
            if (n.use != PacketNote::Write)
                continue;
            const auto t = std::size_t(plan_.configs[std::size_t(n.config)].track);
            if (!firstSeen[t]) {
                firstSeen[t] = true;
                origin = std::min(origin, n.pts);
            }
            last = std::max(last, n.pts);
            if (segments.empty() || segments.back() != n.segment)
                segments.push_back(n.segment);
        }
        if (plan_.clip && k == 0)
            origin = plan_.clipStart;
        p.origin = origin;
        p.length = std::max(0.0, last - origin);
        // A chapter at each break in its timestamps, the first at its start.
        if (segments.size() > 1) {
            p.chapters.push_back(0.0);
            for (std::size_t s = 1; s < segments.size(); ++s)
                p.chapters.push_back(std::max(0.0, plan_.segmentStarts[std::size_t(segments[s])] - origin));
        }
    }
}

SaveResult PlanReader::read(const std::string& source)
{
    SaveResult result;
    result.clip = plan_.clip.has_value();
    if (plan_.clip)
        result.clipMark = plan_.clip->start;
    plan_.source = source;
    const engine::ProbeResult probe = source_.open(source, -1, control_.cancel);
    if (control_.cancelled()) {
        result.error = SaveError::Cancelled;
        return result;
    }
    if (!probe.ok()) {
        result.error = SaveError::SourceUnreadable;
        result.detail = probe.reason;
        return result;
    }
    plan_.leftOut = probe.info.leftOut;
    plan_.length = source_.length();
    AVFormatContext* fmt = source_.format();
    if (source_.flv() && fmt->pb)
        timeline_.scan(fmt->pb, plan_.length, control_.cancel);
    if (timeline_.empty()) {
        plan_.segmentOffsets = {0.0};
        plan_.segmentStarts = {0.0};
    } else {
        for (const engine::Segment& s : timeline_.segments()) {
            plan_.segmentOffsets.push_back(s.offset());
            plan_.segmentStarts.push_back(s.start);
        }
    }
    // The tracks in the order the player lists them (its first picture and sound play first).
    streams_.resize(fmt->nb_streams);
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        classify(int(i));
    engine::PacketPtr packet = engine::makePacket();
    if (!packet) {
        result.error = SaveError::Failed;
        result.detail = "out of memory";
        return result;
    }
    std::int64_t reported = 0;
    for (;;) {
        if (control_.cancelled()) {
            result.error = SaveError::Cancelled;
            return result;
        }
        const int rc = av_read_frame(fmt, packet.get());
        if (rc == AVERROR_EXIT || control_.cancelled()) {
            result.error = SaveError::Cancelled;
            return result;
        }
        // A read error is damage the file was not known to have; anything else ends the data
        // where the player's playback ends too.
        if (rc == AVERROR(EIO)) {
            result.error = SaveError::SourceChanged;
            return result;
        }
        if (rc < 0)
            break;
        // A tag cut off by the end of what has been written so far: the data ends before it.
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet.get());
            break;
        }
        note(packet.get());
        av_packet_unref(packet.get());
        const PacketNote& n = plan_.packets.back();
        if (plan_.clip && n.dts > plan_.clip->end + kPastClipEnd)
            break;
        if (control_.progress && n.pos - reported >= (1 << 20)) {
            reported = n.pos;
            control_.progress(kReadShare * double(n.pos) / double(std::max<std::int64_t>(plan_.length, 1)));
        }
    }
    if (plan_.clip) {
        selectClip();
    } else {
        for (PacketNote& n : plan_.packets)
            if (n.config >= 0)
                n.use = PacketNote::Write;
    }
    makeParts();
    if (plan_.parts.empty())
        result.error = SaveError::NothingToSave;
    result.clipStart = plan_.clipStart;
    if (control_.progress)
        control_.progress(kReadShare);
    return result;
}

}  // namespace

bool mp4Carries(int codecId)
{
    const auto id = AVCodecID(codecId);
    if (flashEraPicture(id) || flashEraSound(id))
        return false;
    static const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    return mp4 && avformat_query_codec(mp4, id, FF_COMPLIANCE_NORMAL) == 1;
}

bool picturesReencoded(const engine::MediaInfo& info)
{
    const auto reencoded = [](const std::string& name) {
        const AVCodecDescriptor* codec = avcodec_descriptor_get_by_name(name.c_str());
        return codec && !mp4Carries(codec->id);
    };
    if (info.hasVideo && reencoded(info.videoCodec))
        return true;
    return std::any_of(info.tracks.begin(), info.tracks.end(),
                       [&](const engine::Track& t) { return t.video && reencoded(t.codec); });
}

bool SavePlan::reencodesPicture() const
{
    return std::any_of(configs.begin(), configs.end(), [&](const TrackConfig& c) {
        return c.reencode && tracks[std::size_t(c.track)].video;
    });
}

SaveResult readPlan(const std::string& utf8Source, const std::optional<ClipMarks>& clip, const SaveControl& control,
                    SavePlan& plan)
{
    plan = SavePlan{};
    plan.clip = clip;
    return PlanReader(plan, control).read(utf8Source);
}

}  // namespace qintaro::convert
