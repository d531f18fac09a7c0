#pragma once

// The name a saved picture gets: the video's name and the picture's time.

#include <string>
#include <string_view>

namespace qintaro::player::watch {

// "<video name> 12-34.567.png": minutes and seconds to the millisecond (and hours before them
// from the first hour on: "<video name> 1-02-34.567.png"). `copy` 2 and up adds " (2)" and so on
// before the extension, for a name that is taken already. A time that is not a time counts as 0.
std::wstring PictureFileName(std::wstring_view videoName, double seconds, int copy = 1);

}  // namespace qintaro::player::watch
