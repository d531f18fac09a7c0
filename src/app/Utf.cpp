/*
 * Converts between UTF-16 and UTF-8 in two calls: the first measures the output length, the second
 * fills a string of exactly that size.
 */
#include "app/Utf.h"

#include <windows.h>

namespace qintaro::app {

std::string ToUtf8(const std::wstring& text)
{
    // Empty input returns at once, since a zero input length makes the conversion call fail.
    if (text.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

}  // namespace qintaro::app
