// Watching long recordings, through the program's own window (Form1, as the user has it) with real
// files in folders of their own: the next part of a recording playing on by itself, PgDn and PgUp
// and their menu items, a folder that cannot be listed and a damaged next file; the position of a
// file left part way, kept across a restart of the window and not after the file changed, and a
// store full of garbage; Save Picture, its PNG file's size and pixels, its names, and a Pictures
// folder that cannot be written.

#include <gtest/gtest.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PlayerHost.h"
#include "SoundRecording.h"

#include "player/watch/PictureName.h"
#include "player/watch/ResumeList.h"
#include "player/win32/ControlBar.h"
#include "player/win32/PictureFile.h"
#include "player/win32/PlayerControl.h"
#include "player/win32/PositionStore.h"
#include "window/Form1.h"

using namespace playertest;
using qintaro::engine::PlayState;
using qintaro::player::PlayerControl;
using qintaro::player::PositionStore;

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? char(c) : '?';
    return out;
}

std::wstring NameOf(const std::wstring& path)
{
    return path.substr(path.find_last_of(L"\\/") + 1);
}

// A folder of its own under the temporary folder, removed with what it holds.
class Folder {
public:
    Folder()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"qintaro watch " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~Folder()
    {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
            while (FindNextFileW(find, &found));
            FindClose(find);
        }
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& Path() const { return path_; }
    std::wstring Copy(const wchar_t* fixture, const std::wstring& name) const
    {
        const std::wstring to = path_ + L"\\" + name;
        EXPECT_TRUE(CopyFileW((Paths::Get().fixtures + L"\\" + fixture).c_str(), to.c_str(), FALSE)) << Narrow(to);
        return to;
    }
    std::wstring Write(const std::wstring& name, const std::string& bytes) const
    {
        const std::wstring to = path_ + L"\\" + name;
        HANDLE f = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        CloseHandle(f);
        return to;
    }
    void MoveTo(const std::wstring& path)
    {
        ASSERT_TRUE(MoveFileW(path_.c_str(), path.c_str())) << GetLastError();
        path_ = path;
    }

private:
    static inline int count_ = 0;
    std::wstring path_;
};

// The program's window, started with `file` on its command line, as the shell starts it.
class Window {
public:
    explicit Window(const std::wstring& file)
    {
        qintaro::player::RegisterPlayerControl(qintaro::window::Form1::kPlayerProgId);
        form = std::make_unique<qintaro::window::Form1>(L"qintaro.exe " + file);
        form->Create();
        form->Show(SW_SHOWNORMAL);
        SetForegroundWindow(form->hWnd());
    }
    ~Window()
    {
        form.reset();
        Pump(50);
    }
    // The player in the window now: opening a file puts a new one in place of the old.
    PlayerControl* Player() const
    {
        return form && form->flashctl ? dynamic_cast<PlayerControl*>(&form->flashctl->Object()) : nullptr;
    }
    std::wstring Playing() const { return Player() ? NameOf(Player()->PlayingPath()) : L""; }
    bool WaitPlaying(const std::wstring& name, int timeoutMs = 8000) const
    {
        if (!FullSpeed())
            timeoutMs *= 4;  // a new window and player under emulation, in full screen too
        const bool playing = PumpUntil([&] {
            PlayerControl* p = Player();
            return p && Playing() == name && p->HasPicture() && p->Engine() &&
                   p->Engine()->state() == PlayState::Playing && form->status->Caption() == L"- Playing";
        }, timeoutMs);
        if (!playing) {  // what it stood at, for the failure's report
            PlayerControl* p = Player();
            std::printf("waiting for %ls: playing \"%ls\", picture %d, engine %d, state %d, status \"%ls\", full screen %d\n",
                        name.c_str(), Playing().c_str(), p && p->HasPicture(), p && p->Engine(),
                        p && p->Engine() ? int(p->Engine()->state()) : -1, form->status->Caption().c_str(),
                        p && p->IsFullScreen());
        }
        return playing;
    }
    void Key(WPARAM key) const
    {
        HWND target = Player()->IsFullScreen() ? Player()->FullScreenWindow() : Player()->Window();
        SendMessageW(target, WM_KEYDOWN, key, 0);
    }
    std::unique_ptr<qintaro::window::Form1> form;
};

