#include "playback/MovieAddress.h"

namespace qintaro::playback {

std::wstring MovieAddress(const std::wstring& movieFile, const std::wstring& path)
{
    std::wstring address = movieFile + L"?file=";
    for (wchar_t c : path) {
        switch (c) {
        case L'%': address += L"%25"; break;
        case L'&': address += L"%26"; break;
        case L'+': address += L"%2B"; break;
        case L'#': address += L"%23"; break;
        default: address += c;
        }
    }
    for (wchar_t& c : address)
        if (c == L'\\')
            c = L'/';
    return address;
}

std::wstring WithoutEnclosingQuotes(const std::wstring& path)
{
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        return path.substr(1, path.size() - 2);
    return path;
}

}  // namespace qintaro::playback
