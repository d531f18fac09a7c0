#pragma once

// In-memory sinks and an event recorder for driving the real engine in tests.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player/engine/Engine.h"
#include "player/engine/Seams.h"

extern "C" {
#include <libavutil/log.h>
}

namespace qintaro::engine::test {

// Whether this build runs at full speed. Under the sanitizers the engine's threads run several
// times slower and are scheduled unlike at full speed, so a picture may come late or be dropped
// on a machine that is merely busy: there a test checks the order of events, and asserts
// real-time bounds (how late, how many dropped, how long) only at full speed.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QINTARO_TEST_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QINTARO_TEST_UNDER_SANITIZER 1
#endif
#ifdef QINTARO_TEST_UNDER_SANITIZER
inline constexpr bool kFullSpeed = false;
#else
inline constexpr bool kFullSpeed = true;
#endif

// FFmpeg says nothing during the engine's tests (the damaged files make it talk a lot); one
// environment for the whole test program, whichever of its files are linked in.
struct QuietFfmpeg : testing::Environment {
    void SetUp() override { av_log_set_level(AV_LOG_QUIET); }
};
inline const auto* const quietFfmpeg = testing::AddGlobalTestEnvironment(new QuietFfmpeg);

inline std::string fixture(const char* name) { return std::string(QINTARO_FIXTURES) + "/" + name; }

// A file of the shared samples beside the project. A test that needs one and cannot find it
// fails: it has not shown what it is there for.
inline std::string sample(const char* name)
{
    std::string path = std::string(QINTARO_SAMPLES) + "/" + name;
    if (!std::filesystem::exists(path))
        ADD_FAILURE() << "sample file missing: " << path;
    return path;
}

// Installs a hook at the engine's seams for one scope.
struct SeamHook {
    explicit SeamHook(seam::Hook hook) { seam::setHook(hook); }
    ~SeamHook() { seam::setHook(nullptr); }
    SeamHook(const SeamHook&) = delete;
    SeamHook& operator=(const SeamHook&) = delete;
};

struct Event {
    enum Kind { Opened, Playing, Halted, FirstFrame, Failed } kind;
    HaltReason halt = HaltReason::Paused;
    OpenError error = OpenError::None;
    std::string reason = {};
};

class Recorder : public EngineCallbacks {
public:
    // An Opened event's reason is what the file holds that does not play (MediaInfo::leftOut).
    void onOpened(const MediaInfo& info) override { add({Event::Opened, {}, OpenError::None, info.leftOut}); }
    void onPlaying() override { add({Event::Playing}); }
    void onHalted(HaltReason r) override { add({Event::Halted, r}); }
    void onFirstFrame() override { add({Event::FirstFrame}); }
    void onFailed(OpenError e, const std::string& reason) override { add({Event::Failed, {}, e, reason}); }
    void onPosition(double seconds, double duration) override
    {
        {
            std::lock_guard lock(mutex_);
            lastPosition_ = seconds;
            lastDuration_ = duration;
        }
        cv_.notify_all();
    }

    // Waits until an event matching `match` has arrived (counting from `from`); false on timeout.
    bool waitFor(const std::function<bool(const Event&)>& match, double seconds = 10.0, std::size_t from = 0)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (std::size_t i = from; i < events_.size(); ++i)
                if (match(events_[i]))
                    return true;
            return false;
        });
    }
    bool waitHalt(HaltReason r, double seconds = 10.0, std::size_t from = 0)
    {
        return waitFor([r](const Event& e) { return e.kind == Event::Halted && e.halt == r; }, seconds, from);
    }
    bool waitKind(Event::Kind k, double seconds = 10.0, std::size_t from = 0)
    {
        return waitFor([k](const Event& e) { return e.kind == k; }, seconds, from);
    }
    // Waits until the last position reported satisfies `match`; false on timeout.
    bool waitPosition(const std::function<bool(double)>& match, double seconds = 10.0)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return match(lastPosition_); });
    }
    // Waits until the length the last position event gave satisfies `match`; false on timeout.
    bool waitLength(const std::function<bool(double)>& match, double seconds = 10.0)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return match(lastDuration_); });
    }
    std::vector<Event> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    double lastPosition()
    {
        std::lock_guard lock(mutex_);
        return lastPosition_;
    }
    // The length the last position event gave.
    double lastDuration()
    {
        std::lock_guard lock(mutex_);
        return lastDuration_;
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    void add(Event e)
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
        }
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    double lastPosition_ = 0.0;
    double lastDuration_ = 0.0;
};

