#pragma once

#include <string>

// The timing rules of playback as pure functions: every one takes the time as an argument, so
// tests can drive them without a real clock.

#include "player/engine/Sinks.h"

namespace qintaro::engine {

// A media clock: a presentation time that advances with wall time while running, at a rate
// (the playback speed: 2 runs two seconds of the file a second).
// Not thread-safe by itself; the engine guards it.
class Clock {
public:
    // The clock reads `pts` at wall time `now` and runs on from there (unless paused).
    void set(double pts, double now)
    {
        pts_ = pts;
        wall_ = now;
    }
    double get(double now) const { return paused_ ? pts_ : pts_ + (now - wall_) * rate_; }
    void pause(double now)
    {
        if (!paused_) {
            pts_ = get(now);
            paused_ = true;
        }
    }
    void resume(double now)
    {
        if (paused_) {
            wall_ = now;
            paused_ = false;
        }
    }
    // From `now` on the clock runs at `rate`; what it read until then stays.
    void setRate(double rate, double now)
    {
        pts_ = get(now);
        wall_ = now;
        rate_ = rate;
    }
    double rate() const { return rate_; }
    bool paused() const { return paused_; }

private:
    double pts_ = 0.0;
    double wall_ = 0.0;
    double rate_ = 1.0;
    bool paused_ = true;
};

enum class Verdict {
    Show,  // present it now
    Drop,  // too late: skip it, a later frame is already due
    Wait,  // too early: wait `wait` seconds, then ask again
};

struct FrameDecision {
    Verdict verdict = Verdict::Show;
    double wait = 0.0;
};

// Beyond this distance between a frame and the clock, timestamps are taken as broken rather than
// as a reason to wait or drop: the frame is shown and the clock follows it where it can.
constexpr double kNoSyncThreshold = 10.0;

// Show, drop or wait for a frame with presentation time `pts` lasting `duration` seconds, with the
// clock at `clock`. A late frame is dropped only when the next one is ready and itself due, so a
// slow machine still shows pictures rather than none.
FrameDecision decideFrame(double pts, double duration, double clock, bool nextReady);

// Fits a picture of display size dw x dh into `box`, keeping its aspect ratio. An empty box gives
// the display size itself. Never returns a side below 1.
FrameSize fitInside(int dw, int dh, FrameSize box);

// How far the audio the device is playing now lies behind the end of the samples just pulled:
// the clock reading from a pull that ends at `endPts`, with `latency` seconds still buffered.
inline double audioClockAfterPull(double endPts, double latency) { return endPts - latency; }

// "1:23" for 83 seconds; hours when needed ("1:02:03"). The one way the player writes a time,
// in its bar and in its failure lines.
std::string formatTime(double seconds);

}  // namespace qintaro::engine
