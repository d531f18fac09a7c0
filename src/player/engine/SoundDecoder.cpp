// The sound decoder thread, and the sound pulled by the audio sink.

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "player/engine/EngineImpl.h"
#include "player/engine/Seams.h"
#include "player/engine/StreamDecoder.h"
#include "player/engine/TempoFilter.h"

namespace qintaro::engine {

// Runs on the sound decoder thread: decodes, converts to the device's format, fills the ring.
void Engine::Impl::soundDecoderMain()
{
    seam::reach(seam::Point::SoundDecoderStarts);
    StreamDecoder decoder(std::move(*soundStart_));
    const AVSampleFormat outFormat = audioFormat_.sample == SampleFormat::Float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    const int outRate = audioFormat_.sampleRate;
    const int bytesPerFrame = av_get_bytes_per_sample(outFormat) * audioFormat_.channels;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, audioFormat_.channels);

    SwrPtr swr;
    int inFormat = -1, inRate = 0;
    AVChannelLayout inLayout{};
    double nextPts = 0.0;
    PacketPtr packet;
    int serial = 0;
    FramePtr frame = makeFrame();
    if (!frame)
        throw std::bad_alloc();
    TempoFilter tempo;  // the speed, with the pitch kept
    int current = -1;
    // Converts a frame of sound to the device's format and queues it for the device; `pts` is
    // the time in the file of its first sample, `speed` the one it was made for.
    auto queue = [&](AVFrame* f, double pts, double speed) {
        AVChannelLayout layout{};  // av_channel_layout_copy frees what a custom layout points to
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&layout, std::max(f->ch_layout.nb_channels, 1));
        else
            av_channel_layout_copy(&layout, &f->ch_layout);
        if (!swr || f->format != inFormat || f->sample_rate != inRate || av_channel_layout_compare(&layout, &inLayout) != 0) {
            SwrContext* raw = nullptr;
            swr.reset();
            if (swr_alloc_set_opts2(&raw, &outLayout, outFormat, outRate, &layout, AVSampleFormat(f->format),
                                    f->sample_rate, 0, nullptr) < 0 || swr_init(raw) < 0) {
                swr_free(&raw);
                av_channel_layout_uninit(&layout);
                return;
            }
            swr.reset(raw);
            inFormat = f->format;
            inRate = f->sample_rate;
            av_channel_layout_uninit(&inLayout);
            av_channel_layout_copy(&inLayout, &layout);
        }
        av_channel_layout_uninit(&layout);

        const int capacity = swr_get_out_samples(swr.get(), f->nb_samples);
        if (capacity <= 0)
            return;
        std::vector<std::uint8_t> data(std::size_t(capacity) * bytesPerFrame);
        std::uint8_t* out = data.data();
        const int got = swr_convert(swr.get(), &out, capacity, const_cast<const std::uint8_t**>(f->extended_data),
                                    f->nb_samples);
        if (got <= 0)
            return;
        data.resize(std::size_t(got) * bytesPerFrame);

        double discard;
        {
            std::lock_guard lock(mutex_);
            if (current != serial_)
                return;
            discard = discardBefore_;
        }
        const double step = speed / outRate;  // seconds of the file a sample frame stands for
        const double end = pts + double(got) * step;
        if (end <= discard)
            return;
        if (pts < discard) {
            auto cut = std::size_t((discard - pts) / step) * bytesPerFrame;
            data.erase(data.begin(), data.begin() + std::ptrdiff_t(std::min(cut, data.size())));
            pts = discard;
        }
        if (!data.empty())
            ring_.push(std::move(data), pts, current, step);
    };

    while (soundPackets_->get(packet, serial)) {
        // A new segment of a recording with breaks lets go of the little sound the decoder may
        // still hold; another track, or the same one in another codec, has its own decoder.
        const bool newSegment = packet && packet->opaque == segmentStart();
        if (decoder.take(packet.get(), serial, nullptr)) {
            tempo.reset();  // forget what was held from before the seek
            if (swr)
                swr_init(swr.get());
        } else if (newSegment) {
            tempo.reset();
        }
        AVCodecContext* ctx = decoder.context();
        current = serial;
        const double tb = decoder.secondsPerTick();
        if (!ctx) {
            if (!packet)
                ring_.markEnd(current);
            continue;
        }
        avcodec_send_packet(ctx, packet.get());
        while (avcodec_receive_frame(ctx, frame.get()) >= 0) {
            if (frame->sample_rate <= 0 || frame->nb_samples <= 0)
                continue;
            seam::reach(seam::Point::SoundDecoded);
            const std::int64_t ts = frame->best_effort_timestamp;
            const double pts = ts != AV_NOPTS_VALUE ? double(ts) * tb : nextPts;
            nextPts = pts + double(frame->nb_samples) / frame->sample_rate;
            const double speed = tempo_.load();
            const bool filtered = tempo.push(frame.get(), pts, speed, [&](AVFrame* f, double at) { queue(f, at, speed); });
            if (!filtered)
                queue(frame.get(), pts, 1.0);  // no filter: at its own pace, rather than not at all
            av_frame_unref(frame.get());
        }
        if (!packet) {
            const double speed = tempo_.load();
            tempo.push(nullptr, 0.0, speed, [&](AVFrame* f, double at) { queue(f, at, speed); });
            ring_.markEnd(current);
            avcodec_flush_buffers(ctx);
        }
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
}

// Runs on the audio sink's thread.
void Engine::Impl::pull(void* out, std::size_t frames) noexcept
{
    const int bytesPerSample = audioFormat_.sample == SampleFormat::Float32 ? 4 : 2;
    const std::size_t bytesPerFrame = std::size_t(bytesPerSample) * audioFormat_.channels;
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::size_t got = 0;
    // Asked before taking the engine's lock: the sink may guard its own state with a lock of
    // its own, and no lock of the engine's is held while calling into it.
    const double latency = audioSink_ ? std::max(audioSink_->latency(), 0.0) : 0.0;
    {
        std::lock_guard lock(mutex_);
        const bool noPicture = !videoPackets_ || ends_.pictures;
        if (landing_ && noPicture && !abort_ && ring_.queuedSeconds() > 0)
            land(clock_.get(wallNow()), wallNow());
        if (state_ == PlayState::Playing && !landing_ && !abort_) {
            double start = 0.0, end = 0.0;
            got = ring_.read(bytes, frames, start, &end);
            if (got > 0) {
                // What the device still holds plays at the speed it was made for: near enough
                // the speed now.
                clock_.set(audioClockAfterPull(end, latency * clock_.rate()), wallNow());
                audioEnd_ = end;
            }
        }
    }
    std::memset(bytes + got * bytesPerFrame, 0, (frames - got) * bytesPerFrame);
    float gain = gain_;
    if (gain < 0.999f) {
        std::size_t samples = got * audioFormat_.channels;
        if (bytesPerSample == 4) {
            auto* f = reinterpret_cast<float*>(bytes);
            for (std::size_t i = 0; i < samples; ++i)
                f[i] *= gain;
        } else {
            auto* s = reinterpret_cast<std::int16_t*>(bytes);
            for (std::size_t i = 0; i < samples; ++i)
                s[i] = std::int16_t(float(s[i]) * gain);
        }
    }
}

}  // namespace qintaro::engine
