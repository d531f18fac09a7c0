#include "player/convert/TrackWriter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "player/convert/Reencoders.h"

namespace qintaro::convert {

namespace {

// One AAC-LC frame of silence in the format of `par` (its rate and channels), as FFmpeg's own
// encoder makes it; empty when it cannot be made.
engine::PacketPtr silentAacFrame(const AVCodecParameters* par)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    engine::CodecPtr enc(codec ? avcodec_alloc_context3(codec) : nullptr);
    engine::FramePtr frame = engine::makeFrame();
    engine::PacketPtr packet = engine::makePacket(), last;
    if (!enc || !frame || !packet)
        return nullptr;
    enc->sample_rate = par->sample_rate;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->profile = AV_PROFILE_AAC_LOW;
    enc->time_base = AVRational{1, par->sample_rate};
    av_channel_layout_default(&enc->ch_layout, par->ch_layout.nb_channels);
    if (avcodec_open2(enc.get(), codec, nullptr) < 0)
        return nullptr;
    // The first frames out carry the encoder's start; one from its steady run is pure silence.
    for (int i = 0; i < 4 && !last; ++i) {
        av_frame_unref(frame.get());
        frame->nb_samples = enc->frame_size;
        frame->format = enc->sample_fmt;
        frame->sample_rate = enc->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
            return nullptr;
        av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, enc->ch_layout.nb_channels, enc->sample_fmt);
        frame->pts = std::int64_t(i) * enc->frame_size;
        if (avcodec_send_frame(enc.get(), frame.get()) < 0)
            return nullptr;
        for (int got = 0; avcodec_receive_packet(enc.get(), packet.get()) >= 0;) {
            if (++got, i >= 2) {
                last = engine::makePacket();
                if (!last || av_packet_ref(last.get(), packet.get()) < 0)
                    return nullptr;
            }
            av_packet_unref(packet.get());
        }
    }
    return last;
}

// Whether a copied AAC track is plain AAC-LC (its configuration's object type 2, without the
// spectral band replication of HE-AAC): silence from the encoder decodes with its configuration.
bool plainAac(const AVCodecParameters* par)
{
    const std::uint8_t* c = par->extradata;
    if (par->codec_id != AV_CODEC_ID_AAC || par->extradata_size < 2 || (c[0] >> 3) != 2 || par->sample_rate <= 0 ||
        par->ch_layout.nb_channels <= 0)
        return false;
    if (par->extradata_size == 2)
        return true;
    // A sync extension (0x2b7) naming SBR (5) and saying it is absent, as FFmpeg's encoder writes.
    const int sync = c[2] << 3 | c[3] >> 5;
    return par->extradata_size >= 5 && sync == 0x2b7 && (c[3] & 0x1f) == 5 && !(c[4] & 0x80);
}

// A copied track: the source's packets as they are, with the configuration of its part.
class CopyWriter final : public TrackWriter {
public:
    CopyWriter(AVFormatContext* out, AVStream* stream, AVRational frameRate)
        : TrackWriter(out, stream), frameRate_(frameRate)
    {
    }
    int put(AVPacket* packet, const AVStream* source) override;
    int finish() override;

private:
    int fillGap(std::int64_t until, std::int64_t duration);

    std::int64_t next_ = AV_NOPTS_VALUE;  // sound: where the packet after the last one starts
    AVRational frameRate_;
    engine::PacketPtr silence_;  // AAC: a frame of it, made when a gap first needs it
    bool silenceTried_ = false;
};

