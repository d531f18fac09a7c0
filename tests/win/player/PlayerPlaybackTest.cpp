// The player component playing real files: the picture it paints, the commands it sends and
// when, full screen, and that removing it leaves nothing behind.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include "PlayerHost.h"
#include "SoundRecording.h"

#include "playback/MovieAddress.h"
#include "player/win32/AudioOutput.h"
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

// Waits until `n` commands have arrived.
bool WaitCommands(const Host& host, std::size_t n, int timeoutMs = 6000)
{
    return PumpUntil([&] { return host.Commands().size() >= n; }, timeoutMs);
}

}  // namespace

TEST(PlayerPicture, TheFirstFrameShowsTheTestBarsCentredWithTheBackgroundAround)
{
    Host host;
    PlayerControl& player = host.Create(500, 320);
    player.SetProperty(L"BackgroundColor", 0x336699);
    player.Invoke(L"LoadMovie", {0, Address(L"flv1_only.flv")});  // no autostart: paused
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture(); }, 6000));
    Pump(300);
    EXPECT_TRUE(host.Events().empty());  // waiting on the first picture sends nothing

    // The video area is 500 x 300 above the 20-pixel bar; the 320 x 240 picture fills 400 x 300
    // of it, 50 pixels of background on either side.
    Canvas canvas(500, 320);
    canvas.PrintClient(player.Window());
    canvas.Keep(L"player-picture");
    const double scale = 300.0 / 240.0;
    auto at = [&](int x, int y) { return canvas.At(50 + static_cast<int>(x * scale), static_cast<int>(y * scale)); };
    struct Bar {
        int x;
        COLORREF colour;
    };
    const Bar bars[] = {{100, RGB(255, 0, 255)}, {140, RGB(0, 0, 255)}, {180, RGB(255, 255, 0)},
                        {220, RGB(0, 255, 0)}, {300, RGB(255, 255, 255)}};
    for (const Bar& b : bars)
        for (int y : {60, 90, 120})
            EXPECT_TRUE(Near(at(b.x, y), b.colour)) << "bar at x " << b.x << ", y " << y << ": " << std::hex << at(b.x, y);
    EXPECT_TRUE(Near(at(20, 90), RGB(0, 0, 0)));
    for (int y : {5, 150, 295}) {
        EXPECT_EQ(canvas.At(10, y), RGB(0x33, 0x66, 0x99));
        EXPECT_EQ(canvas.At(490, y), RGB(0x33, 0x66, 0x99));
    }
    // The bar along the bottom, dark.
    EXPECT_TRUE(Near(canvas.At(250, 301), RGB(28, 28, 28), 12));

    // Resized, the picture follows at once, still centred: 300 x 225 in a 400 x 225 area.
    SetWindowPos(player.Window(), nullptr, 0, 0, 400, 245, SWP_NOZORDER | SWP_NOMOVE);
    Canvas small(400, 245);
    small.PrintClient(player.Window());
    const double s2 = 225.0 / 240.0;
    EXPECT_TRUE(Near(small.At(50 + static_cast<int>(140 * s2), static_cast<int>(90 * s2)), RGB(0, 0, 255)));
    EXPECT_EQ(small.At(20, 100), RGB(0x33, 0x66, 0x99));
}

TEST(PlayerPicture, SaysWhatTheFileLeavesOutOverThePictureForAFewSeconds)
{
    // The test bars with a sound codec no writer uses: the picture plays, one line says why
    // there is no sound, and goes after a few seconds.
    Host host;
    PlayerControl& player = host.Create(500, 320);
    player.Invoke(L"LoadMovie", {0, Address(L"unknown_sound.flv")});
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && !player.NoticeText().empty(); }, 6000));
    EXPECT_EQ(player.NoticeText(), L"No sound: unsupported audio codec reserved");
    EXPECT_TRUE(player.FailureText().empty());
    Pump(100);

    // A dark band over the top of the 400 x 300 picture (x 50 to 450), the line white on it.
    Canvas canvas(500, 320);
    canvas.PrintClient(player.Window());
    canvas.Keep(L"player-notice");
    EXPECT_EQ(canvas.At(60, 2), RGB(32, 32, 32));
    EXPECT_EQ(canvas.At(440, 2), RGB(32, 32, 32));
    int white = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 150; x < 350; ++x)
            white += canvas.At(x, y) == RGB(255, 255, 255);
    EXPECT_GT(white, 20);  // none of the bars under it is white there

    ASSERT_TRUE(PumpUntil([&] { return player.NoticeText().empty(); }, 8000));
    Pump(100);
    Canvas after(500, 320);
    after.PrintClient(player.Window());
    EXPECT_TRUE(Near(after.At(60, 2), RGB(0, 0, 0))) << std::hex << after.At(60, 2);  // the black bar again
    EXPECT_NE(after.At(440, 2), RGB(32, 32, 32));  // the white bar, no band
}

