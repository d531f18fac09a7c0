// Keeps the Wine desktop up between the programs a benchmark starts, as a desktop in use is:
// a hidden window on it, for the number of seconds given (default 900), or until it is ended.
// Without it the desktop comes and goes with each program, and a watcher of the screen sees the
// desktop appear before the program's own window.
//
//   desktop_keeper.exe [SECONDS]

#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int)
{
    const long seconds = arguments && *arguments ? std::wcstol(arguments, nullptr, 10) : 900;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"DesktopKeeper";
    if (!RegisterClassW(&wc))
        return 1;
    // Never shown: it only has to belong to the desktop.
    HWND hwnd = CreateWindowW(L"DesktopKeeper", L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
    if (!hwnd)
        return 1;
    SetTimer(hwnd, 1, UINT(seconds > 0 ? seconds : 900) * 1000u, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER)
            break;
        DispatchMessageW(&msg);
    }
    DestroyWindow(hwnd);
    return 0;
}
