// engine_bench: runs the playback engine headless on one file.
//
//   engine_bench throughput FILE      every picture decoded and converted to BGRA, no clock
//   engine_bench firstframe FILE [N]  open to first picture presented, N runs (median, max)
//   engine_bench realtime FILE [SPEED] real-time playback into null sinks (at SPEED, 1 by default): its length from the first
//                                     picture and from the open, dropped frames, drift,
//                                     resident memory over the run
//   engine_bench seek FILE [N]        opened paused, then an exact seek to 90% of the length: time to
//                                     the new picture shown; N runs, each a new engine (median, max;
//                                     the processor time of all threads over the seek, median)
//   engine_bench save FILE OUT.mp4    saves FILE as MP4 (as the player's "Save as MP4" does): its time
//   engine_bench realtime-saving FILE SOURCE OUT.mp4
//                                     real-time playback of FILE, as realtime, while SOURCE is saved as
//                                     OUT.mp4 on a thread of lowered priority, as the player saves
//
// Prints one line of key=value pairs, for bench/run.sh to put beside the ffmpeg command's figures.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/convert/Mp4Writer.h"
#include "player/convert/SaveJob.h"
#include "player/engine/Engine.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qintaro::engine;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The inputs are whole files that nobody writes any more, as Windows would tell the engine (the
// engine cannot tell here by itself): without this a file made moments before the run would stand
// at its end until it had been still for half a minute, as a recording being written does.
void finishedFile(Engine& engine)
{
    engine.setWriterCheck([](const std::string&) { return Writer::None; });
}

// Processor time of the whole process (every thread), user and system, in seconds.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory in MB, from the kernel.
double residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

class Events : public EngineCallbacks {
public:
    void onFirstFrame() override { signal(first_); }
    void onHalted(HaltReason r) override
    {
        if (r == HaltReason::Ended)
            signal(ended_);
        if (r == HaltReason::Paused)
            signal(paused_);
        if (r == HaltReason::SeekWhilePaused)
            signal(seeked_);
    }
    void onFailed(OpenError, const std::string& reason) override
    {
        std::fprintf(stderr, "failed: %s\n", reason.c_str());
        signal(failed_);
    }
    bool waitFirst(double s) { return wait(first_, s); }
    bool waitEnd(double s) { return wait(ended_, s); }
    bool waitPaused(double s) { return wait(paused_, s); }
    bool waitSeeked(double s) { return wait(seeked_, s); }
    bool failed() { return failed_; }

private:
    void signal(bool& flag)
    {
        {
            std::lock_guard lock(mutex_);
            flag = true;
        }
        cv_.notify_all();
    }
    bool wait(bool& flag, double s)
    {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::duration<double>(s), [&] { return flag || failed_; });
        return flag;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool first_ = false, ended_ = false, paused_ = false, seeked_ = false, failed_ = false;
};

// Takes the picture as the window's presenter does: it lends the engine memory of its own, which
// each picture is converted straight into, and throws the picture away. Should the engine not
// use that memory, the picture is copied, as the presenter would then.
class NullVideo : public VideoSink {
public:
    FrameSize videoBox() override { return {}; }
    PictureMemory pictureMemory(FrameSize size) override
    {
        if (copyOnly)
            return {};
        stride_ = (size.width * 4 + 63) & ~63;
        lent_.resize(std::size_t(stride_) * size.height);
        return {lent_.data(), stride_};
    }
    void present(const VideoFrame& f) override
    {
        if (f.pixels != lent_.data()) {
            scratch_.resize(std::size_t(f.width) * f.height * 4);
            for (int y = 0; y < f.height; ++y)
                std::memcpy(scratch_.data() + std::size_t(y) * f.width * 4, f.pixels + std::size_t(y) * f.stride,
                            std::size_t(f.width) * 4);
        }
        ++frames;
    }
    std::atomic<long> frames{0};
    bool copyOnly = std::getenv("QINTARO_BENCH_COPY") != nullptr;  // lend nothing: copy every picture

private:
    std::vector<std::uint8_t> lent_, scratch_;
    int stride_ = 0;
};

