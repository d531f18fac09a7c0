/*
 * Turns the outcome of a save into the single line the user sees. clockText renders a time to the
 * tenth of a second, and SaveResult::line picks a fixed message for each error, or lists the
 * written files and adds the clip's real start when it differs from the mark.
 */
#include "player/convert/SaveResult.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "player/engine/MediaProbe.h"

namespace qintaro::convert {

std::string clockText(double seconds)
{
    // Negative, NaN or infinite input counts as 0, giving "0:00.0". For 62.34 s: tenths = 623,
    // minutes = 1, secs = 2, tenth = 3, so the result is "1:02.3".
    const long long tenths = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 10) : 0;
    const long long hours = tenths / 36000, minutes = tenths / 600 % 60, secs = tenths / 10 % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", hours, minutes, secs, tenths % 10);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", minutes, secs, tenths % 10);
    return text;
}

std::string SaveResult::line() const
{
    // Every error returns from inside the switch; only None falls through to build the success
    // line below.
    switch (error) {
    case SaveError::None: break;
    case SaveError::Cancelled: return "Saving cancelled: nothing was written";
    case SaveError::SourceUnreadable: {
        // The player's own reason: "Not a video file" becomes "Not saved: not a video file".
        std::string reason = detail.empty() ? std::string("the video cannot be read") : detail;
        // Lowercases only the first character, because the reason is put after "Not saved: ". The
        // reason is never empty here, so reason[0] exists.
        reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
        return "Not saved: " + reason;
    }
    case SaveError::SourceChanged: return "Not saved: the video could not be read to its end";
    case SaveError::NothingToSave:
        return clip ? "Not saved: the clip holds nothing to save" : "Not saved: nothing in the video can go into an MP4";
    case SaveError::SameAsSource: return "Not saved: that name is the video's own";
    case SaveError::CannotWrite: return "Not saved: the folder cannot be written to";
    case SaveError::DiskFull: return "Not saved: the disk is full";
    case SaveError::Failed: return "Not saved: " + detail;
    }
    std::string text;
    if (written.size() == 1) {
        text = "Saved " + engine::fileNameOf(written[0]);
    } else {
        text = "Saved " + std::to_string(written.size()) + " parts: ";
        for (std::size_t i = 0; i < written.size(); ++i)
            text += (i ? ", " : "") + engine::fileNameOf(written[i]);
    }
    // Copying cuts only at a keyframe: the clip starts there, and says so.
    if (clip && clipMark - clipStart >= 0.05)
        text += ", from " + clockText(clipStart) + " (the keyframe before the start mark)";
    return text;
}

}  // namespace qintaro::convert
