#pragma once

// Opening a file for playback: the probe's checks, keeping the demuxer open.

#include <cstring>

#include "player/engine/Ffmpeg.h"
#include "player/engine/MediaProbe.h"

namespace qintaro::engine {

// Opens and reads the streams of the file; on success `ctx` holds the open demuxer.
// `interrupt`, when given, lets another thread abandon a slow open. `input`, when given, is read
// in place of the file at the path (which then only names it); it stays the caller's, and must
// outlive `ctx`.
ProbeResult openMedia(const std::string& utf8Path, FormatPtr& ctx, const AVIOInterruptCB* interrupt,
                      AVIOContext* input = nullptr);

// Whether an open file is FLV, read by the FLV demuxer: the steps that walk FLV tags by their
// bytes (breaks in the timestamps, seeking by byte estimates, following a file being written)
// are for FLV alone. The other kind opened is MP4.
inline bool isFlv(const AVFormatContext* ctx)
{
    return ctx && ctx->iformat && std::strcmp(ctx->iformat->name, "flv") == 0;
}

// "Unsupported video codec: X" (or audio): the line for a stream whose codec cannot be played.
std::string unsupportedLine(bool video, const AVCodecParameters* parameters);

}  // namespace qintaro::engine