TEST(PlayerCommands, PlayAndPauseInTheOrderPlaybackTakes)
{
    Host host;
    PlayerControl& player = host.Create();
    host.Load(Address(L"flv1_mp3.flv"));  // autostart=true
    ASSERT_TRUE(WaitCommands(host, 1));
    HWND w = player.Window();
    Key(w, VK_SPACE);  // pause
    ASSERT_TRUE(WaitCommands(host, 2));
    player.SeekTo(1.0);  // a jump while paused
    ASSERT_TRUE(WaitCommands(host, 3));
    Key(w, VK_SPACE);  // resume
    ASSERT_TRUE(WaitCommands(host, 4));
    player.SeekTo(0.5);  // a jump while playing
    ASSERT_TRUE(WaitCommands(host, 5));
    ASSERT_TRUE(WaitCommands(host, 6, 8000));  // the end of the video
    Key(w, VK_SPACE);  // from the end: again from the start
    ASSERT_TRUE(WaitCommands(host, 7));
    Pump(200);
    const std::vector<std::wstring> expected = {L"play", L"pause", L"pause", L"play", L"play", L"pause", L"play"};
    EXPECT_EQ(host.Commands(), expected);
    for (const Event& e : host.Events()) {
        EXPECT_EQ(e.name, L"FSCommand");
        EXPECT_EQ(e.args, L"");
    }
}

TEST(PlayerCommands, WithoutAutostartItWaitsSilentlyUntilPlayed)
{
    struct Case {
        const wchar_t* flashVars;
        const wchar_t* query;  // parameters before the file, which runs to the address's end
    };
    const Case cases[] = {{L"", L""}, {L"autostart=TRUE", L""}, {L"autostart=false", L""},
                          {L"", L"autostart=yes&"}};
    Host host;
    for (const Case& c : cases) {
        PlayerControl& player = host.Create();
        host.ClearEvents();
        const std::wstring address = Address(L"flv1_only.flv");
        const std::size_t query = address.find(L'?') + 1;
        host.Load(address.substr(0, query) + c.query + address.substr(query), c.flashVars);
        ASSERT_TRUE(PumpUntil([&] { return player.HasPicture(); }, 6000));
        Pump(300);
        EXPECT_TRUE(host.Events().empty());
        Key(player.Window(), VK_SPACE);
        ASSERT_TRUE(WaitCommands(host, 1));
        EXPECT_EQ(host.Commands().front(), L"play");
    }
}

TEST(PlayerSettings, TheFileIsTakenAsWrittenWhenItExistsAndDecodedOnlyWhenNot)
{
    // Copies of a clip under names that an address's decoding would change, and beside
    // "100%25.flv" a text file under the name its decoding gives.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"qintaro names\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring clip = Paths::Get().fixtures + L"\\flv1_only.flv";
    const wchar_t* const copies[] = {L"Tom & Jerry.flv", L"Q&A.flv", L"100%25.flv", L"qintaro clip_1.flv"};
    for (const wchar_t* name : copies)
        ASSERT_TRUE(CopyFileW(clip.c_str(), (dir + name).c_str(), FALSE));
    const std::wstring text = dir + L"100%.flv";
    HANDLE file = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const char notes[] = "These are notes, not a video.\r\n";
    DWORD put = 0;
    WriteFile(file, notes, sizeof notes - 1, &put, nullptr);
    CloseHandle(file);
    ASSERT_EQ(put, sizeof notes - 1);

    struct Case {
        const char* input;
        std::wstring address;
        const wchar_t* line;  // "" when it plays
    };
    const std::wstring movie = Paths::Get().movie;
    const Case cases[] = {
        // The address the window builds for a file chosen in its Open dialog (or dropped).
        {"Tom & Jerry", qintaro::playback::MovieAddress(movie, dir + L"Tom & Jerry.flv"), L""},
        {"Q&A", qintaro::playback::MovieAddress(movie, dir + L"Q&A.flv"), L""},
        {"100%25", qintaro::playback::MovieAddress(movie, dir + L"100%25.flv"), L""},
        // "qintaro+clip%5F1.flv" is not there; its decoded name is.
        {"only the decoded name exists", Slashes(movie) + L"?file=" + Slashes(dir) + L"qintaro+clip%5F1.flv", L""},
        // Neither is there: the line names the file as written.
        {"neither name exists", Slashes(movie) + L"?file=" + Slashes(dir) + L"no+such%5Fclip.flv",
         L"File not found: no+such%5Fclip.flv"},
    };
    Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        PlayerControl& player = host.Create();
        host.ClearEvents();
        host.Load(c.address);
        if (*c.line == L'\0') {
            ASSERT_TRUE(WaitCommands(host, 1));
            EXPECT_EQ(host.Commands().front(), L"play");
            EXPECT_EQ(player.FailureText(), L"");
        } else {
            ASSERT_TRUE(PumpUntil([&] { return !player.FailureText().empty(); }, 5000));
            EXPECT_EQ(player.FailureText(), c.line);
        }
    }
    host.Remove();
    for (const wchar_t* name : copies)
        DeleteFileW((dir + name).c_str());
    DeleteFileW(text.c_str());
    RemoveDirectoryW(dir.c_str());
}

