// The presenter thread: shows the first picture while the file opens, lands starts and seeks,
// times the pictures against the clock while playing, and notices the end.

#include <algorithm>
#include <cmath>

#include "player/engine/EngineImpl.h"
#include "player/engine/Seams.h"
#include "player/engine/VideoConverter.h"
#include "trace/Trace.h"

namespace qintaro::engine {

namespace {

constexpr double kPositionInterval = 0.25;  // seconds between position events while playing
constexpr double kSettleTime = 0.5;         // drift is measured from this long after a start or seek
constexpr double kLateFirstPicture = 0.1;   // a first picture later than this after the start waits for its time
constexpr double kCatchUpWait = 0.5;        // how long a start waits for the picture after one shown early

}  // namespace

// What the presenter does next, as one of its modes decides it (with mutex_ held).
struct Engine::Impl::PresenterStep {
    enum Kind { Wait, Again, Show } kind = Again;
    double wait = 0.0;   // Wait: at most this long, unless woken
    QueuedFrame item;    // Show: this picture (already on the screen when shownEarly)
    bool early = false;  // Show: the first picture, while the file opens; the queue keeps it

    static PresenterStep waitFor(double seconds) { return {Wait, seconds, {}, false}; }
    static PresenterStep again() { return {}; }
};

// Opening: the first picture is decoded while the sound device is still opening: it goes on the
// screen now, and playback starts from it (without showing it again) once the device has
// answered.
Engine::Impl::PresenterStep Engine::Impl::presentOpening(double now)
{
    if (pictures_.empty() || pictures_.front().shownEarly)
        return PresenterStep::waitFor(0.05);
    QueuedFrame& first = pictures_.front();
    if (autostart_ && !freeRun_ && first.pts > clock_.get(now) + kLateFirstPicture)
        return PresenterStep::waitFor(0.05);  // playing, a first picture well after the start waits for its time
    PresenterStep step{PresenterStep::Show, 0.0, {}, true};
    step.item.frame.reset(av_frame_clone(first.frame.get()));  // the queue's stays; a seek may drop it
    if (!step.item.frame)
        return PresenterStep::again();
    first.shownEarly = true;
    step.item.pts = first.pts;
    step.item.serial = first.serial;
    return step;
}

// A start or seek that has not landed: on its first picture, or without one on the sound.
Engine::Impl::PresenterStep Engine::Impl::presentLanding(double now, double& catchUpSince)
{
    if (pictures_.empty()) {
        const bool noPicture = !videoPackets_ || ends_.pictures;
        const bool soundReady = soundPlays_ && (ring_.queuedSeconds() > 0 || ring_.ended());
        if (!noPicture || !(!soundPlays_ || soundReady || ends_.read))
            return PresenterStep::waitFor(0.05);
        land(clock_.get(now), now);
        return PresenterStep::again();
    }
    // The first picture may lie well after where playback starts: a live publish whose first
    // pictures refer to ones never recorded, a seek to before them. Playing, the clock starts
    // from the start all the same and the picture waits for its time; paused, it is shown at
    // once while the time stays.
    const double landing = clock_.get(now);
    if (state_ == PlayState::Playing && !freeRun_ && pictures_.front().pts > landing + kLateFirstPicture) {
        land(landing, now);
        return PresenterStep::again();
    }
    // A picture shown while the file opened came from a decoder of its own; the one that plays
    // on may not have caught up yet. Playing, the clock starts once the next picture is there
    // too, so that playback does not begin by showing pictures late; not when that decoder has
    // no packet left to work on (a still picture over sound: the next may be minutes away), nor
    // for long.
    if (state_ == PlayState::Playing && !freeRun_ && pictures_.front().shownEarly && !pictures_.secondKnown() &&
        !ends_.read && videoPackets_ && videoPackets_->bytes() > 0) {
        if (catchUpSince < 0)
            catchUpSince = now;
        if (now - catchUpSince < kCatchUpWait)
            return PresenterStep::waitFor(0.01);
    }
    catchUpSince = -1.0;
    return PresenterStep{PresenterStep::Show, 0.0, pictures_.pop(), false};
}

// Playing: the position told a few times a second, the end noticed, the clock held at the end of
// a file still being written, and each picture shown, dropped or waited for by the clock.
Engine::Impl::PresenterStep Engine::Impl::presentPlaying(double now, double& lastPositionEvent)
{
    const double clock = clock_.get(now);
    if (now - lastPositionEvent >= kPositionInterval) {
        lastPositionEvent = now;
        const double pos = std::clamp(clock, 0.0, info_.durationSeconds > 0 ? info_.durationSeconds : clock);
        const double duration = info_.durationSeconds;
        post([pos, duration](EngineCallbacks& cb) { cb.onPosition(std::max(pos, 0.0), duration); });
    }
    const bool picturesDone = !videoPackets_ || (ends_.pictures && pictures_.empty());
    const bool soundDone = soundPlays_ ? ring_.ended() && (clock >= audioEnd_ || freeRun_)
                                       : clock >= lastPacketTime_ || (freeRun_ && videoPackets_);
    if (ends_.read && picturesDone && soundDone) {
        enter(PlayState::Ended);
        clock_.pause(now);
        const double duration = info_.durationSeconds;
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
        return PresenterStep::again();
    }
    if (ends_.waitingForMore && pictures_.empty() && (!soundPlays_ || ring_.queuedSeconds() <= 0)) {
        // At the present end of a file still being written: the time stands until more of it is
        // read.
        clock_.pause(now);
        ends_.clockHeld = true;
    } else if (ends_.clockHeld) {
        clock_.resume(now);
        ends_.clockHeld = false;
    }
    if (pictures_.empty())
        return PresenterStep::waitFor(soundPlays_ || videoPackets_ ? 0.02 : 0.1);
    const QueuedFrame& front = pictures_.front();
    const FrameDecision d = freeRun_ ? FrameDecision{} : decideFrame(front.pts, front.duration, clock, pictures_.secondReady());
    if (d.verdict == Verdict::Wait)
        return PresenterStep::waitFor(std::min(d.wait / clock_.rate(), 0.05));  // the wait is in the file's time
    if (d.verdict == Verdict::Drop) {
        pictures_.pop();
        ++stats_.framesDropped;
        return PresenterStep::again();
    }
    if (!soundPlays_ && std::fabs(front.pts - clock) > kNoSyncThreshold)
        clock_.set(front.pts, now);  // broken timestamps: the system clock follows the picture
    return PresenterStep{PresenterStep::Show, 0.0, pictures_.pop(), false};
}

// Paused, a step to the next picture: the next one decoded, once there is one (none after the
// last). The time goes there, and the sound with it.
Engine::Impl::PresenterStep Engine::Impl::presentStep()
{
    if (pictures_.empty()) {
        if (ends_.pictures || !videoPackets_)
            stepsAsked_ = 0;  // no picture to come
        return PresenterStep::waitFor(0.02);
    }
    --stepsAsked_;
    QueuedFrame item = pictures_.pop();
    const double now = wallNow();
    clock_.set(item.pts, now);
    ring_.dropBefore(item.pts);
    const double at = item.pts, duration = info_.durationSeconds;
    post([at, duration](EngineCallbacks& cb) { cb.onPosition(std::max(at, 0.0), duration); });
    return PresenterStep{PresenterStep::Show, 0.0, std::move(item), false};
}

void Engine::Impl::presenterMain()
{
    VideoConverter converter;
    double lastPositionEvent = 0.0;
    double catchUpSince = -1.0;  // a landing on a picture shown early waits for the next since then
    std::unique_lock lock(mutex_);
    while (!abort_) {
        const double now = wallNow();
        pictures_.dropStale(serial_);
        if (pictures_.endNext()) {
            pictures_.pop();
            ends_.pictures = true;
            continue;
        }
        PresenterStep step;
        if (state_ == PlayState::Opening)
            step = presentOpening(now);
        else if (landing_)
            step = presentLanding(now, catchUpSince);
        else if (state_ == PlayState::Playing)
            step = presentPlaying(now, lastPositionEvent);
        else if (state_ == PlayState::Paused && stepsAsked_ > 0)
            step = presentStep();
        else
            step = PresenterStep::waitFor(0.2);
        if (step.kind == PresenterStep::Wait) {
            wake_.wait_for(lock, std::chrono::duration<double>(step.wait));
            continue;
        }
        if (step.kind == PresenterStep::Again)
            continue;

        QueuedFrame& item = step.item;
        const int serial = item.serial;
        const std::uint32_t background = background_;
        if (item.frame->width != info_.width || item.frame->height != info_.height) {
            // A recording that goes on at another size after a break: the picture takes it.
            const AVRational sar = item.frame->sample_aspect_ratio;
            info_.width = info_.displayWidth = item.frame->width;
            info_.height = info_.displayHeight = item.frame->height;
            if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
                info_.displayWidth = int(double(item.frame->width) * sar.num / sar.den + 0.5);
        }
        const int dw = info_.displayWidth > 0 ? info_.displayWidth : item.frame->width;
        const int dh = info_.displayHeight > 0 ? info_.displayHeight : item.frame->height;
        presentingPts_ = item.pts;
        lock.unlock();
        seam::reach(seam::Point::PictureDue);
        bool presented = false;
        if (videoSink_ && !item.shownEarly) {
            const FrameSize size = fitInside(dw, dh, videoSink_->videoBox());
            VideoFrame picture = converter.convert(*item.frame, size, background, videoSink_->pictureMemory(size));
            picture.pts = item.pts;
            if (!firstFrameShown_)
                trace::Mark("engine: first picture converted");
            if (picture.pixels) {
                videoSink_->present(picture);
                presented = true;
            }
        }
        lock.lock();
        if (presented) {
            // The picture on the screen now, for currentPicture(): a reference, not a copy.
            shownFrame_ = std::move(item.frame);
            shownSize_ = FrameSize{dw, dh};
        }
        item.frame.reset();
        if (serial != serial_)
            continue;  // a seek came in while presenting
        if (step.early) {
            trace::Mark("engine: first picture shown while opening");
            shownPts_ = item.pts;
            continue;
        }
        const double after = wallNow();
        ++stats_.framesPresented;
        shownPts_ = item.pts;
        if (landing_) {
            // At the picture when it is the one on the screen at the target (an exact seek between
            // two pictures); at the target when the picture ended long before it (a still picture
            // over sound, or pictures that stopped before the sound did).
            const double target = clock_.get(after);
            land(item.pts + item.duration + 0.002 >= target ? std::min(item.pts, target) : target, after);
        } else if (after - settledAt_ > kSettleTime && state_ == PlayState::Playing) {
            stats_.maxDrift = std::max(stats_.maxDrift, std::fabs(item.pts - clock_.get(after)) / clock_.rate());
        }
        if (!firstFrameShown_) {
            trace::Mark("engine: first picture presented");
            firstFrameShown_ = true;
            post([](EngineCallbacks& cb) { cb.onFirstFrame(); });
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
    const double duration = info_.durationSeconds;
    post([pts, duration](EngineCallbacks& cb) { cb.onPosition(std::max(pts, 0.0), duration); });
}

}  // namespace qintaro::engine
