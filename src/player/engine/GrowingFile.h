#pragma once

// A file that may still be being written: a recorder's current part. Playback that reaches the
// end of its data stands there while more may come, and ends once it is plain that no more will.

#include <functional>
#include <string>

namespace qintaro::engine {

// Whether a program holds a file open for writing, as the platform can tell.
enum class Writer {
    Unknown,  // the platform cannot tell (or the check failed)
    None,     // no writer holds it that the platform knows of
    Holding,  // a writer holds it open: a recorder writes on
};

// Asked on the engine's reader thread with the file's UTF-8 path, at most about once a second
// while playback stands at the end of the data. Must not block for long.
using WriterCheck = std::function<Writer(const std::string& utf8Path)>;

// Seconds without growth after which a file is taken as finished when no writer is known to hold
// it: a recorder's network may stall for many seconds while its file stays open.
constexpr double kQuietSeconds = 30.0;

// Whether playback standing at the end of the data ends there. Never while a writer holds the
// file; always once it has not changed for `quietSeconds` (its modification time counts before
// it is seen growing). Before that, a file seen growing during playback waits (its writer may be
// one the platform cannot see: on another machine, outside the platform); one not seen growing
// ends at once when the platform knows that nobody writes it, and waits when it cannot tell.
inline bool endsAtDataEnd(Writer writer, bool seenGrowing, double secondsSinceChange,
                          double quietSeconds = kQuietSeconds)
{
    if (writer == Writer::Holding)
        return false;
    if (secondsSinceChange >= quietSeconds)
        return true;
    return !seenGrowing && writer == Writer::None;
}

}  // namespace qintaro::engine