TEST(PlayerInput, VolumeFromTheBarTheKeysAndTheWheel)
{
    Host host;
    PlayerControl& player = host.Create(500, 320);
    host.Load(Address(L"flv1_mp3.flv"));
    ASSERT_TRUE(WaitCommands(host, 1));
    const auto layout = player.BarLayoutFor(RECT{0, 0, 500, 320}, false);
    auto click = [&](const RECT& r, bool rightHalf) {
        const int x = rightHalf ? r.right - 3 : r.left + 3;
        const LPARAM at = MAKELPARAM(x, (r.top + r.bottom) / 2);
        SendMessageW(player.Window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(player.Window(), WM_LBUTTONUP, 0, at);
    };
    EXPECT_EQ(player.Engine()->volume(), 100);
    click(layout.volume, false);
    click(layout.volume, false);
    EXPECT_EQ(player.Engine()->volume(), 80);
    click(layout.volume, true);
    EXPECT_EQ(player.Engine()->volume(), 90);
    Key(player.Window(), VK_DOWN);
    EXPECT_EQ(player.Engine()->volume(), 80);
    Key(player.Window(), VK_UP);
    EXPECT_EQ(player.Engine()->volume(), 90);
    SendMessageW(player.Window(), WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(-2 * WHEEL_DELTA)) << 16, 0);
    EXPECT_EQ(player.Engine()->volume(), 70);
    Key(player.Window(), 'M');
    EXPECT_TRUE(player.Engine()->muted());
    Key(player.Window(), 'M');
    EXPECT_FALSE(player.Engine()->muted());
    EXPECT_EQ(host.Commands().size(), 1u);  // volume sends no command

    // The play/pause button.
    click(layout.playPause, false);
    ASSERT_TRUE(WaitCommands(host, 2));
    EXPECT_EQ(host.Commands().back(), L"pause");
}

