// The main window's definition, start-up placement, resize handling and layout tick, against
// real Win32 under Wine with the recording fake as the player.

#include "Form1Fixture.h"

using namespace qintaro;
using toolkit::WindowState;

TEST_F(Form1Test, StartsCentredWithItsDefinition)
{
    Open();
    HWND hwnd = form->hWnd();
    wchar_t caption[64] = {};
    GetWindowTextW(hwnd, caption, 64);
    EXPECT_STREQ(caption, L"Qintaro");
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_TRUE((style & WS_THICKFRAME) && (style & WS_MAXIMIZEBOX) && (style & WS_MINIMIZEBOX) && (style & WS_SYSMENU));

    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 505);
    EXPECT_EQ(client.bottom, 398);
    RECT outer;
    GetWindowRect(hwnd, &outer);
    EXPECT_LE(std::abs(outer.left - (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2), 1);
    EXPECT_LE(std::abs(outer.top - (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2), 1);
    const int W = form->Width();
    const int H = form->Height();
    EXPECT_EQ(W, toolkit::ToTwipsX(outer.right - outer.left));
    EXPECT_GT(H, 5970);  // frame, title bar and menu bar included

    EXPECT_EQ(form->BackColor(), RGB(0, 0, 0));
    ASSERT_NE(GetMenu(hwnd), nullptr);
    EXPECT_EQ(GetMenuItemCount(GetMenu(hwnd)), 2);
    EXPECT_EQ(form->Timer1->Interval(), 50u);

    // The grip: sized to its picture and border, placed in the corner, hidden.
    EXPECT_FALSE(form->resizepic->Visible());
    EXPECT_EQ(form->resizepic->Width(), 510);
    EXPECT_EQ(form->resizepic->Height(), 510);
    EXPECT_EQ(form->resizepic->Left(), OnPixels(W - 510));
    EXPECT_EQ(form->resizepic->Top(), OnPixelsY(H - 510));
    // The hint panel across the window.
    EXPECT_TRUE(form->dragpic->Visible());
    EXPECT_EQ(form->dragpic->Top(), 375);
    EXPECT_EQ(form->dragpic->Left(), 0);
    EXPECT_EQ(form->dragpic->Width(), OnPixels(W));
    EXPECT_EQ(form->dragpic->Height(), OnPixelsY(H - 2 * 495));
    EXPECT_EQ(form->draglabel->Caption(), L"Drag && Drop files here");
    // The hidden control bar and its buttons, sized to their pictures.
    EXPECT_FALSE(form->Picture3->Visible());
    EXPECT_EQ(form->Picture3->Height(), 495);
    EXPECT_FALSE(form->fullscreen->Visible());
    EXPECT_EQ(form->fullscreen->Width(), 1500);
    EXPECT_EQ(form->fullscreen->Height(), 300);
    EXPECT_TRUE(form->OpenFile->Visible());
    EXPECT_EQ(form->OpenFile->Width(), 1260);
    EXPECT_EQ(form->OpenFile->Height(), 300);
    EXPECT_FALSE(IsWindowVisible(form->OpenFile->Window()));  // its container is hidden
    // The status label: empty, where the definition puts it.
    EXPECT_EQ(form->status->Caption(), L"");
    EXPECT_EQ(form->status->Left(), 10680);
    EXPECT_EQ(form->status->Top(), 1560);

    // The player fitted by the resize handling, below the hint panel until a video opens.
    ASSERT_NE(form->flashctl, nullptr);
    bool hintFirst = false;
    for (HWND w = GetWindow(hwnd, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == form->dragpic->Window())
            hintFirst = true;
        if (w == FakePlayer::Latest()->Window())
            break;
    }
    EXPECT_TRUE(hintFirst);
    EXPECT_EQ(PlayerSize().cx, OnPixels(W - 190));
    EXPECT_EQ(PlayerSize().cy, OnPixelsY(H - 495 - 365));
}

TEST_F(Form1Test, StartUpMakesThePlayerInItsOrder)
{
    Open();
    ASSERT_FALSE(form->tmpfile.empty());
    const std::vector<std::wstring> expected = {
        L"create", L"show", L"size 0x150", L"size 0x0", L"AllowFullScreen=True",
        L"LoadMovie(0," + form->tmpfile + L")",  // the bare movie file, backslashes kept
        L"BackgroundColor=0", L"Menu=False",
    };
    const auto& log = FakePlayer::Log();
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::wstring>(log.begin(), log.begin() + expected.size()), expected);
    EXPECT_EQ(form->flashctl->Top(), 0);
    EXPECT_EQ(form->flashctl->Left(), 0);
}

