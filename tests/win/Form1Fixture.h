#pragma once

// A Form1 built for real under Wine, with the recording fake as its player component (or a
// failing one), its timer stopped so that each test runs the ticks itself.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "FakePlayer.h"
#include "toolkit/MessageLoop.h"
#include "toolkit/Twips.h"
#include "window/Form1.h"

// Form1 that records the layout guard at each entry into and exit from its resize handling:
// "in 0" / "out 0" with the guard clear, "in 1" / "out 1" with it set.
class ProbeForm1 : public qintaro::window::Form1 {
public:
    using Form1::Form1;
    void Form_Resize() override
    {
        resizes.push_back(LayoutGuard() ? L"in 1" : L"in 0");
        Form1::Form_Resize();
        resizes.push_back(LayoutGuard() ? L"out 1" : L"out 0");
    }
    std::vector<std::wstring> resizes;
};

// A length in twips as the toolkit can realise it: whole pixels.
inline int OnPixels(int twips)
{
    return qintaro::toolkit::ToTwipsX(qintaro::toolkit::ToPixelsX(twips));
}
inline int OnPixelsY(int twips)
{
    return qintaro::toolkit::ToTwipsY(qintaro::toolkit::ToPixelsY(twips));
}

enum class PlayerKind { Fake, Failing, Missing };

class Form1Test : public testing::Test {
protected:
    void Open(const std::wstring& commandLine = L"qintaro.exe", PlayerKind kind = PlayerKind::Fake)
    {
        if (kind == PlayerKind::Fake)
            FakePlayer::Register();
        else if (kind == PlayerKind::Failing)
            FakePlayer::RegisterFailing();
        else
            FakePlayer::Unregister();
        FakePlayer::Log().clear();
        form = std::make_unique<ProbeForm1>(commandLine);
        form->Create();
        form->Timer1->SetEnabled(false);
        form->Show(SW_SHOWNORMAL);
    }

    void TearDown() override
    {
        form.reset();
        FakePlayer::Unregister();
        qintaro::toolkit::DoEvents();
    }

    // The player's container-side size, as the fake's window really has it.
    SIZE PlayerSize() const
    {
        RECT r;
        GetWindowRect(FakePlayer::Latest()->Window(), &r);
        return SIZE{qintaro::toolkit::ToTwipsX(r.right - r.left), qintaro::toolkit::ToTwipsY(r.bottom - r.top)};
    }

    std::unique_ptr<ProbeForm1> form;
};
