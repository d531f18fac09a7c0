#pragma once

// The commands of the product menu and the Online Support item that are not message boxes.

#include <windows.h>

#include <functional>
#include <string>

#include "commands/OpenFileDialog.h"
#include "shell/DropTarget.h"

namespace qintaro::commands {

// The maker's web host; the contact page is http://<host>/contact-us.html.
inline constexpr const wchar_t* kMakerHost = L"www.pellomar.com";

// The Open command: sets the dialog's default extension "flv", its one filter "Flash Video File
// (*.flv)" for "*.flv" and the Explorer-style flag alone, shows it over `owner`, and hands a
// chosen name to GotADrop unchanged. An empty name (nothing chosen) does nothing.
void RunOpenCommand(OpenFileDialog& dlg, HWND owner, shell::DropTarget& target);

// "http://" + kMakerHost + "/contact-us.html".
std::wstring ContactPageAddress();

// The Online Support command: asks the shell to "open" the contact page, with no owner window,
// parameters or folder, shown normally. Whether the page opens is not looked at.
using ShellExecuteCall =
    std::function<HINSTANCE(HWND, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, int)>;
void RunOnlineSupport(const ShellExecuteCall& shellExecute);
void RunOnlineSupport();

}  // namespace qintaro::commands