TEST(PlayerFullScreen, CoversTheMonitorHidesTheBarAndReturnsExactly)
{
    Host host;
    PlayerControl& player = host.Create(500, 320);
    host.Load(Address(L"seek_index.flv"));  // ten seconds: it plays on while the bar hides
    ASSERT_TRUE(WaitCommands(host, 1));
    RECT childBefore, hostBefore;
    GetWindowRect(player.Window(), &childBefore);
    GetWindowRect(host.Window(), &hostBefore);

    Key(player.Window(), 'F');
    ASSERT_TRUE(player.IsFullScreen());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(host.Window(), MONITOR_DEFAULTTONEAREST), &monitor);
    RECT full;
    GetWindowRect(player.FullScreenWindow(), &full);
    EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor));
    EXPECT_TRUE(player.FullScreenBarShown());
    {
        // The picture fills the monitor's height, centred; the bar lies over its foot.
        const int mw = full.right - full.left, mh = full.bottom - full.top;
        Pump(200);
        Canvas canvas(mw, mh);
        canvas.PrintClient(player.FullScreenWindow());
        canvas.Keep(L"player-fullscreen");
        const RECT fit = qintaro::player::VideoPresenter::Fit(RECT{0, 0, mw, mh}, 320, 240);
        const int fw = fit.right - fit.left, fh = fit.bottom - fit.top;
        EXPECT_TRUE(fw == mw || fh == mh);
        EXPECT_TRUE(Near(canvas.At(fit.left + fw * 140 / 320, fit.top + fh * 90 / 240), RGB(0, 0, 255)));
        EXPECT_TRUE(Near(canvas.At(fit.left + fw * 220 / 320, fit.top + fh * 90 / 240), RGB(0, 255, 0)));
        EXPECT_TRUE(Near(canvas.At(mw / 2, mh - 2), RGB(28, 28, 28), 12));
    }
    Pump(1500);
    EXPECT_TRUE(player.FullScreenBarShown());
    Pump(1100);  // two seconds without mouse movement: the bar goes
    EXPECT_FALSE(player.FullScreenBarShown());
    SendMessageW(player.FullScreenWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    EXPECT_TRUE(player.FullScreenBarShown());

    Key(player.FullScreenWindow(), VK_ESCAPE);
    EXPECT_FALSE(player.IsFullScreen());
    RECT childAfter, hostAfter;
    GetWindowRect(player.Window(), &childAfter);
    GetWindowRect(host.Window(), &hostAfter);
    EXPECT_TRUE(EqualRect(&childBefore, &childAfter));
    EXPECT_TRUE(EqualRect(&hostBefore, &hostAfter));

    // A double-click on the picture goes there and back.
    SendMessageW(player.Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(250, 150));
    ASSERT_TRUE(player.IsFullScreen());
    SendMessageW(player.FullScreenWindow(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(250, 150));
    EXPECT_FALSE(player.IsFullScreen());
    // Only "play" so far: full screen sends no command.
    EXPECT_EQ(host.Commands().size(), 1u);
}

TEST(PlayerFullScreen, TheProgramsWindowClosingInFullScreenTakesItAlong)
{
    Host host;
    PlayerControl& player = host.Create();
    host.Load(Address(L"seek_index.flv"));
    ASSERT_TRUE(WaitCommands(host, 1));
    Key(player.Window(), 'F');
    ASSERT_TRUE(player.IsFullScreen());
    HWND full = player.FullScreenWindow();
    DestroyWindow(host.Window());  // the control object outlives its windows for a moment
    EXPECT_FALSE(IsWindow(full));
    EXPECT_FALSE(player.IsFullScreen());
    Pump(200);
    host.Remove();
}

TEST(PlayerFullScreen, OnlyWhenAllowedAndTheMovieUsesIt)
{
    struct Case {
        bool allow;
        const wchar_t* flashVars;
        bool expected;
    };
    const Case cases[] = {{true, L"autostart=true", true},
                          {false, L"autostart=true", false},
                          {true, L"autostart=true&usefullscreen=false", false},
                          {true, L"autostart=true&usefullscreen=true", true}};
    Host host;
    for (const Case& c : cases) {
        PlayerControl& player = host.Create();
        host.ClearEvents();
        host.Load(Address(L"flv1_mp3.flv"), c.flashVars);
        player.SetProperty(L"AllowFullScreen", c.allow);
        ASSERT_TRUE(WaitCommands(host, 1));
        Key(player.Window(), 'F');
        EXPECT_EQ(player.IsFullScreen(), c.expected);
        host.Remove();  // removing the control in full screen takes its full-screen window too
    }
}

TEST(PlayerSound, TheOutputPlaysItsSourceInRealTimeOrSaysThereIsNoDevice)
{
    // A 1000 Hz tone, pulled by the output: with the rig's device (which plays in real time) a
    // second's worth each second, and what was pulled is what the device played; without a
    // device, start() says so.
    struct Tone final : qintaro::engine::AudioSource {
        qintaro::engine::AudioFormat format;
        std::atomic<long long> frames{0};
        void pull(void* out, std::size_t n) noexcept override
        {
            const long long first = frames.load();
            for (std::size_t i = 0; i < n; ++i) {
                const double v = 0.25 * std::sin(2 * 3.14159265358979 * 1000.0 * double(first + static_cast<long long>(i)) /
                                                 format.sampleRate);
                for (int c = 0; c < format.channels; ++c) {
                    const std::size_t at = i * static_cast<std::size_t>(format.channels) + static_cast<std::size_t>(c);
                    if (format.sample == qintaro::engine::SampleFormat::Float32)
                        static_cast<float*>(out)[at] = static_cast<float>(v);
                    else
                        static_cast<std::int16_t*>(out)[at] = static_cast<std::int16_t>(v * 32767);
                }
            }
            frames += static_cast<long long>(n);
        }
    };
    using Kind = qintaro::player::AudioOutput::Kind;
    const bool device = SoundDeviceExpected();
    for (bool wasapi : {true, false}) {  // WASAPI first, then the waveOut fallback alone
        SCOPED_TRACE(wasapi ? "WASAPI first" : "waveOut only");
        Tone source;
        qintaro::player::AudioOutput output(wasapi);
        source.format = output.format();
        ASSERT_GT(source.format.sampleRate, 0);
        ASSERT_GT(source.format.channels, 0);
        if (!device) {
            EXPECT_FALSE(output.start(source));
            EXPECT_EQ(output.OpenedKind(), Kind::None);
            EXPECT_EQ(source.frames.load(), 0);
            continue;
        }
        SoundRecording recording(4);
        ASSERT_TRUE(recording.Started());
        ASSERT_TRUE(output.start(source)) << "the rig's sound device did not start";
        EXPECT_EQ(output.OpenedKind(), wasapi ? Kind::Wasapi : Kind::WaveOut);
        Pump(500);
        LARGE_INTEGER frequency, t0, t1;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&t0);
        const long long at = source.frames.load();
        Pump(1000);
        QueryPerformanceCounter(&t1);
        const double seconds = double(t1.QuadPart - t0.QuadPart) / double(frequency.QuadPart);
        const double rate = double(source.frames.load() - at) / seconds;
        output.stop();
        const long long pulled = source.frames.load();
        Pump(200);
        EXPECT_EQ(source.frames.load(), pulled);  // nothing is pulled once stop() has returned
        std::printf("pulled %.0f frames a second at %d Hz\n", rate, source.format.sampleRate);
        EXPECT_NEAR(rate, source.format.sampleRate, source.format.sampleRate * 0.1);  // real time

        // Heard: the tone at its pitch, as long as what was pulled, less what the device still
        // held when it was stopped.
        const Heard heard = Listen(recording.Samples());
        const double pulledSeconds = double(pulled) / source.format.sampleRate;
        std::printf("pulled %.3f s, heard %.3f s of %.1f Hz (longest gap %.3f s)\n", pulledSeconds, heard.seconds,
                    heard.frequency, heard.longestGap);
        EXPECT_NEAR(heard.frequency, 1000.0, 5.0);
        EXPECT_LE(heard.seconds, pulledSeconds + 0.01);
        EXPECT_GE(heard.seconds, pulledSeconds - 0.25);
    }
}

