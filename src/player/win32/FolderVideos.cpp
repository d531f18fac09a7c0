/*
 * Lists a folder's .flv files in logical name order, finds the name a given number of steps from
 * the current one in such a list, and turns system error codes into one line of text.
 * ListFolderVideos walks the folder and keeps the files, not the subfolders, whose names end in
 * ".flv" in any letter case. It then sorts them with StrCmpLogicalW, and it returns either the
 * whole list or, when an error is set, no names at all. NameBeside expects a list sorted that same
 * way, because for a name not in the list it counts from where that name would sort.
 */
#include "player/win32/FolderVideos.h"

#include <shlwapi.h>

#include <algorithm>

namespace qintaro::player {
namespace {

bool IsVideoName(const wchar_t* name)
{
    const std::size_t length = wcslen(name);
    // A name must be longer than its extension, so a file named only ".flv" is skipped.
    return length > 4 && CompareStringOrdinal(name + length - 4, 4, L".flv", 4, TRUE) == CSTR_EQUAL;
}

bool SameName(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

FolderVideos ListFolderVideos(const std::wstring& folder)
{
    FolderVideos out;
    WIN32_FIND_DATAW found{};
    // "C:\v" becomes "C:\v\*", "C:\v\" becomes "C:\v\*", and an empty folder becomes "*", which is
    // the current directory.
    const std::wstring pattern = folder + (folder.empty() || folder.back() == L'\\' ? L"*" : L"\\*");
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        out.error = GetLastError();
        // A failed search must never come back with error 0, which callers read as success.
        if (out.error == 0)
            out.error = ERROR_PATH_NOT_FOUND;
        return out;
    }
    try {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsVideoName(found.cFileName))
                out.names.emplace_back(found.cFileName);
        } while (FindNextFileW(find, &found));
        // A normal end leaves ERROR_NO_MORE_FILES; any other code means the listing stopped
        // partway.
        const DWORD end = GetLastError();
        if (end != ERROR_NO_MORE_FILES)
            out.error = end;
        std::sort(out.names.begin(), out.names.end(),
                  [](const std::wstring& a, const std::wstring& b) { return StrCmpLogicalW(a.c_str(), b.c_str()) < 0; });
    } catch (...) {
        out.names.clear();
        out.error = ERROR_NOT_ENOUGH_MEMORY;
    }
    FindClose(find);
    // A partial list is dropped, so names and error are never both set.
    if (out.error)
        out.names.clear();
    return out;
}

std::wstring NameBeside(const std::vector<std::wstring>& names, const std::wstring& current, int steps)
{
    if (names.empty() || steps == 0)
        return {};
    const auto at = std::find_if(names.begin(), names.end(), [&](const std::wstring& n) { return SameName(n, current); });
    long long from = 0;
    if (at != names.end()) {
        from = at - names.begin();
    } else {
        // Where it would stand: between the names before it and those after it.
        const auto after = std::find_if(names.begin(), names.end(),
                                        [&](const std::wstring& n) { return StrCmpLogicalW(n.c_str(), current.c_str()) > 0; });
        // For names {a1, a3, a5} and a missing a2, after is index 1. Steps +1 gives from 0 and to
        // 1, which is a3. Steps -1 gives from 1 and to 0, which is a1.
        from = (after - names.begin()) - (steps > 0 ? 1 : 0);
        if (steps < 0 && after == names.begin())
            return {};
    }
    const long long last = static_cast<long long>(names.size()) - 1;
    const long long to = std::clamp<long long>(from + steps, 0, last);
    // Clamping at either end leaves to at from, which means there is no name that way.
    if (to == from || (steps > 0 && to < from) || (steps < 0 && to > from))
        return {};
    return names[static_cast<std::size_t>(to)];
}

std::wstring ErrorText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code the system has no text for becomes "error 1234" and the like.
    std::wstring out = length && text ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    if (text)
        LocalFree(text);
    std::replace(out.begin(), out.end(), L'\r', L' ');
    std::replace(out.begin(), out.end(), L'\n', L' ');
    // Drops the trailing ". " left after the final ".\r\n" became spaces.
    while (!out.empty() && (out.back() == L' ' || out.back() == L'.'))
        out.pop_back();
    return out;
}

}  // namespace qintaro::player
