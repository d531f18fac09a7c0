#include "player/win32/UiBridge.h"

namespace qintaro::player {

void UiBridge::Post(std::function<void()> work)
{
    Push(0, std::move(work));
}

void UiBridge::PostLatest(int key, std::function<void()> work)
{
    Push(key, std::move(work));
}

void UiBridge::Push(int key, std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    if (key != 0)
        std::erase_if(queue_, [key](const Item& item) { return item.key == key; });
    queue_.push_back(Item{key, std::move(work)});
    // One message stands for everything queued until the UI thread drains it.
    if (!posted_)
        posted_ = PostMessageW(window_, kMessage, 0, 0) != FALSE;
}

void UiBridge::Drain()
{
    // A piece of work may remove the control, and with it the bridge's last other owner.
    const std::shared_ptr<UiBridge> keepAlive = shared_from_this();
    std::vector<Item> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
        posted_ = false;
    }
    for (auto& item : batch) {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
        }
        try {
            item.work();
        } catch (...) {
            // One failing piece (a handler of the control's events threw) does not cost the rest.
        }
    }
}

void UiBridge::Discard()
{
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void UiBridge::Close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
}

}  // namespace qintaro::player
