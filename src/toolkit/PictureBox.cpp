/*
 * Implements a child window that paints a solid background, then its bitmap or icon unscaled at
 * the top-left corner, then its labels. The object pointer travels through CreateWindowExW to the
 * shared window procedure, which hands messages to OnMessage; hwnd_ is set on WM_NCCREATE and
 * cleared on WM_NCDESTROY. The position getters and setters convert between the twips callers use
 * and the pixels of the window's rectangle in its parent's client area. A left-button press and
 * release on the box make a click; other mouse messages go to RouteMouse.
 */
#include "toolkit/PictureBox.h"

#include <windowsx.h>

#include "toolkit/Error.h"
#include "toolkit/Twips.h"
#include "toolkit/WindowProcedure.h"

namespace qintaro::toolkit {
namespace {

constexpr const wchar_t* kClassName = L"QintaroPictureBox";

// Checks first, so creating many boxes registers the class only once.
void RegisterClassOnce(WNDPROC proc)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &wc))
        return;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
}

}  // namespace

PictureBox::PictureBox(HWND container, Spec spec)
    : name_(std::move(spec.name)), backColor_(spec.backColor), bitmap_(spec.bitmap), icon_(spec.icon)
{
    RegisterClassOnce(&WindowProcedure<PictureBox, &PictureBox::OnMessage>);
    if (spec.cursor)
        cursor_ = LoadCursorW(nullptr, spec.cursor);
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (spec.visible ? WS_VISIBLE : 0);
    if (spec.border)
        style |= WS_BORDER;
    int w = ToPixelsX(spec.width);
    int h = ToPixelsY(spec.height);
    // Example: a 32 x 32 bitmap with a border gives a 34 x 34 pixel window, one pixel of WS_BORDER
    // on each side; auto-size overrides the width and height given.
    if (spec.autoSize && (bitmap_ || icon_)) {
        const SIZE p = PictureSize();
        const int b = spec.border ? 2 : 0;
        w = p.cx + b;
        h = p.cy + b;
    }
    hwnd_ = CreateWindowExW(0, kClassName, name_.c_str(), style, ToPixelsX(spec.left), ToPixelsY(spec.top), w, h,
                            container, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_)
        throw ToolkitError("a picture box could not be created");
}

PictureBox::~PictureBox()
{
    // hwnd_ is nullptr once the window has had WM_NCDESTROY, so a window already destroyed with
    // its container is not destroyed again.
    if (hwnd_ && IsWindow(hwnd_)) {
        // Removed first so that messages sent during destruction no longer reach this object.
        ForgetWindowOwner<PictureBox>(hwnd_);
        DestroyWindow(hwnd_);
    }
}

SIZE PictureBox::PictureSize() const
{
    if (bitmap_) {
        BITMAP bm{};
        GetObjectW(bitmap_.get(), sizeof bm, &bm);
        return SIZE{bm.bmWidth, bm.bmHeight};
    }
    if (icon_) {
        ICONINFO info{};
        if (GetIconInfo(icon_.get(), &info)) {
            BITMAP bm{};
            // A monochrome icon has no colour bitmap and its mask holds two images stacked, so its
            // height is halved.
            GetObjectW(info.hbmMask, sizeof bm, &bm);
            const SIZE s{bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
            // GetIconInfo creates these bitmaps for the caller, so both are deleted here.
            DeleteObject(info.hbmMask);
            if (info.hbmColor)
                DeleteObject(info.hbmColor);
            return s;
        }
    }
    return SIZE{0, 0};
}

RECT PictureBox::ParentRect() const
{
    RECT r;
    GetWindowRect(hwnd_, &r);
    // Screen coordinates to the parent's client coordinates; the RECT's two corners are mapped as
    // two points.
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd_), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int PictureBox::Left() const { return ToTwipsX(ParentRect().left); }
int PictureBox::Top() const { return ToTwipsY(ParentRect().top); }
int PictureBox::Width() const { RECT r = ParentRect(); return ToTwipsX(r.right - r.left); }
int PictureBox::Height() const { RECT r = ParentRect(); return ToTwipsY(r.bottom - r.top); }

void PictureBox::Place(int leftPx, int topPx, int widthPx, int heightPx)
{
    if (widthPx < 0 || heightPx < 0)
        throw ToolkitError("invalid property value");
    SetWindowPos(hwnd_, nullptr, leftPx, topPx, widthPx, heightPx, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Each setter keeps the other three values; e.g. SetLeft(1500) at 15 twips per pixel moves the box
// to x = 100.
void PictureBox::SetLeft(int twips) { RECT r = ParentRect(); Place(ToPixelsX(twips), r.top, r.right - r.left, r.bottom - r.top); }
void PictureBox::SetTop(int twips) { RECT r = ParentRect(); Place(r.left, ToPixelsY(twips), r.right - r.left, r.bottom - r.top); }
void PictureBox::SetWidth(int twips) { RECT r = ParentRect(); Place(r.left, r.top, ToPixelsX(twips), r.bottom - r.top); }
void PictureBox::SetHeight(int twips) { RECT r = ParentRect(); Place(r.left, r.top, r.right - r.left, ToPixelsY(twips)); }

bool PictureBox::Visible() const { return (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }

void PictureBox::SetVisible(bool visible)
{
    if (visible != Visible())
        ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

void PictureBox::PaintContent(HDC dc, const RECT& client) const
{
    HBRUSH brush = CreateSolidBrush(backColor_);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    if (bitmap_) {
        const SIZE s = PictureSize();
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bitmap_.get());
        BitBlt(dc, 0, 0, s.cx, s.cy, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    } else if (icon_) {
        const SIZE s = PictureSize();
        DrawIconEx(dc, 0, 0, icon_.get(), s.cx, s.cy, 0, nullptr, DI_NORMAL);
    }
    PaintLabels(dc);
}

LRESULT PictureBox::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (ServePaint(hwnd, msg, wParam, [this](HDC dc, const RECT& client) { PaintContent(dc, client); }))
        return 0;
    switch (msg) {
    case WM_NCCREATE:
        hwnd_ = hwnd;
        break;
    case WM_ERASEBKGND:
        // Nothing to erase: PaintContent fills the whole client area, which avoids flicker.
        return 1;
    case WM_SETCURSOR:
        // Only over the client area; over the border the default handling picks the cursor.
        if (cursor_ && LOWORD(lParam) == HTCLIENT) {
            SetCursor(cursor_);
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        // When RouteMouse does not take the press, capture makes the release come here even if the
        // pointer has left the box.
        if (!RouteMouse(msg, wParam, lParam)) {
            pressed_ = true;
            SetCapture(hwnd_);
        }
        return 0;
    case WM_LBUTTONUP: {
        const bool wasPressed = pressed_;
        pressed_ = false;
        if (GetCapture() == hwnd_)
            ReleaseCapture();
        RECT client;
        GetClientRect(hwnd_, &client);
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // A click needs the press to start here and the release to land inside the client area;
        // dragging off and releasing outside gives none.
        if (wasPressed && PtInRect(&client, pt)) {
            if (Click)
                Click();
        } else {
            RouteMouse(msg, wParam, lParam);
        }
        return 0;
    }
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MOUSEMOVE:
        RouteMouse(msg, wParam, lParam);
        return 0;
    case WM_NCDESTROY:
        hwnd_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace qintaro::toolkit
