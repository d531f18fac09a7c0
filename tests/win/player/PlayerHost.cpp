#include "PlayerHost.h"

#include <cstdlib>

namespace playertest {
namespace {

std::wstring ToWindows(const std::string& unixPath)
{
    std::wstring out = L"Z:";
    for (char c : unixPath)
        out += c == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(c));
    return out;
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

Paths& Paths::Get()
{
    static Paths paths;
    return paths;
}

void Paths::Parse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto take = [&](const char* prefix, std::wstring& into) {
            const std::string p = prefix;
            if (arg.rfind(p, 0) == 0)
                into = ToWindows(arg.substr(p.size()));
        };
        take("--fixtures=", fixtures);
        take("--movie=", movie);
        take("--samples=", samples);
        take("--exe=", exe);
        take("--bench=", bench);
    }
}

Host::Host(int width, int height)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"PlayerTestHost";
        RegisterClassExW(&wc);
        qintaro::player::RegisterPlayerControl();
        registered = true;
    }
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    hwnd_ = CreateWindowExW(0, L"PlayerTestHost", L"Player test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            40, 40, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    Pump(20);
}

Host::~Host()
{
    Remove();
    DestroyWindow(hwnd_);
    Pump(10);
}

qintaro::player::PlayerControl& Host::Create(int width, int height)
{
    Remove();
    control_ = qintaro::toolkit::CreateControl(L"ShockwaveFlash.ShockwaveFlash", hwnd_, *this);
    HWND child = control_->Window();
    SetWindowPos(child, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
    SetFocus(child);
    return static_cast<qintaro::player::PlayerControl&>(*control_);
}

void Host::Remove()
{
    control_.reset();
}

void Host::Load(const std::wstring& address, const std::wstring& flashVars)
{
    control_->SetProperty(L"BackgroundColor", 0);
    control_->SetProperty(L"AllowFullScreen", true);
    control_->SetProperty(L"FlashVars", flashVars);
    control_->Invoke(L"LoadMovie", {0, address});
}

std::vector<std::wstring> Host::Commands() const
{
    std::vector<std::wstring> out;
    for (const Event& e : events_)
        out.push_back(e.command);
    return out;
}

void Host::OnControlEvent(const std::wstring& eventName,
                          const std::vector<qintaro::toolkit::EventParameter>& parameters)
{
    Event e{eventName, {}, {}};
    auto text = [](const qintaro::toolkit::Value& v) {
        const auto* s = std::get_if<std::wstring>(&v);
        return s ? *s : std::wstring(L"<not text>");
    };
    if (parameters.size() > 0)
        e.command = text(parameters[0].value);
    if (parameters.size() > 1)
        e.args = text(parameters[1].value);
    events_.push_back(e);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (static_cast<int>(GetTickCount() - start) >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

void Pump(int ms)
{
    PumpUntil([] { return false; }, ms);
}

Canvas::Canvas(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
}

Canvas::~Canvas()
{
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

void Canvas::PrintClient(HWND window)
{
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
}

bool Near(COLORREF a, COLORREF b, int tolerance)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
           std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

std::wstring Slashes(std::wstring path)
{
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

}  // namespace playertest
