// Saving as MP4 from the player's window: the context menu, the real Save dialog, the progress
// over the picture and on the taskbar button while playback goes on, the line that says what was
// written, a cancel, clips marked on the bar, and a disk that fills up.

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../DialogHelper.h"
#include "PlayerHost.h"

#include "player/win32/ControlBar.h"

using namespace playertest;
using qintaro::player::PlayerControl;

namespace {

std::wstring Address(const wchar_t* fixture)
{
    return Slashes(Paths::Get().movie) + L"?file=" + Slashes(Paths::Get().fixtures + L"\\" + fixture);
}

// The drive of a small filesystem, given by the full-disk run (tests/win/full-disk.sh).
std::wstring& FullDisk()
{
    static std::wstring drive;
    return drive;
}

// A folder of its own in the temporary folder, removed with what is in it.
struct Folder {
    std::wstring path;
    Folder()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path = std::wstring(temp) + L"qintaro-save-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~Folder()
    {
        for (const std::wstring& name : Files())
            DeleteFileW((path + L"\\" + name).c_str());
        RemoveDirectoryW(path.c_str());
    }
    std::vector<std::wstring> Files() const { return FilesIn(path); }
    static std::vector<std::wstring> FilesIn(const std::wstring& folder)
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do {
            if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
                names.push_back(found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return names;
    }
};

// Chooses an item of the player's context menu, as the user does with the keyboard; notes the
// items and whether each can be chosen.
struct MenuChoice {
    static inline std::wstring choose;
    static inline std::vector<std::wstring> items;  // a greyed item with "-" after it
    static void CALLBACK Look(HWND, UINT, UINT_PTR id, DWORD)
    {
        HWND menuWindow = FindWindowW(L"#32768", nullptr);
        if (!menuWindow || !IsWindowVisible(menuWindow))
            return;
        KillTimer(nullptr, id);
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
        int downs = 0, chosen = 0;
        items.clear();
        for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            const bool greyed = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED;
            items.push_back(std::wstring(text) + (greyed ? L"-" : L""));
            downs += text[0] != 0;
            if (choose == text && !greyed)
                chosen = downs;
        }
        if (chosen == 0) {
            EndMenu();
            return;
        }
        for (int i = 0; i < chosen; ++i)
            PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    }
};

void ChooseFromMenu(PlayerControl& player, const std::wstring& item)
{
    MenuChoice::choose = item;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, MenuChoice::Look);
    POINT at{200, 100};
    ClientToScreen(player.Window(), &at);
    SendMessageW(player.Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(player.Window()), MAKELPARAM(at.x, at.y));
    KillTimer(nullptr, timer);
}

// The name box of the Save dialog: a combo box (cmb13) in the Explorer style, an edit in others.
HWND NameBox(HWND box)
{
    HWND name = GetDlgItem(box, 0x47c);
    return name ? name : GetDlgItem(box, 0x480);
}

struct DialogSeen {
    std::wstring title;
    std::wstring offered;
};

// Chooses a menu item that shows the Save dialog, and answers the dialog with `target`.
DialogSeen SaveThroughDialog(PlayerControl& player, const std::wstring& item, const std::wstring& target)
{
    DialogSeen seen;
    WithDialog([&] { ChooseFromMenu(player, item); },
               [&](HWND box) {
                   wchar_t text[1024] = {};
                   GetWindowTextW(box, text, 1024);
                   seen.title = text;
                   GetWindowTextW(NameBox(box), text, 1024);
                   seen.offered = text;
                   SetWindowTextW(NameBox(box), target.c_str());
                   PostMessageW(box, WM_COMMAND, IDOK, 0);
               });
    return seen;
}

bool StartsLikeMp4(const std::wstring& path)
{
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return false;
    char head[8] = {};
    const bool read = fread(head, 1, 8, f) == 8;
    fclose(f);
    return read && std::string(head + 4, 4) == "ftyp";
}

// The progress line lies along the bottom of the picture, above the bar: its pixel at `x`.
COLORREF LinePixel(PlayerControl& player, int x)
{
    RECT client;
    GetClientRect(player.Window(), &client);
    Canvas canvas(client.right, client.bottom);
    canvas.PrintClient(player.Window());
    HDC screen = GetDC(nullptr);
    const int bar = qintaro::player::BarHeight(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    return canvas.At(x, client.bottom - bar - 1);
}

constexpr COLORREF kLineDone = RGB(40, 150, 235);

}  // namespace

