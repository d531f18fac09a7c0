#pragma once

// What the player movie reads from its address and from FlashVars. Platform-neutral: texts are
// UTF-8 here; the control converts from and to its wide strings at the edge.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qintaro::player {

struct MovieSettings {
    std::string moviePath;     // the address's part before the first "?"
    std::string file;          // the media to play, as written; empty when the settings name none
    std::string decodedFile;   // `file` %-decoded, played when nothing is at `file`; empty when the same
    bool autostart = false;    // "true" plays at once; anything else waits paused
    bool useFullScreen = true; // "usefullscreen": "true" unless given otherwise
};

// Decodes %XX (either letter case) and "+" as a blank. A "%" not followed by two hexadecimal
// digits stays as it is.
std::string UrlDecode(std::string_view text);

// Splits "a=1&b=2" into decoded (name, value) pairs, in order. Empty pieces are skipped; a piece
// without "=" is a name with an empty value.
std::vector<std::pair<std::string, std::string>> ParseParameters(std::string_view query);

// The settings of one load: the address's query is read first, FlashVars after it, and a name
// given more than once takes its last value. In the address, `file` runs to the address's end
// and is kept as written (a file's name may hold "&", "%" and "+"), with its decoded form beside
// it; parameters before it are read as usual. FlashVars are split at "&" and decoded.
MovieSettings ReadMovieSettings(std::string_view address, std::string_view flashVars);

// The last component of a path, after its last "/" or "\": "File not found: clip.flv".
std::string FileNameOf(std::string_view path);

// Whether a file is our player movie: an uncompressed SWF ("FWS"), version 8, 320 x 260 stage at
// 20 frames per second, no shorter than its header says. `head` is the file's first bytes (at
// least the 17 of the header), `fileSize` its whole length.
bool IsPlayerMovie(std::string_view head, std::uint64_t fileSize);

// The number of bytes IsPlayerMovie needs to see of a file.
inline constexpr std::size_t kMovieHeadSize = 32;


}  // namespace qintaro::player
