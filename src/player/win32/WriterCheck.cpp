#include "player/win32/WriterCheck.h"

#include <windows.h>

namespace qintaro::player {

engine::Writer CheckWriter(const std::string& utf8Path)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), static_cast<int>(utf8Path.size()), nullptr, 0);
    std::wstring path(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), static_cast<int>(utf8Path.size()), path.data(), n);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? engine::Writer::Holding : engine::Writer::Unknown;
    CloseHandle(file);
    return engine::Writer::None;
}

}  // namespace qintaro::player
