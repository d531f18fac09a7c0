/*
 * Takes a top-level window through its life. Create registers the window class when it is missing,
 * sizes and centres the window for the wanted client area, builds the control collection, attaches
 * the menu, then runs Build and Form_Load. OnMessage routes painting, sizing, menu commands, focus
 * and mouse input; WM_CLOSE destroys the window and WM_DESTROY runs the unload sequence once.
 * Exceptions from Form_Resize, Form_Unload and Control_Event are swallowed.
 */
#include "toolkit/Form.h"

#include "toolkit/Error.h"
#include "toolkit/Twips.h"
#include "toolkit/WindowProcedure.h"
#include "trace/Trace.h"

namespace qintaro::toolkit {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

}  // namespace

Form::Form() = default;

Form::~Form()
{
    if (hwnd_)
        DestroyWindow(hwnd_);
}

void Form::Create(const Spec& spec, std::unique_ptr<MenuBar> menu)
{
    menu_ = menu ? std::move(menu) : std::make_unique<MenuBar>();
    backColor_ = spec.backColor;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A class is registered once per process; a later form under the same class name reuses the
    // first registration, and its Spec icons are not applied.
    if (!GetClassInfoExW(instance, spec.className.c_str(), &wc)) {
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &WindowProcedure<Form, &Form::OnMessage>;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hIcon = spec.bigIcon;
        wc.hIconSm = spec.smallIcon;
        wc.lpszClassName = spec.className.c_str();
        RegisterClassExW(&wc);
    }

    RECT r{0, 0, ToPixelsX(spec.clientWidth), ToPixelsY(spec.clientHeight)};
    AdjustWindowRectEx(&r, kStyle, TRUE, 0);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // Centred on the primary screen: an 800-pixel-wide window on a 1920-pixel screen starts at x =
    // (1920 - 800) / 2 = 560.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    HWND hwnd = CreateWindowExW(0, spec.className.c_str(), spec.caption.c_str(), kStyle, x, y, w, h, nullptr,
                                nullptr, instance, this);
    if (!hwnd)
        throw ToolkitError("the form could not be created");
    trace::Mark("form: window created");
    // Made only after CreateWindowExW returns, so the collection gets the real handle; the form
    // itself is the sink for every control's events.
    controls_ = std::make_unique<ControlCollection>(hwnd, *this);
    menu_->Attach(hwnd);
    // The menu bar may have taken some of the client area: give it back, as designed.
    RECT client;
    GetClientRect(hwnd, &client);
    // Example: a wanted client height of 400 pixels that comes out at 381 gives fix = 19, so the
    // window grows by 19 and moves up by 9, staying roughly centred.
    if (client.bottom != ToPixelsY(spec.clientHeight)) {
        RECT outer;
        GetWindowRect(hwnd, &outer);
        const int fix = ToPixelsY(spec.clientHeight) - client.bottom;
        SetWindowPos(hwnd, nullptr, outer.left, outer.top - fix / 2, w, outer.bottom - outer.top + fix,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Build();
    ready_ = true;
    trace::Mark("form: definition built");
    Form_Load();
    trace::Mark("form: load handler done");
}

void Form::Show(int showCommand)
{
    if (!hwnd_)
        return;
    // Counts WM_SIZE handling, so Show can tell whether ShowWindow already produced a resize.
    const unsigned before = resizeEvents_;
    trace::Mark("form: ShowWindow");
    ShowWindow(hwnd_, showCommand);
    trace::Mark("form: ShowWindow returned");
    UpdateWindow(hwnd_);
    trace::Mark("form: UpdateWindow returned");
    // The first showing counts as a resize even when the size stays.
    if (resizeEvents_ == before)
        Resize();
}

void Form::Unload()
{
    if (hwnd_)
        DestroyWindow(hwnd_);
}

Form* Form::FromHandle(HWND hwnd)
{
    return WindowOwner<Form>(hwnd);
}

int Form::Width() const
{
    RECT r;
    GetWindowRect(hwnd_, &r);
    return ToTwipsX(r.right - r.left);
}

int Form::Height() const
{
    RECT r;
    GetWindowRect(hwnd_, &r);
    return ToTwipsY(r.bottom - r.top);
}

void Form::SetWidth(int twips)
{
    SetOuterSize(twips, Height());
}

void Form::SetHeight(int twips)
{
    SetOuterSize(Width(), twips);
}

void Form::SetOuterSize(int widthTwips, int heightTwips)
{
    if (State() != WindowState::Normal)
        throw ToolkitError("a minimized or maximized form cannot change its size");
    if (widthTwips < 0 || heightTwips < 0)
        throw ToolkitError("invalid property value");
    // The outer size in pixels, frame included; SWP_NOMOVE keeps the top-left corner in place, and
    // the WM_SIZE this causes runs Form_Resize inside this call.
    SetWindowPos(hwnd_, nullptr, 0, 0, ToPixelsX(widthTwips), ToPixelsY(heightTwips),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

WindowState Form::State() const
{
    if (IsIconic(hwnd_))
        return WindowState::Minimized;
    if (IsZoomed(hwnd_))
        return WindowState::Maximized;
    return WindowState::Normal;
}

void Form::SetState(WindowState state)
{
    if (state == State())
        return;
    ShowWindow(hwnd_, state == WindowState::Minimized   ? SW_MINIMIZE
                      : state == WindowState::Maximized ? SW_MAXIMIZE
                                                        : SW_RESTORE);
}

void Form::SetBackColor(COLORREF color)
{
    backColor_ = color;
    if (hwnd_)
        InvalidateRect(hwnd_, nullptr, TRUE);
}

void Form::PaintContent(HDC dc, const RECT& client) const
{
    HBRUSH brush = CreateSolidBrush(backColor_);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    PaintLabels(dc);
}

void Form::OnControlEvent(const std::wstring& eventName, const std::vector<EventParameter>& parameters)
{
    try {
        Control_Event(eventName, parameters);
    } catch (...) {
        // The control is not told; the event simply ends here.
    }
}

void Form::Resize()
{
    ++resizeEvents_;
    // Size messages during Create, before Build has run, and any after unloading reach no handler,
    // though they are still counted.
    if (!ready_ || unloaded_)
        return;
    try {
        Form_Resize();
    } catch (...) {
    }
}

void Form::RunUnload()
{
    // The flag keeps the sequence to a single run and also stops later Resize calls from reaching
    // Form_Resize.
    if (unloaded_)
        return;
    unloaded_ = true;
    int cancel = 0;  // unloading always goes ahead
    try {
        Form_Unload(cancel);
    } catch (...) {
    }
    // The menu goes first, then the controls; every hosted control is destroyed here while the
    // form's window still exists.
    if (menu_)
        menu_->Detach();
    if (controls_)
        controls_->Clear();
    if (quitOnUnload_)
        PostQuitMessage(0);
}

LRESULT Form::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (ServePaint(hwnd, msg, wParam, [this](HDC dc, const RECT& client) { PaintContent(dc, client); })) {
        if (msg == WM_PAINT)
            trace::MarkFirst("form: first WM_PAINT");
        return 0;
    }
    switch (msg) {
    case WM_NCCREATE:
        // hwnd_ is set at the first message that carries the handle, so handling done during
        // creation, such as WM_SIZE, already sees the window.
        hwnd_ = hwnd;
        break;
    case WM_ERASEBKGND:
        return 1;  // PaintContent fills the whole client area
    case WM_SIZE:
        Resize();
        return 0;
    case WM_COMMAND:
        // lParam is zero for menus and accelerators (notification code 0 or 1); control
        // notifications carry the child's handle and go on to DefWindowProcW.
        if (lParam == 0 && (HIWORD(wParam) == 0 || HIWORD(wParam) == 1)) {  // a menu item or its shortcut
            if (menu_ && menu_->Dispatch(LOWORD(wParam)))
                return 0;
        }
        break;
    case WM_SETFOCUS:
        // As a container does, the form hands the keyboard to its hosted control.
        if (controls_) {
            // The last-added visible control gets the keyboard; when there is none, DefWindowProcW
            // handles WM_SETFOCUS.
            if (HWND target = controls_->FocusWindow()) {
                SetFocus(target);
                return 0;
            }
        }
        break;
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MOUSEMOVE:
        RouteMouse(msg, wParam, lParam);
        return 0;
    case WM_CLOSE:
        Unload();
        return 0;
    case WM_DESTROY:
        RunUnload();
        return 0;
    case WM_NCDESTROY:
        // The window's last message; clearing hwnd_ makes the destructor and Unload skip
        // DestroyWindow once the window is gone.
        hwnd_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace qintaro::toolkit
