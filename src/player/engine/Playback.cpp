// The decoder threads, the presenter thread and the sound pull.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/engine/EngineImpl.h"
#include "player/engine/Seams.h"
#include "trace/Trace.h"

namespace qintaro::engine {

namespace {

constexpr double kPositionInterval = 0.25;  // seconds between position events while playing
constexpr double kSettleTime = 0.5;         // drift is measured from this long after a start or seek
constexpr double kLateFirstPicture = 0.1;   // a first picture later than this after the start waits for its time
constexpr double kCatchUpWait = 0.5;        // how long a start waits for the picture after one shown early

// The decoder for the stream a DecoderChange names: the first stream's own (`first`, flushed), or
// any other opened afresh into `other`. nullptr when no decoder takes that stream.
AVCodecContext* decoderFor(const DecoderChange& change, int firstStream, AVCodecContext* first, CodecPtr& other,
                           bool video)
{
    other.reset();
    if (change.stream == firstStream) {
        avcodec_flush_buffers(first);
        return first;
    }
    other = openDecoder(change.parameters, change.timeBase, video);
    return other.get();
}

}  // namespace

// Runs on the video decoder thread.
void Engine::Impl::videoDecoderMain()
{
    seam::reach(seam::Point::VideoDecoderStarts);
    // The demuxer's streams are the reader's alone (a stream that appears part way grows their
    // list): what this thread needs of them came with the first stream's decoder, and comes with
    // each packet that changes the stream decoded.
    AVCodecContext* ctx = videoCodec_.get();
    int decoding = firstVideoStream_;  // the stream `ctx` decodes; nullptr ctx: one none can
    CodecPtr other;                    // the decoder of a stream other than the first
    double tb = av_q2d(videoTimeBase_);
    const double interval = videoInterval_;
    // The configuration of the stream decoded, for the decoder of the first picture.
    ParametersPtr decodingParameters(avcodec_parameters_alloc());
    if (!decodingParameters || !videoParameters_ ||
        avcodec_parameters_copy(decodingParameters.get(), videoParameters_.get()) < 0)
        decodingParameters.reset();
    AVRational decodingTimeBase = videoTimeBase_;
    int current = -1;
    bool passed = false;  // a frame of this serial went to the presenter: no more holding back
    QueuedFrame held;     // the last frame before an exact seek's target, kept until we know
    double lastPts = 0.0;
    bool firstDecoded = false;

    auto push = [&](QueuedFrame item) {
        std::unique_lock lock(mutex_);
        if (!pictures_.waitForRoom(lock, [&] { return abort_ || item.serial != serial_; }))
            return;
        pictures_.push(std::move(item));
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

    // The first picture of the file is decoded once on its own, by a decoder of one thread,
    // drained at once: with frame threads a decoder gives no picture before each thread has had a
    // packet, and one that reorders holds the first back behind as many as it may reorder, so the
    // first picture would wait for several more to be decoded. The decoder that plays on decodes
    // it again (the next pictures refer to it); that copy, and anything before it, is not shown.
    bool firstTried = false;
    int shownAloneSerial = -1;  // the serial whose first picture was decoded alone, until passed
    double shownAlonePts = 0.0;

    FramePtr frame = makeFrame();
    // Hands a decoded picture on; false when out of memory.
    auto handOn = [&] {
        seam::reach(seam::Point::VideoDecoded);
        QueuedFrame item;
        std::int64_t ts = frame->best_effort_timestamp;
        item.pts = ts != AV_NOPTS_VALUE ? double(ts) * tb : lastPts + interval;
        if (shownAloneSerial == current) {
            // A picture before the one decoded alone (a leading picture that cannot be shown
            // whole), then that one's copy: not shown. Only one copy: a broken writer may stamp
            // later pictures with the same time.
            const bool before = item.pts < shownAlonePts - 1e-6;
            if (!before)
                shownAloneSerial = -1;
            if (before || item.pts <= shownAlonePts + 1e-6) {
                av_frame_unref(frame.get());
                return true;
            }
        }
        if (!firstDecoded) {
            firstDecoded = true;
            trace::Mark("engine: first picture decoded");
            pictureDecoded_ = true;
        }
        item.duration = frame->duration > 0 ? double(frame->duration) * tb : interval;
        item.serial = current;
        lastPts = item.pts;
        item.frame = std::move(frame);
        deliver(std::move(item));
        frame = makeFrame();
        return frame != nullptr;
    };
    // Hands on every picture the decoder has ready; false when out of memory.
    auto receiveAll = [&] {
        while (avcodec_receive_frame(ctx, frame.get()) >= 0)
            if (!handOn())
                return false;
        return true;
    };
    // The first keyframe decoded alone (see above); false when out of memory.
    auto decodeAlone = [&](const AVPacket& key) {
        const bool holdsBack = (ctx->codec->capabilities & AV_CODEC_CAP_DELAY) || (ctx->active_thread_type & FF_THREAD_FRAME);
        if (!holdsBack)
            return true;
        if (!decodingParameters)
            return true;
        CodecPtr alone = openDecoder(decodingParameters.get(), decodingTimeBase, true, true);
        if (!alone || avcodec_send_packet(alone.get(), &key) < 0 || avcodec_send_packet(alone.get(), nullptr) < 0 ||
            avcodec_receive_frame(alone.get(), frame.get()) < 0)
            return true;  // the decoder that plays on gives it, a little later
        trace::Mark("engine: first picture decoded alone");
        const std::int64_t ts = frame->best_effort_timestamp;
        const double pts = ts != AV_NOPTS_VALUE ? double(ts) * tb : 0.0;
        if (!handOn())
            return false;
        shownAloneSerial = current;
        shownAlonePts = pts;
        return true;
    };

    PacketPtr packet;
    int serial = 0;
    while (frame && videoPackets_->get(packet, serial)) {
        if (serial != current) {
            if (ctx)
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
        const DecoderChange* change = decoderChangeOf(packet.get());
        if (ctx && ((packet && packet->opaque == segmentStart()) || (change && change->stream != decoding))) {
            // A new segment of a recording with breaks, or another stream: what the decoder
            // holds of the last one is shown first, then it starts afresh with the configuration
            // the packet brings.
            avcodec_send_packet(ctx, nullptr);
            if (!receiveAll())
                return;
            avcodec_flush_buffers(ctx);
        }
        if (change && change->stream != decoding) {
            // Another stream: the first one's decoder is kept for a seek back to it; any other
            // is opened afresh. Pictures of a stream no decoder takes are passed over.
            decoding = change->stream;
            ctx = decoderFor(*change, firstVideoStream_, videoCodec_.get(), other, true);
            tb = av_q2d(change->timeBase);
            decodingTimeBase = change->timeBase;
            if (decodingParameters && avcodec_parameters_copy(decodingParameters.get(), change->parameters) < 0)
                decodingParameters.reset();
            trace::Mark("engine: picture decoder changed", ctx ? ctx->codec->name : "(none)");
        }
        if (!ctx && packet)
            continue;
        if (ctx && !firstTried && !firstDecoded && packet && (packet->flags & AV_PKT_FLAG_KEY)) {
            firstTried = true;
            if (!decodeAlone(*packet))
                return;
        }
        if (ctx) {
            ctx->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            // A packet the decoder refuses is skipped: damaged data shows as a glitch, not an end.
            avcodec_send_packet(ctx, packet.get());
            if (!receiveAll())
                return;
        }
        if (!packet) {
            if (held.frame)
                push(std::move(held));
            held = QueuedFrame{};
            QueuedFrame end;
            end.serial = current;
            push(std::move(end));
            if (ctx)
                avcodec_flush_buffers(ctx);
        }
    }
}

// Runs on the audio decoder thread: decodes, converts to the device's format, fills the ring.
void Engine::Impl::audioDecoderMain()
{
    seam::reach(seam::Point::SoundDecoderStarts);
    AVCodecContext* ctx = audioCodec_.get();
    int decoding = firstAudioStream_;  // as for the pictures
    CodecPtr other;
    double tb = av_q2d(audioTimeBase_);
    const AVSampleFormat outFormat = audioFormat_.sample == SampleFormat::Float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    const int outRate = audioFormat_.sampleRate;
    const int bytesPerFrame = av_get_bytes_per_sample(outFormat) * audioFormat_.channels;
    AVChannelLayout outLayout{};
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
            if (ctx)
                avcodec_flush_buffers(ctx);
            current = serial;
            if (swr)
                swr_init(swr.get());  // forget samples buffered from before the seek
        }
        if (ctx && packet && packet->opaque == segmentStart()) {
            // A new segment of a recording with breaks: the decoder starts afresh with the
            // configuration the packet brings. The little sound it may still hold is let go.
            avcodec_flush_buffers(ctx);
        }
        if (const DecoderChange* change = decoderChangeOf(packet.get()); change && change->stream != decoding) {
            // Another track, or the same one in another codec: its own decoder.
            decoding = change->stream;
            ctx = decoderFor(*change, firstAudioStream_, audioCodec_.get(), other, false);
            tb = av_q2d(change->timeBase);
        }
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
            AVChannelLayout layout{};  // av_channel_layout_copy frees what a custom layout points to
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
        if (landing_ && noPicture && !abort_ && ring_.queuedSeconds() > 0)
            land(clock_.get(wallNow()), wallNow());
        if (state_ == PlayState::Playing && !landing_ && !abort_) {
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

// Called with mutex_ held and a landing pending: playback at `pts` has landed (first picture or
// first sound). The clock starts here when playing.
void Engine::Impl::land(double pts, double now)
{
    const Landing::Report report = landing_->report;
    landing_.reset();
    clock_.set(pts, now);
    if (state_ == PlayState::Playing)
        clock_.resume(now);
    settledAt_ = now;
    switch (report) {
    case Landing::Report::Nothing:
        break;
    case Landing::Report::Paused:
        post([](EngineCallbacks& cb) { cb.onHalted(HaltReason::Paused); });
        break;
    case Landing::Report::SeekWhilePaused:
        post([](EngineCallbacks& cb) { cb.onHalted(HaltReason::SeekWhilePaused); });
        break;
    case Landing::Report::Playing:
        post([](EngineCallbacks& cb) { cb.onPlaying(); });
        break;
    }
    double duration = info_.durationSeconds;
    post([pts, duration](EngineCallbacks& cb) { cb.onPosition(std::max(pts, 0.0), duration); });
}

// Runs on the presenter thread: times pictures against the clock and notices the end.
void Engine::Impl::presenterMain()
{
    VideoConverter converter;
    double lastPositionEvent = 0.0;
    double catchUpSince = -1.0;  // a landing on a picture shown early waits for the next since then
    std::unique_lock lock(mutex_);
    while (!abort_) {
        double now = wallNow();
        pictures_.dropStale(serial_);
        if (pictures_.endNext()) {
            pictures_.pop();
            videoEnded_ = true;
            continue;
        }

        bool show = false;
        QueuedFrame item;
        if (state_ == PlayState::Opening) {
            // The first picture is decoded while the sound device is still opening: it goes on
            // the screen now, and playback starts from it (without showing it again) once the
            // device has answered.
            if (pictures_.empty() || pictures_.front().shownEarly) {
                wake_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
            QueuedFrame& first = pictures_.front();
            if (autostart_ && !freeRun_ && first.pts > clock_.get(now) + kLateFirstPicture) {
                // Playing, a first picture well after the start waits for its time (see below).
                wake_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
            first.shownEarly = true;
            item.frame.reset(av_frame_clone(first.frame.get()));  // the queue's stays; a seek may drop it
            if (!item.frame)
                continue;
            item.pts = first.pts;
            item.serial = first.serial;
            show = true;
        } else if (landing_) {
            if (!pictures_.empty()) {
                // The first picture may lie well after where playback starts: a live publish
                // whose first pictures refer to ones never recorded, a seek to before them.
                // Playing, the clock starts from the start all the same and the picture waits
                // for its time; paused, it is shown at once while the time stays.
                double landing = clock_.get(now);
                if (state_ == PlayState::Playing && !freeRun_ && pictures_.front().pts > landing + kLateFirstPicture) {
                    land(landing, now);
                    continue;
                }
                // A picture shown while the file opened came from a decoder of its own; the one
                // that plays on may not have caught up yet. Playing, the clock starts once the
                // next picture is there too, so that playback does not begin by showing pictures
                // late; not when that decoder has no packet left to work on (a still picture over
                // sound: the next may be minutes away), nor for long.
                if (state_ == PlayState::Playing && !freeRun_ && pictures_.front().shownEarly && !pictures_.secondKnown() &&
                    !readerEof_ && videoPackets_ && videoPackets_->bytes() > 0) {
                    if (catchUpSince < 0)
                        catchUpSince = now;
                    if (now - catchUpSince < kCatchUpWait) {
                        wake_.wait_for(lock, std::chrono::milliseconds(10));
                        continue;
                    }
                }
                catchUpSince = -1.0;
                show = true;
            } else {
                bool noPicture = !videoPackets_ || videoEnded_;
                bool soundReady = audioActive_ && (ring_.queuedSeconds() > 0 || ring_.ended());
                if (noPicture && (!audioActive_ || soundReady || readerEof_))
                    land(clock_.get(now), now);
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
            bool videoDone = !videoPackets_ || (videoEnded_ && pictures_.empty());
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
                    std::string reason = "The file is damaged after " + formatTime(lastPacketTime_);
                    post([reason](EngineCallbacks& cb) { cb.onFailed(OpenError::Damaged, reason); });
                }
                continue;
            }
            if (atGrowingEnd_ && pictures_.empty() && (!audioActive_ || ring_.queuedSeconds() <= 0)) {
                // At the present end of a file still being written: the time stands until more
                // of it is read.
                clock_.pause(now);
                edgePaused_ = true;
            } else if (edgePaused_) {
                clock_.resume(now);
                edgePaused_ = false;
            }
            if (pictures_.empty()) {
                wake_.wait_for(lock, std::chrono::milliseconds(audioActive_ || videoPackets_ ? 20 : 100));
                continue;
            }
            const QueuedFrame& front = pictures_.front();
            bool nextReady = pictures_.secondReady();
            FrameDecision d = freeRun_ ? FrameDecision{} : decideFrame(front.pts, front.duration, clock, nextReady);
            if (d.verdict == Verdict::Wait) {
                wake_.wait_for(lock, std::chrono::duration<double>(std::min(d.wait, 0.05)));
                continue;
            }
            if (d.verdict == Verdict::Drop) {
                pictures_.pop();
                ++stats_.framesDropped;
                continue;
            }
            show = true;
            if (!audioActive_ && std::fabs(front.pts - clock) > kNoSyncThreshold)
                clock_.set(front.pts, now);  // broken timestamps: the system clock follows the picture
        }
        if (!show)
            continue;

        const bool early = state_ == PlayState::Opening;
        if (!early)
            item = pictures_.pop();
        int serial = item.serial;
        std::uint32_t background = background_;
        if (item.frame->width != info_.width || item.frame->height != info_.height) {
            // A recording that goes on at another size after a break: the picture takes it.
            AVRational sar = item.frame->sample_aspect_ratio;
            info_.width = info_.displayWidth = item.frame->width;
            info_.height = info_.displayHeight = item.frame->height;
            if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
                info_.displayWidth = int(double(item.frame->width) * sar.num / sar.den + 0.5);
        }
        int dw = info_.displayWidth > 0 ? info_.displayWidth : item.frame->width;
        int dh = info_.displayHeight > 0 ? info_.displayHeight : item.frame->height;
        lock.unlock();
        seam::reach(seam::Point::PictureDue);
        if (videoSink_ && !item.shownEarly) {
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
        if (early) {
            trace::Mark("engine: first picture shown while opening");
            continue;
        }
        double after = wallNow();
        ++stats_.framesPresented;
        if (landing_) {
            // At the picture when it is the one on the screen at the target (an exact seek between
            // two pictures); at the target when the picture ended long before it (a still picture
            // over sound, or pictures that stopped before the sound did).
            const double target = clock_.get(after);
            land(item.pts + item.duration + 0.002 >= target ? std::min(item.pts, target) : target, after);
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
