#pragma once

// The engine's inside. Each thread owns what it works on; what they share lies under one lock.
//
//   thread          files                 owns
//   --------------  --------------------  -----------------------------------------------------
//   reader          Reader.cpp            the Demuxer (the file, its timeline, which packets go
//                                         where, a file still being written); the packet queues'
//                                         filling; seeks
//   sound opening   Reader.cpp            the audio sink until it has answered
//   picture decoder VideoDecoder.cpp      its StreamDecoder, the pictures it holds back
//   sound decoder   SoundDecoder.cpp      its StreamDecoder, its resampler; fills the ring
//   presenter       Presenter.cpp         the picture converter; times pictures, lands, ends
//   sink's thread   SoundDecoder.cpp      pull(): takes sound from the ring, sets the clock
//   event thread    Engine.cpp            tells the owner, one event at a time, in order
//   any             Engine.cpp            the commands and queries
//
// Under `mutex_` (Shared): the state and its transitions (kTransitions, applied by enter() only),
// the clock, the serial of the position playing, a seek asked for, the landing, the ends, the
// picture queue, the media information, the statistics.
//
// `landing` is the start or seek that has not landed yet: set when the file opens and by every
// seek, cleared when the first picture at the new position has been shown (or, without
// pictures, when the first sound is there or the data has ended). While it is set the clock
// stands at the position to land on and nothing is timed against it; landing sets the clock
// there, starts it when Playing and posts what the landing has to report.
//
// While Opening, the presenter already runs once the first pictures are being decoded (the sound
// device may still be opening): it shows the first one at once and marks it `shownEarly`; the
// landing then takes it without showing it again.
//
// Times: every packet's timestamps are moved onto the timeline by the demuxer (Timeline.h)
// before they are queued, so the decoders, the clock, the position and the length all count the
// time really played, across the breaks of a live recording.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "player/engine/AudioRing.h"
#include "player/engine/Demuxer.h"
#include "player/engine/Engine.h"
#include "player/engine/Ffmpeg.h"
#include "player/engine/PacketQueue.h"
#include "player/engine/PictureQueue.h"
#include "player/engine/SyncPolicy.h"

namespace qintaro::engine {

inline double wallNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The transitions of the engine's state, each with what makes it. enter() refuses any other, so
// this table is what the engine does.
struct Transition {
    PlayState from;
    PlayState to;
    const char* why;
};
inline constexpr Transition kTransitions[] = {
    {PlayState::Idle, PlayState::Opening, "open()"},
    {PlayState::Opening, PlayState::Playing, "opened, with autostart (play() while opening sets it)"},
    {PlayState::Opening, PlayState::Paused, "opened without autostart (pause() while opening clears it)"},
    {PlayState::Playing, PlayState::Paused, "pause()"},
    {PlayState::Paused, PlayState::Playing, "play()"},
    {PlayState::Ended, PlayState::Playing, "play(): a seek to the start in the same step"},
    {PlayState::Ended, PlayState::Paused, "seek(): lands paused"},
    {PlayState::Playing, PlayState::Ended, "no landing, the data read to its end, pictures and sound played out"},
    {PlayState::Opening, PlayState::Failed, "cannot open, or a thread fails"},
    {PlayState::Playing, PlayState::Failed, "a thread fails"},
    {PlayState::Paused, PlayState::Failed, "a thread fails"},
    {PlayState::Ended, PlayState::Failed, "a thread fails"},
    // Destruction (Idle) is not a transition: shutdown() stops every thread first.
};
constexpr bool allowed(PlayState from, PlayState to)
{
    for (const Transition& t : kTransitions)
        if (t.from == from && t.to == to)
            return true;
    return false;
}

// A start or seek that has not landed yet, and what its landing tells the owner.
struct Landing {
    enum class Report {
        Nothing,           // a start with autostart, or a command already said it
        Paused,            // opened without autostart: Halted(Paused) once the first picture shows
        SeekWhilePaused,   // Halted(SeekWhilePaused) once the picture at the target shows
        Playing,           // a seek while playing: onPlaying once it lands
    };
    Report report = Report::Nothing;
};

// The ends of the current position; every seek clears them.
struct Ends {
    bool read = false;       // the reader has met the end of the data (at this position)
    bool pictures = false;   // the presenter has taken the pictures' end mark
    bool waitingForMore = false;  // at the end of a file still being written: the reader waits
    bool clockHeld = false;       // presenter: the clock stands there until more is read
};

class Engine::Impl : public AudioSource, public std::enable_shared_from_this<Engine::Impl> {
public:
    Impl(EngineCallbacks& callbacks, VideoSink* video, AudioSink* audio);
    ~Impl() override;

    void start(const std::string& path, bool autostart, const std::string& otherwise);
    void shutdown();

    // Commands (any thread).
    void play();
    void pause();
    void seek(double seconds, SeekMode mode);
    void selectTrack(int stream);
    void setVolume(int volume);
    void setMuted(bool muted);
    void setBackground(std::uint32_t rgb);
    void setFreeRun(bool freeRun);
    void setWriterCheck(WriterCheck check, double quietSeconds);
    void setSpeed(double speed);
    void step(bool forward);

    // Queries (any thread).
    PlayState state() const;
    double position() const;
    double duration() const;
    int volume() const;
    bool muted() const;
    double speed() const;
    MediaInfo info() const;
    Engine::Stats stats() const;
    Engine::Picture currentPicture() const;
    bool aborted() const { return abort_; }