TEST(PlayerSound, TheWarmUpLeavesDeviceOpeningAsItWas)
{
    // The first video of a process warms the sound stack up on a thread of its own while its
    // own device may already be opening: the same device must open, and play, beside the warm-up
    // and after it.
    struct Counter final : qintaro::engine::AudioSource {
        std::size_t bytesPerFrame = 8;
        std::atomic<long long> frames{0};
        void pull(void* out, std::size_t n) noexcept override
        {
            std::memset(out, 0, n * bytesPerFrame);
            frames += static_cast<long long>(n);
        }
    };
    using qintaro::player::AudioOutput;
    AudioOutput::Kind before;
    {
        AudioOutput output;
        output.format();
        before = output.OpenedKind();
    }
    AudioOutput::WarmUp();
    AudioOutput::WarmUp();  // once per process: the second call starts nothing
    for (int round = 0; round < 2; ++round) {  // beside the warm-up, then after it
        SCOPED_TRACE(round == 0 ? "right after the warm-up's start" : "after it");
        Counter source;
        AudioOutput output;
        const auto format = output.format();
        source.bytesPerFrame = static_cast<std::size_t>(format.channels) *
                               (format.sample == qintaro::engine::SampleFormat::Float32 ? 4 : 2);
        EXPECT_EQ(output.OpenedKind(), before);
        const bool started = output.start(source);
        EXPECT_EQ(started, SoundDeviceExpected());
        if (started) {
            Pump(300);
            EXPECT_GT(source.frames.load(), 0);
        }
        output.stop();
        Pump(300);
    }
}

TEST(PlayerSound, AClipWithSoundTakesItsTimeAndEnds)
{
    // With a device the sound's clock leads the picture; without one, the system clock does.
    // Either way a two-second clip takes two seconds: it neither races nor hangs. With the
    // device, all of its sound is heard, at its pitch.
    const bool device = SoundDeviceExpected();
    std::optional<SoundRecording> recording;
    if (device)
        recording.emplace(6);  // a recorder that cannot start is a failure; the timing is still checked
    Host host;
    PlayerControl& player = host.Create();
    host.Load(Address(L"flv1_mp3.flv"));
    ASSERT_TRUE(WaitCommands(host, 1));
    const DWORD start = GetTickCount();
    ASSERT_TRUE(WaitCommands(host, 2, 10000));
    const DWORD took = GetTickCount() - start;
    EXPECT_EQ(host.Commands().back(), L"pause");
    const char* kinds[] = {"none (system clock)", "WASAPI", "waveOut"};
    std::printf("played 2 s in %lu ms, sound: %s\n", took, kinds[static_cast<int>(player.AudioKind())]);
    EXPECT_EQ(player.AudioKind(), device ? qintaro::player::AudioOutput::Kind::Wasapi
                                         : qintaro::player::AudioOutput::Kind::None);
    EXPECT_GE(took, 1900u);
    EXPECT_LE(took, 3500u);  // a clip at half speed takes 4 s
    if (device && recording->Started()) {
        const Heard heard = Listen(recording->Samples());
        std::printf("heard %.3f s of %.1f Hz from %.3f s to %.3f s (longest gap %.3f s)\n", heard.seconds,
                    heard.frequency, heard.firstAt, heard.lastAt, heard.longestGap);
        EXPECT_NEAR(heard.seconds, 2.0, 0.1);
        EXPECT_NEAR(heard.frequency, 1000.0, 5.0);
    }
}

