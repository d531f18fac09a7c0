/*
 * Reads a saved MP4 back with FFmpeg and measures what a viewer would get from it. readMp4 fills
 * one Mp4Read: a StreamRead for each picture or sound stream, taken first from codec parameters
 * and then from a pass over every packet, plus chapters, duration and the box order that
 * indexBeforeData finds in the raw file. decodePictures and decodeSound decode the best picture or
 * sound stream of any file into packed 8-bit YUV 4:2:0 pictures or mono float samples. flashTime,
 * beepTime and psnr then work only on those results. Each function opens its own demuxer, so they
 * share no state and may be called in any order.
 */
#pragma once

// Reading a saved MP4 back with our own FFmpeg (the mov demuxer and the decoders the program
// ships), and measuring what a viewer would see and hear in it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "player/engine/Ffmpeg.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace qintaro::convert::test {

// One picture or sound stream of the file; first stays INFINITY when no packet of it had a shown
// presentation time.
struct StreamRead {
    bool video = false;
    std::string codec;
    std::uint32_t tag = 0;
    bool isDefault = false;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    int packets = 0;
    bool dtsRise = true;     // every packet's decoding time later than the one before
    bool reordered = false;  // some packet shown at another time than decoded (B-frames)
    double first = INFINITY;  // earliest presentation time, seconds
    double end = 0.0;         // latest presentation time plus its duration
};

// opened is false when the file could not be opened or probed, and every other field then keeps
// its default.
struct Mp4Read {
    bool opened = false;
    bool indexFirst = false;  // the moov box before the mdat box
    double duration = 0.0;
    std::vector<StreamRead> streams;
    std::vector<double> chapters;  // start of each, seconds

    // Adds each match as 0 or 1, so it returns the number of picture streams for true and sound
    // streams for false.
    int count(bool video) const
    {
        int n = 0;
        for (const StreamRead& s : streams)
            n += s.video == video;
        return n;
    }
    // The pointer is into streams: it lasts as long as this Mp4Read and streams is not changed;
    // nullptr when there is no stream of that kind.
    const StreamRead* first(bool video) const
    {
        for (const StreamRead& s : streams)
            if (s.video == video)
                return &s;
        return nullptr;
    }
};

// Whether the file's index box comes before its data box (the player can start while it loads).
inline bool indexBeforeData(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::int64_t at = 0;
    // At most 64 top-level boxes are looked at; a moov box further on counts as not first.
    for (int boxes = 0; boxes < 64; ++boxes) {
        unsigned char head[16];
        in.seekg(at);
        if (!in.read(reinterpret_cast<char*>(head), 8))
            return false;
        // A box header is a 32-bit big-endian size and a 4-character type. For example, bytes 00
        // 00 00 20 'f' 't' 'y' 'p' give size 32 and type ftyp, so the next box starts 32 bytes on.
        std::int64_t size = std::int64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
        const std::string type(reinterpret_cast<char*>(head + 4), 4);
        // A size of 1 means a 64-bit size follows the type. It still counts from the box's start,
        // so at += size stays right.
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head + 8), 8))
                return false;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | head[i];
        }
        if (type == "moov")
            return true;
        // A size under 8, including 0, cannot move forward, so it ends the scan instead of reading
        // the same box again.
        if (type == "mdat" || size < 8)
            return false;
        at += size;
    }
    return false;
}

