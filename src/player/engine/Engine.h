#pragma once

// The playback engine: one FLV file, played through a video sink and an audio sink.
//
// Threads, all inside the engine: a reader (opens the file, demuxes, seeks), one decoder per
// stream and a presenter that times the pictures against the clock. Sound is pulled by the audio
// sink's own thread. Commands and queries may come from any thread; none of them waits for file
// I/O, so a path on a hanging network share never blocks the caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/engine/GrowingFile.h"
#include "player/engine/MediaProbe.h"
#include "player/engine/Sinks.h"

namespace qintaro::engine {

enum class PlayState {
    Idle,     // nothing opened yet
    Opening,  // open() called, the file is being read
    Playing,
    Paused,
    Ended,    // played to the end; play() starts again from the beginning
    Failed,   // could not open or could not go on; see EngineCallbacks::onFailed
};

enum class HaltReason {
    Paused,           // pause() or toggle(), or an open without autostart
    SeekWhilePaused,  // a seek was done while paused: the new picture is shown, still paused
    Ended,            // end of the file
};

enum class SeekMode {
    Exact,  // to the frame: from the keyframe before, decoding and discarding up to the target
    Fast,   // to the keyframe at or before the target (keyboard steps)
};

// What the engine tells its owner. Called on engine worker threads (never on the caller's thread
// inside a command), one at a time, in order. Keep them short; they may call the engine's
// commands and queries but must not destroy the engine.
class EngineCallbacks {
public:
    virtual ~EngineCallbacks() = default;
    virtual void onOpened(const MediaInfo& /*info*/) {}         // streams and duration known (still Opening)
    virtual void onPlaying() {}                                 // started, resumed, or a seek while playing
    virtual void onHalted(HaltReason /*reason*/) {}
    virtual void onPosition(double /*seconds*/, double /*duration*/) {}  // a few times a second, and after a seek
    virtual void onFirstFrame() {}                              // the first picture has been presented
    virtual void onFailed(OpenError /*error*/, const std::string& /*reason*/) {}
};

class Engine {
public:
    // Either sink may be null: no picture wanted, or no sound device (then the system clock rules).
    // The sinks and callbacks must outlive the engine.
    Engine(EngineCallbacks& callbacks, VideoSink* video, AudioSink* audio);
    ~Engine();  // stops sound and threads at once
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Opens a file by its UTF-8 path and returns at once; the result comes as onOpened (then
    // onPlaying when autostart, else onHalted(Paused) after the first picture) or onFailed.
    // `otherwise`, when not empty, is opened in its place when nothing is found at `utf8Path`
    // (the decoded form of a name the player was handed); found at neither, the failure names
    // `utf8Path`. Both are tried on the reader thread, so a share that hangs blocks no caller.
    // An engine opens one file in its life: a second call is ignored.
    void open(const std::string& utf8Path, bool autostart, const std::string& otherwise = {});

    void play();    // from Paused or Ended (Ended starts again at 0); remembered while Opening
    void pause();
    void toggle();
    // Clamped to [0, duration]; ignored before onOpened and after a failure. Several seeks in a
    // row: the last one wins. From Ended, lands paused.
    void seek(double seconds, SeekMode mode = SeekMode::Exact);
    void seekRelative(double deltaSeconds, SeekMode mode = SeekMode::Fast);
    // Plays the track of that stream (one of info().tracks) in place of the one of its kind
    // playing now, from the same position, in the same state. Ignored when not open or failed.
    void selectTrack(int stream);
    // Plays at `speed` times the file's pace (kMinSpeed to kMaxSpeed, clamped), the sound's pitch
    // kept; from the moment it is asked for, in any state. Pictures the machine cannot decode in
    // time are left out in a planned way (those no other refers to first, then all but keyframes),
    // so that the sound never breaks and the picture never freezes.
    static constexpr double kMinSpeed = 0.5;
    static constexpr double kMaxSpeed = 4.0;
    void setSpeed(double speed);
    double speed() const;
    // One picture on (`forward`) or back, while paused: the next picture decoded, or the one
    // before the picture on the screen (exactly, across keyframes); the time follows. Playing,
    // playback pauses first. Ignored while opening and after a failure.
    void step(bool forward);
    void setVolume(int volume);  // 0..100, clamped; applied to the samples pulled
    void setMuted(bool muted);
    void setBackground(std::uint32_t rgb);  // 0xRRGGBB behind transparent (VP6 alpha) pictures; black by default
    // Presents every picture as soon as it is decoded, ignoring the clock (benchmarks, tools).
    // Set before open().
    void setFreeRun(bool freeRun);
    // For a file that may still be being written: how the platform tells whether a program holds
    // it open for writing (none: it cannot tell), and how long a file that no writer is known to
    // hold may stand still at its end before it counts as finished (GrowingFile.h). Before open().
    void setWriterCheck(WriterCheck check, double quietSeconds = kQuietSeconds);

    PlayState state() const;
    double position() const;  // seconds
    double duration() const;  // seconds, 0 when not known (yet)
    int volume() const;
    bool muted() const;
    MediaInfo info() const;   // empty until onOpened

    // A picture as the file holds it: 32-bit BGRA (bytes B, G, R, A; A is 255), rows top down.
    struct Picture {
        std::vector<std::uint8_t> pixels;  // empty: no picture
        int width = 0;
        int height = 0;
        int stride = 0;    // bytes from one row to the next
        double pts = 0.0;  // its time in seconds, as the position counts
    };
    // A copy of the picture on the screen (the last one presented), converted at the file's own
    // display size (the coded size, sample aspect applied), whatever the size of the box it is
    // shown in; colours, range and the background under a transparent picture as shown. Empty
    // before the first picture, or when there is no memory for it. Any thread: the conversion
    // runs on the caller's.
    Picture currentPicture() const;

    struct Stats {
        long long framesPresented = 0;
        long long framesDropped = 0;
        // Largest |presentation time - clock| of a shown frame once settled, in seconds of playing
        // (at a speed of 2, half the seconds of the file).
        double maxDrift = 0.0;
        // Pictures left undecoded to keep up, when only keyframes are decoded; those no other
        // picture refers to, which the decoder skips first, are not counted.
        long long framesSkipped = 0;
        std::size_t peakQueuedBytes = 0;  // most demuxed data that waited for the decoders at once
    };
    Stats stats() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qintaro::engine
