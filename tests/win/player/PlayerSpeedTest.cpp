// Speed and picture steps from the player's window: the Speed submenu and the keys `]`, `[`,
// Backspace, `.` and `,`, with what the device plays and where the picture is.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PlayerHost.h"
#include "SoundRecording.h"

#include "player/win32/ControlBar.h"

using namespace playertest;
using qintaro::player::PlayerControl;

namespace {

std::wstring Address(const wchar_t* fixture)
{
    return Slashes(Paths::Get().movie) + L"?file=" + Slashes(Paths::Get().fixtures + L"\\" + fixture);
}

void Key(HWND window, WPARAM key)
{
    SendMessageW(window, WM_KEYDOWN, key, 0);
}

// The items of a menu window, with "*" after a checked one.
std::vector<std::wstring> ItemsOf(HMENU menu)
{
    std::vector<std::wstring> items;
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        const bool checked = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED;
        items.push_back(std::wstring(text) + (checked ? L"*" : L""));
    }
    return items;
}

// Opens the context menu, goes into the submenu `sub` with the keyboard, notes its items and
// chooses `item` there (or closes the menus when `item` is empty).
struct SubmenuChoice {
    static inline std::wstring sub, item;
    static inline std::vector<std::wstring> items;
    static inline int stage = 0;
    static void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD)
    {
        // The menus open: the top one first, the submenu over it.
        std::vector<HWND> open;
        for (HWND w = FindWindowW(L"#32768", nullptr); w; w = FindWindowExW(nullptr, w, L"#32768", nullptr))
            if (IsWindowVisible(w))
                open.push_back(w);
        if (open.empty())
            return;
        for (HWND w : open) {
            HMENU menu = reinterpret_cast<HMENU>(SendMessageW(w, MN_GETHMENU, 0, 0));
            const std::vector<std::wstring> here = ItemsOf(menu);
            int downs = 0, at = 0;
            for (const std::wstring& text : here) {
                downs += !text.empty();
                const std::wstring plain = text.substr(0, text.find(L'*'));
                if (stage == 0 && plain == sub)
                    at = downs;
                if (stage == 1 && plain == item)
                    at = downs;
            }
            if (stage == 0 && at) {
                stage = 1;
                for (int i = 0; i < at; ++i)
                    PostMessageW(w, WM_KEYDOWN, VK_DOWN, 0);
                PostMessageW(w, WM_KEYDOWN, VK_RIGHT, 0);
                return;
            }
            if (stage == 1 && here != std::vector<std::wstring>{} && GetMenuItemCount(menu) > 0 &&
                std::find_if(here.begin(), here.end(), [](const std::wstring& t) { return t.find(L'\u00d7') != std::wstring::npos; }) != here.end()) {
                items = here;
                stage = 2;
                if (!at) {
                    EndMenu();
                    return;
                }
                // A submenu opened by the keyboard has its first item highlighted.
                for (int i = 1; i < at; ++i)
                    PostMessageW(w, WM_KEYDOWN, VK_DOWN, 0);
                PostMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
                return;
            }
        }
    }
};

void ChooseFromSubmenu(PlayerControl& player, const std::wstring& sub, const std::wstring& item)
{
    SubmenuChoice::sub = sub;
    SubmenuChoice::item = item;
    SubmenuChoice::items.clear();
    SubmenuChoice::stage = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, SubmenuChoice::Look);
    POINT at{200, 100};
    ClientToScreen(player.Window(), &at);
    SendMessageW(player.Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(player.Window()), MAKELPARAM(at.x, at.y));
    KillTimer(nullptr, timer);
    Pump(100);
}

// How far the file's time goes in a second and a half of the wall's, playing.
double PaceOf(PlayerControl& player)
{
    const double from = player.Engine()->position();
    const ULONGLONG begin = GetTickCount64();
    Pump(1500);
    return (player.Engine()->position() - from) / (double(GetTickCount64() - begin) / 1000.0);
}

}  // namespace