// Chooses the item `label` of the player's context menu with the keyboard, as the user does, and
// notes the items it had.
struct ContextMenu {
    static inline std::vector<std::wstring> items;
    static inline std::wstring choose;
    static void CALLBACK Look(HWND, UINT, UINT_PTR id, DWORD)
    {
        HWND menuWindow = FindWindowW(L"#32768", nullptr);
        if (!menuWindow || !IsWindowVisible(menuWindow))
            return;
        KillTimer(nullptr, id);
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
        int downs = 0, chosen = 0;
        for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            GetMenuStringW(menu, UINT(i), text, 64, MF_BYPOSITION);
            const bool grayed = GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_GRAYED;
            items.push_back(std::wstring(text) + (grayed ? L" (grayed)" : L""));
            downs += text[0] != 0;
            if (choose == text)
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
    static void Choose(PlayerControl& player, const std::wstring& label)
    {
        items.clear();
        choose = label;
        const UINT_PTR timer = SetTimer(nullptr, 0, 100, Look);
        POINT at{100, 60};
        ClientToScreen(player.Window(), &at);
        SendMessageW(player.Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(player.Window()), MAKELPARAM(at.x, at.y));
        KillTimer(nullptr, timer);
    }
};

// The colour at the middle of the picture the player shows: 'r', 'g', 'b', 'k' (black: no
// picture) or '?'.
char PictureColour(PlayerControl& player)
{
    RECT client;
    GetClientRect(player.Window(), &client);
    if (client.right < 40 || client.bottom < 40)
        return '-';
    HDC screen = GetDC(nullptr);
    const int bar = qintaro::player::BarHeight(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    Canvas canvas(client.right, client.bottom);
    canvas.PrintClient(player.Window());
    const COLORREF c = canvas.At(client.right / 2, (client.bottom - bar) / 2);
    return Near(c, RGB(255, 0, 0), 60) ? 'r' : Near(c, RGB(0, 255, 0), 60) ? 'g' : Near(c, RGB(0, 0, 255), 60) ? 'b'
         : Near(c, RGB(0, 0, 0), 20) ? 'k' : '?';
}

}  // namespace

// --- The next part of a recording ----------------------------------------------------------------

TEST(PlayerNextPart, PlaysOnByItselfAcrossThePartsOfARecordingWithoutAGapAndNotIntoAnother)
{
    // Three parts as a stream recorder names them (red, green, blue; 500, 750, 1000 Hz; two
    // seconds each), then another recording of the same room, which must not follow.
    Folder dir;
    const std::wstring first = dir.Copy(L"part_red.flv", L"room-20240101-120000-title.flv");
    dir.Copy(L"part_green.flv", L"room-20240101-120002-title.flv");
    dir.Copy(L"part_blue.flv", L"room-20240101-120004-title.flv");
    dir.Copy(L"flv1_mp3.flv", L"room-20240101-120006-other title.flv");
    std::optional<SoundRecording> sound;
    if (SoundDeviceExpected())
        sound.emplace(10);

    Window w(first);
    // Watched at every turn of the message loop: the picture's colour, the file, the status.
    std::string colours;
    std::vector<std::wstring> files, captions;
    int blank = 0;
    const auto look = [&] {
        PlayerControl* p = w.Player();
        if (!p || w.Playing().empty())
            return;
        if (files.empty() || files.back() != w.Playing())
            files.push_back(w.Playing());
        const std::wstring caption = w.form->status->Caption();
        if (caption == L"- Playing" || !captions.empty())
            if (captions.empty() || captions.back() != caption)
                captions.push_back(caption);
        const char c = p->HasPicture() ? PictureColour(*p) : 'k';
        if (c == '-' || (colours.empty() && c == 'k'))
            return;  // before the first picture, and while the window is laid out
        blank += c == 'k';
        if (colours.empty() || colours.back() != c)
            colours.push_back(c);
    };
    ASSERT_TRUE(PumpUntil([&] {
        look();
        PlayerControl* p = w.Player();
        return p && w.Playing() == L"room-20240101-120004-title.flv" && p->Engine() && p->Engine()->state() == PlayState::Ended;
    }, 20000)) << "the last part did not play to its end; playing " << Narrow(w.Playing());
    PumpUntil([&] { look(); return false; }, 2000);  // nothing follows it

    std::printf("files:");
    for (const auto& f : files)
        std::printf(" %s", Narrow(f).c_str());
    std::printf("\ncolours: %s, black %d times\n", colours.c_str(), blank);
    const std::vector<std::wstring> expected = {L"room-20240101-120000-title.flv", L"room-20240101-120002-title.flv",
                                                L"room-20240101-120004-title.flv"};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(colours, "rgb");
    EXPECT_EQ(blank, 0) << "a black picture between the parts";
    // The status says "- Playing" from the first part to the end of the last, as for any file
    // opened while one plays; "- Paused" at the end.
    const std::vector<std::wstring> said = {L"- Playing", L"- Paused"};
    EXPECT_EQ(captions, said);
    EXPECT_EQ(w.Player()->FailureText(), L"");

    if (sound) {
        // The tones in turn, each for most of its two seconds, with little silence between them.
        const std::vector<std::int16_t>& samples = sound->Samples();
        const Heard whole = Listen(samples);
        ASSERT_GT(whole.seconds, 5.0) << "the parts were not heard";
        std::vector<std::pair<int, double>> tones;  // each tone heard, and for how long
        for (double at = whole.firstAt; at + 0.2 <= whole.lastAt; at += 0.1) {
            const double f = Listen(samples, at, at + 0.2).frequency;
            int tone = 0;
            for (int t : {500, 750, 1000})
                tone = std::fabs(f - t) < 15 ? t : tone;
            if (tone == 0)
                continue;  // the change, or silence
            if (tones.empty() || tones.back().first != tone)
                tones.push_back({tone, 0.0});
            tones.back().second += 0.1;
        }
        std::printf("heard %.2f s, longest silence %.3f s:", whole.seconds, whole.longestGap);
        for (const auto& [tone, seconds] : tones)
            std::printf(" %d Hz %.1f s", tone, seconds);
        std::printf("\n");
        ASSERT_EQ(tones.size(), 3u);
        EXPECT_EQ(tones[0].first, 500);
        EXPECT_EQ(tones[1].first, 750);
        EXPECT_EQ(tones[2].first, 1000);
        for (const auto& [tone, seconds] : tones)
            EXPECT_GT(seconds, 1.5) << tone << " Hz";
        // About 0.1 s on a quiet machine (the device's buffer, and the silence the sound's codec
        // puts at either end of a part), up to 0.3 s on one loaded three times over.
        EXPECT_LT(whole.longestGap, 0.5) << "a silence between the parts";
    }
}

TEST(PlayerNextPart, PgDnPgUpAndTheMenuOpenTheNeighboursInExplorersOrderAsAnyFileOpens)
{
    // Explorer's order, numbers by value: p9, p10, p100 (by the letters: p10, p100, p9).
    Folder dir;
    const std::wstring p9 = dir.Copy(L"part_red.flv", L"show_p9.flv");
    dir.Copy(L"part_green.flv", L"show_p10.flv");
    dir.Copy(L"part_blue.flv", L"show_p100.flv");
    dir.Write(L"notes.txt", "not a video");
    Window w(p9);
    ASSERT_TRUE(w.WaitPlaying(L"show_p9.flv"));

    // The window made larger, the volume down to 70 and full screen: the next file opens as any
    // file does (the window's standard size again), with the sound and full screen as they were.
    const int normalWidth = w.form->Width();  // the standard size, widened to the window's least
    w.form->SetWidth(normalWidth + 3000);
    for (int i = 0; i < 3; ++i)
        w.Key(VK_DOWN);
    w.Key('F');
    ASSERT_TRUE(w.Player()->IsFullScreen());
    w.Key(VK_NEXT);
    ASSERT_TRUE(w.WaitPlaying(L"show_p10.flv"));
    EXPECT_TRUE(PumpUntil([&] { return w.form->Width() == normalWidth; }, 1000)) << w.form->Width();
    EXPECT_EQ(w.Player()->Bar().volume, 70);
    EXPECT_TRUE(w.Player()->IsFullScreen());
    w.Key(VK_ESCAPE);
    ASSERT_FALSE(w.Player()->IsFullScreen());

    // From the menu.
    ContextMenu::Choose(*w.Player(), L"Next File");
    ASSERT_TRUE(w.WaitPlaying(L"show_p100.flv"));
    const std::vector<std::wstring> items = {L"Pause", L"Mute", L"Full Screen", L" (grayed)", L"Next File",
                                             L"Previous File", L"Save Picture", L" (grayed)", L"Speed",
                                             L" (grayed)", L"Save as MP4\x2026", L"Clip Start Here",
                                             L"Clip End Here", L"Save Clip as MP4\x2026 (grayed)", L" (grayed)",
                                             L"Comments"};
    EXPECT_EQ(ContextMenu::items, items);

    // At the last file: a line, and it plays on.
    w.Key(VK_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return w.Player()->NoticeText() == L"This is the last video in the folder"; }, 3000));
    EXPECT_EQ(w.Playing(), L"show_p100.flv");
    EXPECT_EQ(w.Player()->Engine()->state(), PlayState::Playing);

    // Two presses in a row go two files back.
    w.Key(VK_PRIOR);
    w.Key(VK_PRIOR);
    ASSERT_TRUE(w.WaitPlaying(L"show_p9.flv"));
    Pump(500);
    EXPECT_EQ(w.Playing(), L"show_p9.flv");
    ContextMenu::Choose(*w.Player(), L"Previous File");
    ASSERT_TRUE(PumpUntil([&] { return w.Player()->NoticeText() == L"This is the first video in the folder"; }, 3000));
}

