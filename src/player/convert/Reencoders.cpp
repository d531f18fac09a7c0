/*
 * Re-encodes tracks: PictureReencoder to MPEG-4 video and SoundReencoder to AAC. Each keeps one
 * decoder per source stream index, because one track may be fed from several source streams; when
 * packets switch to another stream, the previous stream's decoder is drained first, so its frames
 * stay in order. Pictures become YUV420P at the part's size and go to the encoder with strictly
 * rising timestamps. Sound is resampled to planar float, laid in a FIFO at the place its
 * timestamps give, and cut into frames of the encoder's size. make must succeed before put; finish
 * drains the last decoder, flushes the encoder and calls flush with the last frame's duration.
 */
#include "player/convert/Reencoders.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace qintaro::convert {

namespace {

// Pictures are timed in milliseconds; the stream is given the same time base in make.
constexpr AVRational kPictureTimeBase{1, 1000};
// Keyframes are written where the source has them, and at least this many pictures apart, so
// that a player can seek in a screen recording that has a single keyframe.
constexpr int kMostPicturesBetweenKeyframes = 250;

// The sample rate AAC is written at: the source's own when AAC has it, else the next one up.
int aacRate(int rate)
{
    // Ascending, so the first rate not below the source's is the next one up. Example: 22000 gives
    // 22050, 44100 stays 44100, and anything above 96000 gives 96000.
    static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    for (int r : rates)
        if (r >= rate)
            return r;
    return 96000;
}

AVCodecContext* openEncoder(engine::CodecPtr& ctx)
{
    // Opens with the codec given when the context was allocated; on failure ctx still owns the
    // context and frees it.
    return avcodec_open2(ctx.get(), ctx->codec, nullptr) < 0 ? nullptr : ctx.get();
}

}  // namespace

// --- Pictures ----------------------------------------------------------------------------------

std::unique_ptr<TrackWriter> PictureReencoder::make(AVFormatContext* out, const AVStream* source, const TrackConfig& config)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* st = avformat_new_stream(out, nullptr);
    if (!codec || !st)
        return nullptr;
    // nothrow new, so a failed allocation returns null like every other failure here; the
    // constructor's frames and packet are checked as well.
    std::unique_ptr<PictureReencoder> self(new (std::nothrow) PictureReencoder(out, st));
    if (!self || !self->decoded_ || !self->scaled_ || !self->packet_)
        return nullptr;
    self->encoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = self->encoder_.get();
    if (!enc)
        return nullptr;
    // A config size of 0 means the source's own size.
    enc->width = config.width > 0 ? config.width : source->codecpar->width;
    enc->height = config.height > 0 ? config.height : source->codecpar->height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = kPictureTimeBase;
    if (source->avg_frame_rate.num > 0 && source->avg_frame_rate.den > 0)
        enc->framerate = source->avg_frame_rate;
    if (config.sarNum > 0)
        enc->sample_aspect_ratio = AVRational{config.sarNum, config.sarDen};
    enc->gop_size = kMostPicturesBetweenKeyframes;
    // Without B-frames, packets come out in presentation order, so the rising pts from encode are
    // also their decoding order.
    enc->max_b_frames = 0;
    enc->thread_count = 1;
    // A fixed quantiser: every picture at the same quality, whatever it holds.
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // global_quality is in lambda units: FF_QP2LAMBDA times the quantiser.
    enc->global_quality = FF_QP2LAMBDA * kPictureQuantiser;
    // When the muxer keeps codec headers out of band, the encoder is asked for global headers.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!openEncoder(self->encoder_) || avcodec_parameters_from_context(st->codecpar, enc) < 0)
        return nullptr;
    st->time_base = enc->time_base;
    st->sample_aspect_ratio = enc->sample_aspect_ratio;
    if (enc->framerate.num > 0)
        st->avg_frame_rate = enc->framerate;
    return self;
}

