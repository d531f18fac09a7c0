#pragma once

// How a save ended, and the short line that tells the user.

#include <string>
#include <vector>

namespace qintaro::convert {

enum class SaveError {
    None,
    Cancelled,
    SourceUnreadable,  // the video cannot be opened
    SourceChanged,     // it could not be read to its end as it was read at first (damage, a read error, changed)
    NothingToSave,     // nothing of it can go into an MP4, or the clip holds nothing
    SameAsSource,      // the name chosen is the video's own
    CannotWrite,       // the destination folder cannot be written to
    DiskFull,
    Failed,            // anything else; `detail` says what
};

struct SaveResult {
    SaveError error = SaveError::None;
    std::string detail;                // for Failed and SourceUnreadable
    std::vector<std::string> written;  // UTF-8 paths of the MP4 files written, in order
    // A clip: where it was asked to start and where it starts (copying can cut only at a
    // keyframe), seconds on the player's timeline.
    bool clip = false;
    double clipMark = 0.0;
    double clipStart = 0.0;

    bool ok() const { return error == SaveError::None; }
    // "Saved clip.mp4", "Saved 3 parts: clip.mp4, clip (part 2).mp4, clip (part 3).mp4",
    // "Not saved: the disk is full", ...
    std::string line() const;
};

// "1:02.3": a time for the line, to the tenth of a second.
std::string clockText(double seconds);

}  // namespace qintaro::convert
