#pragma once

// The tracks that MP4 cannot carry as they are: pictures decoded and encoded again as MPEG-4
// Part 2, sound decoded, resampled and encoded again as AAC, both with FFmpeg's own encoders.

#include <memory>

#include "player/convert/TrackWriter.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace qintaro::convert {

// The quality the pictures are encoded at (MPEG-4's quantiser, 1 the finest): chosen so that the
// picture does not visibly change, measured as PSNR against the decoded source (at least 40 dB
// on the test files).
constexpr int kPictureQuantiser = 2;

class PictureReencoder final : public TrackWriter {
public:
    static std::unique_ptr<TrackWriter> make(AVFormatContext* out, const AVStream* source, const TrackConfig& config);
    int put(AVPacket* packet, const AVStream* source) override;
    int finish() override;

private:
    PictureReencoder(AVFormatContext* out, AVStream* stream) : TrackWriter(out, stream) {}
    int drain(AVCodecContext* decoder, AVRational timeBase);
    int encode(AVFrame* frame, AVRational timeBase);
    int receivePackets();

    engine::CodecPtr encoder_;
    std::map<int, engine::CodecPtr> decoders_;  // per source stream: a track may change codec
    int lastStream_ = -1;
    AVRational lastTimeBase_{1, 1000};
    engine::FramePtr decoded_ = engine::makeFrame();
    engine::FramePtr scaled_ = engine::makeFrame();
    engine::PacketPtr packet_ = engine::makePacket();
    SwsContext* sws_ = nullptr;
    std::int64_t lastPts_ = INT64_MIN;

public:
    ~PictureReencoder() override { sws_freeContext(sws_); }
};

class SoundReencoder final : public TrackWriter {
public:
    static std::unique_ptr<TrackWriter> make(AVFormatContext* out, const AVStream* source, const TrackConfig& config);
    int put(AVPacket* packet, const AVStream* source) override;
    int finish() override;

private:
    SoundReencoder(AVFormatContext* out, AVStream* stream) : TrackWriter(out, stream) {}
    int drain(AVCodecContext* decoder, AVRational timeBase);
    int take(const AVFrame* frame, AVRational timeBase);
    int push(std::uint8_t** data, int samples);
    int encodeFrames(bool all);
    int receivePackets();

    engine::CodecPtr encoder_;
    std::map<int, engine::CodecPtr> decoders_;
    int lastStream_ = -1;
    AVRational lastTimeBase_{1, 1000};
    engine::FramePtr decoded_ = engine::makeFrame();
    engine::FramePtr frame_ = engine::makeFrame();
    engine::PacketPtr packet_ = engine::makePacket();
    engine::SwrPtr swr_;
    int swrRate_ = 0, swrFormat_ = -1;
    AVChannelLayout swrLayout_{};
    AVAudioFifo* fifo_ = nullptr;
    bool started_ = false;
    std::int64_t next_ = 0;  // the position, in output samples, of the first sample the fifo holds

public:
    ~SoundReencoder() override
    {
        if (fifo_)
            av_audio_fifo_free(fifo_);
        av_channel_layout_uninit(&swrLayout_);
    }
};

}  // namespace qintaro::convert
