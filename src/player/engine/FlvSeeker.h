#pragma once

// Finding where to resume reading for a seek, without reading the file from the start.
// With a keyframe index that checks out (each entry really starts a tag), the index answers.
// Without one, the byte position is estimated from the times of the tags found so far, the reader
// jumps there, resynchronises on the next real FLV tag and refines; only the last few seconds
// before the target are walked, tag header by tag header, to find the keyframe.

#include <atomic>
#include <cstdint>

#include "player/engine/Ffmpeg.h"
#include "player/engine/FlvTags.h"

namespace qintaro::engine {

struct SeekPoint {
    std::int64_t pos = -1;  // byte offset of the tag to read next; -1 when nothing was found
    double time = 0.0;      // when its keyframe is shown, seconds
    int probes = 0;         // jumps made to find it (for tests: it must stay small)
};

// `keyStream` is the stream whose keyframes count (the video stream, or the audio stream of a
// file without video; of a file with several picture tracks, the one playing); `duration` the file's length in seconds, or 0 when unknown. Once `stop`
// reads true the search gives up and finds nothing (the engine is being destroyed).
SeekPoint findSeekPoint(AVFormatContext* ctx, int keyStream, double target, double duration,
                        const std::atomic<bool>* stop = nullptr);

// The same search on the bytes alone, ignoring any index: what files without one get.
SeekPoint estimateSeekPoint(AVIOContext* pb, KeyTags keys, double target, double duration,
                            const std::atomic<bool>* stop = nullptr);

// The same within the bytes [from, to) of the file, whose tags' times end at `endTime`: one
// segment of a recording whose timestamps start again after a break.
SeekPoint estimateSeekPointIn(AVIOContext* pb, KeyTags keys, double target, std::int64_t from, std::int64_t to,
                              double endTime, const std::atomic<bool>* stop = nullptr);

}  // namespace qintaro::engine
