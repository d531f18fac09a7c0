/*
 * Every removal, single, stale or all, notifies room_, so a decoder blocked in waitForRoom checks
 * again for space.
 */
#include "player/engine/PictureQueue.h"

namespace qintaro::engine {

// Precondition: the queue is not empty; callers check empty() first.
QueuedFrame PictureQueue::pop()
{
    QueuedFrame picture = std::move(items_.front());
    items_.pop_front();
    room_.notify_all();
    return picture;
}

void PictureQueue::clear()
{
    items_.clear();
    room_.notify_all();
}

void PictureQueue::dropStale(int serial)
{
    while (!items_.empty() && items_.front().serial != serial)
        pop();
}

}  // namespace qintaro::engine
