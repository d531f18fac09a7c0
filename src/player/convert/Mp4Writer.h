#pragma once

// The writing pass of saving a video as MP4: the source read again, packet for packet, each
// packet laid on its part's time and written to its part's track, copied or re-encoded; each part
// an MP4 file with its index at the front (it plays while it downloads) and its chapters.
//
// Nothing is lost: the source is only read; each part is written under a temporary name in the
// destination folder and renamed only once every part is whole; an existing file is replaced only
// where the user agreed (the name chosen in the Save dialog, which asked); whatever goes wrong,
// and a cancel, leaves no file of the save behind.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "player/convert/SavePlan.h"
#include "player/convert/SaveResult.h"

namespace qintaro::convert {

// The writing pass over a plan made by readPlan.
SaveResult writePlan(const SavePlan& plan, const std::string& utf8Destination, const SaveControl& control);

// Saves the whole video (or the stretch `clip` of it) as `utf8Destination`, and as
// "name (part 2).mp4" and so on beside it when its parameters change: the reading pass, then the
// writing pass. Runs on the caller's thread.
SaveResult saveMp4(const std::string& utf8Source, const std::string& utf8Destination,
                   const std::optional<ClipMarks>& clip, const SaveControl& control);

// The names of the files of `parts` parts: the destination first, then "name (part 2).ext" and
// so on beside it, each one not yet taken ("name (part 2) (2).ext" when it is): only the
// destination's own name may replace a file.
std::vector<std::string> partNames(const std::string& utf8Destination, std::size_t parts);

}  // namespace qintaro::convert
