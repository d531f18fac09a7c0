#pragma once

#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

namespace qintaro::player {

// The progress of a long task on the program's taskbar button (ITaskbarList3). Where the system
// offers none, nothing shows there and nothing fails. UI thread.
class TaskbarProgress {
public:
    TaskbarProgress() = default;
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // `window`: the program's top-level window. `fraction` from 0 to 1.
    void Show(HWND window, double fraction);
    void Clear();
    // What the button was last told: whether the system took it, and the fraction.
    bool Shown() const { return shown_; }
    double Fraction() const { return fraction_; }

private:
    Microsoft::WRL::ComPtr<ITaskbarList3> list_;
    bool tried_ = false;
    bool comStarted_ = false;
    HWND window_ = nullptr;
    bool shown_ = false;
    double fraction_ = 0.0;
};

}  // namespace qintaro::player
