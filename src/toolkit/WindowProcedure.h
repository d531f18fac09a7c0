#pragma once

// One window procedure for every window class whose windows an object of ours serves (the form,
// picture boxes, the player's windows). The object is CreateWindowExW's last argument; it is
// kept as a window property from WM_NCCREATE until WM_NCDESTROY, and each message goes to its
// handler. No exception leaves a window procedure: a handler that throws ends its message as the
// system's default handling would. UI thread.
//
// Owner: a class with a public `static constexpr const wchar_t* kWindowProperty` and a member
// `LRESULT Handler(HWND, UINT, WPARAM, LPARAM)` (it may serve several window classes, one handler
// each); the class names the procedure as WindowProcedure<Owner, &Owner::Handler>.

#include <windows.h>

namespace qintaro::toolkit {

// The object that serves `hwnd`, or nullptr (another kind of window, or one being destroyed).
template <typename Owner>
Owner* WindowOwner(HWND hwnd)
{
    return hwnd ? static_cast<Owner*>(GetPropW(hwnd, Owner::kWindowProperty)) : nullptr;
}

// Takes the object away from `hwnd`: no message reaches it from here on.
template <typename Owner>
void ForgetWindowOwner(HWND hwnd)
{
    if (hwnd)
        RemovePropW(hwnd, Owner::kWindowProperty);
}

template <typename Owner, LRESULT (Owner::*Handler)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE)
        SetPropW(hwnd, Owner::kWindowProperty, reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    Owner* owner = WindowOwner<Owner>(hwnd);
    if (!owner)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY)
        ForgetWindowOwner<Owner>(hwnd);  // the window's last message: the handler still gets it
    try {
        return (owner->*Handler)(hwnd, msg, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Serves WM_PAINT and WM_PRINTCLIENT through one `paint(HDC, const RECT& client)`, so that what a
// window shows can be painted into any DC; false for every other message.
template <typename Paint>
bool ServePaint(HWND hwnd, UINT msg, WPARAM wParam, const Paint& paint)
{
    if (msg != WM_PAINT && msg != WM_PRINTCLIENT)
        return false;
    RECT client;
    GetClientRect(hwnd, &client);
    if (msg == WM_PRINTCLIENT) {
        paint(reinterpret_cast<HDC>(wParam), client);
        return true;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    paint(dc, client);
    EndPaint(hwnd, &ps);
    return true;
}

}  // namespace qintaro::toolkit