int PictureReencoder::put(AVPacket* packet, const AVStream* source)
{
    const int index = packet->stream_index;
    // Example: stream 0 then stream 2 on the same track; stream 0's decoder is drained before
    // stream 2's first packet is decoded.
    if (lastStream_ >= 0 && index != lastStream_) {
        // Another codec on the same track: what the last one holds goes first.
        if (const int rc = drain(decoders_[lastStream_].get(), lastTimeBase_); rc < 0) {
            av_packet_unref(packet);
            return rc;
        }
    }
    engine::CodecPtr& decoder = decoders_[index];
    // A decoder is opened the first time its stream index appears and is kept for later packets of
    // that stream.
    if (!decoder)
        decoder = openSourceDecoder(source);
    lastStream_ = index;
    lastTimeBase_ = source->time_base;
    if (!decoder) {
        av_packet_unref(packet);
        return 0;  // cannot happen for a stream the reading pass decoded; nothing to show
    }
    // A damaged packet is left out, as playback leaves it out.
    avcodec_send_packet(decoder.get(), packet);
    av_packet_unref(packet);
    // One packet may give no frame or several frames.
    while (avcodec_receive_frame(decoder.get(), decoded_.get()) >= 0) {
        const int rc = encode(decoded_.get(), source->time_base);
        av_frame_unref(decoded_.get());
        if (rc < 0)
            return rc;
    }
    return 0;
}

int PictureReencoder::drain(AVCodecContext* decoder, AVRational timeBase)
{
    if (!decoder)
        return 0;
    // An empty packet tells the decoder the input has ended; the flush afterwards lets it take
    // packets again if its stream comes back later.
    avcodec_send_packet(decoder, nullptr);
    int rc = 0;
    while (rc >= 0 && avcodec_receive_frame(decoder, decoded_.get()) >= 0) {
        rc = encode(decoded_.get(), timeBase);
        av_frame_unref(decoded_.get());
    }
    avcodec_flush_buffers(decoder);
    return rc;
}

int PictureReencoder::encode(AVFrame* frame, AVRational timeBase)
{
    AVCodecContext* enc = encoder_.get();
    // best_effort_timestamp is preferred over pts; a frame with neither is dropped.
    std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts == AV_NOPTS_VALUE)
        return 0;
    std::int64_t pts = av_rescale_q(ts, timeBase, enc->time_base);
    if (pts < 0)
        return 0;  // decoded on the way to a clip's start, which is later
    // Example: frames at 40.2 ms and 40.4 ms both round to 40; the second is moved to 41, so the
    // encoder never gets an equal or earlier pts.
    if (lastPts_ != INT64_MIN && pts <= lastPts_)
        pts = lastPts_ + 1;
    lastPts_ = pts;
    AVFrame* picture = frame;
    if (frame->format != AV_PIX_FMT_YUV420P || frame->width != enc->width || frame->height != enc->height) {
        // Screen Video's RGB, VP6's alpha plane (the picture under it is kept), or a size that
        // differs from the part's (it should not: a new size makes a new part).
        sws_ = sws_getCachedContext(sws_, frame->width, frame->height, AVPixelFormat(frame->format), enc->width,
                                    enc->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws_)
            return 0;
        // The buffer is allocated once, at the part's size, on the first frame that needs
        // converting.
        if (!scaled_->buf[0]) {
            scaled_->format = AV_PIX_FMT_YUV420P;
            scaled_->width = enc->width;
            scaled_->height = enc->height;
            if (av_frame_get_buffer(scaled_.get(), 0) < 0)
                return AVERROR(ENOMEM);
        }
        // The encoder may still hold the last picture: then it gets a buffer of its own.
        if (av_frame_make_writable(scaled_.get()) < 0)
            return AVERROR(ENOMEM);
        sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, scaled_->data, scaled_->linesize);
        picture = scaled_.get();
    }
    picture->pts = pts;
    picture->pict_type = (frame->flags & AV_FRAME_FLAG_KEY) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (const int rc = avcodec_send_frame(enc, picture); rc < 0)
        return rc == AVERROR(EINVAL) ? 0 : rc;
    return receivePackets();
}

int PictureReencoder::receivePackets()
{
    int rc;
    while ((rc = avcodec_receive_packet(encoder_.get(), packet_.get())) >= 0) {
        // From the encoder's time base to the stream's, which the muxer may have changed when it
        // wrote the header.
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        if (const int written = emit(packet_.get()); written < 0)
            return written;
    }
    // EAGAIN (more input needed) and EOF (fully drained) both end normally.
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? 0 : rc;
}

