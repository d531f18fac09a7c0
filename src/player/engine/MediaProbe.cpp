#include "player/engine/MediaProbe.h"

#include <cerrno>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qintaro::engine {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

std::string unsupported(const char* kind, AVCodecID id)
{
    return std::string("Unsupported ") + kind + " codec: " + avcodec_get_name(id);
}

}  // namespace

std::string fileNameOf(const std::string& utf8Path)
{
    auto cut = utf8Path.find_last_of("/\\");
    return cut == std::string::npos ? utf8Path : utf8Path.substr(cut + 1);
}

ProbeResult probeFile(const std::string& utf8Path)
{
    ProbeResult result;
    // Only FLV is ours to play: the demuxer is named, so a file of any other kind is refused
    // by its signature rather than played by whatever demuxer happens to recognise it.
    const AVInputFormat* flv = av_find_input_format("flv");
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, utf8Path.c_str(), flv, nullptr);
    if (rc < 0) {
        if (rc == AVERROR(ENOENT)) {
            result.error = OpenError::FileNotFound;
            result.reason = "File not found: " + fileNameOf(utf8Path);
        } else {
            result.error = OpenError::NotAVideoFile;
            result.reason = "Not a video file";
        }
        return result;
    }
    FormatPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0 || ctx->nb_streams == 0) {
        result.error = OpenError::NotAVideoFile;
        result.reason = "Not a video file";
        return result;
    }

    MediaInfo& info = result.info;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !info.hasVideo) {
            if (!avcodec_find_decoder(par->codec_id)) {
                result.error = OpenError::UnsupportedCodec;
                result.reason = unsupported("video", par->codec_id);
                return result;
            }
            info.hasVideo = true;
            info.videoCodec = avcodec_get_name(par->codec_id);
            info.width = par->width;
            info.height = par->height;
            AVRational sar = av_guess_sample_aspect_ratio(ctx.get(), ctx->streams[i], nullptr);
            info.displayWidth = par->width;
            info.displayHeight = par->height;
            if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
                info.displayWidth = int(double(par->width) * sar.num / sar.den + 0.5);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && !info.hasAudio) {
            if (!avcodec_find_decoder(par->codec_id)) {
                result.error = OpenError::UnsupportedCodec;
                result.reason = unsupported("audio", par->codec_id);
                return result;
            }
            info.hasAudio = true;
            info.audioCodec = avcodec_get_name(par->codec_id);
            info.sampleRate = par->sample_rate;
            info.channels = par->ch_layout.nb_channels;
        }
    }
    if (!info.hasVideo && !info.hasAudio) {
        result.error = OpenError::NotAVideoFile;
        result.reason = "Not a video file";
        return result;
    }
    if (ctx->duration > 0)
        info.durationSeconds = double(ctx->duration) / AV_TIME_BASE;
    return result;
}

}  // namespace qintaro::engine
