// The window's layout: the resize handling and the 50 ms layout tick. UI thread.

#include "toolkit/Error.h"
#include "toolkit/ResumeNext.h"
#include "window/Form1.h"

namespace qintaro::window {

using toolkit::ResumeNext;

namespace {

constexpr int kMinimumWidth = 6700;
constexpr int kMinimumHeight = 6000;

}  // namespace

void Form1::Form_Resize()
{
    using toolkit::WindowState;
    if (State() == WindowState::Minimized)
        return;
    // Turns away the resize that our own menu change below delivers while this still runs.
    if (layoutGuard_)
        return;
    layoutGuard_ = true;
    ResumeNext([&] { Player().SetWidth(Width() - 190); });
    if (State() == WindowState::Maximized) {
        ResumeNext([&] { Menu().SetVisible(L"flvvi", false); });
        ResumeNext([&] { Menu().SetVisible(L"mnuHelpa", false); });
        ResumeNext([&] { Player().SetHeight(Height() - 550); });
        layoutGuard_ = false;
        return;
    }
    ResumeNext([&] { Player().SetHeight(Height() - Picture3->Height() - 365); });
    if (State() != WindowState::Maximized) {
        ResumeNext([&] { Menu().SetVisible(L"flvvi", true); });
        ResumeNext([&] { Menu().SetVisible(L"mnuHelpa", true); });
    }
    layoutGuard_ = false;
}

void Form1::Timer1_Timer()
{
    using toolkit::WindowState;
    if (State() == WindowState::Minimized)
        return;
    if (Width() < kMinimumWidth)
        SetWidth(kMinimumWidth);
    if (State() == WindowState::Maximized) {
        Menu().SetVisible(L"flvvi", false);
        Menu().SetVisible(L"mnuHelpa", false);
        // Without a player component the player steps are skipped; the rest still holds.
        if (flashctl)
            flashctl->SetHeight(Height() + 1500);
        return;
    }
    if (Height() < kMinimumHeight)
        SetHeight(kMinimumHeight);
    if (flashctl) {
        flashctl->SetHeight(Height() - Picture3->Height() - 365);
        flashctl->SetWidth(Width() - 240);
    }
}

}  // namespace qintaro::window
