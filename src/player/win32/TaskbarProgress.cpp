/*
 * Puts a fraction on the window's taskbar button through ITaskbarList3. The first Show starts COM
 * and creates the list, and that is tried only once: if it fails, later calls just keep the
 * fraction and show nothing.
 */
#include "player/win32/TaskbarProgress.h"

#include <algorithm>

namespace qintaro::player {

namespace {
// The fraction is sent as a count out of this many steps, so 0.25 becomes 250 of 1000.
constexpr ULONGLONG kSteps = 1000;
}

TaskbarProgress::~TaskbarProgress()
{
    Clear();
    // The list is released before COM is stopped on this thread, since it cannot outlive the
    // apartment.
    list_.Reset();
    if (comStarted_)
        CoUninitialize();
}

void TaskbarProgress::Show(HWND window, double fraction)
{
    if (!tried_) {
        tried_ = true;
        // The UI thread's apartment: started here unless the program has started it already.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comStarted_ = SUCCEEDED(com);
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&list_))) ||
            FAILED(list_->HrInit()))
            list_.Reset();
    }
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    if (!list_ || !window)
        return;
    // When the window changes, the old window's bar is cleared first.
    if (window_ != window && window_ && shown_)
        list_->SetProgressState(window_, TBPF_NOPROGRESS);
    window_ = window;
    shown_ = SUCCEEDED(list_->SetProgressState(window, TBPF_NORMAL)) &&
             SUCCEEDED(list_->SetProgressValue(window, static_cast<ULONGLONG>(fraction_ * kSteps), kSteps));
}

void TaskbarProgress::Clear()
{
    if (list_ && window_)
        list_->SetProgressState(window_, TBPF_NOPROGRESS);
    shown_ = false;
    fraction_ = 0.0;
}

}  // namespace qintaro::player
