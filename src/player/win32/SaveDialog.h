#pragma once

#include <windows.h>

#include <string>

namespace qintaro::player {

// The standard Save dialog for an MP4 file, over GetSaveFileNameW: it offers `name` in `folder`,
// shows `title`, and asks itself before a file that exists is replaced. The chosen full path,
// or empty when the user cancelled. The common dialogs' library is loaded on first use, not
// with the program. UI thread.
std::wstring AskSaveName(HWND owner, const std::wstring& folder, const std::wstring& name, const std::wstring& title);

}  // namespace qintaro::player
