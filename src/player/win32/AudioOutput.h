#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "player/engine/Sinks.h"
#include "toolkit/UniqueHandle.h"

namespace qintaro::player {

// The player's sound: WASAPI in shared mode, event-driven; when that cannot be opened, waveOut;
// when neither has a device, start() says so and the engine plays on the system clock.
// The device is opened and fed on the output's own thread, which lives from the first format()
// or start() until stop() or destruction.
class AudioOutput final : public engine::AudioSink {
public:
    enum class Kind { None, Wasapi, WaveOut };

    // `tryWasapi` false goes straight to waveOut (tests of the fallback).
    explicit AudioOutput(bool tryWasapi = true) : tryWasapi_(tryWasapi) {}

    // Loads the system's sound libraries and drivers on a thread of its own and returns at once,
    // so that a device opened a moment later finds them loaded. The thread holds no device and
    // is left to end by itself. Once per process; later calls do nothing.
    static void WarmUp();
    ~AudioOutput() override;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    engine::AudioFormat format() const override;
    bool start(engine::AudioSource& source) override;
    void stop() override;
    double latency() const override { return latency_.load(); }

    // What was opened; None until the device has been opened, and when there is no device.
    Kind OpenedKind() const;

private:
    enum class Phase { NotStarted, Opening, Ready, Running, Stopping, Done };

    void BeginOpening(std::unique_lock<std::mutex>& lock) const;
    void EnsureOpened() const;
    void Run();
    bool OpenWasapi();
    bool OpenWaveOut();
    void FeedWasapi();
    void FeedWaveOut();
    void CloseDevice();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::thread thread_;
    mutable Phase phase_ = Phase::NotStarted;
    const bool tryWasapi_;
    Kind kind_ = Kind::None;
    engine::AudioFormat format_;
    engine::AudioSource* source_ = nullptr;
    std::atomic<double> latency_{0.0};
    toolkit::KernelHandle stopEvent_;  // set by stop(): wakes the feeding loop

    struct Device;
    Device* device_ = nullptr;  // audio thread only
};

}  // namespace qintaro::player
