#pragma once

// A timer that ticks on the UI thread while its message loop runs; ticks do not pile up (the
// system coalesces them). It lives on a message-only window of its own.

#include <windows.h>

#include <functional>

namespace qintaro::toolkit {

class Timer {
public:
    Timer(UINT intervalMs, std::function<void()> onTick, bool enabled = true);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    UINT Interval() const { return interval_; }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    UINT interval_;
    bool enabled_ = false;
    std::function<void()> onTick_;
};

}  // namespace qintaro::toolkit
