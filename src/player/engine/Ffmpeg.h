/*
 * Gives each FFmpeg object type a std::unique_ptr alias whose deleter calls that type's release
 * function, so every object is freed when its owner leaves scope, including on early returns.
 */
#pragma once

// Owning handles for FFmpeg objects, each freed by FFmpeg's own function.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace qintaro::engine {

// avformat_close_input also closes the I/O context unless AVFMT_FLAG_CUSTOM_IO is set; openMedia
// clears that flag for files it opened itself, so this closes the file too.
struct FormatCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecFreer {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct SwrFreer {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct SwsFreer {
    // Unlike the others, sws_freeContext takes the pointer itself, not its address.
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct ParametersFreer {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct AvFreer {
    void operator()(void* p) const { av_free(p); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFreer>;

// Both allocators return null when memory runs out, which gives an empty handle to check.
inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }
inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }

}  // namespace qintaro::engine
