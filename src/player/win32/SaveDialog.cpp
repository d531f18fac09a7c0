#include "player/win32/SaveDialog.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace qintaro::player {

namespace {

// Room for the longest path Windows handles; the dialog fails rather than cut a name.
constexpr DWORD kFileNameCapacity = 32768;

// Under Wine the common dialogs' library brings the printing system with it, tens of
// milliseconds at start-up (hundreds on a cold start): it is loaded when first asked for, from
// the system folder only.
BOOL ShowSystemSaveDialog(OPENFILENAMEW& ofn)
{
    using Show = BOOL(WINAPI*)(OPENFILENAMEW*);
    static const Show show = [] {
        HMODULE library = LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return library ? reinterpret_cast<Show>(reinterpret_cast<void (*)()>(GetProcAddress(library, "GetSaveFileNameW")))
                       : nullptr;
    }();
    return show ? show(&ofn) : FALSE;
}

}  // namespace

std::wstring AskSaveName(HWND owner, const std::wstring& folder, const std::wstring& name, const std::wstring& title)
{
    std::vector<wchar_t> file(kFileNameCapacity, L'\0');
    name.copy(file.data(), std::min<std::size_t>(name.size(), kFileNameCapacity - 1));
    static const wchar_t filter[] = L"MP4 video (*.mp4)\0*.mp4\0All files (*.*)\0*.*\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = kFileNameCapacity;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = L"mp4";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (!ShowSystemSaveDialog(ofn))
        return {};
    return file.data();
}

}  // namespace qintaro::player
