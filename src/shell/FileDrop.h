#pragma once

// Receiving files dropped from the shell onto the main window.
//
// The window is registered for shell drops and subclassed: DropWindowProc catches WM_DROPFILES,
// hands the first dropped file's path to the window's GotADrop and then passes every message,
// that one included, unchanged to the procedure that was in place before. One window at a time.
// Everything runs on the UI thread that owns the window.

#include <windows.h>
#include <shellapi.h>

#include "shell/DropTarget.h"

namespace qintaro::shell {

// The window procedure in place before HookWindow; null while no window is subclassed.
extern WNDPROC previousWindowProc;

// DragAcceptFiles(window, TRUE), then HookWindow. Dropped files go to `target` from now on;
// it must outlive the matching DisableFileDrop.
void EnableFileDrop(HWND window, DropTarget& target);
// DragAcceptFiles(window, FALSE), then UnhookWindow: the window's own procedure is back.
void DisableFileDrop(HWND window);

// Puts DropWindowProc in place and keeps the former procedure. Call only while no window is
// subclassed: a second hook would make DropWindowProc its own predecessor.
void HookWindow(HWND window);
// Puts previousWindowProc back and clears it; does nothing while it is null.
void UnhookWindow(HWND window);

LRESULT CALLBACK DropWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Reads the path of the drop's first file, whole, calls GotADrop with it and releases the drop.
void HandleDrop(HDROP drop);

}  // namespace qintaro::shell
