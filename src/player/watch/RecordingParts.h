#pragma once

// Recorders cut a long live stream into parts, one file each, named alike: the same name with a
// later date and time, or a higher part number. Whether one file follows another as the next part
// of the same recording is decided here from their names alone.

#include <string_view>

namespace qintaro::player::watch {

// Whether the file named `next` is the next part of the recording whose part `current` names.
// Names are file names (a folder part or an extension is left out of the comparison). They must
// be alike in everything but their numbers (letter case aside), and the numbers that differ must
// all lie in the name's date and time (a run of digits that begins with a plausible date, such as
// 20240101-120000 or 2024-01-01 12-00-00, with the numbers that follow it joined by one of
// - _ . : space or T), or be its last number (the part number of show_p001), and `next`'s must be
// the later ones. Anything else (another title, another room, no number at all) is not.
bool IsNextPart(std::wstring_view current, std::wstring_view next);

}  // namespace qintaro::player::watch
