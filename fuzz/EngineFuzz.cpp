// Fuzz target: the engine opening and playing any bytes as an FLV file, presenting every picture
// at once, with a sound device that pulls as fast as the engine delivers, so the sound decoder,
// the resampler and the ring run on every input that has sound. The device's format (rate,
// channels, sample type, or no device at all) is chosen from the input's bytes, so each is
// met. Each input is written to a temporary file (the engine reads by path) and given a bounded
// time to open, play and end; then the engine is destroyed, whatever state it is in.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/engine/Engine.h"
#include "player/engine/Seams.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace qintaro::engine;

namespace {

class Waiter : public EngineCallbacks {
public:
    void onHalted(HaltReason reason) override
    {
        if (reason == HaltReason::Ended)
            finish();
    }
    void onFailed(OpenError, const std::string&) override { finish(); }
    bool wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return done_; });
    }

private:
    void finish()
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

class NullVideo : public VideoSink {
public:
    FrameSize videoBox() override { return {160, 120}; }
    void present(const VideoFrame& frame) override
    {
        // Touch the first and last byte of the picture: a short buffer shows up under the sanitizer.
        if (frame.pixels && frame.height > 0 && frame.width > 0) {
            volatile std::uint8_t sink = frame.pixels[0];
            sink = frame.pixels[std::size_t(frame.height - 1) * std::size_t(frame.stride) + std::size_t(frame.width) * 4 - 1];
            (void)sink;
        }
    }
};

// A sound device on a thread of its own that pulls in chunks of changing size with no pause, so
// the sound plays as fast as it is decoded. Checks that each pull leaves the buffer's guard bytes
// alone.
class FastAudio : public AudioSink {
public:
    FastAudio(AudioFormat format, bool available) : format_(format), available_(available) {}
    ~FastAudio() override { stop(); }
    AudioFormat format() const override { return format_; }
    bool start(AudioSource& source) override
    {
        if (!available_)
            return false;
        running_ = true;
        thread_ = std::thread([this, &source] { run(source); });
        return true;
    }
    void stop() override
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    double latency() const override { return 0.02; }

private:
    void run(AudioSource& source)
    {
        const std::size_t bytesPerSample = format_.sample == SampleFormat::Float32 ? 4 : 2;
        const std::size_t bytesPerFrame = bytesPerSample * std::size_t(format_.channels);
        const std::size_t chunks[] = {std::size_t(format_.sampleRate / 100), 1, 333, 4096};
        constexpr std::size_t kGuard = 64;
        std::vector<std::uint8_t> buffer;
        for (std::size_t turn = 0; running_; ++turn) {
            const std::size_t frames = chunks[turn % 4];
            const std::size_t bytes = frames * bytesPerFrame;
            buffer.assign(bytes + kGuard, 0xa5);
            source.pull(buffer.data(), frames);
            for (std::size_t i = bytes; i < buffer.size(); ++i)
                if (buffer[i] != 0xa5)
                    __builtin_trap();  // wrote past the frames asked for
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    AudioFormat format_;
    bool available_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

std::uint32_t HashOf(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// The device for an input: one of the formats the Windows sinks meet (a shared-mode mix format,
// waveOut's 16-bit stereo, odd rates and channel counts), or none.
FastAudio DeviceFor(const std::uint8_t* data, std::size_t size)
{
    struct Choice {
        AudioFormat format;
        bool available;
    };
    static const Choice choices[] = {
        {{48000, 2, SampleFormat::Float32}, true}, {{44100, 2, SampleFormat::Int16}, true},
        {{22050, 1, SampleFormat::Float32}, true}, {{96000, 6, SampleFormat::Float32}, true},
        {{8000, 1, SampleFormat::Int16}, true},    {{44100, 8, SampleFormat::Int16}, true},
        {{48000, 2, SampleFormat::Float32}, false},
    };
    const Choice& c = choices[HashOf(data, size) % (sizeof choices / sizeof choices[0])];
    return FastAudio(c.format, c.available);
}

// Whether the input is opened as a file written a moment ago (a recording that may still grow,
// which the engine follows until it has stood still for two seconds) or as one at rest. One
// input in eight is a recording; the rest are dated a minute back, so that each ends where its
// data does instead of at the time limit.
bool WrittenJustNow(const std::uint8_t* data, std::size_t size)
{
    return (HashOf(data, size) >> 8) % 8 == 0;
}

std::string TempPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qintaro-fuzz-" + std::to_string(getpid()) + ".flv";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = TempPath();
    static const long limitMs = [] {
        const char* v = std::getenv("QINTARO_FUZZ_PLAY_MS");
        return v ? std::atol(v) : 3000L;
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    if (!WrittenJustNow(data, size)) {
        std::error_code ignored;
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1),
                                         ignored);
    }

    Waiter waiter;
    NullVideo video;
    FastAudio audio = DeviceFor(data, size);
    {
        Engine engine(waiter, &video, &audio);
        engine.setFreeRun(true);
        // A recording that stands still ends after two seconds here, not thirty: within the time
        // an input is given, so its end is reached too.
        engine.setWriterCheck(nullptr, 2.0);
        engine.open(path, true);
        waiter.wait(std::chrono::milliseconds(limitMs));
        // A few commands against whatever state it reached.
        engine.seek(engine.duration() / 2);
        engine.pause();
        engine.play();
    }
    // A reader still busy when the engine went is left to finish on its own; what it holds is
    // not a leak until it has ended, so the leak check after this input waits for it. One that
    // never ends is a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seam::readersRunning() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            __builtin_trap();  // a reader that does not stop
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::remove(path.c_str());
    return 0;
}