TEST(PlayerNextPart, ADamagedNextPartShowsItsLineAndPgDnGoesOnToTheOneAfter)
{
    Folder dir;
    const std::wstring first = dir.Copy(L"part_red.flv", L"show_p1.flv");
    dir.Write(L"show_p2.flv", "These are notes, not a video.\r\n");
    dir.Copy(L"part_blue.flv", L"show_p3.flv");
    Window w(first);
    ASSERT_TRUE(w.WaitPlaying(L"show_p1.flv"));
    ASSERT_TRUE(PumpUntil([&] { return w.Player()->NextPartOpened(); }, 4000)) << "the next part was not opened ahead";
    // It ends; the next part cannot play: its line shows, and the program goes on.
    ASSERT_TRUE(PumpUntil([&] { return w.Playing() == L"show_p2.flv" && !w.Player()->FailureText().empty(); }, 6000));
    EXPECT_EQ(w.Player()->FailureText(), L"Not a video file");
    w.Key(VK_NEXT);
    ASSERT_TRUE(w.WaitPlaying(L"show_p3.flv"));
    EXPECT_EQ(PictureColour(*w.Player()), 'b');
}

TEST(PlayerNextPart, AFolderThatCannotBeListedSaysSoAndPlaysOn)
{
    // The folder goes away (a network share, a stick pulled out) while its file plays on.
    Folder dir;
    const std::wstring file = dir.Copy(L"seek_index.flv", L"show_p1.flv");
    dir.Copy(L"part_blue.flv", L"show_p2.flv");
    Window w(file);
    ASSERT_TRUE(w.WaitPlaying(L"show_p1.flv"));
    const std::wstring gone = dir.Path() + L" gone";
    dir.MoveTo(gone);
    PlayerControl* player = w.Player();
    w.Key(VK_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return player->NoticeText().rfind(L"The folder cannot be read: ", 0) == 0; }, 3000))
        << Narrow(player->NoticeText());
    std::printf("line: %s\n", Narrow(player->NoticeText()).c_str());
    EXPECT_EQ(w.Player(), player);
    EXPECT_EQ(player->Engine()->state(), PlayState::Playing);
    EXPECT_EQ(player->FailureText(), L"");
}