inline Mp4Read readMp4(const std::string& path)
{
    Mp4Read r;
    AVFormatContext* raw = nullptr;
    // Forces the mp4 demuxer, so a file of another format fails here and r comes back with opened
    // false.
    if (avformat_open_input(&raw, path.c_str(), av_find_input_format("mp4"), nullptr) < 0)
        return r;
    engine::FormatPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return r;
    r.opened = true;
    r.indexFirst = indexBeforeData(path);
    // Duration in AV_TIME_BASE units; when it is not known or not positive, 0.
    r.duration = ctx->duration > 0 ? double(ctx->duration) / AV_TIME_BASE : 0.0;
    for (unsigned c = 0; c < ctx->nb_chapters; ++c)
        r.chapters.push_back(double(ctx->chapters[c]->start) * av_q2d(ctx->chapters[c]->time_base));
    // Maps a container stream index to a slot in r.streams. Streams that are neither picture nor
    // sound stay -1, so their packets are skipped below.
    std::vector<int> map(ctx->nb_streams, -1);
    // INT64_MIN means no dts has been seen yet, so a stream's first packet can never clear
    // dtsRise.
    std::vector<std::int64_t> lastDts(ctx->nb_streams, INT64_MIN);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        StreamRead s;
        s.video = par->codec_type == AVMEDIA_TYPE_VIDEO;
        s.codec = avcodec_get_name(par->codec_id);
        s.tag = par->codec_tag;
        s.isDefault = (ctx->streams[i]->disposition & AV_DISPOSITION_DEFAULT) != 0;
        s.width = par->width;
        s.height = par->height;
        s.sampleRate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        // Taken before push_back, so it is the index of the element about to be added.
        map[i] = int(r.streams.size());
        r.streams.push_back(s);
    }
    engine::PacketPtr packet = engine::makePacket();
    while (av_read_frame(ctx.get(), packet.get()) >= 0) {
        const int k = map[std::size_t(packet->stream_index)];
        if (k >= 0) {
            StreamRead& s = r.streams[std::size_t(k)];
            const double tb = av_q2d(ctx->streams[packet->stream_index]->time_base);
            std::int64_t& last = lastDts[std::size_t(packet->stream_index)];
            // An equal dts counts as not rising, just as a lower one does.
            if (packet->dts != AV_NOPTS_VALUE) {
                if (last != INT64_MIN && packet->dts <= last)
                    s.dtsRise = false;
                last = packet->dts;
            }
            if (packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->pts != packet->dts)
                s.reordered = true;
            // Packets before the edit list's start (an encoder's priming) are not shown.
            if (packet->pts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
                // Gives the span in seconds, with end including the last shown packet's duration.
                // For example, pts 50 and duration 1 at 1/25 give end 2.04.
                s.first = std::min(s.first, double(packet->pts) * tb);
                s.end = std::max(s.end, double(packet->pts + packet->duration) * tb);
            }
            // Counts every packet of the stream, discarded ones included.
            ++s.packets;
        }
        // The packet is unreferenced after each read so the same AVPacket can be used again.
        av_packet_unref(packet.get());
    }
    return r;
}

// Every picture of a file's first picture stream, decoded and converted to 8-bit YUV 4:2:0 at
// `width` x `height` (0: its own size), with its presentation time.
struct Picture {
    double time = 0.0;
    // Packed with alignment 1: luma w*h bytes, then two chroma planes. For example, 320x240 gives
    // 76800 + 2*19200 = 115200 bytes, the layout flashTime depends on.
    std::vector<std::uint8_t> yuv;
};

inline std::vector<Picture> decodePictures(const std::string& path, int width = 0, int height = 0)
{
    std::vector<Picture> out;
    AVFormatContext* raw = nullptr;
    // No forced format, so the FLV sources can be read here as well as the saved MP4.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return out;
    engine::FormatPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return out;
    const int index = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return out;
    const AVStream* st = ctx->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    engine::CodecPtr dec(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(dec.get(), st->codecpar);
    // Lets best_effort_timestamp come out in the stream's time base, the one used to convert it to
    // seconds below.
    dec->pkt_timebase = st->time_base;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return out;
    engine::PacketPtr packet = engine::makePacket();
    engine::FramePtr frame = engine::makeFrame();
    SwsContext* sws = nullptr;
    // Drains every frame the decoder has ready. One packet may give no frame or several, so this
    // runs after each packet and after the flush.
    auto take = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            const int w = width ? width : frame->width, h = height ? height : frame->height;
            // Reuses the scaler while the frame's size and format stay the same, and makes a new
            // one when they change; it is freed once after the last frame.
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
            Picture p;
            p.time = double(frame->best_effort_timestamp) * av_q2d(st->time_base);
            p.yuv.resize(std::size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, 1)));
            std::uint8_t* planes[4];
            int lines[4];
            av_image_fill_arrays(planes, lines, p.yuv.data(), AV_PIX_FMT_YUV420P, w, h, 1);
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, lines);
            out.push_back(std::move(p));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(ctx.get(), packet.get()) >= 0) {
        // Packets of other streams are dropped; errors from sending are not checked.
        if (packet->stream_index == index)
            avcodec_send_packet(dec.get(), packet.get());
        av_packet_unref(packet.get());
        take();
    }
    // A null packet starts draining, so the take that follows collects frames the decoder still
    // holds, such as reordered ones.
    avcodec_send_packet(dec.get(), nullptr);
    take();
    sws_freeContext(sws);
    return out;
}

// The sound of a file's first sound stream, decoded and mixed to mono, and the time of its
// first sample.
struct Sound {
    // rate stays 0 and samples stays empty when no frame is decoded.
    int rate = 0;
    double start = 0.0;
    std::vector<float> samples;
};