TEST(PlayerLifetime, TwoHundredCreateLoadRemoveCyclesLeaveNothingBehind)
{
    Host host;
    const std::wstring address = Address(L"flv1_mp3.flv");
    int pictures = 0;
    Resources during;
    auto cycle = [&](bool measure) {
        PlayerControl& player = host.Create();
        host.Load(address);
        pictures += PumpUntil([&] { return player.HasPicture(); }, 3000) ? 1 : 0;
        if (measure)
            during = MeasureResources();
        host.Remove();
    };
    for (int i = 0; i < 10; ++i)  // settles the heap, fonts and the sound system
        cycle(false);
    Pump(100);
    const Resources before = MeasureResources();
    pictures = 0;
    for (int i = 0; i < 200; ++i)
        cycle(i == 100);
    Pump(100);
    const Resources after = MeasureResources();
    std::printf("handles %lu -> %lu, GDI objects %lu -> %lu, windows %lu -> %lu, committed %llu KB -> %llu KB\n",
                before.handles, after.handles, before.gdiObjects, after.gdiObjects, before.windows,
                after.windows, before.committedBytes / 1024, after.committedBytes / 1024);
    EXPECT_EQ(pictures, 200);
    // The counters see what a playing control holds: its threads, events, fonts and bitmaps.
    EXPECT_GT(during.handles, before.handles);
    EXPECT_GT(during.gdiObjects, before.gdiObjects);
    EXPECT_GT(during.windows, before.windows);
    EXPECT_LE(after.handles, before.handles + 8);
    EXPECT_LE(after.gdiObjects, before.gdiObjects + 4);
    EXPECT_LE(after.windows, before.windows);
    EXPECT_LE(after.committedBytes, before.committedBytes + 16ull * 1024 * 1024);

    // Removed while playing: nothing it had under way reaches the window afterwards.
    PlayerControl& player = host.Create();
    host.Load(Address(L"seek_index.flv"));
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture(); }, 3000));
    host.Remove();
    host.ClearEvents();
    Pump(500);
    EXPECT_TRUE(host.Events().empty());
}

TEST(PlayerFailures, AFileCutShortPlaysToItsEndThenSaysWhere)
{
    const std::wstring sample = Paths::Get().samples + L"\\hachoir_youtube_truncated.flv";
    if (GetFileAttributesW(sample.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the shared samples are not here (../shared/samples)";
    Host host;
    PlayerControl& player = host.Create();
    host.Load(Slashes(Paths::Get().movie) + L"?file=" + Slashes(sample));
    ASSERT_TRUE(PumpUntil([&] { return !player.FailureText().empty(); }, 10000));
    EXPECT_EQ(player.FailureText().rfind(L"The file is damaged after 0:0", 0), 0u) << std::string(player.FailureText().begin(), player.FailureText().end());
    // It played, then halted at the end of what is there.
    const std::vector<std::wstring> expected = {L"play", L"pause"};
    EXPECT_EQ(host.Commands(), expected);
}

TEST(PlayerSeeking, AClickSeeksExactlyThereADragScrubsAndTheArrowsStepFiveSeconds)
{
    Host host;
    PlayerControl& player = host.Create(500, 320);
    host.Load(Address(L"seek_index.flv"), L"");  // ten seconds, waiting paused
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && player.Engine()->duration() > 9; }, 6000));
    HWND w = player.Window();
    const auto layout = player.BarLayoutFor(RECT{0, 0, 500, 320}, false);
    const int y = (layout.seekTrack.top + layout.seekTrack.bottom) / 2;
    const int width = layout.seekTrack.right - layout.seekTrack.left;
    auto xAt = [&](double fraction) { return layout.seekTrack.left + static_cast<int>(fraction * width + 0.5); };
    const double duration = player.Engine()->duration();
    const double tolerance = duration / width + 0.05;  // one pixel of track, and a frame

    // A click at 40 % of the track: a jump while paused.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(xAt(0.4), y));
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(xAt(0.4), y));
    ASSERT_TRUE(WaitCommands(host, 1));
    EXPECT_EQ(host.Commands().back(), L"pause");
    EXPECT_NEAR(player.Engine()->position(), 0.4 * duration, tolerance);

    // A drag from 10 % over 50 % to 70 %: the picture follows, the release is exact.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(xAt(0.1), y));
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(xAt(0.5), y));
    Pump(300);
    EXPECT_NEAR(player.Bar().position, 0.5 * duration, tolerance);
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(xAt(0.7), y));
    ASSERT_TRUE(PumpUntil([&] { return std::abs(player.Engine()->position() - 0.7 * duration) < tolerance; }, 4000));
    Pump(300);
    for (const std::wstring& c : host.Commands())
        EXPECT_EQ(c, L"pause");  // every jump while paused says so, nothing else

    // The arrows: five seconds back and forward, from 7 s.
    const double from = player.Engine()->position();
    host.ClearEvents();
    Key(w, VK_LEFT);
    ASSERT_TRUE(WaitCommands(host, 1));
    EXPECT_NEAR(player.Engine()->position(), from - 5.0, 0.1);
    Key(w, VK_RIGHT);
    ASSERT_TRUE(WaitCommands(host, 2));
    EXPECT_NEAR(player.Engine()->position(), from, 0.1);
}