// --- Where a file was left -----------------------------------------------------------------------

namespace {

std::string ReadText(const std::wstring& path)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return {};
    std::string text(1 << 20, '\0');
    DWORD read = 0;
    ReadFile(f, text.data(), DWORD(text.size()), &read, nullptr);
    CloseHandle(f);
    text.resize(read);
    return text;
}

// Seeks to `seconds` and waits until playback runs there.
bool PlayFrom(Window& w, double seconds)
{
    w.Player()->SeekTo(seconds);
    return PumpUntil([&] {
        auto* e = w.Player()->Engine();
        return e->state() == PlayState::Playing && e->position() > seconds && e->position() < seconds + 2;
    }, 5000);
}

}  // namespace

TEST(PlayerResume, AFileLeftPartWayOpensWhereItWasLeftAfterARestartUnlessItChanged)
{
    const std::wstring store = PositionStore::FilePath();
    ASSERT_FALSE(store.empty());
    DeleteFileW(store.c_str());
    Folder dir;
    const std::wstring file = dir.Copy(L"resume_150s.flv", L"long recording.flv");

    // Left at 1:15 of 2:30.
    {
        Window w(file);
        ASSERT_TRUE(w.WaitPlaying(L"long recording.flv"));
        EXPECT_EQ(w.Player()->NoticeText(), L"");
        ASSERT_TRUE(PlayFrom(w, 75.0));
    }
    PositionStore::Shared().Flush();
    const std::string kept = ReadText(store);
    std::printf("store:\n%s", kept.c_str());
    const auto entries = qintaro::player::watch::ParseResumeList(kept);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NEAR(entries[0].position, 75.0, 1.5);
    WIN32_FIND_DATAW found;
    HANDLE temporary = FindFirstFileW((store + L".*.tmp").c_str(), &found);
    EXPECT_EQ(temporary, INVALID_HANDLE_VALUE) << "a temporary file was left: " << Narrow(found.cFileName);
    if (temporary != INVALID_HANDLE_VALUE)
        FindClose(temporary);

    // Opened again: there, with its line; the first picture on the screen is already there.
    double resumedAt = 0;
    {
        Window w(file);
        ASSERT_TRUE(w.WaitPlaying(L"long recording.flv"));
        const double firstPicture = w.Player()->FirstPictureTime();
        resumedAt = w.Player()->Engine()->position();
        std::printf("first picture at %.2f s, playing from %.2f s: %s\n", firstPicture, resumedAt,
                    Narrow(w.Player()->NoticeText()).c_str());
        EXPECT_NEAR(resumedAt, entries[0].position, 1.0);
        EXPECT_GT(firstPicture, entries[0].position - 1.0) << "the picture at the start was shown";
        const int whole = int(entries[0].position);
        EXPECT_EQ(w.Player()->NoticeText(), L"Resumed at 1:" + std::to_wstring(whole % 60) + L" \u2014 Home to start over");
        // Home: back to its start.
        w.Key(VK_HOME);
        ASSERT_TRUE(PumpUntil([&] { return w.Player()->Engine()->position() < 1.0; }, 4000));
        // Left at 0:40 this time: too near its start to keep; what was kept goes.
        ASSERT_TRUE(PlayFrom(w, 40.0));
    }
    PositionStore::Shared().Flush();
    EXPECT_TRUE(qintaro::player::watch::ParseResumeList(ReadText(store)).empty());

    // Left at 1:20, then the file is changed (written to by another program): from its start.
    {
        Window w(file);
        ASSERT_TRUE(w.WaitPlaying(L"long recording.flv"));
        EXPECT_LT(w.Player()->Engine()->position(), 5.0);
        ASSERT_TRUE(PlayFrom(w, 80.0));
    }
    PositionStore::Shared().Flush();
    ASSERT_EQ(qintaro::player::watch::ParseResumeList(ReadText(store)).size(), 1u);
    {
        HANDLE f = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, "\0\0\0\0", 4, &written, nullptr);
        CloseHandle(f);
    }
    {
        Window w(file);
        ASSERT_TRUE(w.WaitPlaying(L"long recording.flv"));
        EXPECT_LT(w.Player()->Engine()->position(), 5.0);
        EXPECT_EQ(w.Player()->NoticeText(), L"");
    }
}

