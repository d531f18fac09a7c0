#pragma once

#include <string>

namespace qintaro::app {

// UTF-16 (the Windows wide API) to UTF-8 (what FFmpeg's file protocol takes) and back.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace qintaro::app
