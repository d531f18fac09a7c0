// Fuzz target: the engine opening and playing any bytes as an FLV file, with no picture and no
// sound device, presenting every picture at once. Each input is written to a temporary file (the
// engine reads by path) and given a bounded time to open, play and end; then the engine is
// destroyed, whatever state it is in.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "player/engine/Engine.h"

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

    Waiter waiter;
    NullVideo video;
    {
        Engine engine(waiter, &video, nullptr);
        engine.setFreeRun(true);
        engine.open(path, true);
        waiter.wait(std::chrono::milliseconds(limitMs));
        // A few commands against whatever state it reached.
        engine.seek(engine.duration() / 2);
        engine.pause();
        engine.play();
    }
    std::remove(path.c_str());
    return 0;
}
