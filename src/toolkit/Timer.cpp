/*
 * Gives each timer a message-only window with the object pointer in its user data. SetTimer on
 * that window makes WM_TIMER arrive through the UI thread's message loop, and WindowProc then
 * calls the tick handler.
 */
#include "toolkit/Timer.h"

#include "toolkit/Error.h"

namespace qintaro::toolkit {
namespace {

constexpr const wchar_t* kClassName = L"QintaroTimer";
constexpr UINT_PTR kTimerId = 1;

}  // namespace

Timer::Timer(UINT intervalMs, std::function<void()> onTick, bool enabled)
    : interval_(intervalMs), onTick_(std::move(onTick))
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &wc)) {
        wc.lpfnWndProc = &Timer::WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassExW(&wc);
    }
    hwnd_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_)
        throw ToolkitError("a timer could not be created");
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetEnabled(enabled);
}

Timer::~Timer()
{
    KillTimer(hwnd_, kTimerId);
    // Cleared before DestroyWindow so that any message still reaching WindowProc finds no object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
}

void Timer::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    // SetTimer with the same window and id replaces a running timer, so enabling twice does not
    // add a second one.
    if (enabled)
        SetTimer(hwnd_, kTimerId, interval_, nullptr);
    else
        KillTimer(hwnd_, kTimerId);
}

LRESULT CALLBACK Timer::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER && wParam == kTimerId) {
        auto* self = reinterpret_cast<Timer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // enabled_ is checked too, so a tick already queued when the timer was disabled does
        // nothing.
        if (self && self->enabled_ && self->onTick_) {
            try {
                self->onTick_();
            } catch (...) {
                // A failing tick ends that tick only; the next one comes as usual.
            }
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace qintaro::toolkit
