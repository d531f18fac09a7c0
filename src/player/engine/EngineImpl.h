#pragma once

// The engine's inside, shared by its threads. Engine.cpp holds the commands and the lifetime,
// Reader.cpp the reader thread (open, demux, seek), Playback.cpp the decoders, the presenter and
// the sound pull.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "player/engine/AudioRing.h"
#include "player/engine/Engine.h"
#include "player/engine/Ffmpeg.h"
#include "player/engine/PacketQueue.h"
#include "player/engine/SyncPolicy.h"
#include "player/engine/VideoConverter.h"

namespace qintaro::engine {

inline double wallNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Decoded pictures waiting for their time: a few at most.
struct QueuedFrame {
    FramePtr frame;  // null: the end of the video stream
    double pts = 0.0;
    double duration = 0.0;
    int serial = 0;
};

class Engine::Impl : public AudioSource, public std::enable_shared_from_this<Engine::Impl> {
public:
    Impl(EngineCallbacks& callbacks, VideoSink* video, AudioSink* audio);
    ~Impl() override;

    void start(const std::string& path, bool autostart);
    void shutdown();

    // Commands (any thread).
    void play();
    void pause();
    void seek(double seconds, SeekMode mode);
    double position() const;
    void seekLocked(double seconds, SeekMode mode);
    void wakeAll();

    void pull(void* out, std::size_t frames) noexcept override;

    // Events go out one at a time on the event thread, in order.
    void post(std::function<void(EngineCallbacks&)> event);

    EngineCallbacks& callbacks_;
    VideoSink* videoSink_;
    AudioSink* audioSink_;

    mutable std::mutex mutex_;  // guards everything below that is not atomic or its own lock
    std::condition_variable wake_;  // presenter and reader wait on it for commands
    PlayState state_ = PlayState::Idle;
    bool autostart_ = false;
    MediaInfo info_;
    Clock clock_;
    int serial_ = 0;        // raised by each seek; packets, frames and samples carry it
    bool seekPending_ = false;
    double seekTarget_ = 0.0;
    SeekMode seekMode_ = SeekMode::Exact;
    double discardBefore_ = -1e300;  // frames and samples of serial_ before this are skipped
    bool settling_ = false;          // after open or a seek, until the first picture (or sound)
    bool seekWhilePaused_ = false;
    bool openPaused_ = false;        // opened without autostart: halted once the first picture shows
    bool announcePlaying_ = false;   // a seek while playing is reported when it lands
    bool readerEof_ = false;
    double lastPacketTime_ = 0.0;
    double audioEnd_ = 0.0;          // end time of the last sample pulled
    double settledAt_ = 0.0;
    bool firstFrameShown_ = false;
    bool videoEnded_ = false;        // the end mark of serial_ reached the presenter
    bool audioActive_ = false;       // a sink pulls decoded sound
    int volume_ = 100;
    bool muted_ = false;
    std::uint32_t background_ = 0;
    bool freeRun_ = false;
    Engine::Stats stats_;

    std::atomic<bool> abort_{false};
    std::atomic<float> gain_{1.0f};
    AudioFormat audioFormat_;

    // Frame queue between the video decoder and the presenter.
    std::deque<QueuedFrame> frames_;
    std::condition_variable frameSpace_;

    std::condition_variable packetTaken_;
    std::unique_ptr<PacketQueue> videoPackets_;
    std::unique_ptr<PacketQueue> audioPackets_;
    AudioRing ring_;

    FormatPtr format_;
    CodecPtr videoCodec_;
    CodecPtr audioCodec_;

    // Threads. The reader starts the others once the file is open.
    std::thread reader_;
    std::thread videoDecoder_;
    std::thread audioDecoder_;
    std::thread presenter_;
    std::thread eventThread_;
    std::mutex readerDoneMutex_;
    std::condition_variable readerDone_;
    bool readerFinished_ = false;

    std::mutex sinkMutex_;  // orders the audio sink's start against shutdown's stop
    bool sinkStarted_ = false;

    std::mutex eventMutex_;
    std::condition_variable eventReady_;
    std::deque<std::function<void(EngineCallbacks&)>> events_;
    bool eventsStopped_ = false;

    // Reader.cpp
    void readerMain(std::string path);
    void readLoop();
    bool readFirstPictures(std::vector<PacketPtr>& sound, int serial);
    void performSeek(double target, SeekMode mode, int serial);
    bool openDecoders();
    void fail(OpenError error, const std::string& reason);
    void failOnException() noexcept;
    void runGuarded(void (Impl::*entry)()) noexcept;  // a thread entry, with failOnException behind it

    // Playback.cpp
    void videoDecoderMain();
    void audioDecoderMain();
    void presenterMain();
    void eventMain();
    void settle(double pts, double now);
    void updateGain();
};

}  // namespace qintaro::engine
