#pragma once

#include <string>
#include <vector>

namespace qintaro::engine {

// Why a file cannot be played. The texts that go with them are for the user's eyes.
enum class OpenError {
    None,
    FileNotFound,
    NotAVideoFile,
    UnsupportedCodec,
    Damaged,
};

// One track of a file: a picture or a sound (enhanced FLV v2 carries several of each; every
// other file has at most one of each).
struct Track {
    bool video = false;
    int stream = -1;       // FFmpeg's stream index
    std::string codec;     // FFmpeg's short codec name, or the name the file gives an unknown codec
    std::string name;      // the language or title the file gives it; empty when none
    bool playable = true;  // false: its codec is not known here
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
    // What of the file does not play while the rest does, in one short line for the user
    // ("No sound: unsupported audio codec X"); empty when everything plays.
    std::string leftOut;
    // Every track, pictures first, each kind in the file's order, those that cannot play
    // included. videoStream and audioStream are those playing: of each kind the first that can.
    std::vector<Track> tracks;
};

struct ProbeResult {
    OpenError error = OpenError::None;
    std::string reason;  // one short line for the user; empty when error is None
    MediaInfo info;
    bool ok() const { return error == OpenError::None; }
};

// Opens the FLV file (or MP4 file) at a UTF-8 path, reads its streams and closes it again.
// Safe on any input: a missing, foreign or damaged file comes back as an error with a reason.
ProbeResult probeFile(const std::string& utf8Path);

// The line for a stream left out while the other plays, from the reason it was refused:
// "Unsupported audio codec: X" gives "No sound: unsupported audio codec X".
std::string leftOutLine(bool sound, const std::string& unsupportedReason);

// "File not found: clip.flv" and the like use the last component of the path only.
std::string fileNameOf(const std::string& utf8Path);

}  // namespace qintaro::engine
