#include "shell/FileDrop.h"

#include <shellapi.h>

#include <string>

#include "toolkit/UniqueHandle.h"

namespace qintaro::shell {

WNDPROC previousWindowProc = nullptr;

namespace {

DropTarget* dropTarget = nullptr;

}  // namespace

void EnableFileDrop(HWND window, DropTarget& target)
{
    dropTarget = &target;
    DragAcceptFiles(window, TRUE);
    HookWindow(window);
}

void DisableFileDrop(HWND window)
{
    DragAcceptFiles(window, FALSE);
    UnhookWindow(window);
    dropTarget = nullptr;
}

void HookWindow(HWND window)
{
    previousWindowProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DropWindowProc)));
}

void UnhookWindow(HWND window)
{
    if (!previousWindowProc)
        return;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousWindowProc));
    previousWindowProc = nullptr;
}

LRESULT CALLBACK DropWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DROPFILES) {
        // Opening the video runs in here, on the UI thread. Whatever it cannot do it shows
        // itself; nothing may leave a window procedure as an exception.
        try {
            HandleDrop(reinterpret_cast<HDROP>(wParam));
        } catch (...) {
        }
    }
    return CallWindowProcW(previousWindowProc, window, message, wParam, lParam);
}

void HandleDrop(HDROP drop)
{
    // The drop is released however this ends.
    const toolkit::UniqueHandle<HDROP, &DragFinish> release(drop);
    // The wide query at the path's full length: any character, any length arrives whole.
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring path(length, L'\0');
    if (length > 0) {
        const UINT copied = DragQueryFileW(drop, 0, path.data(), length + 1);
        path.resize(copied);
    }
    if (dropTarget)
        dropTarget->GotADrop(path);
}

}  // namespace qintaro::shell