    void pull(void* out, std::size_t frames) noexcept override;

private:
    // Engine.cpp: the commands' side, the state and the events.
    bool enter(PlayState to);  // under mutex_; false (and no change) for a transition not in kTransitions
    void post(std::function<void(EngineCallbacks&)> event);
    void seekLocked(double seconds, SeekMode mode, bool stayEnded = false);
    bool pauseLocked();  // Playing to Paused; false when not playing
    bool choose(int stream);
    void wakeAll();
    void updateGain();
    void eventMain();
    void fail(OpenError error, const std::string& reason);
    void failOnException() noexcept;
    void runGuarded(void (Impl::*entry)()) noexcept;  // a thread entry, with failOnException behind it
    enum class Worker { VideoDecoder, SoundDecoder, Presenter, SoundOpening };
    void startThread(Worker worker);  // under mutex_; once each, never after abort_

    // Reader.cpp: the reader thread and the sound device's opening.
    void readerMain(std::string path, std::string otherwise);
    bool openDecoders(const MediaInfo& probed);
    void readFirstPictures(int serial);
    void readLoop();
    void route(PacketPtr packet, Demuxer::Read kind, int serial);
    void performSeek(double target, SeekMode mode, int serial);
    void tellLength();
    PacketPtr newPacket();
    void openSound();
    void finishOpening(bool withSound);

    // VideoDecoder.cpp, SoundDecoder.cpp, Presenter.cpp
    void videoDecoderMain();
    void soundDecoderMain();
    void presenterMain();
    struct PresenterStep;
    PresenterStep presentOpening(double now);
    PresenterStep presentLanding(double now, double& catchUpSince);
    PresenterStep presentPlaying(double now, double& lastPositionEvent);
    PresenterStep presentStep();
    void land(double pts, double now);

    // Constant after construction.
    EngineCallbacks& callbacks_;
    VideoSink* videoSink_;
    AudioSink* audioSink_;

    // Shared, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // presenter and reader wait on it for commands
    PlayState state_ = PlayState::Idle;
    bool autostart_ = false;
    MediaInfo info_;  // videoStream, audioStream: the tracks playing, as the owner chose them
    Clock clock_;
    int serial_ = 0;  // raised by each seek; packets, frames and samples carry it
    struct SeekRequest {
        double target = 0.0;
        SeekMode mode = SeekMode::Exact;
    };
    std::optional<SeekRequest> seekRequest_;  // for the reader
    double discardBefore_ = -1e300;           // frames and samples of serial_ before this are skipped
    std::optional<Landing> landing_;
    std::optional<SeekRequest> seekAtOpen_;   // a seek asked for while Opening
    std::optional<int> trackAtOpen_;          // a track chosen while Opening
    Ends ends_;
    double lastPacketTime_ = 0.0;  // of the packets read at this position
    double audioEnd_ = 0.0;        // end time of the last sample pulled
    double settledAt_ = 0.0;
    bool firstFrameShown_ = false;
    bool soundPlays_ = false;      // the device started: the sink pulls decoded sound
    int volume_ = 100;
    bool muted_ = false;
    std::uint32_t background_ = 0;
    bool freeRun_ = false;
    double speed_ = 1.0;       // the clock runs at it (Clock::rate)
    int stepsAsked_ = 0;       // pictures to step on while paused
    double shownPts_ = 0.0;    // of the picture on the screen
    double presentingPts_ = 0.0;  // of the picture on the screen or on its way there: steps count from it
    // The picture last presented, kept as a reference for currentPicture(), with its display size.
    FramePtr shownFrame_;
    FrameSize shownSize_;
    Engine::Stats stats_;
    PictureQueue pictures_;
    // The sound device's answer, from the sound opening's thread to the reader.
    std::optional<bool> soundAnswer_;
    double startTime_ = 0.0;  // where playback starts (the file's first timestamp)

    std::atomic<bool> abort_{false};
    std::atomic<bool> pictureDecoded_{false};  // the picture decoder has given its first picture
    std::atomic<float> gain_{1.0f};
    std::atomic<double> tempo_{1.0};  // speed_, for the sound decoder
    AudioFormat audioFormat_;  // set before the sound decoder starts and the sink pulls

    // Made by the reader before the threads that use them start; constant after.
    std::condition_variable packetTaken_;  // under mutex_: the reader waits on it
    std::unique_ptr<PacketQueue> videoPackets_;
    std::unique_ptr<PacketQueue> soundPackets_;
    AudioRing ring_;
    std::optional<StreamStart> videoStart_;  // taken by the picture decoder thread
    std::optional<StreamStart> soundStart_;  // taken by the sound decoder thread

    // The reader thread's.
    Demuxer demuxer_{abort_};
    int picturesGivenUpSerial_ = -1;  // the serial for which the pictures were taken as ended early

    // Threads. The reader starts the others (startThread) once the file is open.
    std::thread reader_;
    std::thread videoDecoder_;
    std::thread soundDecoder_;
    std::thread presenter_;
    std::thread soundOpening_;
    std::thread eventThread_;
    std::mutex readerDoneMutex_;
    std::condition_variable readerDone_;
    bool readerFinished_ = false;

    // Orders the use of the audio sink against shutdown's stop (held only briefly, never while
    // the device opens).
    std::mutex sinkMutex_;
    bool sinkTouched_ = false;  // the sink has been asked for its format

    std::mutex eventMutex_;
    std::condition_variable eventReady_;
    std::deque<std::function<void(EngineCallbacks&)>> events_;
    bool eventsStopped_ = false;
};

}  // namespace qintaro::engine
