/*
 * Builds the program's one window and draws its message. Create registers the window class and
 * makes a centred window whose client area is 505 x 398. It hands a heap-allocated MainWindow to
 * the system as the creation parameter. WindowProc stores that pointer in GWLP_USERDATA at
 * WM_NCCREATE, passes later messages to OnMessage, and deletes the object at WM_NCDESTROY.
 * DescribeFile turns a media probe into the one-line text that SetMessage shows.
 */
#include "app/MainWindow.h"

#include <cstdio>

#include "app/Utf.h"
#include "player/engine/MediaProbe.h"

namespace qintaro::app {

HWND MainWindow::Create(HINSTANCE instance)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &MainWindow::WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // a second registration in the same process fails harmlessly

    const DWORD style = WS_OVERLAPPEDWINDOW;
    // AdjustWindowRectEx grows the wanted client rectangle to the size of the outer frame; the
    // frame is then centred on the screen, e.g. a 521-pixel-wide frame on a 1920-pixel screen gets
    // x = (1920 - 521) / 2 = 699.
    RECT r{0, 0, 505, 398};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    // Ownership passes to the window through lpCreateParams; only a failed creation leaves the
    // object here to delete.
    auto* self = new MainWindow;
    HWND hwnd = CreateWindowExW(0, kClassName, L"Qintaro", style, x, y, w, h, nullptr, nullptr,
                                instance, self);
    if (!hwnd)
        delete self;
    return hwnd;
}

MainWindow* FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void MainWindow::SetMessage(std::wstring text)
{
    message_ = std::move(text);
    if (hwnd_)
        InvalidateRect(hwnd_, nullptr, TRUE);
}

void MainWindow::PaintContent(HDC dc, const RECT& client) const
{
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (message_.empty())
        return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT text = client;
    DrawTextW(dc, message_.c_str(), int(message_.size()), &text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive before WM_NCCREATE find no pointer yet and go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    MainWindow* self = FromHandle(hwnd);
    if (!self)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    // The user data is cleared before the delete, so any message after this one finds null instead
    // of a freed object.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete self;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return self->OnMessage(msg, wParam, lParam);
}

LRESULT MainWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;  // PaintContent fills the whole client area
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        RECT client;
        GetClientRect(hwnd_, &client);
        PaintContent(dc, client);
        EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(hwnd_, &client);
        // WM_PRINTCLIENT supplies its device context in wParam, so no BeginPaint/EndPaint pair is
        // used.
        PaintContent(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }
}

std::wstring DescribeFile(const std::wstring& path)
{
    const engine::ProbeResult probe = engine::probeFile(ToUtf8(path));
    // A failed probe shows its own reason text in place of the stream summary.
    if (!probe.ok())
        return FromUtf8(probe.reason);
    const engine::MediaInfo& info = probe.info;
    // snprintf cuts a line that is too long for the 256 characters instead of writing past them.
    char text[256];
    std::string line;
    if (info.hasVideo) {
        std::snprintf(text, sizeof text, "%s %dx%d", info.videoCodec.c_str(), info.width, info.height);
        line += text;
    }
    if (info.hasAudio) {
        // The ", " separator appears only when a video part came first, e.g. audio alone gives
        // "mp3 44100 Hz".
        std::snprintf(text, sizeof text, "%s%s %d Hz", line.empty() ? "" : ", ",
                      info.audioCodec.c_str(), info.sampleRate);
        line += text;
    }
    // Only a positive duration is added, rounded to one decimal, e.g. 2.96 becomes ", 3.0 s".
    if (info.durationSeconds > 0) {
        std::snprintf(text, sizeof text, ", %.1f s", info.durationSeconds);
        line += text;
    }
    return FromUtf8(line);
}

}  // namespace qintaro::app
