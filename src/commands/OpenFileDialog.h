#pragma once

// The main window's open-file dialog `dlg`, over GetOpenFileNameW. It lives as long as the
// window; the last chosen file name is kept and offered again the next time it opens.

#include <windows.h>
#include <commdlg.h>

#include <functional>
#include <string>

namespace qintaro::commands {

class OpenFileDialog {
public:
    // Shows the modal dialog; GetOpenFileNameW unless a test puts its own in.
    using ShowCall = std::function<BOOL(OPENFILENAMEW&)>;

    OpenFileDialog();
    explicit OpenFileDialog(ShowCall show);

    // Appended by the dialog to a typed name that has none, e.g. "flv".
    void SetDefaultExt(std::wstring ext) { defaultExt_ = std::move(ext); }
    // Description and pattern pairs joined by "|": "Flash Video File (*.flv)|*.flv".
    void SetFilter(std::wstring filter) { filter_ = std::move(filter); }
    // OFN_* flags, exactly as given.
    void SetFlags(DWORD flags) { flags_ = flags; }

    const std::wstring& DefaultExt() const { return defaultExt_; }
    const std::wstring& Filter() const { return filter_; }
    DWORD Flags() const { return flags_; }

    // Runs the dialog, owned by `owner`, and returns when the user confirms or cancels.
    // Afterwards FileName() is the chosen full path, or empty when nothing was chosen; a
    // cancelled dialog keeps the last chosen name for the next time it opens.
    void ShowOpen(HWND owner);
    const std::wstring& FileName() const { return fileName_; }

private:
    ShowCall show_;
    std::wstring defaultExt_;
    std::wstring filter_;
    DWORD flags_ = 0;
    std::wstring fileName_;
    std::wstring offered_;
};

}  // namespace qintaro::commands
