#include "player/engine/VideoConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qintaro::engine {

VideoFrame VideoConverter::convert(const AVFrame& frame, FrameSize size, std::uint32_t backgroundRgb,
                                   PictureMemory into)
{
    VideoFrame out;
    if (frame.width <= 0 || frame.height <= 0 || size.width <= 0 || size.height <= 0)
        return out;
    auto format = AVPixelFormat(frame.format);
    sws_ = sws_getCachedContext(sws_, frame.width, frame.height, format, size.width, size.height,
                                AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_)
        return out;
    int stride = (size.width * 4 + 63) & ~63;
    std::uint8_t* pixels = nullptr;
    if (into.pixels && into.stride >= size.width * 4) {
        pixels = into.pixels;
        stride = into.stride;
    } else {
        std::size_t need = std::size_t(stride) * std::size_t(size.height);
        if (need > capacity_) {
            buffer_.reset(static_cast<std::uint8_t*>(av_malloc(need)));
            capacity_ = buffer_ ? need : 0;
            if (!buffer_)
                return out;
        }
        pixels = buffer_.get();
    }
    std::uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    if (sws_scale(sws_, frame.data, frame.linesize, 0, frame.height, dst, dstStride) <= 0)
        return out;

    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    bool alpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
    const unsigned bgB = backgroundRgb & 0xff, bgG = (backgroundRgb >> 8) & 0xff, bgR = (backgroundRgb >> 16) & 0xff;
    // swscale writes an opaque alpha for pictures without one; only a transparent picture needs
    // the background laid under it.
    for (int y = 0; alpha && y < size.height; ++y) {
        std::uint8_t* p = pixels + std::size_t(y) * stride;
        for (int x = 0; x < size.width; ++x, p += 4) {
            unsigned a = p[3], na = 255 - a;
            p[0] = std::uint8_t((p[0] * a + bgB * na + 127) / 255);
            p[1] = std::uint8_t((p[1] * a + bgG * na + 127) / 255);
            p[2] = std::uint8_t((p[2] * a + bgR * na + 127) / 255);
            p[3] = 255;
        }
    }
    out.pixels = pixels;
    out.width = size.width;
    out.height = size.height;
    out.stride = stride;
    return out;
}

}  // namespace qintaro::engine
