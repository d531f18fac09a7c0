#pragma once

// Opening a file for playback: the probe's checks, keeping the demuxer open.

#include "player/engine/Ffmpeg.h"
#include "player/engine/MediaProbe.h"

namespace qintaro::engine {

// Opens and reads the streams of the file; on success `ctx` holds the open demuxer.
// `interrupt`, when given, lets another thread abandon a slow open.
ProbeResult openMedia(const std::string& utf8Path, FormatPtr& ctx, const AVIOInterruptCB* interrupt);

// "Unsupported video codec: X" (or audio): the line for a stream whose codec cannot be played.
std::string unsupportedLine(bool video, const AVCodecParameters* parameters);

}  // namespace qintaro::engine
