/*
 * Builds a saved picture's file name from the video's name, its time rounded to whole
 * milliseconds, and a copy number when above 1.
 */
#include "player/watch/PictureName.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qintaro::player::watch {

std::wstring PictureFileName(std::wstring_view videoName, double seconds, int copy)
{
    // A time that is not finite or not positive gives 0; 3723.4567 s rounds to 3723457 ms and
    // reads 1-02-03.457.
    const long long ms = std::isfinite(seconds) && seconds > 0 ? std::llround(std::min(seconds, 1e12) * 1000.0) : 0;
    const long long hours = ms / 3600000, minutes = ms / 60000 % 60, secs = ms / 1000 % 60, millis = ms % 1000;
    wchar_t time[64];
    if (hours > 0)
        std::swprintf(time, 64, L"%lld-%02lld-%02lld.%03lld", hours, minutes, secs, millis);
    else
        std::swprintf(time, 64, L"%02lld-%02lld.%03lld", minutes, secs, millis);
    std::wstring name = std::wstring(videoName) + L" " + time;
    if (copy > 1)
        name += L" (" + std::to_wstring(copy) + L")";
    return name + L".png";
}

}  // namespace qintaro::player::watch
