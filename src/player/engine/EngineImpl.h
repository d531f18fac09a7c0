#pragma once

// The engine's inside, shared by its threads. Engine.cpp holds the commands and the lifetime,
// Reader.cpp the reader thread (open, demux, seek), Playback.cpp the decoders, the presenter and
// the sound pull.
//
// States and transitions, all under mutex_. `landing_` is the start or seek that has not landed
// yet: set when the file opens and by every seek, cleared when the first picture at the new
// position has been shown (or, without pictures, when the first sound is there or the data has
// ended). While it is set the clock stands at the position to land on and nothing is timed
// against it; landing sets the clock there, starts it when Playing and posts what the landing
// has to report.
//
//   from          | event                                  | to       | landing_ afterwards
//   --------------+----------------------------------------+----------+--------------------------------
//   Idle          | open()                                 | Opening  | none
//   Opening       | file open, autostart (onPlaying sent)  | Playing  | open: reports nothing
//   Opening       | file open, no autostart                | Paused   | open: reports Halted(Paused)
//   Opening       | seek(): kept in seekAtOpen_, made in the same step as the file open (as below),
//                 | its landing reporting nothing more when playing, Halted(SeekWhilePaused) paused
//   Opening       | cannot open, or a thread fails         | Failed   | (no longer looked at)
//   Playing       | pause()                                | Paused   | kept, reports nothing
//   Paused        | play()                                 | Playing  | kept, reports nothing; if none, the clock starts now
//   Playing       | seek()                                 | Playing  | seek: reports Playing
//   Paused, Ended | seek()                                 | Paused   | seek: reports Halted(SeekWhilePaused)
//   Ended         | play(): a seek to 0:00 in the same step| Playing  | seek: reports nothing
//   any           | landing (first picture, or sound)      | same     | none
//   Playing       | no landing, reader at the end, the     | Ended    | none
//                 | pictures and the sound played out      |          |
//   any but Idle  | a thread ends on an exception          | Failed   | (no longer looked at)
//   any           | destruction (abort_)                   | Idle     |
//
// While Opening, the presenter already runs once the first pictures are being decoded (the
// sound device may still be opening): it shows the first one at once and marks it `shownEarly`;
// the landing then takes it without showing it again.
//
// The end of the data: `readerEof_` says the reader has read to the end at the current position
// (only a read of the current serial sets it; every seek clears it), `videoEnded_` that the
// presenter has taken the video's end mark of the current serial (cleared by every seek too).
//
// A file still being written: at the end of its data the reader does not set `readerEof_` but
// `atGrowingEnd_` and looks again and again whether it grew; once the presenter has played out
// all it had, it stops the clock there (`edgePaused_`) until more comes. The end is the usual one
// when the file was last written a while before (at once), or, written just now, has not grown
// by the time playback stands at its end, or, seen growing, has stood still that long for a few
// seconds.
//
// Times: every packet's timestamps are moved onto the timeline by the reader (Timeline.h) before
// they are queued, so the decoders, the clock, the position and the length all count the time
// really played, across the breaks of a live recording.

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
#include "player/engine/Engine.h"
#include "player/engine/Ffmpeg.h"
#include "player/engine/GrowingFile.h"
#include "player/engine/PacketQueue.h"
#include "player/engine/PictureQueue.h"
#include "player/engine/SyncPolicy.h"
#include "player/engine/Timeline.h"
#include "player/engine/VideoConverter.h"

namespace qintaro::engine {

inline double wallNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A start or seek that has not landed yet, and what its landing tells the owner.
// What a picture packet carries (in its `opaque_ref`) when the decoder that takes it may differ
// from the one before: its stream and that stream's configuration.
struct DecoderChange {
    int stream = -1;
    AVCodecParameters* parameters = nullptr;  // owned
    AVRational timeBase{1, 1000};
};
const DecoderChange* decoderChangeOf(const AVPacket* packet);  // nullptr when it carries none

// A decoder for a stream (or for a stream's configuration), opened; nullptr when it cannot be.
// A picture decoder uses as many threads as the machine has, or one when `oneThread` is set.
CodecPtr openDecoder(AVStream* st, bool video);
CodecPtr openDecoder(const AVCodecParameters* parameters, AVRational timeBase, bool video, bool oneThread = false);

struct Landing {
    enum class Report {
        Nothing,           // a start with autostart, or a command already said it
        Paused,            // opened without autostart: Halted(Paused) once the first picture shows
        SeekWhilePaused,   // Halted(SeekWhilePaused) once the picture at the target shows
        Playing,           // a seek while playing: onPlaying once it lands
    };
    Report report = Report::Nothing;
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

    // Queries (any thread).
    PlayState state() const;
    double position() const;
    double duration() const;
    int volume() const;
    bool muted() const;
    MediaInfo info() const;
    Engine::Stats stats() const;
    bool aborted() const { return abort_; }

    void pull(void* out, std::size_t frames) noexcept override;

private:
    // Events go out one at a time on the event thread, in order.
    void post(std::function<void(EngineCallbacks&)> event);
    void seekLocked(double seconds, SeekMode mode);
    bool choose(int stream);
    void wakeAll();
    void updateGain();

