#include "commands/FileCommands.h"

#include <shellapi.h>

namespace qintaro::commands {

void RunOpenCommand(OpenFileDialog& dlg, HWND owner, shell::DropTarget& target)
{
    dlg.SetDefaultExt(L"flv");
    dlg.SetFilter(L"Flash Video File (*.flv)|*.flv");
    dlg.SetFlags(OFN_EXPLORER);
    dlg.ShowOpen(owner);
    if (dlg.FileName().empty())
        return;
    target.GotADrop(dlg.FileName());
}

std::wstring ContactPageAddress()
{
    return std::wstring(L"http://") + kMakerHost + L"/contact-us.html";
}

void RunOnlineSupport(const ShellExecuteCall& shellExecute)
{
    const std::wstring address = ContactPageAddress();
    shellExecute(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void RunOnlineSupport()
{
    RunOnlineSupport(&ShellExecuteW);
}

}  // namespace qintaro::commands
