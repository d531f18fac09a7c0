#include "app/MovieFile.h"

#include <windows.h>

#include "toolkit/UniqueHandle.h"

namespace qintaro::app {

std::wstring TempFolder()
{
    // Asks again with the length the system reports until the whole folder fits.
    std::wstring folder(MAX_PATH + 1, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n = GetTempPathW(DWORD(folder.size()), folder.data());
        if (n == 0)
            return {};
        if (n < folder.size()) {
            folder.resize(n);
            return folder;
        }
        folder.resize(std::size_t(n) + 1);
    }
    return {};
}

unsigned SecondsSinceMidnight()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return unsigned(now.wHour) * 3600u + unsigned(now.wMinute) * 60u + now.wSecond;
}

int DrawMovieNumber(std::mt19937& generator)
{
    std::uniform_int_distribution<int> number(kFirstMovieNumber, kLastMovieNumber);
    return number(generator);
}

std::wstring CreateMovieFile(const std::wstring& folder, unsigned seed)
{
    std::mt19937 generator(seed);
    for (int draw = 0; draw < kMovieFileDraws; ++draw) {
        const std::wstring path = folder + std::to_wstring(DrawMovieNumber(generator));
        if (toolkit::OwnFile(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)))
            return path;  // created empty, and closed again
        // Taken (by a file, or a folder of that name) or refused: draw again, a bounded
        // number of times, so an unwritable folder ends the search too.
    }
    return {};
}

}  // namespace qintaro::app
