#pragma once

// Decoded pictures between the video decoder and the presenter: a few at most, in the order they
// are shown, each with the serial of the seek it belongs to. A picture without a frame marks the
// end of the video stream.
//
// Guarded by the engine's lock: the caller holds it for every call, and the decoder waits for
// room on it. Pictures of an earlier serial are stale; the presenter drops them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "player/engine/Ffmpeg.h"

namespace qintaro::engine {

struct QueuedFrame {
    FramePtr frame;  // null: the end of the video stream
    double pts = 0.0;
    double duration = 0.0;
    int serial = 0;
    bool shownEarly = false;  // already on the screen: shown while the file was still opening
};

class PictureQueue {
public:
    static constexpr std::size_t kCapacity = 3;

    // Waits, releasing `lock` meanwhile, until there is room or `giveUp()` is true; true when
    // there is room. `giveUp` is asked with the lock held.
    template <class GiveUp>
    bool waitForRoom(std::unique_lock<std::mutex>& lock, GiveUp giveUp)
    {
        room_.wait(lock, [&] { return giveUp() || items_.size() < kCapacity; });
        return !giveUp();
    }
    void wakeWaiters() { room_.notify_all(); }  // a seek or shutdown: the waiter asks giveUp again

    void push(QueuedFrame picture) { items_.push_back(std::move(picture)); }
    QueuedFrame pop();
    void clear();
    void dropStale(int serial);  // every picture at the front not of `serial`

    bool empty() const { return items_.empty(); }
    const QueuedFrame& front() const { return items_.front(); }
    QueuedFrame& front() { return items_.front(); }
    bool endNext() const { return !items_.empty() && !items_.front().frame; }
    bool secondReady() const { return items_.size() >= 2 && items_[1].frame; }  // another picture behind the first
    bool secondKnown() const { return items_.size() >= 2; }  // another picture, or the end, behind the first

private:
    std::deque<QueuedFrame> items_;
    std::condition_variable room_;
};

}  // namespace qintaro::engine
