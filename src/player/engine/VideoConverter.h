#pragma once

// Turns a decoded picture into 32-bit BGRA at the size the sink wants (swscale), laying a
// picture with an alpha channel over the background colour.

#include <cstdint>

#include "player/engine/Ffmpeg.h"
#include "player/engine/Sinks.h"

namespace qintaro::engine {

class VideoConverter {
public:
    VideoConverter() = default;
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // Converts into `into` when it is given and large enough, or else into this converter's own
    // buffer (valid until the next call). Fails (empty frame) only when swscale refuses the
    // formats or memory runs out.
    VideoFrame convert(const AVFrame& frame, FrameSize size, std::uint32_t backgroundRgb, PictureMemory into = {});

private:
    void applyColourDetails(const AVFrame& frame, FrameSize size);

    SwsContext* sws_ = nullptr;  // owned; sws_getCachedContext keeps it
    // What the context was made for and the range and matrix it was given. swscale makes a new
    // context whenever a size or the format changes, carrying over the old one's range, so both
    // are set again then.
    struct Details {
        int width = 0, height = 0, format = -1, outWidth = 0, outHeight = 0, matrix = -1, fullRange = -1;
        bool operator==(const Details&) const = default;
    };
    Details details_;
    std::unique_ptr<std::uint8_t, AvFreer> buffer_;
    std::size_t capacity_ = 0;

public:
    ~VideoConverter() { sws_freeContext(sws_); }
};

}  // namespace qintaro::engine
