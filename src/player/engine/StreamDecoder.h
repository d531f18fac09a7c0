#pragma once

// What the picture and the sound decoder threads both do with each packet before it is decoded:
// a packet of a new serial (a seek) finds the decoder flushed; the first packet of a new segment
// of a recording with breaks, or of another stream (another track, or the same track in another
// codec), finds the decoder played out and started afresh with the configuration the packet
// brings. Runs on the one decoder thread that owns it.

#include <functional>

#include "player/engine/Demuxer.h"
#include "player/engine/Ffmpeg.h"

namespace qintaro::engine {

class StreamDecoder {
public:
    // `first`: the stream the thread starts with, and its decoder (kept for a seek back to that
    // stream; any other stream's decoder is opened afresh when its packets come).
    explicit StreamDecoder(StreamStart first);

    // Readies the decoder for `packet` (null: the end mark) of `serial`. Before the decoder
    // changes (a new segment, another stream) `playOut` is called with it, to hand on what it still
    // holds; without one, what it holds is let go. True when `serial` is a new one.
    bool take(const AVPacket* packet, int serial, const std::function<void(AVCodecContext*)>& playOut);

    AVCodecContext* context() const { return ctx_; }  // null: no decoder takes the stream playing
    int serial() const { return serial_; }
    double secondsPerTick() const { return av_q2d(timeBase_); }
    double interval() const { return interval_; }
    // The configuration of the stream decoded and its time base (for a decoder of its own).
    const AVCodecParameters* parameters() const { return parameters_.get(); }
    AVRational timeBase() const { return timeBase_; }

private:
    CodecPtr first_;
    int firstStream_ = -1;
    ParametersPtr firstParameters_;
    AVRational firstTimeBase_{1, 1000};
    double interval_ = 0.04;

    CodecPtr other_;                  // the decoder of a stream other than the first
    AVCodecContext* ctx_ = nullptr;   // first_ or other_, or null
    int decoding_ = -1;               // the stream ctx_ decodes
    ParametersPtr parameters_;
    AVRational timeBase_{1, 1000};
    int serial_ = -1;
};

}  // namespace qintaro::engine
