#pragma once

#include <string>

namespace qintaro::engine {

// Why a file cannot be played. The texts that go with them are for the user's eyes.
enum class OpenError {
    None,
    FileNotFound,
    NotAVideoFile,
    UnsupportedCodec,
    Damaged,
};

struct MediaInfo {
    bool hasVideo = false;
    std::string videoCodec;  // FFmpeg's short codec name, e.g. "flv1", "vp6f", "h264"
    int width = 0;
    int height = 0;
    int displayWidth = 0;   // the picture's size on screen: width scaled by the sample aspect ratio
    int displayHeight = 0;
    bool hasAudio = false;
    std::string audioCodec;
    int sampleRate = 0;
    int channels = 0;
    double durationSeconds = 0.0;  // 0 when the file does not say
    int videoStream = -1;  // FFmpeg's stream indexes
    int audioStream = -1;
};

struct ProbeResult {
    OpenError error = OpenError::None;
    std::string reason;  // one short line for the user; empty when error is None
    MediaInfo info;
    bool ok() const { return error == OpenError::None; }
};

// Opens the FLV file at a UTF-8 path, reads its streams and closes it again.
// Safe on any input: a missing, foreign or damaged file comes back as an error with a reason.
ProbeResult probeFile(const std::string& utf8Path);

// "File not found: clip.flv" and the like use the last component of the path only.
std::string fileNameOf(const std::string& utf8Path);

}  // namespace qintaro::engine