int PictureReencoder::finish()
{
    if (lastStream_ >= 0)
        if (const int rc = drain(decoders_[lastStream_].get(), lastTimeBase_); rc < 0)
            return rc;
    avcodec_send_frame(encoder_.get(), nullptr);
    if (const int rc = receivePackets(); rc < 0)
        return rc;
    // The last picture's duration is one frame at the source's rate, or 25 per second when the
    // rate is unknown, in the stream's time base and at least 1; e.g. 30 fps with time base 1/1000
    // gives 33.
    const AVRational rate = encoder_->framerate.num > 0 ? encoder_->framerate : AVRational{25, 1};
    return flush(std::max<std::int64_t>(av_rescale_q(1, av_inv_q(rate), stream_->time_base), 1));
}

// --- Sound -------------------------------------------------------------------------------------

std::unique_ptr<TrackWriter> SoundReencoder::make(AVFormatContext* out, const AVStream* source, const TrackConfig& config)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVStream* st = avformat_new_stream(out, nullptr);
    if (!codec || !st)
        return nullptr;
    std::unique_ptr<SoundReencoder> self(new (std::nothrow) SoundReencoder(out, st));
    if (!self || !self->decoded_ || !self->frame_ || !self->packet_)
        return nullptr;
    self->encoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = self->encoder_.get();
    if (!enc)
        return nullptr;
    // Example: a 5512 Hz source is written at 8000, a 44100 Hz one at 44100.
    const int rate = aacRate(config.sampleRate > 0 ? config.sampleRate : source->codecpar->sample_rate);
    // At most two channels: a source with more is mixed down to stereo by the resampler.
    const int channels = std::clamp(config.channels > 0 ? config.channels : source->codecpar->ch_layout.nb_channels, 1, 2);
    enc->sample_rate = rate;
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // Flash-era sound is narrow and quiet; this is more than it holds, within what AAC allows
    // at low sample rates.
    enc->bit_rate = std::int64_t(channels) * std::min(64000, rate * 5);
    enc->time_base = AVRational{1, rate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!openEncoder(self->encoder_) || avcodec_parameters_from_context(st->codecpar, enc) < 0)
        return nullptr;
    st->time_base = enc->time_base;
    // The FIFO starts with room for one encoder frame; writes grow it.
    self->fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, enc->frame_size > 0 ? enc->frame_size : 1024);
    if (!self->fifo_)
        return nullptr;
    return self;
}

int SoundReencoder::put(AVPacket* packet, const AVStream* source)
{
    const int index = packet->stream_index;
    if (lastStream_ >= 0 && index != lastStream_)
        if (const int rc = drain(decoders_[lastStream_].get(), lastTimeBase_); rc < 0) {
            av_packet_unref(packet);
            return rc;
        }
    engine::CodecPtr& decoder = decoders_[index];
    if (!decoder)
        decoder = openSourceDecoder(source);
    lastStream_ = index;
    lastTimeBase_ = source->time_base;
    if (!decoder) {
        av_packet_unref(packet);
        return 0;
    }
    avcodec_send_packet(decoder.get(), packet);
    av_packet_unref(packet);
    while (avcodec_receive_frame(decoder.get(), decoded_.get()) >= 0) {
        const int rc = take(decoded_.get(), source->time_base);
        av_frame_unref(decoded_.get());
        if (rc < 0)
            return rc;
    }
    return 0;
}

int SoundReencoder::drain(AVCodecContext* decoder, AVRational timeBase)
{
    if (!decoder)
        return 0;
    avcodec_send_packet(decoder, nullptr);
    int rc = 0;
    while (rc >= 0 && avcodec_receive_frame(decoder, decoded_.get()) >= 0) {
        rc = take(decoded_.get(), timeBase);
        av_frame_unref(decoded_.get());
    }
    avcodec_flush_buffers(decoder);
    return rc;
}

