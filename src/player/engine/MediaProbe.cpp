#include "player/engine/MediaProbe.h"
#include "player/engine/MediaOpen.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "player/engine/FlvTags.h"
#include "trace/Trace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace qintaro::engine {
namespace {

// The codec's name for the user: FFmpeg's, or for a format FFmpeg does not know, the name FLV
// gives to the number in the tag (the demuxer leaves it in codec_tag).
std::string codecNameOf(const AVCodecParameters* par)
{
    if (par->codec_id != AV_CODEC_ID_NONE)
        return avcodec_get_name(par->codec_id);
    static const char* const video[] = {nullptr, "JPEG", "Sorenson H.263", "Screen Video", "On2 VP6",
                                        "On2 VP6 with alpha", "Screen Video 2", "AVC"};
    static const char* const audio[] = {"Linear PCM", "ADPCM", "MP3", "Linear PCM", "Nellymoser 16 kHz",
                                        "Nellymoser 8 kHz", "Nellymoser", "G.711 A-law", "G.711 mu-law",
                                        "reserved", "AAC", "Speex", "reserved", "reserved", "MP3 8 kHz",
                                        "device-specific sound"};
    const unsigned tag = par->codec_tag;
    const bool isVideo = par->codec_type == AVMEDIA_TYPE_VIDEO;
    if (isVideo && tag < std::size(video) && video[tag])
        return video[tag];
    if (!isVideo && tag < std::size(audio))
        return audio[tag];
    if (tag > 0xFFFF)
        return "unknown codec";  // an enhanced tag's FourCC, of a codec not known here
    return "format " + std::to_string(tag);
}


}  // namespace

std::string unsupportedLine(bool video, const AVCodecParameters* parameters)
{
    return std::string("Unsupported ") + (video ? "video" : "audio") + " codec: " + codecNameOf(parameters);
}

std::string leftOutLine(bool sound, const std::string& unsupportedReason)
{
    // "Unsupported audio codec: X" becomes "No sound: unsupported audio codec X".
    std::string rest = unsupportedReason;
    if (const auto colon = rest.find(": "); colon != std::string::npos)
        rest.erase(colon, 1);
    if (!rest.empty())
        rest[0] = char(std::tolower(static_cast<unsigned char>(rest[0])));
    return (sound ? "No sound: " : "No picture: ") + rest;
}

namespace {

// How much of a file's end is searched for its last tag when the back pointer does not lead there.
constexpr int kTailBytes = 256 * 1024;

struct FileEnd {
    double seconds = 0.0;  // the time of the last sound or picture tag
    bool whole = false;    // the file ends on the back pointer of that tag: it was not cut off
};

// Where the file's data ends in time: the latest time of a sound or picture tag among its last
// ones (the very last tag may be an H.264 end-of-sequence mark at the time of the last picture,
// long before the sound ends; the pictures and the sound may lag each other in the file). The
// final back pointer (PreviousTagSize) leading to a tag of the size it states tells that the file
// ends whole; a script tag there is stepped over. When that does not check out (a recording
// stopped before its last back pointer, a writer that got them all wrong, a file cut off), the
// tags in the file's last bytes answer alone.
std::optional<FileEnd> findFileEnd(AVIOContext* pb)
{
    const std::int64_t size = avio_size(pb);
    if (size <= 13 + kFlvTagHeader + 4)
        return std::nullopt;
    std::optional<FileEnd> end;
    std::int64_t at = size;
    for (int steps = 0; steps < 4 && !end; ++steps) {
        std::uint8_t back[4], head[kFlvTagHeader];
        if (avio_seek(pb, at - 4, SEEK_SET) < 0 || avio_read(pb, back, 4) != 4)
            break;
        std::int64_t span = std::int64_t(back[0]) << 24 | back[1] << 16 | back[2] << 8 | back[3];
        std::int64_t tagAt = at - 4 - span;
        if (span <= kFlvTagHeader || tagAt < 13 || avio_seek(pb, tagAt, SEEK_SET) < 0 ||
            avio_read(pb, head, kFlvTagHeader) != kFlvTagHeader)
            break;
        auto tag = parseTagHeader(head);
        if (!tag || std::int64_t(tag->dataSize) + kFlvTagHeader != span)
            break;
        if (tag->type != kFlvScript)
            end = FileEnd{double(tag->timestampMs) / 1000.0, true};
        at = tagAt;
    }
    const std::int64_t from = std::max<std::int64_t>(size - kTailBytes, 13);
    std::vector<std::uint8_t> tail(std::size_t(size - from));
    if (avio_seek(pb, from, SEEK_SET) >= 0 && avio_read(pb, tail.data(), int(tail.size())) == int(tail.size())) {
        if (auto ms = latestTagTimeIn(tail.data(), tail.size())) {
            const double seconds = double(*ms) / 1000.0;
            if (!end)
                end = FileEnd{seconds, false};
            else
                end->seconds = std::max(end->seconds, seconds);
        }
    }
    return end;
}

}  // namespace