TEST(PlayerSaving, SavesThroughTheDialogWhilePlayingShowsItsProgressAndSaysWhatItWrote)
{
    Host host;
    PlayerControl& player = host.Create(500, 320);
    host.Load(Address(L"long_spark.flv"));
    ASSERT_TRUE(PumpUntil([&] { return host.Commands().size() >= 1 && player.HasPicture(); }, 8000));
    Folder folder;
    const DialogSeen seen = SaveThroughDialog(player, L"Save as MP4\u2026", folder.path + L"\\saved.mp4");
    // The video's own name with ".mp4"; Spark pictures are re-encoded, and the dialog says so.
    EXPECT_EQ(seen.title, L"Save as MP4 (the picture is re-encoded: slower)");
    EXPECT_EQ(seen.offered, L"long_spark.mp4");
    ASSERT_TRUE(player.Saving());

    // While it saves: the line over the picture grows, the taskbar button follows, and the video
    // plays on.
    const double playingAt = player.Engine()->position();
    bool partLine = false, taskbarMoved = false, taskbarShown = false;
    double lastProgress = 0.0;
    bool progressRose = true;
    const ULONGLONG deadline = GetTickCount64() + 300000;  // the 32-bit build runs emulated
    while (player.Saving() && GetTickCount64() < deadline) {
        Pump(100);
        if (!player.Saving())
            break;
        const double progress = player.SaveProgress();
        progressRose = progressRose && progress >= lastProgress;
        lastProgress = progress;
        if (progress > 0.2 && progress < 0.8) {
            taskbarShown = taskbarShown || player.Taskbar().Shown();
            partLine = partLine || (Near(LinePixel(player, 5), kLineDone, 12) && !Near(LinePixel(player, 495), kLineDone, 12));
            taskbarMoved = taskbarMoved || (player.Taskbar().Fraction() > 0.1 && player.Taskbar().Fraction() < 0.9);
        }
    }
    ASSERT_FALSE(player.Saving()) << "the save did not end";
    EXPECT_TRUE(progressRose);
    EXPECT_TRUE(partLine) << "no part-drawn progress line was seen over the picture";
    EXPECT_TRUE(taskbarMoved) << "the taskbar button was not told the progress";
    std::printf("the taskbar list %s the progress\n", taskbarShown ? "took" : "did not take");
    EXPECT_GT(player.Engine()->position(), playingAt + 0.5) << "playback did not go on while saving";
    EXPECT_EQ(player.Engine()->state(), qintaro::engine::PlayState::Playing);

    // Done: the line says what was written, the file is an MP4, nothing else is left.
    EXPECT_EQ(player.NoticeText(), L"Saved saved.mp4");
    EXPECT_EQ(folder.Files(), std::vector<std::wstring>{L"saved.mp4"});
    EXPECT_TRUE(StartsLikeMp4(folder.path + L"\\saved.mp4"));
    EXPECT_FALSE(player.Taskbar().Shown());
    EXPECT_FALSE(Near(LinePixel(player, 5), kLineDone, 12)) << "the progress line stayed";
}

TEST(PlayerSaving, EscOrTheMenuCancelsAndNothingIsLeft)
{
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Esc" : "Cancel Saving");
        Host host;
        PlayerControl& player = host.Create(500, 320);
        host.Load(Address(L"long_spark.flv"));
        ASSERT_TRUE(PumpUntil([&] { return host.Commands().size() >= 1; }, 8000));
        Folder folder;
        SaveThroughDialog(player, L"Save as MP4\u2026", folder.path + L"\\cancelled.mp4");
        ASSERT_TRUE(PumpUntil([&] { return player.SaveProgress() > 0.3; }, 120000)) << "the save did not get going";
        ASSERT_TRUE(player.Saving());
        if (byKey) {
            SendMessageW(player.Window(), WM_KEYDOWN, VK_ESCAPE, 0);
        } else {
            ChooseFromMenu(player, L"Cancel Saving");
            EXPECT_NE(std::find(MenuChoice::items.begin(), MenuChoice::items.end(), L"Save as MP4\u2026-"),
                      MenuChoice::items.end()) << "a second save could be started";
        }
        ASSERT_TRUE(PumpUntil([&] { return !player.Saving(); }, 60000));
        EXPECT_EQ(player.NoticeText(), L"Saving cancelled: nothing was written");
        EXPECT_TRUE(folder.Files().empty()) << "left behind: " << std::string(folder.Files()[0].begin(), folder.Files()[0].end());
        EXPECT_EQ(player.Engine()->state(), qintaro::engine::PlayState::Playing);
    }
}

