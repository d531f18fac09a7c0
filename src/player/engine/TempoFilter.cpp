/*
 * Runs decoded sound through an FFmpeg graph of chained atempo links, from abuffer to abuffersink,
 * and maps each output frame back to a time in the file. push decides for each frame whether the
 * current graph can go on or must be flushed and rebuilt by make. It then stamps the frame with a
 * running sample count and hands on whatever the sink has ready through drain. The count restarts
 * at zero with each graph and is paired with the file time of its first sample, so an output pts
 * in samples turns into file seconds through tempo and rate. flush sends the end mark, drains, and
 * drops the graph with reset.
 */
#include "player/engine/TempoFilter.h"

#include <cmath>
#include <cstdio>
#include <string>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace qintaro::engine {

TempoFilter::~TempoFilter()
{
    avfilter_graph_free(&graph_);
    av_channel_layout_uninit(&layout_);
}

void TempoFilter::reset()
{
    // Freeing the graph frees the source and sink contexts with it, so their pointers are cleared.
    // format_ at -1 makes the next push build a new graph, and firstIn_ unset makes it restart the
    // sample count.
    avfilter_graph_free(&graph_);
    source_ = sink_ = nullptr;
    format_ = -1;
    firstIn_ = AV_NOPTS_VALUE;
}

bool TempoFilter::make(const AVFrame* frame, double tempo)
{
    reset();
    graph_ = avfilter_graph_alloc();
    if (!graph_)
        return false;
    // The graph's filters run on the calling thread alone.
    graph_->nb_threads = 1;
    char layout[128] = {};
    av_channel_layout_describe(&frame->ch_layout, layout, sizeof layout);
    // The source is described from the frame itself, with a time base of one sample, so the pts
    // that push sets counts samples.
    const std::string in = "time_base=1/" + std::to_string(frame->sample_rate) +
                           ":sample_rate=" + std::to_string(frame->sample_rate) +
                           ":sample_fmt=" + av_get_sample_fmt_name(AVSampleFormat(frame->format)) +
                           ":channel_layout=" + layout;
    // Links of at most 2x (or at least 0.5x): atempo=2,atempo=1.5 for 3x.
    std::string chain;
    // For 5, two 2.0 links leave 1.25; for 0.3, one 0.5 link leaves 0.6. The 1e-9 slack keeps
    // exactly 2 or 0.5 as a single link.
    double left = tempo;
    while (left > 2.0 + 1e-9) {
        chain += "atempo=2.0,";
        left /= 2.0;
    }
    while (left < 0.5 - 1e-9) {
        chain += "atempo=0.5,";
        left /= 0.5;
    }
    char last[64];
    std::snprintf(last, sizeof last, "atempo=%.6f", left);
    chain += last;
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in", in.c_str(), nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph_) < 0) {
        reset();
        return false;
    }
    // The parser's open ends: outputs names the source as "in", inputs names the sink as "out", so
    // the chain is linked between them.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    bool ok = outputs && inputs;
    if (ok) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        ok = avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
             avfilter_graph_config(graph_, nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // The output frame is made once and reused across graphs.
    if (!ok || !(out_ || (out_ = makeFrame()))) {
        reset();
        return false;
    }
    tempo_ = tempo;
    format_ = frame->format;
    rate_ = frame->sample_rate;
    // The old layout is released first, since the copy writes over it.
    av_channel_layout_uninit(&layout_);
    av_channel_layout_copy(&layout_, &frame->ch_layout);
    return true;
}

void TempoFilter::drain(const Take& take)
{
    // With tempo 2 at 48000 Hz, an output pts of 48000 samples lies 2 seconds after firstFilePts_.
    while (av_buffersink_get_frame(sink_, out_.get()) >= 0) {
        // An output sample at place k (since the first input) stands for the input at k * tempo.
        const double filePts = out_->pts == AV_NOPTS_VALUE
                                   ? firstFilePts_
                                   : firstFilePts_ + double(out_->pts - firstIn_) * tempo_ / double(rate_);
        take(out_.get(), filePts);
        // Unreferenced so that out_ can take the next frame.
        av_frame_unref(out_.get());
    }
}

void TempoFilter::flush(const Take& take)
{
    if (!graph_)
        return;
    // A null frame is the end mark: the filters give out what they still hold.
    if (av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0)
        drain(take);
    reset();
}

bool TempoFilter::push(AVFrame* frame, double filePts, double tempo, const Take& take)
{
    if (!frame) {
        flush(take);
        return true;
    }
    // The graph is flushed first, so sound it held comes out before this frame, in order.
    if (std::fabs(tempo - 1.0) < 1e-6) {
        flush(take);
        take(frame, filePts);
        return true;
    }
    // Made again for another speed or another format of sound, and after a gap in the sound's
    // timestamps (packets lost on the way of a live publish); what it held comes out first.
    const bool gap = graph_ && std::fabs(filePts - (firstFilePts_ + double(nextIn_) / double(rate_))) > 0.005;
    // Expected time example: at 48000 Hz, 96000 samples pushed since a firstFilePts_ of 10.0 put
    // the next frame at 12.0. A frame at 12.01 is more than 5 ms off, so the graph is rebuilt.
    if (!graph_ || gap || std::fabs(tempo - tempo_) > 1e-6 || frame->format != format_ || frame->sample_rate != rate_ ||
        av_channel_layout_compare(&frame->ch_layout, &layout_) != 0) {
        flush(take);
        if (!make(frame, tempo))
            return false;
    }
    // The first frame after make, since reset leaves firstIn_ unset.
    if (firstIn_ == AV_NOPTS_VALUE) {
        firstIn_ = 0;
        nextIn_ = 0;
        firstFilePts_ = filePts;
    }
    // The filter counts in samples: each frame placed where the last one ended.
    frame->pts = nextIn_;
    nextIn_ += frame->nb_samples;
    // With KEEP_REF the filter takes its own reference, and the caller keeps its frame.
    if (av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        return false;
    drain(take);
    return true;
}

}  // namespace qintaro::engine
