#pragma once

// Decoded sound in the device's format, between the audio decoder and the audio sink's pulls.
// Holds a fraction of a second; the decoder waits while it is full. Each chunk keeps the
// presentation time of its first sample and how much of the file each of its samples stands for
// (1 / rate, or speed / rate when played faster or slower), so a pull knows which moment of the
// file it plays.
// Where the sound's timestamps leave a gap between one chunk and the next (packets lost on the
// way of a live publish), the ring plays silence for it, so the sound keeps to its timestamps.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace qintaro::engine {

class AudioRing {
public:
    void configure(int bytesPerFrame, int sampleRate);

    // Waits while the ring is full; false (and nothing added) when aborted or when `serial` is
    // no longer the current one. `step`: seconds of the file a sample frame stands for (0: one
    // sample's own length, 1 / rate).
    bool push(std::vector<std::uint8_t> data, double pts, int serial, double step = 0.0);
    void markEnd(int serial);

    // Copies up to `frames` sample frames into `out`; returns the number copied. `startPts` is
    // the presentation time of the first of them, `endPts` (when given) the time in the file
    // where the last ends. Never waits.
    std::size_t read(std::uint8_t* out, std::size_t frames, double& startPts, double* endPts = nullptr);
    // Drops what lies before `pts` in the file (a step to the next picture while paused).
    void dropBefore(double pts);

    void flush(int serial);
    void abort();

    bool ended() const;  // the end mark has been reached and everything before it read
    double queuedSeconds() const;

private:
    struct Chunk {
        std::vector<std::uint8_t> data;
        std::size_t offset = 0;  // bytes already read
        double pts = 0.0;
        double step = 0.0;        // seconds of the file a sample frame stands for
        std::size_t silence = 0;  // bytes of silence in place of data
        std::size_t size() const { return silence ? silence : data.size(); }
    };
    mutable std::mutex mutex_;
    std::condition_variable space_;
    std::deque<Chunk> chunks_;
    std::size_t bytes_ = 0;
    int bytesPerFrame_ = 4;
    int sampleRate_ = 44100;
    int serial_ = 0;
    bool endMarked_ = false;
    bool pushed_ = false;    // a chunk of this serial came: pushedEnd_ holds its end time
    double pushedEnd_ = 0.0;
    bool aborted_ = false;
};

}  // namespace qintaro::engine
