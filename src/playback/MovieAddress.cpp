/*
 * Builds the player's load address and strips an outer pair of quotation marks from a path.
 */
#include "playback/MovieAddress.h"

namespace qintaro::playback {

std::wstring MovieAddress(const std::wstring& movieFile, const std::wstring& path)
{
    // For example, "C:\T\500" with "D:\a b.flv" gives "C:/T/500?file=D:/a b.flv".
    std::wstring address = movieFile + L"?file=" + path;
    for (wchar_t& c : address)
        if (c == L'\\')
            c = L'/';
    return address;
}

std::wstring WithoutEnclosingQuotes(const std::wstring& path)
{
    // A lone '"' has size 1 and is returned unchanged.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        return path.substr(1, path.size() - 2);
    return path;
}

}  // namespace qintaro::playback