// Decoded sound, resampled to the encoder's format and laid in the fifo at the place its time
// says: a gap in the source's sound (a packet the recorder lost) is filled with silence, so that
// what follows stays with its pictures, and sound that overlaps what is already there is left out.
int SoundReencoder::take(const AVFrame* frame, AVRational timeBase)
{
    AVCodecContext* enc = encoder_.get();
    std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    AVChannelLayout layout{};
    // An unspecified or invalid layout is replaced by the default layout for its channel count, so
    // the comparison below and the resampler get a usable one.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_check(&frame->ch_layout))
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
        return AVERROR(ENOMEM);
    // The resampler is rebuilt whenever the rate, sample format or layout changes from the last
    // frame's.
    if (!swr_ || swrRate_ != frame->sample_rate || swrFormat_ != frame->format ||
        av_channel_layout_compare(&swrLayout_, &layout) != 0) {
        // Any sound left in the old resampler belongs before this frame.
        if (swr_) {
            // Room for 4096 samples per channel, one plane per channel in a single vector;
            // swr_convert with no input returns what the resampler still holds.
            std::vector<float> tail(std::size_t(enc->ch_layout.nb_channels) * 4096);
            std::vector<std::uint8_t*> planes;
            for (int c = 0; c < enc->ch_layout.nb_channels; ++c)
                planes.push_back(reinterpret_cast<std::uint8_t*>(tail.data() + std::size_t(c) * 4096));
            const int got = swr_convert(swr_.get(), planes.data(), 4096, nullptr, 0);
            if (got > 0)
                if (const int rc = push(planes.data(), got); rc < 0) {
                    av_channel_layout_uninit(&layout);
                    return rc;
                }
        }
        SwrContext* raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &enc->ch_layout, AV_SAMPLE_FMT_FLTP, enc->sample_rate, &layout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(raw) < 0) {
            swr_free(&raw);
            av_channel_layout_uninit(&layout);
            return 0;  // a format that cannot be converted: this sound is left out
        }
        // swrLayout_ takes ownership of layout after the old one is released, which is why layout
        // is not uninitialised on this path.
        swr_.reset(raw);
        swrRate_ = frame->sample_rate;
        swrFormat_ = frame->format;
        av_channel_layout_uninit(&swrLayout_);
        swrLayout_ = layout;
    } else {
        av_channel_layout_uninit(&layout);
    }
    // An upper bound on the output for this input, samples the resampler held back included.
    const int room = swr_get_out_samples(swr_.get(), frame->nb_samples);
    if (room <= 0)
        return 0;
    std::vector<float> converted(std::size_t(enc->ch_layout.nb_channels) * std::size_t(room));
    std::vector<std::uint8_t*> planes;
    for (int c = 0; c < enc->ch_layout.nb_channels; ++c)
        planes.push_back(reinterpret_cast<std::uint8_t*>(converted.data() + std::size_t(c) * std::size_t(room)));
    const int got = swr_convert(swr_.get(), planes.data(), room, frame->extended_data, frame->nb_samples);
    if (got <= 0)
        return 0;
    int skip = 0;
    if (ts != AV_NOPTS_VALUE) {
        // at is the frame's place in encoder samples. next_ is the time of the FIFO's first
        // sample, so expected is where this frame would start if nothing were lost; the tolerance
        // is 10 ms.
        const std::int64_t at = av_rescale_q(ts, timeBase, enc->time_base);
        if (!started_) {
            started_ = true;
            next_ = at;
        }
        const std::int64_t expected = next_ + av_audio_fifo_size(fifo_);
        const std::int64_t tolerance = enc->sample_rate / 100;
        // Example at 44100 Hz: the tolerance is 441; with expected 88200, a frame at 100000 gets
        // 11800 samples of silence before it, and a frame at 80000 has its first min(8200, got)
        // samples skipped.
        if (at > expected + tolerance) {
            // One buffer of one second serves every channel pointer, since every plane is zeros;
            // frames are encoded after each chunk, so the FIFO holds at most one second plus a
            // frame.
            std::vector<float> silence(std::size_t(enc->sample_rate), 0.0f);
            std::vector<std::uint8_t*> quiet(std::size_t(enc->ch_layout.nb_channels),
                                             reinterpret_cast<std::uint8_t*>(silence.data()));
            for (std::int64_t left = at - expected; left > 0; left -= std::int64_t(silence.size())) {
                if (const int rc = push(quiet.data(), int(std::min<std::int64_t>(left, std::int64_t(silence.size())))); rc < 0)
                    return rc;
                if (const int rc = encodeFrames(false); rc < 0)
                    return rc;
            }
        } else if (at < expected - tolerance) {
            skip = int(std::min<std::int64_t>(expected - at, got));
        }
    } else {
        started_ = true;
    }
    if (skip < got) {
        // Each plane pointer moves past the skipped samples of its channel.
        for (auto& plane : planes)
            plane += std::size_t(skip) * sizeof(float);
        if (const int rc = push(planes.data(), got - skip); rc < 0)
            return rc;
    }
    return encodeFrames(false);
}