TEST(PlayerSeeking, AFileWithoutALengthInItsMetadataShowsTheLengthOfItsDataAndCanBeSought)
{
    // Ten seconds, no metadata, and no back pointer after the last tag: the length comes from
    // the last tag the file holds.
    Host host;
    PlayerControl& player = host.Create(500, 320);
    host.Load(Address(L"length_no_backptr.flv"), L"");  // waiting paused
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture(); }, 6000));
    Pump(300);
    EXPECT_NEAR(player.Bar().duration, 10.0, 0.15);
    EXPECT_EQ(qintaro::player::TimeText(player.Bar()), L"0:00 / 0:10");  // its latest tag, a sound one, at 10.0 s

    // Halfway along the bar is halfway through the file.
    const auto layout = player.BarLayoutFor(RECT{0, 0, 500, 320}, false);
    const int y = (layout.seekTrack.top + layout.seekTrack.bottom) / 2;
    const int x = (layout.seekTrack.left + layout.seekTrack.right) / 2;
    SendMessageW(player.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(player.Window(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    ASSERT_TRUE(WaitCommands(host, 1));
    EXPECT_NEAR(player.Engine()->position(), 5.0, 0.2);
    EXPECT_TRUE(player.FailureText().empty());
}

TEST(PlayerSeeking, PastTheEndOfAnH264FileItShowsTheLastPictureThenEnds)
{
    // Fifteen seconds of H.264 with keyframes at 0 and 8.4 s only; its last picture is at
    // 15.04 s. Paused at 10.5 s, Right steps past the end; then Space plays what is left. And
    // playing, a click on the last pixel of the bar.
    for (bool click : {false, true}) {
        SCOPED_TRACE(click ? "playing, a click at the end of the bar" : "paused, Right past the end");
        Host host;
        PlayerControl& player = host.Create(500, 320);
        host.Load(Address(L"end_h264_mp3.flv"), click ? L"autostart=true" : L"");
        ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && player.Engine()->duration() > 14; }, 6000));
        HWND w = player.Window();
        if (!click) {
            player.SeekTo(10.5);
            ASSERT_TRUE(WaitCommands(host, 1));
            Key(w, VK_RIGHT);
            ASSERT_TRUE(WaitCommands(host, 2));
            EXPECT_NEAR(player.Engine()->position(), 15.04, 0.01);
            EXPECT_TRUE(player.FailureText().empty());
            Key(w, VK_SPACE);
            ASSERT_TRUE(WaitCommands(host, 4, 6000));  // "play", then "pause" at the end
            const std::vector<std::wstring> expected = {L"pause", L"pause", L"play", L"pause"};
            EXPECT_EQ(host.Commands(), expected);
        } else {
            ASSERT_TRUE(WaitCommands(host, 1));
            const auto layout = player.BarLayoutFor(RECT{0, 0, 500, 320}, false);
            const int y = (layout.seekTrack.top + layout.seekTrack.bottom) / 2;
            SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(layout.seekTrack.right - 1, y));
            SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(layout.seekTrack.right - 1, y));
            ASSERT_TRUE(PumpUntil([&] { return player.Engine()->state() == qintaro::engine::PlayState::Ended; }, 6000));
            EXPECT_NEAR(player.Engine()->position(), 15.04, 0.05);
        }
        Pump(300);
        EXPECT_TRUE(player.FailureText().empty()) << std::string(player.FailureText().begin(), player.FailureText().end());
        EXPECT_EQ(player.Engine()->state(), qintaro::engine::PlayState::Ended);
        EXPECT_TRUE(player.Bar().active);  // the controls stay usable
    }
}

namespace {

// Watches for a popup menu while one is tracked, notes its items (a separator as "", a checked
// item with "*" after it), and closes it, or chooses the item `choose` with the keyboard.
struct MenuWatch {
    static inline std::vector<std::wstring> items;
    static inline bool seen = false;
    static inline std::wstring choose;
    static void CALLBACK Look(HWND, UINT, UINT_PTR id, DWORD)
    {
        HWND menuWindow = FindWindowW(L"#32768", nullptr);
        if (!menuWindow || !IsWindowVisible(menuWindow))
            return;
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
        seen = true;
        int downs = 0, chosen = 0;
        for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            const bool checked = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED;
            items.push_back(std::wstring(text) + (checked ? L"*" : L""));
            downs += text[0] != 0;  // the arrow keys pass over separators
            if (!choose.empty() && choose == text)
                chosen = downs;
        }
        KillTimer(nullptr, id);
        if (chosen == 0) {
            EndMenu();
            return;
        }
        for (int i = 0; i < chosen; ++i)
            PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    }
};

// Opens the player's context menu at a point of its window, with MenuWatch on it.
void OpenContextMenu(PlayerControl& player, const std::wstring& choose = L"")
{
    MenuWatch::items.clear();
    MenuWatch::seen = false;
    MenuWatch::choose = choose;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, MenuWatch::Look);
    POINT at{200, 100};
    ClientToScreen(player.Window(), &at);
    SendMessageW(player.Window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(player.Window()), MAKELPARAM(at.x, at.y));
    Pump(300);
    KillTimer(nullptr, timer);
}

}  // namespace

