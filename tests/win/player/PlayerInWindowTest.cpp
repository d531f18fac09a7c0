// The player component inside the program's own window (Form1, with the program's resources and
// its layout), as the user sees it: what shows of it when the window's layout makes it larger
// than the window.

#include <gtest/gtest.h>

#include <memory>

#include "PlayerHost.h"
#include "player/win32/ControlBar.h"
#include "window/Form1.h"

using namespace playertest;
using qintaro::player::PlayerControl;
using qintaro::toolkit::WindowState;

namespace {

constexpr COLORREF kBarColour = RGB(28, 28, 28);

class PlayerInWindow : public testing::Test {
protected:
    void SetUp() override
    {
        qintaro::player::RegisterPlayerControl(qintaro::window::Form1::kPlayerProgId);
        const std::wstring clip = Paths::Get().fixtures + L"\\seek_index.flv";
        form = std::make_unique<qintaro::window::Form1>(L"qintaro.exe " + clip);
        form->Create();
        form->Timer1->SetEnabled(false);  // each test runs the layout ticks itself
        form->Show(SW_SHOWNORMAL);
        ASSERT_NE(form->flashctl, nullptr);
        player = dynamic_cast<PlayerControl*>(&form->flashctl->Object());
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return form->status->Caption() == L"- Playing" && player->HasPicture(); }, 8000));
    }

    void TearDown() override
    {
        form.reset();
        Pump(50);
    }

    // The part of the player's window that the program's window shows, in the player's pixels.
    RECT ShownPart() const
    {
        RECT shown;
        GetClientRect(form->hWnd(), &shown);
        MapWindowPoints(form->hWnd(), player->Window(), reinterpret_cast<POINT*>(&shown), 2);
        RECT client;
        GetClientRect(player->Window(), &client);
        IntersectRect(&shown, &shown, &client);
        return shown;
    }

    std::unique_ptr<qintaro::window::Form1> form;
    PlayerControl* player = nullptr;
};

}  // namespace

TEST_F(PlayerInWindow, MaximizedTheBarAndThePictureLieInWhatTheWindowShows)
{
    form->SetState(WindowState::Maximized);
    form->Timer1_Timer();  // the layout makes the player reach below the window, on purpose
    Pump(300);
    RECT client;
    GetClientRect(player->Window(), &client);
    const RECT shown = ShownPart();
    ASSERT_GT(client.bottom, shown.bottom + 40) << "the layout no longer makes the player taller than the window";

    Canvas canvas(client.right, client.bottom);
    canvas.PrintClient(player->Window());
    canvas.Keep(L"player-maximized");

    // The bar along the foot of what shows, across its width (its upper rows, above the track).
    HDC screen = GetDC(nullptr);
    const int barHeight = qintaro::player::BarHeight(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    for (int x : {shown.right / 4, shown.right / 2, shown.right * 3 / 4})
        EXPECT_TRUE(Near(canvas.At(x, shown.bottom - barHeight + 2), kBarColour, 12))
            << "no bar at x " << x << ", y " << shown.bottom - barHeight + 2;

    // The 320 x 240 picture fitted and centred in what shows above the bar: the testsrc bars
    // start at its top edge, the background (black) lies above it.
    const RECT area{shown.left, shown.top, shown.right, shown.bottom - barHeight};
    const RECT fit = qintaro::player::VideoPresenter::Fit(area, 320, 240);
    const int fw = fit.right - fit.left, fh = fit.bottom - fit.top;
    const int blueX = fit.left + fw * 140 / 320;
    EXPECT_TRUE(Near(canvas.At(blueX, fit.top + fh * 90 / 240), RGB(0, 0, 255)));
    EXPECT_TRUE(Near(canvas.At(blueX, fit.top + 4), RGB(0, 0, 255)))
        << "the picture does not start at " << fit.top;
    if (fit.top - 4 >= area.top) {
        EXPECT_TRUE(Near(canvas.At(blueX, fit.top - 4), RGB(0, 0, 0), 12))
            << "the picture starts above " << fit.top;
    }

    // The bar takes clicks where it shows: its play/pause button pauses.
    const qintaro::player::BarLayout bar = qintaro::player::LayoutBar(
        RECT{shown.left, shown.bottom - barHeight, shown.right, shown.bottom}, 0);
    const POINT press{(bar.playPause.left + bar.playPause.right) / 2, (bar.playPause.top + bar.playPause.bottom) / 2};
    SendMessageW(player->Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(press.x, press.y));
    SendMessageW(player->Window(), WM_LBUTTONUP, 0, MAKELPARAM(press.x, press.y));
    EXPECT_TRUE(PumpUntil([&] { return form->status->Caption() == L"- Paused"; }, 3000));

    // Restored, the whole player shows again, the bar at its foot.
    form->SetState(WindowState::Normal);
    form->Timer1_Timer();
    Pump(200);
    GetClientRect(player->Window(), &client);
    Canvas normal(client.right, client.bottom);
    normal.PrintClient(player->Window());
    EXPECT_TRUE(Near(normal.At(client.right / 2, client.bottom - barHeight + 2), kBarColour, 12));
}

TEST_F(PlayerInWindow, UnloadingTheWindowLeavesNoPointerToTheGonePlayer)
{
    form->Unload();
    EXPECT_EQ(form->flashctl, nullptr);
}
