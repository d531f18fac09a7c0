// The picture decoder thread: decodes the picture packets and hands the pictures to the
// presenter, holding back what an exact seek does not show.

#include <new>

#include "player/engine/EngineImpl.h"
#include "player/engine/Seams.h"
#include "player/engine/StreamDecoder.h"
#include "trace/Trace.h"

namespace qintaro::engine {

namespace {
// Seconds of playing the pictures decoded may trail the clock before the decoder leaves out
// those no other picture refers to, then all but keyframes; and how close they must come again.
constexpr double kNonReferenceBehind = 0.1;
constexpr double kKeyframesOnlyBehind = 0.5;
constexpr double kInTime = 0.05;
}  // namespace

void Engine::Impl::videoDecoderMain()
{
    seam::reach(seam::Point::VideoDecoderStarts);
    StreamDecoder decoder(std::move(*videoStart_));
    bool passed = false;  // a picture of this serial went to the presenter: no more holding back
    bool keyframesOnly = false;  // keeping up with the clock at a speed above 1
    QueuedFrame held;     // the last picture before an exact seek's target, kept until we know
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

    auto newFrame = [] {
        FramePtr f = makeFrame();
        if (!f)
            throw std::bad_alloc();
        return f;
    };
    FramePtr frame = newFrame();
    // Hands a decoded picture on.
    auto handOn = [&] {
        seam::reach(seam::Point::VideoDecoded);
        QueuedFrame item;
        const double tb = decoder.secondsPerTick();
        const std::int64_t ts = frame->best_effort_timestamp;
        item.pts = ts != AV_NOPTS_VALUE ? double(ts) * tb : lastPts + decoder.interval();
        if (shownAloneSerial == decoder.serial()) {
            // A picture before the one decoded alone (a leading picture that cannot be shown
            // whole), then that one's copy: not shown. Only one copy: a broken writer may stamp
            // later pictures with the same time.
            const bool before = item.pts < shownAlonePts - 1e-6;
            if (!before)
                shownAloneSerial = -1;
            if (before || item.pts <= shownAlonePts + 1e-6) {
                av_frame_unref(frame.get());
                return;
            }
        }
        if (!firstDecoded) {
            firstDecoded = true;
            trace::Mark("engine: first picture decoded");
            pictureDecoded_ = true;
        }
        item.duration = frame->duration > 0 ? double(frame->duration) * tb : decoder.interval();
        item.serial = decoder.serial();
        lastPts = item.pts;
        item.frame = std::move(frame);
        deliver(std::move(item));
        frame = newFrame();
    };
    // Hands on every picture the decoder has ready.
    auto receiveAll = [&](AVCodecContext* ctx) {
        while (avcodec_receive_frame(ctx, frame.get()) >= 0)
            handOn();
    };
    // A new segment of a recording with breaks, or another stream: what the decoder holds of
    // the last one is shown first.
    auto playOut = [&](AVCodecContext* ctx) {
        avcodec_send_packet(ctx, nullptr);
        receiveAll(ctx);
    };
    // The first keyframe decoded alone (see above).
    auto decodeAlone = [&](AVCodecContext* ctx, const AVPacket& key) {
        const bool holdsBack = (ctx->codec->capabilities & AV_CODEC_CAP_DELAY) || (ctx->active_thread_type & FF_THREAD_FRAME);
        if (!holdsBack)
            return;
        CodecPtr alone = openDecoder(decoder.parameters(), decoder.timeBase(), true, true);
        if (!alone || avcodec_send_packet(alone.get(), &key) < 0 || avcodec_send_packet(alone.get(), nullptr) < 0 ||
            avcodec_receive_frame(alone.get(), frame.get()) < 0)
            return;  // the decoder that plays on gives it, a little later
        trace::Mark("engine: first picture decoded alone");
        const std::int64_t ts = frame->best_effort_timestamp;
        const double pts = ts != AV_NOPTS_VALUE ? double(ts) * decoder.secondsPerTick() : 0.0;
        handOn();
        shownAloneSerial = decoder.serial();
        shownAlonePts = pts;
    };

    PacketPtr packet;
    int serial = 0;
    while (videoPackets_->get(packet, serial)) {
        // Before an exact seek's target, a picture that no other picture refers to and that a
        // later one replaces on the screen before the target is of no use: the decoder skips
        // it (B-frames, mostly). Only when that later one is already queued, so never the
        // picture shown at the target.
        if (decoder.take(packet.get(), serial, playOut)) {
            passed = false;
            held = QueuedFrame{};
        }
        AVCodecContext* ctx = decoder.context();
        if (!ctx && packet)
            continue;  // a stream no decoder takes: passed over
        bool skip = false;
        double behind = 0.0;  // seconds of playing the pictures decoded trail the clock
        {
            std::lock_guard lock(mutex_);
            if (!passed && packet && packet->pts != AV_NOPTS_VALUE)
                skip = double(packet->pts) * decoder.secondsPerTick() < discardBefore_ &&
                       videoPackets_->showsLaterBy(packet->pts, discardBefore_, serial);
            if (state_ == PlayState::Playing && !landing_ && !freeRun_ && clock_.rate() > 1.0 && firstDecoded)
                behind = (clock_.get(wallNow()) - lastPts) / clock_.rate();
        }
        // Played faster than the machine decodes every picture: the pictures no other refers to
        // are left to the decoder to skip, and when that does not keep up, all but keyframes
        // until the pictures are in time again; the sound plays on and the picture moves.
        if (behind > kKeyframesOnlyBehind)
            keyframesOnly = true;
        else if (behind < kInTime)
            keyframesOnly = false;
        if (keyframesOnly && packet && !(packet->flags & AV_PKT_FLAG_KEY)) {
            std::lock_guard lock(mutex_);
            ++stats_.framesSkipped;
            continue;
        }
        skip = skip || behind > kNonReferenceBehind;
        if (ctx && !firstTried && !firstDecoded && packet && (packet->flags & AV_PKT_FLAG_KEY)) {
            firstTried = true;
            decodeAlone(ctx, *packet);
        }
        if (ctx) {
            ctx->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            // A packet the decoder refuses is skipped: damaged data shows as a glitch, not an end.
            avcodec_send_packet(ctx, packet.get());
            receiveAll(ctx);
        }
        if (!packet) {
            // The end mark of this position (the end of the data, or the pictures given up on):
            // the picture held back goes on, and the presenter learns of the end.
            if (held.frame)
                push(std::move(held));
            held = QueuedFrame{};
            QueuedFrame end;
            end.serial = serial;
            push(std::move(end));
            if (ctx)
                avcodec_flush_buffers(ctx);
        }
    }
}

}  // namespace qintaro::engine