TEST(PlayerResume, AStoreFullOfGarbageIsIgnoredAndReplaced)
{
    const std::wstring store = PositionStore::FilePath();
    PositionStore::Shared().Flush();
    const std::wstring folder = store.substr(0, store.find_last_of(L'\\'));
    CreateDirectoryW(folder.c_str(), nullptr);
    Folder dir;
    const std::wstring file = dir.Copy(L"resume_150s.flv", L"garbage store.flv");
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string noise(300000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    std::string tooLarge(3 << 20, 'x');
    const std::string header = std::string(qintaro::player::watch::kResumeHeader) + "\n";
    // A line naming this very file, with its size and time wrong and a position in letters.
    const Case cases[] = {
        {"random bytes", noise},
        {"three megabytes", tooLarge},
        {"the right first line, then nonsense", header + "ninety\t1\t2\t" + Narrow(file) + "\n\xff\xfe\t\t\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE f = CreateFileW(store.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, c.bytes.data(), DWORD(c.bytes.size()), &written, nullptr);
        CloseHandle(f);
        {
            Window w(file);
            ASSERT_TRUE(w.WaitPlaying(L"garbage store.flv"));
            EXPECT_LT(w.Player()->Engine()->position(), 5.0);
            ASSERT_TRUE(PlayFrom(w, 70.0));
        }
        PositionStore::Shared().Flush();
        const auto entries = qintaro::player::watch::ParseResumeList(ReadText(store));
        ASSERT_EQ(entries.size(), 1u) << "the store was not replaced";
        EXPECT_NEAR(entries[0].position, 70.0, 1.5);
    }
}

// --- Save Picture --------------------------------------------------------------------------------

namespace {

using Microsoft::WRL::ComPtr;

// A PNG file read back through WIC: its size and its pixels as B, G, R, A.
struct Png {
    UINT width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    COLORREF At(UINT x, UINT y) const
    {
        const std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 4;
        return RGB(p[2], p[1], p[0]);
    }
};
Png ReadPng(const std::wstring& path)
{
    Png png;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    GUID container{};
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder)) ||
        FAILED(decoder->GetContainerFormat(&container)) || !IsEqualGUID(container, GUID_ContainerFormatPng) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&png.width, &png.height)))
        return Png{};
    png.pixels.resize(std::size_t(png.width) * png.height * 4);
    if (FAILED(converter->CopyPixels(nullptr, png.width * 4, UINT(png.pixels.size()), png.pixels.data())))
        return Png{};
    return png;
}

