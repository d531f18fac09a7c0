/*
 * Implements the ring as a mutex-guarded deque of chunks, each holding either decoded bytes or
 * only a count of silent bytes, with `bytes_` counting what is still unread across them. `push`
 * blocks on `space_` until the unread bytes fall under the limit. `read`, `dropBefore`, `flush`
 * and `abort` each notify `space_` after releasing the lock. `flush` sets a new serial, so a push
 * for an older serial returns false. A gap between the last pushed end and the next `pts` becomes
 * a silence chunk.
 */
#include "player/engine/AudioRing.h"

#include <algorithm>
#include <cstring>

namespace qintaro::engine {

namespace {
constexpr double kRingSeconds = 0.25;
// Timestamps in milliseconds and resampling leave a few samples of difference between one chunk's
// end and the next one's start: no gap. Beyond ten seconds the timestamps are broken rather than
// the sound missing, and the clock jumps with them.
constexpr double kGapMin = 0.005;
constexpr double kGapMax = 10.0;
}

void AudioRing::configure(int bytesPerFrame, int sampleRate)
{
    std::lock_guard lock(mutex_);
    // The floor of 1 keeps the later divisions by `bytesPerFrame_` and `sampleRate_` from dividing
    // by zero.
    bytesPerFrame_ = std::max(bytesPerFrame, 1);
    sampleRate_ = std::max(sampleRate, 1);
}

bool AudioRing::push(std::vector<std::uint8_t> data, double pts, int serial, double step)
{
    std::unique_lock lock(mutex_);
    // Example: at 48000 Hz and 4 bytes a frame, the limit is 12000 frames, or 48000 bytes. A push
    // only waits until `bytes_` is below the limit, so its chunk may carry the total past it.
    auto limit = std::size_t(kRingSeconds * sampleRate_) * std::size_t(bytesPerFrame_);
    space_.wait(lock, [&] { return aborted_ || serial != serial_ || bytes_ < limit; });
    if (aborted_ || serial != serial_)
        return false;
    if (step <= 0.0)
        step = 1.0 / sampleRate_;
    const double gap = pts - pushedEnd_;
    // `pushed_` is false after a flush, so the first chunk after a seek never has silence put
    // before it.
    if (pushed_ && gap > kGapMin && gap <= kGapMax) {
        Chunk silence;
        silence.pts = pushedEnd_;
        silence.step = step;
        // The gap is rounded to the nearest whole frame: 0.02 s at a step of 1/48000 gives 960
        // frames, or 3840 bytes.
        silence.silence = std::size_t(gap / step + 0.5) * std::size_t(bytesPerFrame_);
        bytes_ += silence.silence;
        chunks_.push_back(std::move(silence));
    }
    pushed_ = true;
    pushedEnd_ = pts + double(data.size() / std::size_t(bytesPerFrame_)) * step;
    bytes_ += data.size();
    Chunk chunk;
    chunk.data = std::move(data);
    chunk.pts = pts;
    chunk.step = step;
    chunks_.push_back(std::move(chunk));
    return true;
}

void AudioRing::markEnd(int serial)
{
    std::lock_guard lock(mutex_);
    if (serial == serial_)
        endMarked_ = true;
}

std::size_t AudioRing::read(std::uint8_t* out, std::size_t frames, double& startPts, double* endPts)
{
    std::size_t copied = 0;
    {
        std::lock_guard lock(mutex_);
        std::size_t want = frames * std::size_t(bytesPerFrame_);
        while (copied < want && !chunks_.empty()) {
            Chunk& c = chunks_.front();
            if (copied == 0)
                startPts = c.pts + double(c.offset / bytesPerFrame_) * c.step;
            std::size_t n = std::min(want - copied, c.size() - c.offset);
            if (c.silence)
                std::memset(out + copied, 0, n);
            else
                std::memcpy(out + copied, c.data.data() + c.offset, n);
            copied += n;
            c.offset += n;
            bytes_ -= n;
            // This is overwritten for each chunk touched, so it ends at the position in the last
            // chunk read from.
            if (endPts)
                *endPts = c.pts + double(c.offset / bytesPerFrame_) * c.step;
            if (c.offset == c.size())
                chunks_.pop_front();
        }
    }
    space_.notify_one();
    return copied / std::size_t(bytesPerFrame_);
}

void AudioRing::dropBefore(double pts)
{
    {
        std::lock_guard lock(mutex_);
        while (!chunks_.empty()) {
            Chunk& c = chunks_.front();
            const double end = c.pts + double(c.size() / std::size_t(bytesPerFrame_)) * c.step;
            // Only the unread part is subtracted, since `bytes_` no longer counts the bytes
            // already read.
            if (end <= pts) {
                bytes_ -= c.size() - c.offset;
                chunks_.pop_front();
                continue;
            }
            const double at = c.pts + double(c.offset / std::size_t(bytesPerFrame_)) * c.step;
            if (at < pts) {
                // The skip is truncated to whole frames: at 1.0 s, with `pts` 1.01 s and a step of
                // 1/48000, it is 480 frames.
                const auto skip = std::min(std::size_t((pts - at) / c.step) * std::size_t(bytesPerFrame_), c.size() - c.offset);
                c.offset += skip;
                bytes_ -= skip;
            }
            break;
        }
    }
    space_.notify_one();
}

void AudioRing::flush(int serial)
{
    {
        std::lock_guard lock(mutex_);
        chunks_.clear();
        bytes_ = 0;
        serial_ = serial;
        endMarked_ = false;
        pushed_ = false;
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
    // Silence chunks count as queued sound here, the same as decoded data.
    return double(bytes_ / std::size_t(bytesPerFrame_)) / sampleRate_;
}

}  // namespace qintaro::engine