std::string fileNameOf(const std::string& utf8Path)
{
    auto cut = utf8Path.find_last_of("/\\");
    return cut == std::string::npos ? utf8Path : utf8Path.substr(cut + 1);
}

ProbeResult probeFile(const std::string& utf8Path)
{
    FormatPtr ctx;
    return openMedia(utf8Path, ctx, nullptr);
}

namespace {

// An MP4 (an ISO base media file) starts with its file type box: a size, then "ftyp".
bool isIsoMediaSignature(const std::uint8_t* head, int got)
{
    return got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

// The demuxer for the file read by `pb`: MP4 for a file with the MP4 signature, FLV for every
// other (a file of another kind is then refused by the FLV demuxer). The reading position of
// `pb` is kept, within its buffer (a pipe cannot go back further).
const AVInputFormat* demuxerFor(AVIOContext* pb)
{
    std::uint8_t head[8] = {};
    const std::int64_t here = avio_tell(pb);
    const int got = avio_read(pb, head, sizeof head);
    avio_seek(pb, here, SEEK_SET);
    return av_find_input_format(isIsoMediaSignature(head, got) ? "mp4" : "flv");
}

}  // namespace

ProbeResult openMedia(const std::string& utf8Path, FormatPtr& ctx, const AVIOInterruptCB* interrupt, AVIOContext* input)
{
    ProbeResult result;
    ctx.reset();
    // FLV and MP4 are ours to play (MP4: what the player saves): the demuxer is named, so a file
    // of any other kind is refused by its signature rather than played by whatever demuxer
    // happens to recognise it.
    // The file is opened once (a file that hangs may let go only once), its first bytes looked
    // at, and handed to the demuxer, which closes it with itself.
    AVIOContext* own = nullptr;
    int rc = input ? 0 : avio_open2(&own, utf8Path.c_str(), AVIO_FLAG_READ, interrupt, nullptr);
    AVFormatContext* raw = rc < 0 ? nullptr : avformat_alloc_context();
    if (raw) {
        if (interrupt)
            raw->interrupt_callback = *interrupt;
        raw->pb = input ? input : own;
        rc = avformat_open_input(&raw, utf8Path.c_str(), demuxerFor(raw->pb), nullptr);
    }
    if (!raw || rc < 0) {
        avio_closep(&own);  // a context that failed to open has gone, the file not
        if (rc == AVERROR(ENOENT)) {
            result.error = OpenError::FileNotFound;
            result.reason = "File not found: " + fileNameOf(utf8Path);
        } else {
            result.error = OpenError::NotAVideoFile;
            result.reason = "Not a video file";
        }
        return result;
    }
    if (own)
        raw->flags &= ~AVFMT_FLAG_CUSTOM_IO;  // the file is the demuxer's now: it closes it
    ctx.reset(raw);
    trace::Mark("probe: header read");
    // Some writers put a wrong PreviousTagSize after every tag; the demuxer would take each one
    // for damage and find nothing. Such files are read by their tag sizes alone.
    if (AVIOContext* pb = ctx->pb) {
        std::int64_t here = avio_tell(pb);
        std::vector<std::uint8_t> head(64 * 1024);
        if (avio_seek(pb, 0, SEEK_SET) >= 0) {
            int got = avio_read(pb, head.data(), int(head.size()));
            if (got > 0 && backPointersBroken(head.data(), std::size_t(got)))
                av_opt_set_int(ctx->priv_data, "flv_ignore_prevtag", 1, 0);
        }
        avio_seek(pb, here, SEEK_SET);
    }
    trace::Mark("probe: back pointers checked");
    const int found = avformat_find_stream_info(ctx.get(), nullptr);
    trace::Mark("probe: streams found");
    if (found < 0 || ctx->nb_streams == 0) {
        result.error = OpenError::NotAVideoFile;
        result.reason = "Not a video file";
        return result;
    }

    // Of each kind, the first stream whose codec is known here plays. A kind of which none can
    // play is left out, with a line for the user, when the other plays; with nothing to play, the
    // file fails with the reason of the first stream left out.
    MediaInfo& info = result.info;
    std::string videoRefused, audioRefused;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        const bool known = avcodec_find_decoder(par->codec_id) != nullptr;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !info.hasVideo) {
            if (!known) {
                if (videoRefused.empty())
                    videoRefused = unsupportedLine(true, par);
                continue;
            }
            info.videoStream = int(i);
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
            if (!known) {
                if (audioRefused.empty())
                    audioRefused = unsupportedLine(false, par);
                continue;
            }
            info.audioStream = int(i);
            info.hasAudio = true;
            info.audioCodec = avcodec_get_name(par->codec_id);
            info.sampleRate = par->sample_rate;
            info.channels = par->ch_layout.nb_channels;
        }
    }
    for (bool video : {true, false}) {
        const AVMediaType kind = video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
        std::vector<int> ids;  // a track whose codec changes midway has a stream for each codec
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVStream* st = ctx->streams[i];
            if (st->codecpar->codec_type != kind || std::find(ids.begin(), ids.end(), st->id) != ids.end())
                continue;
            ids.push_back(st->id);
            const bool known = avcodec_find_decoder(st->codecpar->codec_id) != nullptr;
            std::string codec = known ? avcodec_get_name(st->codecpar->codec_id) : codecNameOf(st->codecpar);
            Track track{video, int(i), std::move(codec), {}, known};
            for (const char* key : {"language", "title", "name"})
                if (const AVDictionaryEntry* e = av_dict_get(st->metadata, key, nullptr, 0); e && *e->value) {
                    track.name = e->value;
                    break;
                }
            info.tracks.push_back(std::move(track));
        }
    }
    if (!info.hasVideo && !info.hasAudio) {
        const std::string& refused = !videoRefused.empty() ? videoRefused : audioRefused;
        result.error = refused.empty() ? OpenError::NotAVideoFile : OpenError::UnsupportedCodec;
        result.reason = refused.empty() ? "Not a video file" : refused;
        return result;
    }
    if (!info.hasVideo && !videoRefused.empty())
        info.leftOut = leftOutLine(false, videoRefused);
    else if (!info.hasAudio && !audioRefused.empty())
        info.leftOut = leftOutLine(true, audioRefused);
    if (ctx->duration > 0)
        info.durationSeconds = double(ctx->duration) / AV_TIME_BASE;
    // The length an FLV file's metadata states is checked against the data: taken from the last
    // tag when the metadata has none, states less than the file holds, or states more than a file
    // holds that ends whole (a file cut off keeps its stated length: playback then says where it
    // broke). An MP4's index gives its length.
    if (AVIOContext* pb = ctx->pb; pb && (pb->seekable & AVIO_SEEKABLE_NORMAL) && isFlv(ctx.get())) {
        std::int64_t here = avio_tell(pb);
        std::optional<FileEnd> end = findFileEnd(pb);
        avio_seek(pb, here, SEEK_SET);
        const double stated = info.durationSeconds;
        if (end && end->seconds > 0 &&
            (stated <= 0 || end->seconds > stated + 1.0 || (end->whole && end->seconds + 2.0 < stated)))
            info.durationSeconds = end->seconds;
    }
    return result;
}

}  // namespace qintaro::engine
