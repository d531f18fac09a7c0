/*
 * Joins an engine to the player that shows it, through two objects, each behind its own mutex.
 * PictureGate runs in one of three modes, Hold, PassFrom and Pass: while it is not passing, or has
 * no target, present copies each picture into its own buffer, keeping only the newest. Pass,
 * PassFrom and Reached move it towards Pass and hand the held picture to the target. EventRelay
 * turns each engine report into a closure and queues it while there is no target. SetTarget
 * replays the queue in order, and later reports go straight through.
 */
#include "player/win32/EngineLink.h"

#include <cstring>

namespace qintaro::player {

// --- PictureGate -------------------------------------------------------------------------------

void PictureGate::SetTarget(VideoPresenter* target)
{
    std::lock_guard lock(mutex_);
    // The outgoing target's box is kept, so videoBox still answers while there is no target; a
    // held picture waits for Pass, PassFrom or Reached.
    if (target_)
        box_ = target_->videoBox();
    target_ = target;
}

void PictureGate::SetBox(engine::FrameSize box)
{
    std::lock_guard lock(mutex_);
    box_ = box;
}

void PictureGate::Pass()
{
    std::lock_guard lock(mutex_);
    mode_ = Mode::Pass;
    ShowHeldLocked();
}

void PictureGate::PassFrom(double seconds)
{
    std::lock_guard lock(mutex_);
    mode_ = Mode::PassFrom;
    // PassFrom(100) sets from_ to 98: a held picture at 99 is shown at once, one at 50 stays held.
    from_ = seconds - kMargin;
    if (heldFrame_.pixels && heldFrame_.pts >= from_) {
        mode_ = Mode::Pass;
        ShowHeldLocked();
    }
}

void PictureGate::Reached(double position)
{
    std::lock_guard lock(mutex_);
    // The position can reach the mark before any newer picture arrives; this releases the held one
    // then.
    if (mode_ == Mode::PassFrom && position >= from_) {
        mode_ = Mode::Pass;
        ShowHeldLocked();
    }
}

bool PictureGate::Passing() const
{
    std::lock_guard lock(mutex_);
    return mode_ == Mode::Pass;
}

// With the lock held: the picture held goes to the target, which copies it (any thread may call
// it here: the lock keeps the presenter's calls one at a time).
void PictureGate::ShowHeldLocked()
{
    if (!heldFrame_.pixels || !target_)
        return;
    target_->present(heldFrame_);
    heldFrame_ = engine::VideoFrame{};
    // Swapping with an empty vector frees the buffer's memory, which clear would keep.
    std::vector<std::uint8_t>().swap(held_);
}

engine::FrameSize PictureGate::videoBox()
{
    std::lock_guard lock(mutex_);
    return target_ ? target_->videoBox() : box_;
}

engine::PictureMemory PictureGate::pictureMemory(engine::FrameSize size)
{
    std::lock_guard lock(mutex_);
    // In Hold, or with no target, the engine gets no presenter memory.
    return mode_ != Mode::Hold && target_ ? target_->pictureMemory(size) : engine::PictureMemory{};
}

void PictureGate::present(const engine::VideoFrame& frame)
{
    std::lock_guard lock(mutex_);
    // The first picture at or after the mark switches to passing and drops the older held one.
    if (mode_ == Mode::PassFrom && frame.pts >= from_) {
        mode_ = Mode::Pass;
        heldFrame_ = engine::VideoFrame{};  // older than this one
    }
    if (mode_ == Mode::Pass && target_) {
        target_->present(frame);
        return;
    }
    // Pictures that are not passed, including in Pass with no target, fall through to be held.
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0)
        return;
    // Held: a copy, as the engine's memory is its own again once this returns.
    const std::size_t row = std::size_t(frame.width) * 4;
    try {
        held_.resize(row * std::size_t(frame.height));
    } catch (...) {
        heldFrame_ = engine::VideoFrame{};
        return;  // no memory: this picture is not held; the next one comes
    }
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(held_.data() + row * std::size_t(y), frame.pixels + std::size_t(frame.stride) * std::size_t(y), row);
    heldFrame_ = frame;
    heldFrame_.pixels = held_.data();
    heldFrame_.stride = int(row);
}

// --- EventRelay --------------------------------------------------------------------------------

void EventRelay::SetTarget(engine::EngineCallbacks* target)
{
    std::lock_guard lock(mutex_);
    target_ = target;
    if (!target_)
        return;
    // The queue is swapped out and replayed while the lock is held, so a report from another
    // thread waits and cannot overtake the kept ones.
    std::vector<std::function<void(engine::EngineCallbacks&)>> kept;
    kept.swap(kept_);
    for (auto& report : kept)
        report(*target_);
}

void EventRelay::Relay(std::function<void(engine::EngineCallbacks&)> report)
{
    std::lock_guard lock(mutex_);
    // Called under the lock, so reports reach the target one at a time, in the order they were
    // made.
    if (target_)
        report(*target_);
    else
        kept_.push_back(std::move(report));
}

void EventRelay::onOpened(const engine::MediaInfo& info)
{
    // The closure holds a copy of info, as the report may run after this call returns.
    Relay([info](engine::EngineCallbacks& to) { to.onOpened(info); });
}
void EventRelay::onPlaying()
{
    Relay([](engine::EngineCallbacks& to) { to.onPlaying(); });
}
void EventRelay::onHalted(engine::HaltReason reason)
{
    Relay([reason](engine::EngineCallbacks& to) { to.onHalted(reason); });
}
void EventRelay::onPosition(double seconds, double duration)
{
    Relay([seconds, duration](engine::EngineCallbacks& to) { to.onPosition(seconds, duration); });
}
void EventRelay::onFirstFrame()
{
    Relay([](engine::EngineCallbacks& to) { to.onFirstFrame(); });
}
void EventRelay::onFailed(engine::OpenError error, const std::string& reason)
{
    // Set before relaying and atomic, so Failed() holds from any thread even while the report is
    // still kept.
    failed_ = true;
    Relay([error, reason](engine::EngineCallbacks& to) { to.onFailed(error, reason); });
}

}  // namespace qintaro::player
