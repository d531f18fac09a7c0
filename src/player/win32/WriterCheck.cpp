/*
 * Judges whether another program is writing the file by opening it for reading while sharing only
 * reading.
 */
#include "player/win32/WriterCheck.h"

#include <windows.h>

#include "player/win32/Utf8.h"

namespace qintaro::player {

engine::Writer CheckWriter(const std::string& utf8Path)
{
    const std::wstring path = FromUtf8(utf8Path);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? engine::Writer::Holding : engine::Writer::Unknown;
    CloseHandle(file);
    return engine::Writer::None;
}

}  // namespace qintaro::player