TEST(PlayerSpeed, FasterFromTheMenuSlowerFromTheKeysThePitchKept)
{
    // seek_index.flv: ten seconds of pictures with a 1000 Hz tone. Chosen from the Speed submenu,
    // 2x runs the file's time twice as fast and the bar says so; Backspace goes back to 1x and
    // `[` twice to 0.5x. The device plays the tone at 1000 Hz throughout, and the speed stays
    // for the next file opened.
    ASSERT_TRUE(SoundDeviceExpected()) << "this test listens to the rig's sound device";
    Host host;
    PlayerControl& player = host.Create(500, 320);
    struct BackToOne {  // the speed is the program's: the tests after this one play at 1x
        PlayerControl& player;
        ~BackToOne() { player.SetSpeed(1.0); }
    } backToOne{player};
    host.Load(Address(L"seek_index.flv"));
    ASSERT_TRUE(PumpUntil([&] { return player.Engine()->position() > 0.3; }, 6000));
    SoundRecording recording(5);
    ASSERT_TRUE(recording.Started());

    ChooseFromSubmenu(player, L"Speed", L"2\u00d7");
    const std::vector<std::wstring> listed = {L"0.5\u00d7", L"0.75\u00d7", L"1\u00d7*", L"1.25\u00d7", L"1.5\u00d7",
                                              L"2\u00d7", L"3\u00d7", L"4\u00d7"};
    EXPECT_EQ(SubmenuChoice::items, listed);
    ASSERT_TRUE(PumpUntil([&] { return std::fabs(player.Speed() - 2.0) < 1e-9; }, 2000));
    EXPECT_EQ(player.Engine()->speed(), 2.0);
    EXPECT_EQ(qintaro::player::TimeText(player.Bar()).rfind(L"2\u00d7  ", 0), 0u) << "the bar shows the speed";
    Pump(300);  // what the device held at 1x
    // Under emulation the sound cannot be made twice as fast as it plays: faster, all the same.
    const double fast = PaceOf(player);
    if (FullSpeed())
        EXPECT_NEAR(fast, 2.0, 0.3);
    else
        EXPECT_GT(fast, 1.1);

    const HWND w = player.Window();
    Key(w, VK_BACK);
    EXPECT_EQ(player.Speed(), 1.0);
    EXPECT_EQ(qintaro::player::TimeText(player.Bar()).find(L'\u00d7'), std::wstring::npos);
    Key(w, VK_OEM_4);
    Key(w, VK_OEM_4);
    EXPECT_EQ(player.Speed(), 0.5);
    Pump(300);
    const double slow = PaceOf(player);
    if (FullSpeed())
        EXPECT_NEAR(slow, 0.5, 0.15);
    else
        EXPECT_LT(slow, 0.9);

    const Heard heard = Listen(recording.Samples());
    std::printf("heard %.2f s at %.1f Hz, longest gap %.3f s\n", heard.seconds, heard.frequency, heard.longestGap);
    EXPECT_NEAR(heard.frequency, 1000.0, 15.0);
    EXPECT_GT(heard.seconds, 3.0);
    EXPECT_LT(heard.longestGap, 0.3);

    // The next file plays at the same speed, in this player and in a new one.
    Key(w, VK_OEM_6);
    EXPECT_EQ(player.Speed(), 0.75);
    host.Load(Address(L"h264_aac.flv"));
    ASSERT_TRUE(PumpUntil([&] { return player.Engine() && player.Engine()->position() > 0.1; }, 6000));
    EXPECT_EQ(player.Engine()->speed(), 0.75);
    Host other;
    PlayerControl& next = other.Create(500, 320);
    other.Load(Address(L"h264_aac.flv"));
    ASSERT_TRUE(PumpUntil([&] { return next.Engine() && next.Engine()->position() > 0.1; }, 6000));
    EXPECT_EQ(next.Engine()->speed(), 0.75);
}

TEST(PlayerSpeed, TheStepKeysShowTheNextAndThePreviousPicture)
{
    // seek_index.flv, paused on its first picture: `.` shows the next picture (1/25 s on) and
    // `,` the one before, the time with them; playing, `.` pauses first.
    Host host;
    PlayerControl& player = host.Create(500, 320);
    player.Invoke(L"LoadMovie", {0, Address(L"seek_index.flv")});  // paused on the first picture
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && player.Engine()->duration() > 9; }, 8000));
    const HWND w = player.Window();
    player.SeekTo(2.0);
    ASSERT_TRUE(PumpUntil([&] { return std::fabs(player.Engine()->position() - 2.0) < 0.001; }, 5000));
    struct Step {
        WPARAM key;
        double to;
    };
    for (const Step& s : {Step{VK_OEM_PERIOD, 2.04}, Step{VK_OEM_PERIOD, 2.08}, Step{VK_OEM_COMMA, 2.04},
                          Step{VK_OEM_COMMA, 2.0}, Step{VK_OEM_COMMA, 1.96}}) {
        SCOPED_TRACE(s.to);
        Key(w, s.key);
        EXPECT_TRUE(PumpUntil([&] { return std::fabs(player.Engine()->position() - s.to) < 0.001; }, 5000))
            << player.Engine()->position();
        EXPECT_TRUE(PumpUntil([&] { return std::fabs(player.Bar().position - s.to) < 0.001; }, 5000))
            << player.Bar().position;
        EXPECT_EQ(player.Engine()->state(), qintaro::engine::PlayState::Paused);
    }
    player.TogglePlay();
    ASSERT_TRUE(PumpUntil([&] { return player.Engine()->position() > 2.5; }, 5000));
    Key(w, VK_OEM_PERIOD);
    EXPECT_TRUE(PumpUntil([&] { return player.Engine()->state() == qintaro::engine::PlayState::Paused; }, 2000));
}