TEST(PlayerSaving, AClipMarkedOnTheBarIsSavedFromItsKeyframe)
{
    // seek_index.flv: ten seconds of H.264 with a keyframe every two seconds; copied, so the clip
    // starts at the keyframe before its start mark, and the line says so.
    Host host;
    PlayerControl& player = host.Create(500, 320);
    player.Invoke(L"LoadMovie", {0, Address(L"seek_index.flv")});  // paused on the first picture
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && player.Engine()->duration() > 9; }, 8000));
    ChooseFromMenu(player, L"");  // looks only
    EXPECT_NE(std::find(MenuChoice::items.begin(), MenuChoice::items.end(), L"Save Clip as MP4\u2026-"),
              MenuChoice::items.end()) << "a clip can be saved before it is marked";

    auto markAt = [&](double seconds, const wchar_t* item) {
        player.SeekTo(seconds);
        ASSERT_TRUE(PumpUntil([&] { return std::abs(player.Bar().position - seconds) < 0.05; }, 5000));
        ChooseFromMenu(player, item);
    };
    markAt(3.0, L"Clip Start Here");
    markAt(7.0, L"Clip End Here");
    EXPECT_NEAR(player.ClipStartMark(), 3.0, 0.05);
    EXPECT_NEAR(player.ClipEndMark(), 7.0, 0.05);

    // The bar shows the marked stretch beside its track, and nothing beside the rest.
    const auto layout = player.BarLayoutFor(RECT{0, 0, 500, 320}, false);
    Canvas canvas(500, 320);
    canvas.PrintClient(player.Window());
    canvas.Keep(L"player-clip-marks");
    const int w = layout.seekTrack.right - layout.seekTrack.left;
    const int y = layout.seekTrack.bottom + 1;
    EXPECT_TRUE(Near(canvas.At(layout.seekTrack.left + w * 5 / 10, y), RGB(240, 180, 40), 12));
    EXPECT_FALSE(Near(canvas.At(layout.seekTrack.left + w * 1 / 10, y), RGB(240, 180, 40), 12));
    EXPECT_FALSE(Near(canvas.At(layout.seekTrack.left + w * 9 / 10, y), RGB(240, 180, 40), 12));

    Folder folder;
    const DialogSeen seen = SaveThroughDialog(player, L"Save Clip as MP4\u2026", folder.path + L"\\clip.mp4");
    EXPECT_EQ(seen.title, L"Save Clip as MP4");
    EXPECT_EQ(seen.offered, L"seek_index.mp4");
    ASSERT_TRUE(PumpUntil([&] { return !player.Saving(); }, 120000));
    // Its keyframe is decoded at 2.0 s and shown at 2.08 s (x264's B-frames).
    EXPECT_EQ(player.NoticeText(), L"Saved clip.mp4, from 0:02.1 (the keyframe before the start mark)");
    EXPECT_EQ(folder.Files(), std::vector<std::wstring>{L"clip.mp4"});
}

TEST(PlayerSavingFullDisk, ADiskThatFillsUpLeavesNothingAndSaysSo)
{
    // Run by tests/win/full-disk.sh, which maps a filesystem of one megabyte as a drive and names
    // it: without one this test has nothing to show, and fails.
    ASSERT_FALSE(FullDisk().empty()) << "no small filesystem was given (--full-disk=DRIVE:)";
    ASSERT_TRUE(Folder::FilesIn(FullDisk()).empty()) << "the small filesystem is not empty";
    Host host;
    PlayerControl& player = host.Create(500, 320);
    host.Load(Address(L"long_spark.flv"));
    ASSERT_TRUE(PumpUntil([&] { return host.Commands().size() >= 1; }, 8000));
    SaveThroughDialog(player, L"Save as MP4\u2026", FullDisk() + L"\\saved.mp4");
    ASSERT_TRUE(PumpUntil([&] { return !player.Saving(); }, 120000));
    EXPECT_EQ(player.NoticeText(), L"Not saved: the disk is full");
    EXPECT_TRUE(Folder::FilesIn(FullDisk()).empty()) << "the partial output was left on the full disk";
}

// The full-disk run names its drive on the command line.
namespace {
const bool fullDiskParsed = [] {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg.rfind(L"--full-disk=", 0) == 0)
            FullDisk() = arg.substr(12);
    }
    LocalFree(argv);
    return true;
}();
}  // namespace
