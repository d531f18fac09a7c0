#include "player/engine/PacketQueue.h"

#include <algorithm>

namespace qintaro::engine {

namespace {
constexpr double kQueueSeconds = 1.0;
constexpr std::size_t kQueueBytes = 8u << 20;
constexpr double kCapSeconds = 10.0;
constexpr std::size_t kCapFloor = 2u << 20;
constexpr std::size_t kCapCeiling = 16u << 20;
}  // namespace

std::size_t queuedBytesCap(std::int64_t fileBytes, double durationSeconds)
{
    if (fileBytes <= 0 || !(durationSeconds > 0.0))
        return kCapCeiling;
    double bytes = double(fileBytes) / durationSeconds * kCapSeconds;
    return std::size_t(std::clamp(bytes, double(kCapFloor), double(kCapCeiling)));
}

PacketQueue::PacketQueue(AVRational timeBase, std::condition_variable* taken)
    : taken_(taken), timeBase_(timeBase) {}

void PacketQueue::put(PacketPtr packet, int serial)
{
    {
        std::lock_guard lock(mutex_);
        if (aborted_ || serial != serial_)
            return;
        if (packet)
            bytes_ += std::size_t(packet->size) + sizeof(AVPacket);
        items_.push_back({std::move(packet), serial});
    }
    ready_.notify_one();
}

bool PacketQueue::get(PacketPtr& packet, int& serial)
{
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return aborted_ || !items_.empty(); });
        if (aborted_)
            return false;
        Item& item = items_.front();
        if (item.packet)
            bytes_ -= std::size_t(item.packet->size) + sizeof(AVPacket);
        packet = std::move(item.packet);
        serial = item.serial;
        items_.pop_front();
    }
    if (taken_)
        taken_->notify_all();
    return true;
}

void PacketQueue::flush(int serial)
{
    std::lock_guard lock(mutex_);
    items_.clear();
    bytes_ = 0;
    serial_ = serial;
}

void PacketQueue::abort()
{
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        items_.clear();
        bytes_ = 0;
    }
    ready_.notify_all();
}

bool PacketQueue::full() const
{
    std::lock_guard lock(mutex_);
    if (bytes_ >= kQueueBytes)
        return true;
    // The span of decoding times queued, from the first packet that has one to the last (both
    // found within a few steps of the ends); packets without one count by number (25 a second).
    auto hasDts = [](const Item& item) { return item.packet && item.packet->dts != AV_NOPTS_VALUE; };
    auto first = std::find_if(items_.begin(), items_.end(), hasDts);
    auto last = std::find_if(items_.rbegin(), items_.rend(), hasDts);
    // In floating point: a damaged file's timestamps can lie far enough apart that their
    // difference overflows.
    if (first != items_.end() &&
        av_q2d(timeBase_) * (double(last->packet->dts) - double(first->packet->dts)) >= kQueueSeconds)
        return true;
    return items_.size() >= 250;
}

bool PacketQueue::showsLaterBy(std::int64_t pts, double seconds, int serial) const
{
    std::lock_guard lock(mutex_);
    const double tb = av_q2d(timeBase_);
    for (const Item& item : items_) {
        const AVPacket* p = item.packet.get();
        if (!p || item.serial != serial)
            break;
        // Packets come in decoding order: none after one decoded past the moment is shown by it.
        if (p->dts != AV_NOPTS_VALUE && double(p->dts) * tb > seconds)
            break;
        if (p->pts != AV_NOPTS_VALUE && p->pts > pts && double(p->pts) * tb <= seconds)
            return true;
    }
    return false;
}

bool PacketQueue::empty() const
{
    std::lock_guard lock(mutex_);
    return items_.empty();
}

std::size_t PacketQueue::bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace qintaro::engine
