#pragma once

// The sound device of the test rig, as the player tests see it (scripts/lib/sound.sh): a sink
// that plays in real time, whose monitor a Linux recorder records while a test plays; or, for
// the runs without a device (QINTARO_SOUND=none), nothing at all.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace playertest {

// Whether this run gives the program a sound device: true unless the rig was told "none".
bool SoundDeviceExpected();

// Whether the program runs at the machine's own speed: false under the 32-bit rig's emulation,
// where real-time bounds are not asserted (only the order of what happens).
bool FullSpeed();

// A recording of what the device plays, from the moment the constructor returns, for `seconds`
// seconds: mono, 16-bit, 48000 Hz. The recorder is a Linux program (the rig names it in
// QINTARO_SOUND_RECORDER); Wine cannot wait for one, so its files tell how far it is.
class SoundRecording {
public:
    static constexpr int kRate = 48000;

    // Returns once the recording runs; a test failure when it cannot start.
    explicit SoundRecording(int seconds);
    ~SoundRecording();
    SoundRecording(const SoundRecording&) = delete;
    SoundRecording& operator=(const SoundRecording&) = delete;

    bool Started() const { return started_; }
    // Waits (pumping messages) until the whole recording is there and returns it; empty, with a
    // test failure, when it never came.
    const std::vector<std::int16_t>& Samples();

private:
    int seconds_;
    bool started_ = false;
    bool done_ = false;
    std::wstring file_;  // the recording, on the Z: drive
    std::vector<std::int16_t> samples_;
};

// What a recording holds, measured in milliseconds: a millisecond is sound when a sample in it
// is louder than the noise floor.
struct Heard {
    double seconds = 0;     // how much of it was sound
    double firstAt = -1;    // where the sound starts, seconds into the recording; -1: none
    double lastAt = -1;     // where it ends
    double longestGap = 0;  // the longest silence between the two, seconds
    double frequency = 0;   // of a tone, by its zero crossings; 0 when none
    int peak = 0;
};
// Measures the samples in [from, to) seconds of the recording (to < 0: to its end).
Heard Listen(const std::vector<std::int16_t>& samples, double from = 0, double to = -1);

}  // namespace playertest