// Sound missing between packets (a packet the recorder lost, a break in the recording): MP4 can
// show it only as a packet that lasts longer, which many players play out at once, so that the
// sound after it runs ahead of the pictures. AAC gets frames of silence there instead.
int CopyWriter::fillGap(std::int64_t until, std::int64_t duration)
{
    const std::int64_t missing = (until - next_ + duration / 2) / duration;
    if (missing < 1 || !plainAac(stream_->codecpar))
        return 0;
    if (!silenceTried_) {
        silenceTried_ = true;
        silence_ = silentAacFrame(stream_->codecpar);
    }
    if (!silence_)
        return 0;
    for (std::int64_t i = 0; i < missing; ++i) {
        engine::PacketPtr quiet = engine::makePacket();
        if (!quiet || av_packet_ref(quiet.get(), silence_.get()) < 0)
            return AVERROR(ENOMEM);
        quiet->pts = quiet->dts = next_;
        quiet->duration = duration;
        quiet->flags |= AV_PKT_FLAG_KEY;
        next_ += duration;
        if (const int rc = emit(quiet.get()); rc < 0)
            return rc;
    }
    return 0;
}

int CopyWriter::put(AVPacket* packet, const AVStream* source)
{
    // Parameters that change start a new part: the muxer must not add a second description.
    av_packet_side_data_remove(packet->side_data, &packet->side_data_elems, AV_PKT_DATA_NEW_EXTRADATA);
    av_packet_rescale_ts(packet, source->time_base, stream_->time_base);
    if (packet->dts == AV_NOPTS_VALUE)
        packet->dts = packet->pts;
    if (packet->pts == AV_NOPTS_VALUE)
        packet->pts = packet->dts;
    if (stream_->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        // FLV stamps sound to the millisecond; a packet holds a fixed number of samples. Where
        // the stamps follow each other packet after packet, the sound runs on sample-exact; a gap
        // (a packet the recorder lost) stays a gap.
        AVCodecParameters* par = stream_->codecpar;
        const int samples = av_get_audio_frame_duration2(par, packet->size);
        const std::int64_t duration =
            samples > 0 && par->sample_rate > 0 ? av_rescale_q(samples, AVRational{1, par->sample_rate}, stream_->time_base) : 0;
        if (duration > 0 && next_ != AV_NOPTS_VALUE && packet->dts >= next_ + duration / 2)
            if (const int rc = fillGap(packet->dts, duration); rc < 0) {
                av_packet_unref(packet);
                return rc;
            }
        if (duration > 0 && next_ != AV_NOPTS_VALUE && packet->dts < next_ + duration / 2) {
            const std::int64_t shift = next_ - packet->dts;
            packet->dts += shift;
            packet->pts += shift;
        }
        if (duration > 0) {
            packet->duration = duration;
            next_ = packet->dts + duration;
        }
    } else {
        packet->duration = 0;  // the next picture's time tells it
    }
    return emit(packet);
}

int CopyWriter::finish()
{
    const AVRational rate = frameRate_.num > 0 && frameRate_.den > 0 ? frameRate_ : AVRational{25, 1};
    return flush(std::max<std::int64_t>(av_rescale_q(1, av_inv_q(rate), stream_->time_base), 1));
}

// The MP4 form of a configuration where it differs from FLV's: FLAC's is its STREAMINFO block
// alone, without the stream marker and block header that FLV may keep.
std::vector<std::uint8_t> mp4Extradata(AVCodecID codec, const std::vector<std::uint8_t>& extradata)
{
    constexpr std::size_t kStreamInfo = 34;
    if (codec == AV_CODEC_ID_FLAC && extradata.size() >= 8 + kStreamInfo && std::memcmp(extradata.data(), "fLaC", 4) == 0)
        return {extradata.begin() + 8, extradata.begin() + 8 + kStreamInfo};
    return extradata;
}

}  // namespace

engine::CodecPtr openSourceDecoder(const AVStream* st)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return nullptr;
    engine::CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0)
        return nullptr;
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 1;
    ctx->max_pixels = 8192LL * 8192LL;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

