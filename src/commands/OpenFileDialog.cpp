#include "commands/OpenFileDialog.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace qintaro::commands {

namespace {

// Room for the longest path Windows handles; the dialog fails rather than cut a name.
constexpr DWORD kFileNameCapacity = 32768;

// "description|pattern|..." as the dialog wants it: NUL between the parts, two at the end.
std::vector<wchar_t> FilterList(const std::wstring& filter)
{
    std::vector<wchar_t> list(filter.begin(), filter.end());
    for (wchar_t& c : list)
        if (c == L'|')
            c = L'\0';
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

// The common dialogs' library is loaded the first time the dialog is asked for, not with the
// program: under Wine it brings the printing system with it, which made the window come tens of
// milliseconds later (hundreds on a cold start). From the system folder only.
BOOL ShowSystemOpenDialog(OPENFILENAMEW& ofn)
{
    using Show = BOOL(WINAPI*)(OPENFILENAMEW*);
    static const Show show = [] {
        HMODULE library = LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return library ? reinterpret_cast<Show>(reinterpret_cast<void (*)()>(GetProcAddress(library, "GetOpenFileNameW")))
                       : nullptr;
    }();
    return show ? show(&ofn) : FALSE;
}

}  // namespace

OpenFileDialog::OpenFileDialog() : OpenFileDialog(ShowSystemOpenDialog) {}

OpenFileDialog::OpenFileDialog(ShowCall show) : show_(std::move(show)) {}

void OpenFileDialog::ShowOpen(HWND owner)
{
    std::vector<wchar_t> file(kFileNameCapacity, L'\0');
    offered_.copy(file.data(), std::min<std::size_t>(offered_.size(), kFileNameCapacity - 1));
    const std::vector<wchar_t> filter = FilterList(filter_);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter_.empty() ? nullptr : filter.data();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = kFileNameCapacity;
    ofn.Flags = flags_;
    ofn.lpstrDefExt = defaultExt_.empty() ? nullptr : defaultExt_.c_str();

    if (show_(ofn)) {
        fileName_ = file.data();
        offered_ = fileName_;
    } else {
        // Cancelled (or refused): nothing was chosen this time.
        fileName_.clear();
    }
}

}  // namespace qintaro::commands
