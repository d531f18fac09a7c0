#include "commands/FileCommands.h"

#include <objbase.h>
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
    // The shell may hand the address to a handler it reaches through COM, so this thread has
    // COM while it asks (and leaves it as it was afterwards).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    RunOnlineSupport(&ShellExecuteW);
    if (SUCCEEDED(com))
        CoUninitialize();
}

}  // namespace qintaro::commands
