#pragma once

// A queue of demuxed packets between the reader and one decoder. Every packet carries the serial
// of the seek it belongs to; a seek flushes the queue and raises the serial, so a decoder can tell
// packets (and the frames it made from them) of an earlier position and throw them away.
// A null packet marks the end of the stream.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "player/engine/Ffmpeg.h"

namespace qintaro::engine {

// The most demuxed data the queues of one file may hold together, in bytes. The reader goes on
// reading while any queue is short, so when one stream is taken faster than the other (a picture
// decoder slower than the sound, or sound pulled as fast as it comes) the other queue grows up
// to this. About ten seconds of the file at its average rate, never under 2 MB (badly
// interleaved files, rates that the length misstates) nor over 16 MB; 16 MB when the size or the
// length is not known.
std::size_t queuedBytesCap(std::int64_t fileBytes, double durationSeconds);

class PacketQueue {
public:
    // `taken` is notified whenever a packet leaves the queue (the reader waits on it when full).
    PacketQueue(AVRational timeBase, std::condition_variable* taken);

    void put(PacketPtr packet, int serial);  // a null packet: end of stream
    // Waits for a packet; false once aborted. `packet` is null for an end-of-stream mark.
    bool get(PacketPtr& packet, int& serial);
    void flush(int serial);  // drops everything, later packets carry `serial`
    void abort();

    // Whether a packet of `serial` waiting in the queue is shown after `pts` (time base units) and
    // no later than `seconds`: then the picture of `pts` is replaced before that moment.
    bool showsLaterBy(std::int64_t pts, double seconds, int serial) const;

    // About a second queued, or more bytes than any second of FLV would need.
    bool full() const;
    std::size_t bytes() const;
    bool empty() const;  // nothing waits, not even an end mark

private:
    struct Item {
        PacketPtr packet;
        int serial;
    };
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable* taken_;
    std::deque<Item> items_;
    AVRational timeBase_;
    std::size_t bytes_ = 0;
    int serial_ = 0;
    bool aborted_ = false;
};

}  // namespace qintaro::engine