inline Sound decodeSound(const std::string& path)
{
    Sound out;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return out;
    engine::FormatPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return out;
    const int index = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return out;
    const AVStream* st = ctx->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    engine::CodecPtr dec(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(dec.get(), st->codecpar);
    dec->pkt_timebase = st->time_base;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return out;
    engine::PacketPtr packet = engine::makePacket();
    engine::FramePtr frame = engine::makeFrame();
    engine::SwrPtr swr;
    bool first = true;
    auto take = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            // The converter is made once, from the first decoded frame's layout, format and rate;
            // every later frame goes through the same one.
            if (!swr) {
                SwrContext* s = nullptr;
                AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                AVChannelLayout in{};
                // An unspecified channel order is replaced by the default layout for that channel
                // count, so the converter knows how to mix down to mono.
                if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                    av_channel_layout_default(&in, frame->ch_layout.nb_channels);
                else
                    av_channel_layout_copy(&in, &frame->ch_layout);
                // Input and output rates are the same, so only the channel mix and sample format
                // change.
                swr_alloc_set_opts2(&s, &mono, AV_SAMPLE_FMT_FLT, frame->sample_rate, &in, AVSampleFormat(frame->format),
                                    frame->sample_rate, 0, nullptr);
                swr_init(s);
                swr.reset(s);
                av_channel_layout_uninit(&in);
                out.rate = frame->sample_rate;
            }
            if (first) {
                first = false;
                out.start = double(frame->best_effort_timestamp) * av_q2d(st->time_base);
            }
            // Leaves 256 samples of room beyond the frame for any samples the converter releases
            // with it.
            std::vector<float> buffer(std::size_t(frame->nb_samples) + 256);
            std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(buffer.data())};
            // got is the number of mono samples written; a negative error adds nothing.
            const int got = swr_convert(swr.get(), planes, int(buffer.size()), frame->extended_data, frame->nb_samples);
            if (got > 0)
                out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + got);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(ctx.get(), packet.get()) >= 0) {
        if (packet->stream_index == index)
            avcodec_send_packet(dec.get(), packet.get());
        av_packet_unref(packet.get());
        take();
    }
    avcodec_send_packet(dec.get(), nullptr);
    take();
    return out;
}

// When the first white picture after `after` seconds is shown (its mean luma above the middle);
// negative when there is none.
inline double flashTime(const std::vector<Picture>& pictures, double after = -1.0)
{
    for (const Picture& p : pictures) {
        if (p.time < after)
            continue;
        // The luma plane is the first two thirds of 4:2:0.
        const std::size_t luma = p.yuv.size() * 2 / 3;
        double sum = 0;
        for (std::size_t i = 0; i < luma; ++i)
            sum += p.yuv[i];
        // Mean luma above 128 on the 0–255 scale. A white picture near 235 passes, and a black one
        // near 16 does not.
        if (sum / double(luma) > 128)
            return p.time;
    }
    return -1.0;
}

// When the first loud sample after `after` seconds is heard; negative when there is none.
inline double beepTime(const Sound& sound, double after = -1.0)
{
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        // Sample i is heard at start + i/rate. For example, start 0.02 s, rate 44100 and i 44100
        // give 1.02 s.
        const double t = sound.start + double(i) / sound.rate;
        // 0.2 of full scale in float samples; the earliest sample at or after `after` above it
        // wins.
        if (t >= after && std::fabs(sound.samples[i]) > 0.2f)
            return t;
    }
    return -1.0;
}

// PSNR of `test` against `reference` over every picture, all three planes (4:2:0, 8 bits).
inline double psnr(const std::vector<Picture>& reference, const std::vector<Picture>& test)
{
    double error = 0;
    std::size_t count = 0;
    // Pictures are paired by index up to the shorter list, and bytes up to the shorter buffer;
    // anything beyond is not counted.
    for (std::size_t f = 0; f < std::min(reference.size(), test.size()); ++f) {
        const auto& a = reference[f].yuv;
        const auto& b = test[f].yuv;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            const double d = double(a[i]) - double(b[i]);
            error += d * d;
        }
        count += std::min(a.size(), b.size());
    }
    // Nothing compared gives 0.
    if (count == 0)
        return 0.0;
    const double mse = error / double(count);
    // Identical pictures give 99 rather than dividing by zero. For example, an mse of 6.5 gives
    // 10*log10(65025/6.5), about 40.0 dB.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace qintaro::convert::test