int TrackWriter::emit(AVPacket* packet)
{
    if (packet->dts == AV_NOPTS_VALUE)
        packet->dts = packet->pts;
    if (packet->dts == AV_NOPTS_VALUE)  // none at all: right after the one before
        packet->dts = lastDts_ == INT64_MIN ? 0 : lastDts_ + 1;
    if (lastDts_ != INT64_MIN && packet->dts <= lastDts_)
        packet->dts = lastDts_ + 1;
    if (packet->pts == AV_NOPTS_VALUE || packet->pts < packet->dts)
        packet->pts = packet->dts;
    lastDts_ = packet->dts;
    int rc = 0;
    if (holding_) {
        // Sound knows its length; a picture lasts until the next one.
        if (held_->duration <= 0 || stream_->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            held_->duration = packet->dts - held_->dts;
        step_ = held_->duration;
        rc = write(held_.get());
    }
    av_packet_move_ref(held_.get(), packet);
    holding_ = rc >= 0;
    return rc;
}

int TrackWriter::flush(std::int64_t lone)
{
    if (!holding_)
        return 0;
    holding_ = false;
    if (held_->duration <= 0)
        held_->duration = step_ > 0 ? step_ : lone;
    return write(held_.get());
}

int TrackWriter::write(AVPacket* packet)
{
    packet->stream_index = stream_->index;
    return av_interleaved_write_frame(out_, packet);
}

std::unique_ptr<TrackWriter> TrackWriter::make(AVFormatContext* out, const AVFormatContext* source, const SavePlan& plan,
                                               const TrackConfig& config, bool firstOfKind)
{
    const PlanTrack& track = plan.tracks[std::size_t(config.track)];
    const AVStream* from = source->streams[config.stream];
    std::unique_ptr<TrackWriter> writer;
    if (config.reencode) {
        writer = track.video ? PictureReencoder::make(out, from, config) : SoundReencoder::make(out, from, config);
    } else {
        // The source's stream, with the configuration and the parameters in force at the part's
        // start (the source's stream keeps those of its first configuration).
        AVStream* st = avformat_new_stream(out, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, from->codecpar) < 0)
            return nullptr;
        AVCodecParameters* par = st->codecpar;
        av_freep(&par->extradata);
        par->extradata_size = 0;
        const std::vector<std::uint8_t> extradata = mp4Extradata(par->codec_id, config.extradata);
        if (!extradata.empty()) {
            par->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!par->extradata)
                return nullptr;
            std::copy(extradata.begin(), extradata.end(), par->extradata);
            par->extradata_size = int(extradata.size());
        }
        // FLV's codec numbers mean nothing in MP4; HEVC is tagged hvc1 (its parameter sets in
        // the sample description), which Apple's players want.
        par->codec_tag = par->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
        if (track.video) {
            if (config.width > 0 && config.height > 0) {
                par->width = config.width;
                par->height = config.height;
            }
            if (config.sarNum > 0)
                par->sample_aspect_ratio = AVRational{config.sarNum, config.sarDen};
            st->sample_aspect_ratio = par->sample_aspect_ratio;
            st->time_base = from->time_base;
            st->avg_frame_rate = from->avg_frame_rate;
        } else {
            if (config.sampleRate > 0)
                par->sample_rate = config.sampleRate;
            if (config.channels > 0 && config.channels != par->ch_layout.nb_channels) {
                av_channel_layout_uninit(&par->ch_layout);
                av_channel_layout_default(&par->ch_layout, config.channels);
            }
            st->time_base = AVRational{1, std::max(par->sample_rate, 1)};
        }
        writer.reset(new (std::nothrow) CopyWriter(out, st, from->avg_frame_rate.num > 0 ? from->avg_frame_rate : from->r_frame_rate));
    }
    if (!writer)
        return nullptr;
    AVStream* st = writer->stream_;
    st->disposition = firstOfKind ? AV_DISPOSITION_DEFAULT : 0;
    // A name of three letters is a language; any other is a title.
    if (!track.name.empty()) {
        const bool language = track.name.size() == 3 &&
                              std::all_of(track.name.begin(), track.name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        av_dict_set(&st->metadata, language ? "language" : "title", track.name.c_str(), 0);
    }
    return writer;
}

}  // namespace qintaro::convert
