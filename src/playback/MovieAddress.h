#pragma once

#include <string>

namespace qintaro::playback {

// The address the player movie is loaded with to play `path`: the movie file, "?file=", then
// the path, with every "\" turned into "/". Nothing is escaped: `file` is the address's one
// parameter, and the player takes it to the end, as written when such a file is there.
std::wstring MovieAddress(const std::wstring& movieFile, const std::wstring& path);

// The path the opening plays: `path` without the quotation mark at its start and the one at its
// end, when both are there; otherwise `path` unchanged. Windows allows no '"' in a file name, so
// a path wrapped in them ("Open with", shortcuts and scripts quote a path with blanks) can only
// mean the file inside them. Nothing else is taken off.
std::wstring WithoutEnclosingQuotes(const std::wstring& path);

}  // namespace qintaro::playback
