#pragma once

// The file as the reader thread sees it: the demuxer, the timeline of a recording whose
// timestamps break, a file that may still be being written, and which packets go to which
// decoder. The reader thread's alone: the demuxer's list of streams grows when a stream appears
// part way, so no other thread may look at it; what a decoder needs of a stream comes with the
// first packet that changes it over to that stream (DecoderChange).

#include <atomic>
#include <cstdint>
#include <string>

#include "player/engine/Ffmpeg.h"
#include "player/engine/FlvSeeker.h"
#include "player/engine/GrowingFile.h"
#include "player/engine/MediaProbe.h"
#include "player/engine/Timeline.h"

namespace qintaro::engine {

// What a picture or sound packet carries (in its `opaque_ref`) when the decoder that takes it may
// differ from the one before: its stream and that stream's configuration.
struct DecoderChange {
    int stream = -1;
    AVCodecParameters* parameters = nullptr;  // owned
    AVRational timeBase{1, 1000};
};
const DecoderChange* decoderChangeOf(const AVPacket* packet);  // nullptr when it carries none

// A decoder for a stream's configuration, opened; nullptr when it cannot be. A picture decoder
// uses as many threads as the machine has, or one when `oneThread` is set.
CodecPtr openDecoder(const AVCodecParameters* parameters, AVRational timeBase, bool video, bool oneThread = false);

// What a decoder thread starts with: the stream its first decoder decodes, and that decoder.
struct StreamStart {
    int stream = -1;
    AVRational timeBase{1, 1000};
    double interval = 0.04;    // between pictures, as the stream declares it
    ParametersPtr parameters;  // a copy of the stream's configuration
    CodecPtr decoder;
};

// How far a fast seek may land before its target, on a keyframe.
constexpr double kFastReach = 3.0;

class Demuxer {
public:
    // `stop` reads true once the engine is going: a slow open, a search or a scan gives up.
    explicit Demuxer(const std::atomic<bool>& stop);

    // Opens the file at `path`, or at `otherwise` (the decoded form of a name) when nothing is at
    // `path`; a failure names `path`.
    ProbeResult open(std::string path, const std::string& otherwise);
    const std::string& path() const { return path_; }
    std::int64_t size() const;
    double startTime() const;  // of the file's first packet, seconds; 0 when unknown

    // The decoder of a stream, with what its thread needs to start; no decoder when it will not
    // open (`refused` then says why, for the user).
    StreamStart start(int stream, bool video, std::string& refused) const;

    // The tracks playing: the streams whose packets go to the picture and the sound decoders.
    // Taken at the open and at each seek, which also forgets where the last packets came from.
    void play(int videoStream, int audioStream);

    // The next packet, readied for its decoder: on the timeline, marked where a new segment
    // begins and where its decoder changes. `firstPictureDone` lets the scan for breaks take
    // larger steps. Throws std::bad_alloc when memory runs out.
    enum class Read {
        Picture,  // for the picture decoder
        Sound,    // for the sound decoder
        Other,    // of a stream that does not play: unreferenced
        End,      // the end of the data (for now: a cut tag is read again once the file grows), or
                  // a read error: what was read plays
    };
    Read read(AVPacket* packet, bool firstPictureDone);
    // The time of a packet read, seconds; nothing when it has no timestamp.
    std::optional<double> timeOf(const AVPacket* packet) const;
    AVRational timeBaseOf(int stream) const;

    // The scan for breaks in the timestamps, a step further; true once all of the file (as it
    // is now) has been scanned.
    bool scanned() const { return scanned_; }
    void scanOn(std::int64_t bytes);
    static constexpr std::int64_t kScanStep = 8LL << 20;
    // The length the timeline gives, once scanned, when it differs from `stated`: a recording
    // with breaks, or a file that grew.
    std::optional<double> timelineLength(double stated) const;

    // At the end of the data: whether playback waits there for a file still being written, or
    // has more to read now that it grew, or has come to the end.
    enum class Follow { End, Wait, Grown };
    Follow followEnd(double now);
    // For a file that may still be being written: how the platform tells who writes it, and how
    // long a file nobody is known to hold may stand still before it counts as finished.
    void setWriterCheck(WriterCheck check, double quietSeconds);

    // Finds where to read for a seek to `target` (seconds on the timeline) and goes there; the
    // time at which what is read first is shown. `length`: the file's, or 0 when unknown.
    double seek(double target, double length);

private:
    bool isPlayed(int index, bool video) const;
    void markDecoderChange(AVPacket* packet, int& sent);
    void placeOnTimeline(AVPacket* packet, bool video, bool firstPictureDone);
    int readPacket(AVPacket* packet);

    const std::atomic<bool>& stop_;
    FormatPtr format_;
    std::string path_;

    // The streams playing, and of each kind the stream of the last packet handed on (-1 after a
    // seek): the next packet of another stream carries its configuration.
    int playingVideo_ = -1, playingAudio_ = -1;
    int sentVideo_ = -1, sentAudio_ = -1;

    // The segments of a recording whose timestamps break, and of each kind the segment of the
    // last packet read (-1 after a seek).
    Timeline timeline_;
    bool scanned_ = false;
    int videoSegment_ = -1, audioSegment_ = -1;

    // Following a file that is still being written. `changedAt_` is the wall time it was last
    // seen to change (from its modification time at the open), `sizeTried_` its size at the last
    // read that found its end, `lastTagPos_` where the last packet's tag starts (-1 when none was
    // read since the end was met), `resumeAt_` where to read on once it grows when no whole tag
    // was read since. At the end of the data the demuxer is not asked again (`atDataEnd_`) until
    // the file has grown and reading has gone back to where the next tag starts, since a read
    // into data arriving meanwhile goes on from wherever the end left it.
    double changedAt_ = -1e300;
    bool grown_ = false;
    std::int64_t sizeTried_ = -1;
    std::int64_t lastTagPos_ = -1;
    std::int64_t resumeAt_ = -1;
    bool atDataEnd_ = false;
    WriterCheck writerCheck_;
    double quietSeconds_ = kQuietSeconds;
    Writer writer_ = Writer::Unknown;  // the check's last answer
    double writerCheckedAt_ = -1e300;
};

}  // namespace qintaro::engine
