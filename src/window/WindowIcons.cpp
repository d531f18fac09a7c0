/*
 * Loads an icon group from the program's own module at the system's big and small sizes, and sends
 * each icon by WM_SETICON to the window and, when asked, first to its top-most owner.
 */
#include "window/WindowIcons.h"

namespace qintaro::window {

namespace {

HANDLE LoadSharedIcon(const std::wstring& name, int width, int height)
{
    return LoadImageW(GetModuleHandleW(nullptr), name.c_str(), IMAGE_ICON, width, height, LR_SHARED);
}

}  // namespace

void SetWindowIcons(HWND window, const std::wstring& name, bool setOnOwner)
{
    HWND topOwner = window;
    if (setOnOwner) {
        // Follows GW_OWNER to the end of the chain; when the window has no owner, topOwner stays
        // the window itself.
        for (HWND owner = GetWindow(window, GW_OWNER); owner; owner = GetWindow(owner, GW_OWNER))
            topOwner = owner;
    }

    const HANDLE big = LoadSharedIcon(name, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    if (setOnOwner)
        SendMessageW(topOwner, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));

    const HANDLE small =
        LoadSharedIcon(name, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
    if (setOnOwner)
        SendMessageW(topOwner, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

}  // namespace qintaro::window
