#pragma once

#include <string>

namespace qintaro::playback {

// The address the player movie is loaded with to play `path`: the movie file, "?file=", then
// the path, with every "\" turned into "/". The path's "%", "&", "+" and "#" are
// percent-encoded first, so the movie's URL-decoding gives the path back whole.
std::wstring MovieAddress(const std::wstring& movieFile, const std::wstring& path);

}  // namespace qintaro::playback
