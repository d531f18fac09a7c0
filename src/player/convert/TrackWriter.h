#pragma once

// The tracks of one MP4 part as the writing pass fills them: each takes the source's packets of
// its track, their times already moved onto the part's own time (0 at its start), and writes
// them to its stream: copied packet for packet, or decoded and encoded again.

#include <cstdint>
#include <map>
#include <memory>

#include "player/convert/SavePlan.h"
#include "player/engine/Ffmpeg.h"

namespace qintaro::convert {

class TrackWriter {
public:
    virtual ~TrackWriter() = default;
    TrackWriter(const TrackWriter&) = delete;
    TrackWriter& operator=(const TrackWriter&) = delete;

    // One packet of the source stream `source`, in its time base. Takes the packet's data.
    // A negative AVERROR when writing failed.
    virtual int put(AVPacket* packet, const AVStream* source) = 0;
    // Writes out what it still holds; the part then ends.
    virtual int finish() = 0;

    // The writer for a track of `config` (its configuration at the part's start), its stream
    // made in `out` from the stream of `source` it comes from. `firstOfKind`: the part's first
    // picture (or sound) track, the one a player plays. Null when the encoder cannot be opened
    // or memory runs out.
    static std::unique_ptr<TrackWriter> make(AVFormatContext* out, const AVFormatContext* source, const SavePlan& plan,
                                             const TrackConfig& config, bool firstOfKind);

protected:
    TrackWriter(AVFormatContext* out, AVStream* stream) : out_(out), stream_(stream), held_(engine::makePacket()) {}
    // Writes a packet in the stream's time base, its decoding times made to rise. Each packet
    // waits for the next one, which tells how long it lasts (FLV does not say).
    int emit(AVPacket* packet);
    // Writes the packet that waits, lasting as long as the one before it (or `lone`, in the
    // stream's time base, when it is the only one).
    int flush(std::int64_t lone);

    AVFormatContext* out_;
    AVStream* stream_;

private:
    int write(AVPacket* packet);

    engine::PacketPtr held_;
    bool holding_ = false;
    std::int64_t step_ = 0;
    std::int64_t lastDts_ = INT64_MIN;
};

// Opens a decoder for a source stream (one thread: saving must leave the processor to playback).
engine::CodecPtr openSourceDecoder(const AVStream* st);

}  // namespace qintaro::convert
