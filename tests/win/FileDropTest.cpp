/*
 * Tests the shell drop hook in shell/FileDrop on a real window whose own procedure, OwnProc,
 * records WM_DROPFILES and a probe message. EnableFileDrop must set WS_EX_ACCEPTFILES and put
 * DropWindowProc in front, keeping OwnProc in previousWindowProc. Drops are built by hand as shell
 * HDROP blocks and then posted or sent. The target must receive only the first name, whole, while
 * OwnProc still gets every message with its arguments unchanged. A throwing target must leave the
 * procedure working, and DisableFileDrop must restore OwnProc and clear the style.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/FileDrop.h"

using namespace qintaro::shell;

namespace {

// Destroys each test's window when it leaves scope, also after a failed ASSERT.
struct WindowDeleter {
    void operator()(HWND hwnd) const { DestroyWindow(hwnd); }
};
using UniqueWindow = std::unique_ptr<HWND__, WindowDeleter>;

// What the window's own procedure saw, so the tests can tell that messages pass unchanged.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Global because OwnProc, as a plain window procedure, has no other place to keep state; each test
// clears it before the part it checks.
std::vector<Seen> ownProcSaw;
constexpr UINT kProbe = WM_APP + 7;
// OwnProc returns kProbeResult plus wParam, so wParam 3 must come back as 0x5eed + 3 through the
// hook, which shows the reply passes unchanged.
constexpr LRESULT kProbeResult = 0x5eed;

LRESULT CALLBACK OwnProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DROPFILES || msg == kProbe)
        ownProcSaw.push_back({msg, wParam, lParam});
    if (msg == kProbe)
        return kProbeResult + LRESULT(wParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

UniqueWindow MakeWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = &OwnProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QintaroDropTestWindow";
    // Later calls fail because the class already exists, and CreateWindowExW then uses the class
    // registered first.
    RegisterClassW(&wc);
    return UniqueWindow(CreateWindowExW(0, wc.lpszClassName, L"drop", WS_OVERLAPPEDWINDOW, 10, 10,
                                        300, 200, nullptr, nullptr, wc.hInstance, nullptr));
}

struct RecordingTarget final : DropTarget {
    std::vector<std::wstring> opened;
    bool fail = false;
    // The path is recorded before throwing, so a test can see that the failing open was attempted.
    void GotADrop(std::wstring path) override
    {
        opened.push_back(path);
        if (fail)
            throw std::runtime_error("the player cannot be created");
    }
};

// A drop as the shell hands it over: a movable global block holding DROPFILES and the wide
// names, each NUL-terminated, with one more NUL at the end.
HDROP MakeShellDrop(const std::vector<std::wstring>& files)
{
    std::wstring names;
    for (const std::wstring& f : files)
        names += f + L'\0';
    // Each name ends in a NUL and one more NUL ends the list: {"a", "b"} becomes "a\0b\0\0".
    names += L'\0';
    const SIZE_T bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    // GHND is movable and zero-initialised memory, matching what the shell hands over.
    HGLOBAL block = GlobalAlloc(GHND, bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    // pFiles is the byte offset from the start of the block to the first name.
    header->pFiles = sizeof(DROPFILES);
    header->pt = POINT{20, 30};
    header->fNC = FALSE;
    // Marks the names as UTF-16, so the wide names copied below are read as such.
    header->fWide = TRUE;
    memcpy(reinterpret_cast<BYTE*>(header) + sizeof(DROPFILES), names.data(),
           names.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    return static_cast<HDROP>(block);
}

void PumpMessages()
{
    MSG msg;
    // Drains the queue, so a drop that PostMessageW queued is handled before the test checks what
    // was opened.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

TEST(FileDrop, ReceivesTheFirstFileOfAShellDropWholeAndPassesEveryMessageOn)
{
    // 3 + 300 + 1 + 400 + 1 + 7 gives 712 characters, past 510.
    const std::wstring longPath = L"Z:\\" + std::wstring(300, L'a') + L"\\" +
                                  std::wstring(400, L'b') + L"\\end.flv";
    ASSERT_GT(longPath.size(), 510u);
    struct Case {
        const char* what;
        std::vector<std::wstring> files;
    };
    const Case cases[] = {
        {"several files", {L"C:\\Videos\\first.flv", L"C:\\Videos\\second.flv", L"D:\\third.flv"}},
        {"names outside the ANSI code page",
         {L"C:\\\u30d3\u30c7\u30aa\\\u65e5\u672c\u8a9e.flv", L"C:\\\u0395\u03bb\u03bb\u03ac\u03b4\u03b1.flv"}},
        {"a path longer than 510 characters", {longPath, L"C:\\short.flv"}},
        {"a folder", {L"C:\\Videos"}},
    };

    UniqueWindow window = MakeWindow();
    ASSERT_NE(window, nullptr);
    RecordingTarget target;
    EnableFileDrop(window.get(), target);
    EXPECT_TRUE(GetWindowLongW(window.get(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    // The hook is now the window procedure, and previousWindowProc holds OwnProc, which it passes
    // messages on to.
    EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&DropWindowProc));
    EXPECT_EQ(previousWindowProc, &OwnProc);

    for (const Case& c : cases) {
        target.opened.clear();
        ownProcSaw.clear();
        HDROP drop = MakeShellDrop(c.files);
        ASSERT_TRUE(PostMessageW(window.get(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0));
        PumpMessages();
        // Exactly one open per drop, even when it names several files.
        ASSERT_EQ(target.opened.size(), 1u) << c.what;
        EXPECT_EQ(target.opened[0], c.files[0]) << c.what;
        // The window's own procedure still sees the message, with the same arguments.
        ASSERT_EQ(ownProcSaw.size(), 1u) << c.what;
        EXPECT_EQ(ownProcSaw[0].message, UINT(WM_DROPFILES));
        EXPECT_EQ(ownProcSaw[0].wParam, reinterpret_cast<WPARAM>(drop));
    }

    ownProcSaw.clear();
    // The probe goes through the hook; OwnProc's result and lParam must arrive unchanged.
    EXPECT_EQ(SendMessageW(window.get(), kProbe, 3, 44), kProbeResult + 3);
    ASSERT_EQ(ownProcSaw.size(), 1u);
    EXPECT_EQ(ownProcSaw[0].lParam, 44);

    // Unhooked before the window is destroyed; the third test shows this also resets
    // previousWindowProc to nullptr.
    DisableFileDrop(window.get());
}

TEST(FileDrop, AFailingOpenLeavesTheWindowProcedureWorking)
{
    UniqueWindow window = MakeWindow();
    RecordingTarget target;
    target.fail = true;
    EnableFileDrop(window.get(), target);
    ownProcSaw.clear();
    HDROP drop = MakeShellDrop({L"C:\\broken.flv"});
    // GotADrop throws, yet SendMessageW returns normally, and OwnProc still receives the drop.
    EXPECT_EQ(SendMessageW(window.get(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0), 0);
    EXPECT_EQ(target.opened, std::vector<std::wstring>{L"C:\\broken.flv"});
    ASSERT_EQ(ownProcSaw.size(), 1u);
    EXPECT_EQ(ownProcSaw[0].message, UINT(WM_DROPFILES));
    DisableFileDrop(window.get());
}

TEST(FileDrop, DisableFileDropPutsTheWindowsOwnProcedureBack)
{
    UniqueWindow window = MakeWindow();
    RecordingTarget target;
    EnableFileDrop(window.get(), target);
    DisableFileDrop(window.get());
    EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&OwnProc));
    EXPECT_EQ(previousWindowProc, nullptr);
    EXPECT_FALSE(GetWindowLongW(window.get(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

    // A drop now goes straight to the window's own procedure and opens nothing.
    ownProcSaw.clear();
    HDROP drop = MakeShellDrop({L"C:\\late.flv"});
    SendMessageW(window.get(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    // The test frees the drop block with DragFinish itself.
    DragFinish(drop);
    EXPECT_TRUE(target.opened.empty());
    EXPECT_EQ(ownProcSaw.size(), 1u);

    // Unhooking again, with nothing hooked, changes nothing.
    UnhookWindow(window.get());
    EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&OwnProc));
}
