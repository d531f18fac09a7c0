#pragma once

// The video being saved, opened for reading with its demuxer, seen only up to a fixed length:
// the length it had when the saving began. A recording that is still being written grows on
// while it is saved; both passes over it (the reading pass and the writing pass) then see the
// very same bytes, and the output ends where the file had been written when the user asked.

#include <atomic>
#include <cstdint>
#include <string>

#include "player/engine/Ffmpeg.h"
#include "player/engine/MediaProbe.h"

namespace qintaro::convert {

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Opens the file at a UTF-8 path, as the player opens it (engine::openMedia), seeing its first
    // `length` bytes (-1: as long as it is now). `cancel`, when set, breaks off any read.
    engine::ProbeResult open(const std::string& utf8Path, std::int64_t length, const std::atomic<bool>* cancel);

    AVFormatContext* format() const { return format_.get(); }
    std::int64_t length() const { return length_; }  // the bytes seen
    bool flv() const;

private:
    static int read(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    static int interrupted(void* opaque);

    AVIOContext* file_ = nullptr;   // the file itself
    AVIOContext* window_ = nullptr; // its first length_ bytes, which the demuxer reads
    engine::FormatPtr format_;      // closed before the two above
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;     // in window_
    const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace qintaro::convert
