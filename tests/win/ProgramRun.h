#pragma once

// Running the real qintaro.exe from a Windows test: start it, find its window, look at the
// screen, close it.

#include <windows.h>

#include <algorithm>
#include <string>

#include "TestPaths.h"
#include "window/Form1.h"

// A running copy of the program. One that is still running when its Launch goes (a failed
// assertion) is ended, so no copy outlives the test.
struct Launch {
    PROCESS_INFORMATION pi{};
    HWND window = nullptr;
    HWND player = nullptr;  // the player component's window when the program started

    Launch() = default;
    Launch(Launch&& other) noexcept : pi(other.pi), window(other.window), player(other.player) { other.pi = {}; }
    Launch& operator=(Launch&&) = delete;
    ~Launch()
    {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }

    // The player's window now: opening a file puts a new player in place of the old one.
    HWND Player() const { return FindWindowExW(window, nullptr, L"QintaroPlayer", nullptr); }
};

// Starts the program with `arguments` (and `environment`, a block of "NAME=value\0" ending in
// another "\0", when not empty) and waits up to ten seconds for its visible main window.
inline Launch Start(const std::wstring& arguments, const std::wstring& environment = L"")
{
    Launch run;
    std::wstring commandLine = L"\"" + TestPaths::Get().exe + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.empty() ? nullptr : const_cast<wchar_t*>(environment.c_str()), nullptr, &si, &run.pi))
        return run;
    for (int i = 0; i < 200 && !run.window; ++i) {
        Sleep(50);
        HWND candidate = nullptr;
        while ((candidate = FindWindowExW(nullptr, candidate, qintaro::window::Form1::kClassName, L"Qintaro"))) {
            DWORD pid = 0;
            GetWindowThreadProcessId(candidate, &pid);
            if (pid == run.pi.dwProcessId && IsWindowVisible(candidate))
                run.window = candidate;
        }
    }
    if (run.window)
        run.player = run.Player();
    return run;
}

// Pixels of clear colour (the fixture's colour bars) in the window's client area on screen.
inline int ColourPixels(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    int colour = 0;
    for (int y = 0; y < client.bottom; y += 4)
        for (int x = 0; x < client.right; x += 4) {
            const COLORREF c = GetPixel(screen, origin.x + x, origin.y + y);
            const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
            colour += std::max({r, g, b}) - std::min({r, g, b}) > 100;
        }
    ReleaseDC(nullptr, screen);
    return colour;
}

// The command of the window's "Open New Video": read from its menu where the system lets another
// process do so, else the first command the menu bar numbers (from 1001, in the order added).
inline UINT OpenCommand(HWND window)
{
    const UINT id = GetMenuItemID(GetSubMenu(GetMenu(window), 0), 0);
    return id == UINT(-1) || id == 0 ? 1001 : id;
}

// The player's failure line, read as its window text; "" while it shows none.
inline std::wstring LineOf(HWND player)
{
    wchar_t buffer[512] = {};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(player, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &result))
        return L"<no answer>";
    return buffer;
}

struct DialogSearch {
    HWND found = nullptr;
};

inline BOOL CALLBACK MatchDialog(HWND hwnd, LPARAM lp)
{
    wchar_t name[16];
    GetClassNameW(hwnd, name, 16);
    if (IsWindowVisible(hwnd) && wcscmp(name, L"#32770") == 0) {
        reinterpret_cast<DialogSearch*>(lp)->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Opens `path` through the window's "Open New Video" dialog, as the user does.
inline bool OpenInDialog(HWND window, const std::wstring& path)
{
    PostMessageW(window, WM_COMMAND, OpenCommand(window), 0);
    const DWORD ui = GetWindowThreadProcessId(window, nullptr);
    DialogSearch search;
    for (int i = 0; i < 100 && !search.found; ++i) {
        Sleep(50);
        EnumThreadWindows(ui, &MatchDialog, reinterpret_cast<LPARAM>(&search));
    }
    if (!search.found)
        return false;
    Sleep(100);
    HWND name = GetDlgItem(search.found, 0x47c);
    SetWindowTextW(name ? name : GetDlgItem(search.found, 0x480), path.c_str());
    PostMessageW(search.found, WM_COMMAND, IDOK, 0);
    return true;
}

// Drops `path` (on the Z: drive) on the middle of the window from the X side, with the xdrop
// tool, as a file manager drops it: Wine takes the drop in the program's process and posts its
// window the WM_DROPFILES a shell drop brings. False when the tool is not there. Wine cannot
// wait for a Linux program it started, so the drop is known only by its effect.
inline bool DropFromDesktop(HWND window, const std::wstring& path)
{
    const std::wstring& tool = TestPaths::Get().xdrop;
    if (tool.empty() || GetFileAttributesW(tool.c_str()) == INVALID_FILE_ATTRIBUTES || path.rfind(L"Z:", 0) != 0)
        return false;
    RECT client;
    GetClientRect(window, &client);
    POINT at{client.right / 2, client.bottom / 2};
    ClientToScreen(window, &at);
    std::wstring unixPath = path.substr(2);
    std::replace(unixPath.begin(), unixPath.end(), L'\\', L'/');
    std::wstring command = L"\"" + tool + L"\" " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y) + L" \"" +
                           unixPath + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// Asks the window to close; its exit code, or 1234 when it did not end within ten seconds.
inline DWORD Close(Launch& run)
{
    if (run.window)
        PostMessageW(run.window, WM_CLOSE, 0, 0);
    DWORD code = 1234;
    if (WaitForSingleObject(run.pi.hProcess, 10000) == WAIT_OBJECT_0)
        GetExitCodeProcess(run.pi.hProcess, &code);
    else
        TerminateProcess(run.pi.hProcess, 1);
    CloseHandle(run.pi.hThread);
    CloseHandle(run.pi.hProcess);
    run.pi = {};
    return code;
}

