#include "commands/OpenFileDialog.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "toolkit/CommonDialogs.h"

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

}  // namespace

OpenFileDialog::OpenFileDialog() : OpenFileDialog(toolkit::ShowOpenFileDialog) {}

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
