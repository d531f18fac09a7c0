#pragma once

// The engine's outputs: where pictures and sound go. The Windows layer implements them over GDI
// and WASAPI/waveOut; tests and benchmarks implement them in memory.

#include <cstddef>
#include <cstdint>

namespace qintaro::engine {

struct FrameSize {
    int width = 0;
    int height = 0;
};

// One converted picture: 32-bit BGRA (byte order B, G, R, A in memory; A is 255), rows top down.
// The pixels belong to the engine and are valid only during the call that hands them over.
struct VideoFrame {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;       // bytes from one row to the next
    double pts = 0.0;     // presentation time in seconds from the start of the file
};

// Memory a sink lends the engine for the next picture: rows of `stride` bytes, at least
// 4 * width each, `height` rows.
struct PictureMemory {
    std::uint8_t* pixels = nullptr;
    int stride = 0;
};

class VideoSink {
public:
    virtual ~VideoSink() = default;

    // The box the picture is to fill, in pixels. The engine fits the picture inside it keeping its
    // display aspect ratio (sample aspect included) and converts each frame to exactly that fitted
    // size; the sink centres it. {0, 0} asks for the picture's natural display size.
    // Called on the engine's presenter thread before each frame is converted: keep it cheap.
    virtual FrameSize videoBox() = 0;

    // A frame to show now. Called on the presenter thread at the frame's presentation time, also
    // for the single frame shown after a seek while paused. Copy what you need before returning,
    // and never wait for the UI thread here: the engine's destructor, called there, waits for
    // this thread.
    virtual void present(const VideoFrame& frame) = 0;

    // Optional: memory of the sink's own for the next picture of `size`. The engine converts the
    // picture straight into it and then calls present() with `pixels` pointing there, so the sink
    // need not copy it. A sink that keeps a few such buffers and hands them on saves a copy of
    // every picture. Presenter thread, just after videoBox(); the memory must stay valid until the
    // next call. When conversion fails, present() is not called and the memory is simply unused.
    // The default (no memory) makes the engine convert into a buffer of its own.
    virtual PictureMemory pictureMemory(FrameSize size)
    {
        (void)size;
        return {};
    }
};

enum class SampleFormat { Float32, Int16 };

struct AudioFormat {
    int sampleRate = 44100;
    int channels = 2;  // interleaved
    SampleFormat sample = SampleFormat::Float32;
};

// What an audio sink pulls from. The engine implements it.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    // Fills `frames` sample frames (all channels) in the sink's format into `out`, interleaved.
    // Always fills the whole buffer: silence while paused, seeking, starved or ended. Called on
    // the sink's own device thread; never blocks on a lock held across I/O or decoding.
    virtual void pull(void* out, std::size_t frames) noexcept = 0;
};

class AudioSink {
public:
    virtual ~AudioSink() = default;

    // The device's format. Asked once when a file opens, once its first picture is decoded (the
    // picture goes on the screen meanwhile); must not change while the sink runs. It may open the
    // device and take as long as that takes; a stop() meanwhile, from another thread, should make
    // it return soon (with any format).
    virtual AudioFormat format() const = 0;

    // Begins pulling from `source` on the sink's own thread; quick once format() has answered.
    // Returns false when there is no usable device: the engine then plays the picture on its
    // system clock, without sound. Never called after stop().
    virtual bool start(AudioSource& source) = 0;

    // Stops pulling; when it returns, no pull is running or will run again. Called by the
    // engine before it is destroyed, from the thread that destroys it, also while format() is
    // still at work on another thread (and then perhaps without a start() ever).
    virtual void stop() = 0;

    // Seconds between the end of the last pull and the moment that sample is heard (the device
    // buffer). Asked on the sink's thread at the start of each pull(), with no engine lock held.
    virtual double latency() const = 0;
};

}  // namespace qintaro::engine
