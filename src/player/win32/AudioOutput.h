#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "player/engine/Sinks.h"
#include "toolkit/UniqueHandle.h"

namespace qintaro::player {

// The player's sound: WASAPI in shared mode, event-driven; when that cannot be opened, waveOut;
// when neither has a device, start() says so and the engine plays on the system clock.
// The device is opened and fed on the output's own thread, which lives from the first format()
// or start() until stop() or destruction. A stop() while the device is still opening does not
// wait for it: the thread, which owns what it works on, closes the device and ends by itself
// once the system answers; a format() or start() waiting for the opening returns at once.
class AudioOutput final : public engine::AudioSink {
public:
    enum class Kind { None, Wasapi, WaveOut };

    // `tryWasapi` false goes straight to waveOut (tests of the fallback).
    explicit AudioOutput(bool tryWasapi = true);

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
    double latency() const override;

    // What was opened; None until the device has been opened, and when there is no device.
    Kind OpenedKind() const;

    struct State;

private:
    void BeginOpening(std::unique_lock<std::mutex>& lock) const;
    void EnsureOpened() const;

    std::shared_ptr<State> state_;  // shared with the output's thread
    mutable std::thread thread_;
};

}  // namespace qintaro::player