    // Reader.cpp
    void readerMain(std::string path, std::string otherwise);
    void readLoop();
    bool readFirstPictures(std::vector<PacketPtr>& sound, int serial);
    int readPacket(AVPacket* packet);
    PacketPtr newPacket() noexcept;
    void performSeek(double target, SeekMode mode, int serial);
    bool openDecoders();
    void placeOnTimeline(AVPacket* packet);
    bool isPlayed(int index, bool video) const;
    bool markDecoderChange(AVPacket* packet, int& sent);
    void scanOn(std::int64_t bytes);
    void fail(OpenError error, const std::string& reason);
    void failOnException() noexcept;
    void runGuarded(void (Impl::*entry)()) noexcept;  // a thread entry, with failOnException behind it

    // Playback.cpp
    void videoDecoderMain();
    void audioDecoderMain();
    void presenterMain();
    void eventMain();
    void land(double pts, double now);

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
    bool seekPending_ = false;  // for the reader: find seekTarget_
    double seekTarget_ = 0.0;
    SeekMode seekMode_ = SeekMode::Exact;
    double discardBefore_ = -1e300;  // frames and samples of serial_ before this are skipped
    std::optional<Landing> landing_;
    std::optional<std::pair<double, SeekMode>> seekAtOpen_;  // a seek asked for while Opening
    std::optional<int> trackAtOpen_;                          // a track chosen while Opening
    bool readerEof_ = false;
    int videoStarvedSerial_ = -1;    // the serial for which the pictures were taken as ended early
    bool atGrowingEnd_ = false;      // the reader waits for a file being written to grow
    bool edgePaused_ = false;        // presenter: the clock stands there until more is read
    double lastPacketTime_ = 0.0;
    double audioEnd_ = 0.0;          // end time of the last sample pulled
    double settledAt_ = 0.0;
    bool firstFrameShown_ = false;
    bool videoEnded_ = false;
    bool audioActive_ = false;       // a sink pulls decoded sound
    int volume_ = 100;
    bool muted_ = false;
    std::uint32_t background_ = 0;
    bool freeRun_ = false;
    Engine::Stats stats_;
    PictureQueue pictures_;

    std::atomic<bool> abort_{false};
    std::atomic<bool> pictureDecoded_{false};  // the video decoder has given its first picture
    std::atomic<float> gain_{1.0f};
    AudioFormat audioFormat_;

    std::condition_variable packetTaken_;
    std::unique_ptr<PacketQueue> videoPackets_;
    std::unique_ptr<PacketQueue> audioPackets_;
    AudioRing ring_;

    FormatPtr format_;

    // Reader thread only: the segments of a recording whose timestamps break, and for each
    // stream the segment of the last packet read (-1 after a seek).
    Timeline timeline_;
    bool timelineScanned_ = false;
    int videoSegment_ = -1;
    int audioSegment_ = -1;
    int videoStreamSent_ = -1;  // the stream of the last picture packet queued; -1 after a seek
    int audioStreamSent_ = -1;  // the same for sound
    // Reader thread only: the streams of the tracks playing (info_'s, taken at each seek, as a
    // track chosen comes with one).
    int playedVideo_ = -1;
    int playedAudio_ = -1;
    // Set before the decoder threads start, constant after: the streams that videoCodec_ and
    // audioCodec_ decode, their time bases and the pictures' spacing. The decoders never look at
    // the demuxer's streams, which the reader may add to.
    int firstVideoStream_ = -1;
    int firstAudioStream_ = -1;
    AVRational videoTimeBase_{1, 1000};
    AVRational audioTimeBase_{1, 1000};
    double videoInterval_ = 0.04;
    ParametersPtr videoParameters_;  // the first picture stream's configuration
    // Reader thread only: following a file that is still being written. `changedAt_` is the
    // wall time the file was last seen to change (from its modification time at the open),
    // `sizeTried_` its size at the last read that found its end, `lastTagPos_` where the last
    // packet's tag starts (-1 when none was read since the end was met).
    double changedAt_ = -1e300;
    std::string path_;
    WriterCheck writerCheck_;         // set before the open
    double quietSeconds_ = kQuietSeconds;
    Writer writer_ = Writer::Unknown;  // the check's last answer
    double writerCheckedAt_ = -1e300;
    std::int64_t sizeTried_ = -1;
    std::int64_t lastTagPos_ = -1;
    std::int64_t resumeAt_ = -1;  // where to read on once it grows, when no whole tag was read since
    // At the end of the data, waiting for the file to grow: the demuxer is not asked again until
    // it has grown and the reader has gone back to where the next tag starts, since a read into
    // data that arrives meanwhile goes on from wherever the end left the demuxer.
    bool atDataEnd_ = false;
    bool grown_ = false;
    bool followEnd(int serial);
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

    // Orders the reader's use of the audio sink against shutdown's stop (held only briefly,
    // never while the device opens).
    std::mutex sinkMutex_;
    bool sinkTouched_ = false;  // the reader has asked the sink for its format

    std::mutex eventMutex_;
    std::condition_variable eventReady_;
    std::deque<std::function<void(EngineCallbacks&)>> events_;
    bool eventsStopped_ = false;
};

}  // namespace qintaro::engine