int SoundReencoder::push(std::uint8_t** data, int samples)
{
    // A short write means the FIFO could not grow.
    if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(data), samples) < samples)
        return AVERROR(ENOMEM);
    // A clip's sound decoded from before its start: what lies before 0 is left out.
    if (next_ < 0) {
        const int drop = int(std::min<std::int64_t>(-next_, av_audio_fifo_size(fifo_)));
        av_audio_fifo_drain(fifo_, drop);
        next_ += drop;
    }
    return 0;
}

// With all false, only whole encoder frames are sent and the rest waits for more sound; finish
// passes true to send the last, shorter frame.
int SoundReencoder::encodeFrames(bool all)
{
    AVCodecContext* enc = encoder_.get();
    const int size = enc->frame_size > 0 ? enc->frame_size : 1024;
    while (av_audio_fifo_size(fifo_) >= size || (all && av_audio_fifo_size(fifo_) > 0)) {
        const int n = std::min(size, av_audio_fifo_size(fifo_));
        // A fresh buffer for each frame: unref drops this frame's hold on the last one, which the
        // encoder may still be using.
        av_frame_unref(frame_.get());
        frame_->nb_samples = n;
        frame_->format = enc->sample_fmt;
        frame_->sample_rate = enc->sample_rate;
        if (av_channel_layout_copy(&frame_->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(frame_.get(), 0) < 0)
            return AVERROR(ENOMEM);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n);
        // Each frame is stamped with next_, which then moves past it, so next_ stays the time of
        // the FIFO's first sample.
        frame_->pts = next_;
        next_ += n;
        if (const int rc = avcodec_send_frame(enc, frame_.get()); rc < 0)
            return rc;
        if (const int rc = receivePackets(); rc < 0)
            return rc;
    }
    return 0;
}

int SoundReencoder::receivePackets()
{
    int rc;
    while ((rc = avcodec_receive_packet(encoder_.get(), packet_.get())) >= 0) {
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        if (const int written = emit(packet_.get()); written < 0)
            return written;
    }
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? 0 : rc;
}

// Order matters: the last decoder is drained, the resampler's tail is queued, the short last frame
// is encoded, the encoder is flushed, and flush gets a last duration of one sample.
int SoundReencoder::finish()
{
    if (lastStream_ >= 0)
        if (const int rc = drain(decoders_[lastStream_].get(), lastTimeBase_); rc < 0)
            return rc;
    if (swr_) {
        std::vector<float> tail(std::size_t(encoder_->ch_layout.nb_channels) * 4096);
        std::vector<std::uint8_t*> planes;
        for (int c = 0; c < encoder_->ch_layout.nb_channels; ++c)
            planes.push_back(reinterpret_cast<std::uint8_t*>(tail.data() + std::size_t(c) * 4096));
        const int got = swr_convert(swr_.get(), planes.data(), 4096, nullptr, 0);
        if (got > 0)
            if (const int rc = push(planes.data(), got); rc < 0)
                return rc;
    }
    if (const int rc = encodeFrames(true); rc < 0)
        return rc;
    avcodec_send_frame(encoder_.get(), nullptr);
    if (const int rc = receivePackets(); rc < 0)
        return rc;
    return flush(1);
}

}  // namespace qintaro::convert
