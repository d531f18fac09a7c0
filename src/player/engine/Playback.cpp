// The decoder threads, the presenter thread and the sound pull.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/engine/EngineImpl.h"
#include "trace/Trace.h"

namespace qintaro::engine {

namespace {

constexpr std::size_t kMaxQueuedFrames = 3;
constexpr double kPositionInterval = 0.25;  // seconds between position events while playing
constexpr double kSettleTime = 0.5;         // drift is measured from this long after a start or seek

double frameInterval(const AVStream* st)
{
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    double d = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    return d > 0.0 && d < 1.0 ? d : 0.04;
}

}  // namespace

// Runs on the video decoder thread.
void Engine::Impl::videoDecoderMain()
{
    AVCodecContext* ctx = videoCodec_.get();
    AVStream* st = format_->streams[info_.videoStream];
    const double tb = av_q2d(st->time_base);
    const double interval = frameInterval(st);
    int current = -1;
    bool passed = false;  // a frame of this serial went to the presenter: no more holding back
    QueuedFrame held;     // the last frame before an exact seek's target, kept until we know
    double lastPts = 0.0;
    bool firstDecoded = false;

    auto push = [&](QueuedFrame item) {
        std::unique_lock lock(mutex_);
        frameSpace_.wait(lock, [&] { return abort_ || item.serial != serial_ || frames_.size() < kMaxQueuedFrames; });
        if (abort_ || item.serial != serial_)
            return;
        frames_.push_back(std::move(item));
        lock.unlock();
        wake_.notify_all();
    };
    auto deliver = [&](QueuedFrame item) {
        double discard;
        {
            std::lock_guard lock(mutex_);
            if (item.serial != serial_)
                return;
            discard = discardBefore_;
        }
        if (!passed && item.pts < discard - 1e-4) {
            held = std::move(item);  // maybe the picture on screen at the target
            return;
        }
        if (!passed && held.frame && item.pts > discard + 1e-4)
            push(std::move(held));
        held = QueuedFrame{};
        passed = true;
        push(std::move(item));
    };

    PacketPtr packet;
    int serial = 0;
    FramePtr frame = makeFrame();
    while (frame && videoPackets_->get(packet, serial)) {
        if (serial != current) {
            avcodec_flush_buffers(ctx);
            current = serial;
            passed = false;
            held = QueuedFrame{};
        }
        // Before an exact seek's target, a picture that no other picture refers to and that a
        // later one replaces on the screen before the target is of no use: the decoder skips
        // it (B-frames, mostly). Only when that later one is already queued, so never the
        // picture shown at the target.
        bool skip = false;
        if (!passed && packet && packet->pts != AV_NOPTS_VALUE) {
            double discard;
            {
                std::lock_guard lock(mutex_);
                discard = discardBefore_;
            }
            skip = double(packet->pts) * tb < discard && videoPackets_->showsLaterBy(packet->pts, discard, current);
        }
        ctx->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        // A packet the decoder refuses is skipped: damaged data shows as a glitch, not an end.
        avcodec_send_packet(ctx, packet.get());
        while (avcodec_receive_frame(ctx, frame.get()) >= 0) {
            QueuedFrame item;
            if (!firstDecoded) {
                firstDecoded = true;
                trace::Mark("engine: first picture decoded");
            }
            std::int64_t ts = frame->best_effort_timestamp;
            item.pts = ts != AV_NOPTS_VALUE ? double(ts) * tb : lastPts + interval;
            item.duration = frame->duration > 0 ? double(frame->duration) * tb : interval;
            item.serial = current;
            lastPts = item.pts;
            item.frame = std::move(frame);
            deliver(std::move(item));
            frame = makeFrame();
            if (!frame)
                return;
        }
        if (!packet) {
            if (held.frame)
                push(std::move(held));
            held = QueuedFrame{};
            QueuedFrame end;
            end.serial = current;
            push(std::move(end));
            avcodec_flush_buffers(ctx);
        }
    }
}

// Runs on the audio decoder thread: decodes, converts to the device's format, fills the ring.
void Engine::Impl::audioDecoderMain()
{
    AVCodecContext* ctx = audioCodec_.get();
    AVStream* st = format_->streams[info_.audioStream];
    const double tb = av_q2d(st->time_base);
    const AVSampleFormat outFormat = audioFormat_.sample == SampleFormat::Float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    const int outRate = audioFormat_.sampleRate;
    const int bytesPerFrame = av_get_bytes_per_sample(outFormat) * audioFormat_.channels;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, audioFormat_.channels);