// Points the user's Pictures folder elsewhere while it lives, as the user can (its folder's
// "Location"), and back after.
class PicturesElsewhere {
public:
    explicit PicturesElsewhere(const std::wstring& path)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        DWORD size = sizeof(old_);
        had_ = RegQueryValueExW(key_, L"My Pictures", nullptr, &type_, reinterpret_cast<BYTE*>(old_), &size) == ERROR_SUCCESS;
        oldSize_ = size;
        RegSetValueExW(key_, L"My Pictures", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       DWORD((path.size() + 1) * sizeof(wchar_t)));
    }
    ~PicturesElsewhere()
    {
        if (had_)
            RegSetValueExW(key_, L"My Pictures", 0, type_, reinterpret_cast<const BYTE*>(old_), oldSize_);
        else
            RegDeleteValueW(key_, L"My Pictures");
        RegCloseKey(key_);
    }

private:
    static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD type_ = REG_SZ;
    wchar_t old_[MAX_PATH * 2] = {};
    DWORD oldSize_ = 0;
};

std::wstring WaitSaved(PlayerControl& player)
{
    std::wstring line;
    PumpUntil([&] {
        line = player.NoticeText();
        return line.rfind(L"Saved to Pictures: ", 0) == 0 || line.rfind(L"The picture", 0) == 0;
    }, 8000);
    return line;
}

}  // namespace

