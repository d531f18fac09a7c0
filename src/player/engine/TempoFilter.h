#pragma once

// Sound played faster or slower with its pitch kept: FFmpeg's atempo filter, chained for speeds
// above two (each link at most 2x, as the filter sounds best there). Runs on the sound decoder
// thread that owns it.

#include <functional>

#include "player/engine/Ffmpeg.h"

extern "C" {
#include <libavfilter/avfilter.h>
}

namespace qintaro::engine {

class TempoFilter {
public:
    TempoFilter() = default;
    ~TempoFilter();
    TempoFilter(const TempoFilter&) = delete;
    TempoFilter& operator=(const TempoFilter&) = delete;

    // What each output frame is handed to: the frame, and the time in the file of its first
    // sample (at `tempo`, an output frame of n samples covers n * tempo / rate of the file).
    using Take = std::function<void(AVFrame* frame, double filePts)>;

    // Passes `frame` (its first sample at `filePts` in the file) through at `tempo`. At 1 the
    // frame goes straight on. The filter is made again when the tempo or the sound's format
    // changes; what it held comes out first. `frame` null: what it holds comes out (the end).
    // False when the filter cannot be made or take the frame: the frame was not handed on.
    bool push(AVFrame* frame, double filePts, double tempo, const Take& take);

    // Forgets what the filter holds (a seek).
    void reset();

private:
    bool make(const AVFrame* frame, double tempo);
    void drain(const Take& take);
    void flush(const Take& take);  // what it holds comes out, and it is let go

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    FramePtr out_;
    double tempo_ = 1.0;
    int format_ = -1, rate_ = 0;
    AVChannelLayout layout_{};
    std::int64_t firstIn_ = AV_NOPTS_VALUE;  // the first input sample's place (in samples) since made
    double firstFilePts_ = 0.0;              // ... and its time in the file
    std::int64_t nextIn_ = 0;                // where the next input frame starts, in samples
};

}  // namespace qintaro::engine