TEST(PlayerContextMenu, PlayPauseMuteAndFullScreenUnlessMenuIsFalse)
{
    Host host;
    for (bool menu : {true, false}) {
        PlayerControl& player = host.Create(500, 320);
        host.Load(Address(L"seek_index.flv"));
        player.SetProperty(L"Menu", menu);
        ASSERT_TRUE(WaitCommands(host, host.Commands().size() + 1));
        OpenContextMenu(player);
        EXPECT_EQ(MenuWatch::seen, menu);
        if (menu) {
            const std::vector<std::wstring> expected = {
                L"Pause", L"Mute", L"Full Screen", L"", L"Next File", L"Previous File", L"Save Picture", L"", L"Speed",
                L"", L"Save as MP4\u2026", L"Clip Start Here", L"Clip End Here", L"Save Clip as MP4\u2026", L"",
                L"Comments"};
            EXPECT_EQ(MenuWatch::items, expected);
        }
    }
}

TEST(PlayerContextMenu, ListsTheTracksOfAFileWithSeveralAndSwitchesBetweenThem)
{
    // tracks.flv: pictures of the colour bars (H.264) and of plain blue (HEVC), a 1000 Hz tone
    // (AAC) and a 500 Hz one (Opus).
    Host host;
    PlayerControl& player = host.Create(500, 320);
    player.Invoke(L"LoadMovie", {0, Address(L"tracks.flv")});  // paused on the first picture
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture(); }, 6000));
    Pump(200);
    OpenContextMenu(player);
    const std::vector<std::wstring> expected = {L"Play", L"Mute", L"Full Screen", L"", L"Picture 1: h264*",
                                                L"Picture 2: hevc", L"", L"Sound 1: aac*", L"Sound 2: opus",
                                                L"", L"Next File", L"Previous File", L"Save Picture", L"", L"Speed",
                                                L"", L"Save as MP4\u2026", L"Clip Start Here", L"Clip End Here",
                                                L"Save Clip as MP4\u2026", L"", L"Comments"};
    EXPECT_EQ(MenuWatch::items, expected);

    OpenContextMenu(player, L"Picture 2: hevc");
    const auto tracks = player.Engine()->info().tracks;
    ASSERT_EQ(tracks.size(), 4u);
    ASSERT_TRUE(PumpUntil([&] { return player.Engine()->info().videoStream == tracks[1].stream; }, 3000));
    Pump(500);
    Canvas canvas(500, 320);
    canvas.PrintClient(player.Window());
    canvas.Keep(L"player-second-track");
    EXPECT_TRUE(Near(canvas.At(250, 150), RGB(0, 0, 255))) << std::hex << canvas.At(250, 150);
    EXPECT_EQ(player.Engine()->state(), qintaro::engine::PlayState::Paused);
    EXPECT_LT(player.Engine()->position(), 0.1);

    OpenContextMenu(player);
    EXPECT_EQ(MenuWatch::items[4], L"Picture 1: h264");
    EXPECT_EQ(MenuWatch::items[5], L"Picture 2: hevc*");
}

TEST(PlayerContextMenu, TheSoundTrackChosenIsTheOneHeard)
{
    // tracks.flv: a 1000 Hz tone on its first sound track, a 500 Hz one on its second. Chosen
    // from the menu while playing, the second is what the device plays from then on.
    ASSERT_TRUE(SoundDeviceExpected()) << "this test listens to the rig's sound device";
    SoundRecording recording(5);
    ASSERT_TRUE(recording.Started());
    Host host;
    PlayerControl& player = host.Create(500, 320);
    host.Load(Address(L"tracks.flv"));  // two seconds, playing
    ASSERT_TRUE(WaitCommands(host, 1));
    // The clock is the sound being heard: half a second of the first track has been played.
    ASSERT_TRUE(PumpUntil([&] { return player.Engine()->position() > 0.5; }, 3000));
    OpenContextMenu(player, L"Sound 2: opus");
    const auto tracks = player.Engine()->info().tracks;
    ASSERT_EQ(tracks.size(), 4u);
    ASSERT_TRUE(PumpUntil([&] { return player.Engine()->info().audioStream == tracks[3].stream; }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return player.Engine()->state() == qintaro::engine::PlayState::Ended; }, 8000));

    const std::vector<std::int16_t>& samples = recording.Samples();
    const Heard whole = Listen(samples);
    const Heard first = Listen(samples, whole.firstAt, whole.firstAt + 0.4);
    const Heard last = Listen(samples, whole.lastAt - 0.4, whole.lastAt);
    std::printf("heard %.3f s: %.1f Hz first, %.1f Hz last\n", whole.seconds, first.frequency, last.frequency);
    EXPECT_GT(whole.seconds, 1.5);
    EXPECT_NEAR(first.frequency, 1000.0, 10.0);
    EXPECT_NEAR(last.frequency, 500.0, 10.0);
}
