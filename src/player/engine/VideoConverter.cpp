#include "player/engine/VideoConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qintaro::engine {

namespace {

// The swscale matrix for the frame's colour space. Pictures that do not say keep BT.601, which
// is what the Flash-era codecs use.
int swsMatrix(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_DEFAULT;
    }
}

bool fullRangeFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
    }
}

}  // namespace

// The decoders of HEVC, VP9 and AV1 (and of full-range H.264 at more than 8 bits) give the range
// and the matrix in the frame's fields rather than in the pixel format, which is all swscale
// looks at by itself: without this a full-range picture comes out washed out and a BT.709 one
// with shifted colours.
void VideoConverter::applyColourDetails(const AVFrame& frame, FrameSize size)
{
    const auto format = AVPixelFormat(frame.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components < 3) {
        details_ = {};
        return;
    }
    const int matrix = swsMatrix(frame.colorspace);
    const int fullRange = frame.color_range == AVCOL_RANGE_JPEG || fullRangeFormat(format) ? 1 : 0;
    const Details details{frame.width, frame.height, frame.format, size.width, size.height, matrix, fullRange};
    if (details == details_)
        return;
    // The output is full-range RGB; brightness, contrast and saturation stay swscale's defaults.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             0, 1 << 16, 1 << 16);
    details_ = details;
}

VideoFrame VideoConverter::convert(const AVFrame& frame, FrameSize size, std::uint32_t backgroundRgb,
                                   PictureMemory into)
{
    VideoFrame out;
    if (frame.width <= 0 || frame.height <= 0 || size.width <= 0 || size.height <= 0)
        return out;
    auto format = AVPixelFormat(frame.format);
    sws_ = sws_getCachedContext(sws_, frame.width, frame.height, format, size.width, size.height,
                                AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) {
        details_ = {};
        return out;
    }
    applyColourDetails(frame, size);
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