TEST_F(Form1Test, OpeningSetsTheStandardSizeAndTheNextTickTheMinimum)
{
    Open();
    form->GotADrop(L"D:\\Videos\\clip.flv");
    // 320 x 240 pixels of video and the window around it.
    EXPECT_EQ(form->Width(), OnPixels(320 * 15 + 250));
    EXPECT_EQ(form->Height(), OnPixelsY(240 * 15 + 375 + 495 + 250));
    EXPECT_EQ(PlayerSize().cx, OnPixels(form->Width() - 190));
    EXPECT_EQ(PlayerSize().cy, OnPixelsY(form->Height() - 860));

    form->Timer1_Timer();
    EXPECT_EQ(form->Width(), OnPixels(6700));
    EXPECT_EQ(form->Height(), OnPixelsY(6000));
    EXPECT_EQ(PlayerSize().cx, OnPixels(form->Width() - 240));
    EXPECT_EQ(PlayerSize().cy, OnPixelsY(form->Height() - 860));

    // Further ticks hold these values.
    const std::size_t logged = FakePlayer::Log().size();
    form->Timer1_Timer();
    EXPECT_EQ(FakePlayer::Log().size(), logged);
    EXPECT_EQ(form->Width(), OnPixels(6700));
}

TEST_F(Form1Test, MaximizedHidesTheMenuBarAndTheTickExtendsThePlayer)
{
    Open();
    form->resizes.clear();
    form->SetState(WindowState::Maximized);
    EXPECT_EQ(GetMenu(form->hWnd()), nullptr);
    EXPECT_EQ(PlayerSize().cx, OnPixels(form->Width() - 190));
    EXPECT_EQ(PlayerSize().cy, OnPixelsY(form->Height() - 550));
    // Taking the menu bar off resized the client area inside the handling: that nested call
    // found the guard set and was turned away, leaving it set for the outer call, which
    // cleared it at its end.
    const std::vector<std::wstring> nested = {L"in 0", L"in 1", L"out 1", L"out 0"};
    EXPECT_EQ(form->resizes, nested);
    EXPECT_FALSE(form->LayoutGuard());

    form->Timer1_Timer();
    EXPECT_EQ(GetMenu(form->hWnd()), nullptr);
    EXPECT_EQ(PlayerSize().cx, OnPixels(form->Width() - 190));
    EXPECT_EQ(PlayerSize().cy, OnPixelsY(form->Height() + 1500));

    // Restored: the menu bar comes back and the player takes the normal-state size.
    form->resizes.clear();
    form->SetState(WindowState::Normal);
    EXPECT_NE(GetMenu(form->hWnd()), nullptr);
    EXPECT_EQ(GetMenuItemCount(GetMenu(form->hWnd())), 2);
    // Restoring resizes, and putting the bar back resizes again inside the handling.
    ASSERT_GE(form->resizes.size(), 4u);
    EXPECT_EQ(std::vector<std::wstring>(form->resizes.end() - 4, form->resizes.end()), nested);
    EXPECT_FALSE(form->LayoutGuard());
    EXPECT_EQ(PlayerSize().cx, OnPixels(form->Width() - 190));
    EXPECT_EQ(PlayerSize().cy, OnPixelsY(form->Height() - 860));
    form->Timer1_Timer();
    EXPECT_EQ(PlayerSize().cx, OnPixels(form->Width() - 240));
}

TEST_F(Form1Test, MinimizedChangesNothingAndRestoringLaysOutAgain)
{
    Open();
    form->GotADrop(L"D:\\clip.flv");
    form->Timer1_Timer();
    const SIZE before = PlayerSize();
    HMENU menu = GetMenu(form->hWnd());
    FakePlayer::Log().clear();

    form->SetState(WindowState::Minimized);
    form->Timer1_Timer();
    EXPECT_EQ(FakePlayer::Log(), std::vector<std::wstring>{});
    EXPECT_EQ(GetMenu(form->hWnd()), menu);
    EXPECT_EQ(PlayerSize().cx, before.cx);
    EXPECT_EQ(PlayerSize().cy, before.cy);

    form->resizes.clear();
    form->SetState(WindowState::Normal);
    EXPECT_FALSE(form->resizes.empty());
    EXPECT_EQ(PlayerSize().cx, OnPixels(form->Width() - 190));
    EXPECT_EQ(form->Width(), OnPixels(6700));
}

TEST_F(Form1Test, TooSmallAWindowSkipsTheRefusedSizeAndSpringsBackAtTheTick)
{
    Open();
    const SIZE before = PlayerSize();
    form->SetWidth(3000);
    form->SetHeight(600);  // the player would get a negative height: refused, skipped
    EXPECT_FALSE(form->LayoutGuard());
    EXPECT_EQ(PlayerSize().cx, OnPixels(form->Width() - 190));
    EXPECT_EQ(PlayerSize().cy, before.cy);
    EXPECT_NE(GetMenu(form->hWnd()), nullptr);

    form->Timer1_Timer();
    EXPECT_EQ(form->Width(), OnPixels(6700));
    EXPECT_EQ(form->Height(), OnPixelsY(6000));
}

TEST_F(Form1Test, TheTimerKeepsTheMinimumWhileMessagesFlow)
{
    Open();
    form->Timer1->SetEnabled(true);
    form->SetWidth(3000);
    form->SetHeight(3000);
    for (int i = 0; i < 100 && (form->Width() != OnPixels(6700) || form->Height() != OnPixelsY(6000)); ++i) {
        Sleep(10);
        toolkit::DoEvents();
    }
    EXPECT_EQ(form->Width(), OnPixels(6700));
    EXPECT_EQ(form->Height(), OnPixelsY(6000));
}