TEST(PlayerSavePicture, WritesThePictureOnTheScreenAtTheFilesOwnSizeAsPngNeverOverwriting)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring pictures = qintaro::player::PicturesFolder();
    ASSERT_FALSE(pictures.empty());
    CreateDirectoryW(pictures.c_str(), nullptr);
    // The colour bars at 854 x 480, in a window that shows them at 320 x 180.
    Folder dir;
    const std::wstring file = dir.Copy(L"end_h264_mp3.flv", L"bars \u00e9.flv");
    Window w(file);
    ASSERT_TRUE(w.WaitPlaying(L"bars \u00e9.flv"));
    w.Key(VK_SPACE);
    ASSERT_TRUE(PumpUntil([&] { return w.Player()->Engine()->state() == PlayState::Paused; }, 3000));
    w.Player()->SeekTo(3.0);
    // The time is at the target at once; the picture there comes once the seek has landed.
    ASSERT_TRUE(PumpUntil([&] { return std::fabs(w.Player()->Engine()->currentPicture().pts - 3.0) < 0.05; }, 8000));
    Pump(200);
    const double pts = w.Player()->Engine()->currentPicture().pts;
    std::vector<std::wstring> written;
    for (int copy = 1; copy <= 3; ++copy) {
        SCOPED_TRACE(copy);
        const std::wstring name = qintaro::player::watch::PictureFileName(L"bars \u00e9", pts, copy);
        const std::wstring path = pictures + L"\\" + name;
        if (copy == 1)
            for (int c = 1; c <= 3; ++c)
                DeleteFileW((pictures + L"\\" + qintaro::player::watch::PictureFileName(L"bars \u00e9", pts, c)).c_str());
        // By the key, then from the menu.
        if (copy == 2)
            ContextMenu::Choose(*w.Player(), L"Save Picture");
        else
            w.Key('S');
        const std::wstring line = WaitSaved(*w.Player());
        EXPECT_EQ(line, L"Saved to Pictures: " + name) << Narrow(line);
        const Png png = ReadPng(path);
        ASSERT_EQ(png.width, 854u);
        ASSERT_EQ(png.height, 480u);
        // The testsrc bars along the top: magenta, blue, yellow, green, white.
        const struct {
            int x;
            COLORREF colour;
        } bars[] = {{267, RGB(255, 0, 255)}, {374, RGB(0, 0, 255)}, {480, RGB(255, 255, 0)}, {587, RGB(0, 255, 0)}, {800, RGB(255, 255, 255)}};
        for (const auto& b : bars)
            EXPECT_TRUE(Near(png.At(UINT(b.x), 60), b.colour)) << "x " << b.x << ": " << std::hex << png.At(UINT(b.x), 60);
        written.push_back(path);
        // Let the line go, so that the next one is the next save's.
        ASSERT_TRUE(PumpUntil([&] { return w.Player()->NoticeText().empty(); }, 4000));
    }
    EXPECT_EQ(written[0].find(L"(2)"), std::wstring::npos);
    EXPECT_NE(written[1].find(L" (2).png"), std::wstring::npos);
    EXPECT_NE(written[2].find(L" (3).png"), std::wstring::npos);
    EXPECT_EQ(w.Player()->Engine()->state(), PlayState::Paused);
    for (const std::wstring& path : written)
        DeleteFileW(path.c_str());
}

TEST(PlayerSavePicture, APicturesFolderThatCannotBeWrittenGivesALineAndPlaybackGoesOn)
{
    // The Pictures folder's place holds a file, not a folder.
    Folder dir;
    const std::wstring notAFolder = dir.Write(L"Pictures", "a file where the folder should be");
    PicturesElsewhere elsewhere(notAFolder);
    const std::wstring video = dir.Copy(L"seek_index.flv", L"clip.flv");
    Window w(video);
    ASSERT_TRUE(w.WaitPlaying(L"clip.flv"));
    w.Key('S');
    const std::wstring line = WaitSaved(*w.Player());
    std::printf("line: %s\n", Narrow(line).c_str());
    EXPECT_EQ(line.rfind(L"The picture could not be saved in ", 0), 0u) << Narrow(line);
    EXPECT_EQ(w.Player()->Engine()->state(), PlayState::Playing);
    EXPECT_EQ(w.Player()->FailureText(), L"");
    const double at = w.Player()->Engine()->position();
    EXPECT_TRUE(PumpUntil([&] { return w.Player()->Engine()->position() > at + 0.3; }, 3000)) << "playback stopped";
}