// Keeps a copy of the last picture presented.
class MemoryVideo : public VideoSink {
public:
    explicit MemoryVideo(FrameSize box = {}) : box_(box) {}
    FrameSize videoBox() override { return box_; }
    // With `lendExtra` set, lends memory with rows that many bytes longer than the picture's, and
    // counts the pictures that arrive in it.
    PictureMemory pictureMemory(FrameSize size) override
    {
        if (!lendExtra)
            return {};
        lentStride = size.width * 4 + *lendExtra;
        lent.assign(std::size_t(std::max(lentStride, 0)) * size.height, 0xab);
        return {lent.data(), lentStride};
    }
    void present(const VideoFrame& f) override
    {
        std::lock_guard lock(mutex_);
        inLentMemory += !lent.empty() && f.pixels == lent.data() && f.stride == lentStride;
        width = f.width;
        height = f.height;
        pts = f.pts;
        ++count;
        pixels.resize(std::size_t(f.width) * f.height * 4);
        for (int y = 0; y < f.height; ++y)
            std::memcpy(pixels.data() + std::size_t(y) * f.width * 4, f.pixels + std::size_t(y) * f.stride,
                        std::size_t(f.width) * 4);
    }
    // B, G, R of a pixel of the last picture.
    std::array<int, 3> at(int x, int y)
    {
        std::lock_guard lock(mutex_);
        const std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 4;
        return {p[0], p[1], p[2]};
    }
    double lastPts()
    {
        std::lock_guard lock(mutex_);
        return pts;
    }
    int shown()
    {
        std::lock_guard lock(mutex_);
        return count;
    }

    std::optional<int> lendExtra;
    std::vector<std::uint8_t> lent;  // presenter thread
    int lentStride = 0;
    int inLentMemory = 0;

    std::mutex mutex_;
    FrameSize box_;
    int width = 0, height = 0;
    double pts = -1.0;
    int count = 0;
    std::vector<std::uint8_t> pixels;
};

// An audio device on its own thread. Real time: pulls 10 ms every 10 ms. Fast: pulls as fast as
// the engine delivers, for tests that only look at the samples.
class MemoryAudio : public AudioSink {
public:
    MemoryAudio(bool realTime, AudioFormat format = {}) : realTime_(realTime), format_(format) {}
    ~MemoryAudio() override { stop(); }
    AudioFormat format() const override { return format_; }
    bool start(AudioSource& source) override
    {
        running_ = true;
        thread_ = std::thread([this, &source] {
            std::size_t frames = std::size_t(format_.sampleRate / 100);
            std::vector<float> buffer(frames * format_.channels);
            auto next = std::chrono::steady_clock::now();
            while (running_) {
                source.pull(buffer.data(), frames);
                {
                    std::lock_guard lock(mutex_);
                    samples.insert(samples.end(), buffer.begin(), buffer.end());
                }
                if (realTime_) {
                    next += std::chrono::milliseconds(10);
                    std::this_thread::sleep_until(next);
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        });
        return true;
    }
    void stop() override
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    double latency() const override { return realTime_ ? 0.01 : 0.0; }

    // The first channel of sample frames [from, to), with runs of silence (what the engine gives
    // while starved) removed.
    std::vector<float> sound(std::size_t from = 0, std::size_t to = std::size_t(-1))
    {
        std::lock_guard lock(mutex_);
        std::vector<float> out;
        std::size_t ch = std::size_t(format_.channels), n = std::min(samples.size() / ch, to), i = std::min(from, n);
        while (i < n) {
            std::size_t j = i;
            while (j < n && samples[j * ch] == 0.0f)
                ++j;
            if (j - i < 16)
                for (std::size_t k = i; k < j; ++k)
                    out.push_back(0.0f);
            for (i = j; i < n && samples[i * ch] != 0.0f; ++i)
                out.push_back(samples[i * ch]);
        }
        return out;
    }
    // Sample frames pulled so far.
    std::size_t frames()
    {
        std::lock_guard lock(mutex_);
        return samples.size() / std::size_t(format_.channels);
    }

    std::mutex mutex_;
    std::vector<float> samples;

private:
    bool realTime_;
    AudioFormat format_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The threads of this process now. ThreadSanitizer's runtime starts a thread of its own when the
// process starts its first one; a thread started and joined once here first makes it part of
// every count, so a count before an engine and one after it compare the engine's threads alone.
inline int threadCount()
{
    static const bool runtimeStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeStarted;
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Waits until the process has no more than `most` threads (those that were joined or have
// returned take a moment to leave the list); false when some are still there after `seconds`.
inline bool waitThreadsAtMost(int most, double seconds = 10.0)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (threadCount() > most) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Frequency of a tone by its rising zero crossings, with a little hysteresis so the near-silent
// padding of lossy codecs does not count; measured between the first and the last crossing.
inline double toneFrequency(const std::vector<float>& s, int rate)
{
    long first = -1, last = -1, crossings = 0;
    bool low = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] < -0.02f)
            low = true;
        else if (low && s[i] > 0.02f) {
            low = false;
            if (first < 0)
                first = long(i);
            last = long(i);
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : double(crossings - 1) * rate / double(last - first);
}

inline void expectNoFailure(Recorder& events)
{
    for (const Event& e : events.events())
        EXPECT_NE(e.kind, Event::Failed) << e.reason;
}

}  // namespace qintaro::engine::test