    SwrPtr swr;
    int inFormat = -1, inRate = 0;
    AVChannelLayout inLayout{};
    int current = -1;
    double nextPts = 0.0;
    PacketPtr packet;
    int serial = 0;
    FramePtr frame = makeFrame();
    while (frame && audioPackets_->get(packet, serial)) {
        if (serial != current) {
            avcodec_flush_buffers(ctx);
            current = serial;
            if (swr)
                swr_init(swr.get());  // forget samples buffered from before the seek
        }
        avcodec_send_packet(ctx, packet.get());
        while (avcodec_receive_frame(ctx, frame.get()) >= 0) {
            if (frame->sample_rate <= 0 || frame->nb_samples <= 0)
                continue;
            AVChannelLayout layout;
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
                av_channel_layout_default(&layout, std::max(frame->ch_layout.nb_channels, 1));
            else
                av_channel_layout_copy(&layout, &frame->ch_layout);
            if (!swr || frame->format != inFormat || frame->sample_rate != inRate ||
                av_channel_layout_compare(&layout, &inLayout) != 0) {
                SwrContext* raw = nullptr;
                swr.reset();
                if (swr_alloc_set_opts2(&raw, &outLayout, outFormat, outRate, &layout, AVSampleFormat(frame->format),
                                        frame->sample_rate, 0, nullptr) < 0 || swr_init(raw) < 0) {
                    swr_free(&raw);
                    av_channel_layout_uninit(&layout);
                    continue;
                }
                swr.reset(raw);
                inFormat = frame->format;
                inRate = frame->sample_rate;
                av_channel_layout_uninit(&inLayout);
                av_channel_layout_copy(&inLayout, &layout);
            }
            av_channel_layout_uninit(&layout);

            std::int64_t ts = frame->best_effort_timestamp;
            double pts = ts != AV_NOPTS_VALUE ? double(ts) * tb : nextPts;
            nextPts = pts + double(frame->nb_samples) / frame->sample_rate;

            int capacity = swr_get_out_samples(swr.get(), frame->nb_samples);
            if (capacity <= 0)
                continue;
            std::vector<std::uint8_t> data(std::size_t(capacity) * bytesPerFrame);
            std::uint8_t* out = data.data();
            int got = swr_convert(swr.get(), &out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
            if (got <= 0)
                continue;
            data.resize(std::size_t(got) * bytesPerFrame);

            double discard;
            {
                std::lock_guard lock(mutex_);
                if (current != serial_)
                    continue;
                discard = discardBefore_;
            }
            double end = pts + double(got) / outRate;
            if (end <= discard)
                continue;
            if (pts < discard) {
                auto cut = std::size_t((discard - pts) * outRate) * bytesPerFrame;
                data.erase(data.begin(), data.begin() + std::ptrdiff_t(std::min(cut, data.size())));
                pts = discard;
            }
            if (!data.empty())
                ring_.push(std::move(data), pts, current);
        }
        if (!packet) {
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
        bool noPicture = !videoPackets_ || videoEnded_;
        if (settling_ && noPicture && !abort_ && ring_.queuedSeconds() > 0)
            settle(clock_.get(wallNow()), wallNow());
        if (state_ == PlayState::Playing && !settling_ && !abort_) {
            double start = 0.0;
            got = ring_.read(bytes, frames, start);
            if (got > 0) {
                double end = start + double(got) / audioFormat_.sampleRate;
                clock_.set(audioClockAfterPull(end, latency), wallNow());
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

// Called with mutex_ held: playback at `pts` has landed (first picture or first sound).
void Engine::Impl::settle(double pts, double now)
{
    settling_ = false;
    clock_.set(pts, now);
    if (state_ == PlayState::Playing)
        clock_.resume(now);
    settledAt_ = now;
    if (seekWhilePaused_)
        post([](EngineCallbacks& cb) { cb.onHalted(HaltReason::SeekWhilePaused); });
    else if (openPaused_)
        post([](EngineCallbacks& cb) { cb.onHalted(HaltReason::Paused); });
    if (announcePlaying_)
        post([](EngineCallbacks& cb) { cb.onPlaying(); });
    seekWhilePaused_ = openPaused_ = announcePlaying_ = false;
    double duration = info_.durationSeconds;
    post([pts, duration](EngineCallbacks& cb) { cb.onPosition(std::max(pts, 0.0), duration); });
}

// Runs on the presenter thread: times pictures against the clock and notices the end.
void Engine::Impl::presenterMain()
{
    VideoConverter converter;
    double lastPositionEvent = 0.0;
    std::unique_lock lock(mutex_);
    while (!abort_) {
        double now = wallNow();
        while (!frames_.empty() && frames_.front().serial != serial_) {
            frames_.pop_front();
            frameSpace_.notify_all();
        }
        if (!frames_.empty() && !frames_.front().frame) {
            frames_.pop_front();
            videoEnded_ = true;
            continue;
        }

        bool show = false;
        QueuedFrame item;
        if (settling_) {
            if (!frames_.empty()) {
                show = true;
            } else {
                bool noPicture = !videoPackets_ || videoEnded_;
                bool soundReady = audioActive_ && (ring_.queuedSeconds() > 0 || ring_.ended());
                if (noPicture && (!audioActive_ || soundReady || readerEof_))
                    settle(clock_.get(now), now);
                else
                    wake_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
        } else if (state_ != PlayState::Playing) {
            wake_.wait_for(lock, std::chrono::milliseconds(200));
            continue;
        } else {
            double clock = clock_.get(now);
            if (now - lastPositionEvent >= kPositionInterval) {
                lastPositionEvent = now;
                double pos = std::clamp(clock, 0.0, info_.durationSeconds > 0 ? info_.durationSeconds : clock);
                double duration = info_.durationSeconds;
                post([pos, duration](EngineCallbacks& cb) { cb.onPosition(std::max(pos, 0.0), duration); });
            }
            bool videoDone = !videoPackets_ || (videoEnded_ && frames_.empty());
            bool audioDone = audioActive_ ? ring_.ended() && (clock >= audioEnd_ || freeRun_)
                                          : clock >= lastPacketTime_ || (freeRun_ && videoPackets_);
            if (readerEof_ && videoDone && audioDone) {
                state_ = PlayState::Ended;
                clock_.pause(now);
                double duration = info_.durationSeconds;
                double played = std::max(lastPacketTime_, clock);
                if (duration > 0)
                    played = std::min(played, duration);
                post([](EngineCallbacks& cb) { cb.onHalted(HaltReason::Ended); });
                post([played, duration](EngineCallbacks& cb) { cb.onPosition(played, duration); });
                // Data that stops long before the length the file declares was cut off or broken.
                if (duration > 0 && lastPacketTime_ + 2.0 < duration) {
                    char buffer[32];
                    std::string reason = std::string("The file is damaged after ") + formatTime(lastPacketTime_, buffer);
                    post([reason](EngineCallbacks& cb) { cb.onFailed(OpenError::Damaged, reason); });
                }
                continue;
            }
            if (frames_.empty()) {
                wake_.wait_for(lock, std::chrono::milliseconds(audioActive_ || videoPackets_ ? 20 : 100));
                continue;
            }
            const QueuedFrame& front = frames_.front();
            bool nextReady = frames_.size() >= 2 && frames_[1].frame;
            FrameDecision d = freeRun_ ? FrameDecision{} : decideFrame(front.pts, front.duration, clock, nextReady);
            if (d.verdict == Verdict::Wait) {
                wake_.wait_for(lock, std::chrono::duration<double>(std::min(d.wait, 0.05)));
                continue;
            }
            if (d.verdict == Verdict::Drop) {
                frames_.pop_front();
                ++stats_.framesDropped;
                frameSpace_.notify_all();
                continue;
            }
            show = true;
            if (!audioActive_ && std::fabs(front.pts - clock) > kNoSyncThreshold)
                clock_.set(front.pts, now);  // broken timestamps: the system clock follows the picture
        }
        if (!show)
            continue;

        item = std::move(frames_.front());
        frames_.pop_front();
        frameSpace_.notify_all();
        int serial = item.serial;
        std::uint32_t background = background_;
        int dw = info_.displayWidth > 0 ? info_.displayWidth : item.frame->width;
        int dh = info_.displayHeight > 0 ? info_.displayHeight : item.frame->height;
        lock.unlock();
        if (videoSink_) {
            FrameSize size = fitInside(dw, dh, videoSink_->videoBox());
            VideoFrame picture = converter.convert(*item.frame, size, background, videoSink_->pictureMemory(size));
            picture.pts = item.pts;
            if (!firstFrameShown_)
                trace::Mark("engine: first picture converted");
            if (picture.pixels)
                videoSink_->present(picture);
        }
        item.frame.reset();
        lock.lock();
        if (serial != serial_)
            continue;  // a seek came in while presenting
        double after = wallNow();
        ++stats_.framesPresented;
        if (settling_) {
            settle(item.pts, after);
        } else if (after - settledAt_ > kSettleTime) {
            stats_.maxDrift = std::max(stats_.maxDrift, std::fabs(item.pts - clock_.get(after)));
        }
        if (!firstFrameShown_) {
            trace::Mark("engine: first picture presented");
            firstFrameShown_ = true;
            post([](EngineCallbacks& cb) { cb.onFirstFrame(); });
        }
    }
}

}  // namespace qintaro::engine