// A sound device that plays nothing: 10 ms pulls paced in real time, or 100 ms pulls as fast as
// sound comes. Free running, it takes sound as fast as the engine delivers it (as the ffmpeg
// command's null output does) without spinning on an empty ring: a pull that came back silent
// waits a little longer each time, up to a millisecond, and one that brought sound is followed
// at once by the next. QINTARO_BENCH_SPIN=1 pulls every 100 microseconds whatever came back, as
// this sink did before (each empty pull takes the engine's lock and clears 38 KB, thousands of
// times a second; a device pulls about a hundred times a second).
class NullAudio : public AudioSink {
public:
    explicit NullAudio(bool realTime) : realTime_(realTime) {}
    ~NullAudio() override { stop(); }
    AudioFormat format() const override { return {48000, 2, SampleFormat::Float32}; }
    bool start(AudioSource& source) override
    {
        running_ = true;
        thread_ = std::thread([this, &source] {
            const int frames = realTime_ ? 480 : 4800;
            std::vector<float> buffer(std::size_t(frames) * 2);
            auto next = Clock::now();
            auto idle = std::chrono::microseconds(100);
            while (running_) {
                source.pull(buffer.data(), frames);
                if (realTime_) {
                    next += std::chrono::milliseconds(10);
                    std::this_thread::sleep_until(next);
                } else if (spin_) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                } else if (silent(buffer)) {
                    std::this_thread::sleep_for(idle);
                    idle = std::min(idle * 2, std::chrono::microseconds(1000));
                } else {
                    idle = std::chrono::microseconds(100);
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
    double latency() const override { return realTime_ ? 0.02 : 0.0; }

private:
    // The engine fills what it has no sound for with zeros; sound itself is seldom exactly zero
    // in its first 32 frames.
    static bool silent(const std::vector<float>& buffer)
    {
        return std::all_of(buffer.begin(), buffer.begin() + 64, [](float v) { return v == 0.0f; });
    }

    bool realTime_;
    bool spin_ = std::getenv("QINTARO_BENCH_SPIN") != nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

int throughput(const std::string& path)
{
    NullVideo video;
    NullAudio audio(false);
    Events events;
    Engine engine(events, &video, &audio);
    finishedFile(engine);
    engine.setFreeRun(true);
    auto start = Clock::now();
    engine.open(path, true);
    // Resident memory sampled as the file goes by: the peak over its first and its second half.
    std::vector<std::pair<double, double>> samples;  // position, MB
    while (!events.waitEnd(0.1)) {
        if (events.failed())
            return 1;
        samples.emplace_back(engine.position(), residentMb());
    }
    double seconds = since(start);
    double half = engine.duration() / 2, firstHalf = 0, secondHalf = 0;
    for (auto [pos, mb] : samples)
        (pos < half ? firstHalf : secondHalf) = std::max(pos < half ? firstHalf : secondHalf, mb);
    std::printf("mode=throughput frames=%ld seconds=%.3f fps=%.1f media_seconds=%.2f "
                "resident_mb_peak_first_half=%.1f resident_mb_peak_second_half=%.1f queued_mb_peak=%.1f\n",
                video.frames.load(), seconds, video.frames / seconds, engine.duration(), firstHalf, secondHalf,
                double(engine.stats().peakQueuedBytes) / (1024.0 * 1024.0));
    return 0;
}

int firstFrame(const std::string& path, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        NullVideo video;
        NullAudio audio(true);
        Events events;
        auto start = Clock::now();
        Engine engine(events, &video, &audio);
        finishedFile(engine);
        engine.open(path, true);
        if (!events.waitFirst(10))
            return 1;
        times.push_back(since(start) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    std::printf("mode=firstframe runs=%d median_ms=%.1f max_ms=%.1f\n", runs, times[times.size() / 2], times.back());
    return 0;
}

// The pictures of the file's first picture stream, counted by reading it through: what the
// engine left out at a speed is this less what it presented (the decoder also skips pictures
// no other refers to when it falls behind, which the engine does not count).
long long picturesIn(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    long long count = -1;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        if (video >= 0 && packet) {
            count = 0;
            while (av_read_frame(format, packet) >= 0) {
                count += packet->stream_index == video && packet->size > 0;
                av_packet_unref(packet);
            }
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return count;
}

int realTime(const std::string& path, double speed)
{
    const long long pictures = picturesIn(path);
    NullVideo video;
    NullAudio audio(true);
    Events events;
    Engine engine(events, &video, &audio);
    finishedFile(engine);
    engine.setSpeed(speed);
    auto opened = Clock::now();
    engine.open(path, true);
    // A file whose first picture comes late (a live publish) is waited for at its time.
    if (!events.waitFirst(60))
        return 1;
    double startMb = residentMb(), peakMb = startMb;
    auto start = Clock::now();
    while (!events.waitEnd(0.5))
        peakMb = std::max(peakMb, residentMb());
    Engine::Stats s = engine.stats();
    std::printf("mode=realtime speed=%.2f seconds=%.2f seconds_from_open=%.2f presented=%lld dropped=%lld skipped=%lld "
                "left_out=%lld max_drift_ms=%.1f resident_mb_after_first_frame=%.1f resident_mb_peak=%.1f\n",
                speed, since(start), since(opened), s.framesPresented, s.framesDropped, s.framesSkipped,
                pictures >= 0 ? pictures - s.framesPresented : -1, s.maxDrift * 1000.0, startMb, peakMb);
    return 0;
}

int seekFar(const std::string& path, int runs)
{
    std::vector<double> times, cpu;
    double target = 0;
    for (int i = 0; i < runs; ++i) {
        NullVideo video;
        Events events;
        Engine engine(events, &video, nullptr);
        engine.open(path, false);
        if (!events.waitPaused(30))
            return 1;
        target = engine.duration() * 0.9;
        auto start = Clock::now();
        double cpuStart = cpuSeconds();
        engine.seek(target, SeekMode::Exact);
        if (!events.waitSeeked(30))
            return 1;
        times.push_back(since(start) * 1000.0);
        cpu.push_back((cpuSeconds() - cpuStart) * 1000.0);  // all threads: decoding is most of it
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("mode=seek runs=%d target_s=%.2f median_ms=%.1f max_ms=%.1f cpu_ms=%.1f\n", runs, target,
                times[times.size() / 2], times.back(), cpu[cpu.size() / 2]);
    return 0;
}

int saveAsMp4(const std::string& path, const std::string& out)
{
    auto start = Clock::now();
    // The reading pass ends where the progress reaches a tenth.
    double readSeconds = -1;
    qintaro::convert::SaveControl control;
    control.progress = [&](double fraction) {
        if (readSeconds < 0 && fraction >= 0.1)
            readSeconds = since(start);
    };
    const qintaro::convert::SaveResult result = qintaro::convert::saveMp4(path, out, {}, control);
    const double seconds = since(start);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.line().c_str());
        return 1;
    }
    std::printf("mode=save seconds=%.3f read_seconds=%.3f parts=%zu\n", seconds, readSeconds, result.written.size());
    return 0;
}

// The saving thread in the background, as the player runs it (Windows' background mode: the
// lowest processor, disk and memory priority): here the scheduler's idle class.
void lowerPriority()
{
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
}

int realTimeSaving(const std::string& path, const std::string& source, const std::string& out)
{
    NullVideo video;
    NullAudio audio(true);
    Events events;
    auto saveStart = Clock::now();
    auto job = std::make_unique<qintaro::convert::SaveJob>(qintaro::convert::SaveJob::Request{source, out, {}, {}}, lowerPriority);
    Engine engine(events, &video, &audio);
    finishedFile(engine);
    engine.open(path, true);
    if (!events.waitFirst(60))
        return 1;
    auto start = Clock::now();
    double saveSeconds = -1;
    while (!events.waitEnd(0.05))
        if (saveSeconds < 0 && job->done())
            saveSeconds = since(saveStart);
    const double saved = job->progress();
    const bool whole = job->done() && job->result().ok();
    Engine::Stats s = engine.stats();
    job.reset();  // a save that outlasts the playback is cancelled
    std::printf("mode=realtime-saving seconds=%.2f presented=%lld dropped=%lld max_drift_ms=%.1f saved_fraction=%.2f "
                "save_done=%d save_seconds=%.2f\n",
                since(start), s.framesPresented, s.framesDropped, s.maxDrift * 1000.0, saved, whole ? 1 : 0, saveSeconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: engine_bench throughput|firstframe|realtime|seek FILE [runs]\n"
                             "       engine_bench save FILE OUT.mp4\n"
                             "       engine_bench realtime-saving FILE SOURCE OUT.mp4\n");
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    std::string mode = argv[1], path = argv[2];
    try {
        if (mode == "throughput")
            return throughput(path);
        if (mode == "firstframe")
            return firstFrame(path, argc > 3 ? std::max(1, std::atoi(argv[3])) : 20);
        if (mode == "realtime")
            return realTime(path, argc > 3 ? std::atof(argv[3]) : 1.0);
        if (mode == "seek")
            return seekFar(path, argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
        if (mode == "save" && argc > 3)
            return saveAsMp4(path, argv[3]);
        if (mode == "realtime-saving" && argc > 4)
            return realTimeSaving(path, argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
