/*
 * Keeps a decoder thread's codec in step with its packets: take() flushes on a new serial, plays
 * out and flushes before a segment start or a stream change, then switches to the kept first
 * decoder or opens a new one.
 */
#include "player/engine/StreamDecoder.h"

#include <new>

#include "trace/Trace.h"

namespace qintaro::engine {

namespace {

// A failed allocation or copy throws bad_alloc instead of returning null, so callers never see an
// empty copy.
ParametersPtr copyOf(const AVCodecParameters* parameters)
{
    ParametersPtr copy(avcodec_parameters_alloc());
    if (!copy || avcodec_parameters_copy(copy.get(), parameters) < 0)
        throw std::bad_alloc();
    return copy;
}

}  // namespace

// serial_ starts at -1, so a first take() with any other serial reports a new one and flushes.
StreamDecoder::StreamDecoder(StreamStart first)
    : first_(std::move(first.decoder)),
      firstStream_(first.stream),
      firstParameters_(std::move(first.parameters)),
      firstTimeBase_(first.timeBase),
      interval_(first.interval),
      ctx_(first_.get()),
      decoding_(first.stream),
      parameters_(copyOf(firstParameters_.get())),
      timeBase_(first.timeBase)
{
}

bool StreamDecoder::take(const AVPacket* packet, int serial, const std::function<void(AVCodecContext*)>& playOut)
{
    const bool newSerial = serial != serial_;
    if (newSerial) {
        if (ctx_)
            avcodec_flush_buffers(ctx_);
        serial_ = serial;
    }
    const DecoderChange* change = decoderChangeOf(packet);
    const bool otherStream = change && change->stream != decoding_;
    // Play-out and flush happen before the switch below, so what the old decoder still holds is
    // handed on from it, not from the new one.
    if (ctx_ && ((packet && packet->opaque == segmentStart()) || otherStream)) {
        if (playOut)
            playOut(ctx_);
        avcodec_flush_buffers(ctx_);
    }
    if (otherStream) {
        // Another stream: the first one's decoder is kept for a seek back to it (flushed); any
        // other is opened afresh. Packets of a stream no decoder takes are passed over.
        decoding_ = change->stream;
        other_.reset();
        if (decoding_ == firstStream_) {
            ctx_ = first_.get();
            if (ctx_)
                avcodec_flush_buffers(ctx_);
        } else {
            other_ = openDecoder(change->parameters, change->timeBase, firstParameters_->codec_type == AVMEDIA_TYPE_VIDEO);
            ctx_ = other_.get();
        }
        parameters_ = copyOf(change->parameters);
        timeBase_ = change->timeBase;
        trace::Mark("engine: decoder changed", ctx_ ? ctx_->codec->name : "(none)");
    }
    return newSerial;
}

}  // namespace qintaro::engine
