#include "player/engine/AudioRing.h"

#include <algorithm>
#include <cstring>

namespace qintaro::engine {

namespace {
constexpr double kRingSeconds = 0.25;
}

void AudioRing::configure(int bytesPerFrame, int sampleRate)
{
    std::lock_guard lock(mutex_);
    bytesPerFrame_ = std::max(bytesPerFrame, 1);
    sampleRate_ = std::max(sampleRate, 1);
}

bool AudioRing::push(std::vector<std::uint8_t> data, double pts, int serial)
{
    std::unique_lock lock(mutex_);
    auto limit = std::size_t(kRingSeconds * sampleRate_) * std::size_t(bytesPerFrame_);
    space_.wait(lock, [&] { return aborted_ || serial != serial_ || bytes_ < limit; });
    if (aborted_ || serial != serial_)
        return false;
    bytes_ += data.size();
    chunks_.push_back({std::move(data), 0, pts});
    return true;
}

void AudioRing::markEnd(int serial)
{
    std::lock_guard lock(mutex_);
    if (serial == serial_)
        endMarked_ = true;
}

std::size_t AudioRing::read(std::uint8_t* out, std::size_t frames, double& startPts)
{
    std::size_t copied = 0;
    {
        std::lock_guard lock(mutex_);
        std::size_t want = frames * std::size_t(bytesPerFrame_);
        while (copied < want && !chunks_.empty()) {
            Chunk& c = chunks_.front();
            if (copied == 0)
                startPts = c.pts + double(c.offset / bytesPerFrame_) / sampleRate_;
            std::size_t n = std::min(want - copied, c.data.size() - c.offset);
            std::memcpy(out + copied, c.data.data() + c.offset, n);
            copied += n;
            c.offset += n;
            bytes_ -= n;
            if (c.offset == c.data.size())
                chunks_.pop_front();
        }
    }
    space_.notify_one();
    return copied / std::size_t(bytesPerFrame_);
}

void AudioRing::flush(int serial)
{
    {
        std::lock_guard lock(mutex_);
        chunks_.clear();
        bytes_ = 0;
        serial_ = serial;
        endMarked_ = false;
    }
    space_.notify_all();
}

void AudioRing::abort()
{
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    space_.notify_all();
}

bool AudioRing::ended() const
{
    std::lock_guard lock(mutex_);
    return endMarked_ && chunks_.empty();
}

double AudioRing::queuedSeconds() const
{
    std::lock_guard lock(mutex_);
    return double(bytes_ / std::size_t(bytesPerFrame_)) / sampleRate_;
}

}  // namespace qintaro::engine
