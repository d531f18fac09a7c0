// The player component's contract: its members, the movie it insists on, what it shows when a
// file cannot be played, its bar, and the bridge from its threads.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "PlayerHost.h"
#include "player/win32/ControlBar.h"
#include "player/win32/UiBridge.h"

using namespace playertest;
using qintaro::player::PlayerControl;
using qintaro::toolkit::ControlError;
using qintaro::toolkit::Value;

namespace {

// Reads a whole file as raw bytes; a file that cannot be opened gives an empty string, which the
// tests that use this assert against.
std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);  // mingw's wide-path extension
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file with exactly these bytes (binary mode, so no newline translation); a failed
// open or write goes unreported.
void WriteAll(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The name is appended directly to the temporary folder, whose path GetTempPathW returns with its
// trailing backslash.
std::wstring TempPath(const wchar_t* name)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

// Counts pixels of the canvas within `r` that are not near `colour`.
int CountOther(const Canvas& canvas, const RECT& r, COLORREF colour)
{
    int n = 0;
    // Samples every second row and column, so a 500 x 320 rectangle checks 250 x 160 = 40,000
    // pixels, and a one-pixel line can slip between samples.
    for (int y = r.top; y < r.bottom; y += 2)
        for (int x = r.left; x < r.right; x += 2)
            n += Near(canvas.At(x, y), colour, 8) ? 0 : 1;
    return n;
}

}  // namespace

TEST(PlayerMovieResource, TheProgramCarriesTheMovieAsCustom101InUsEnglish)
{
    const std::wstring exe = Paths::Get().exe;
    ASSERT_FALSE(exe.empty());
    // Loads the program only as data and resources, so none of its code runs and it is not
    // started.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceExW(module, L"CUSTOM", MAKEINTRESOURCEW(101),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(found, nullptr);
    const DWORD size = SizeofResource(module, found);
    // The locked pointer lasts only while the module stays loaded, so the bytes are copied into a
    // string before FreeLibrary.
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string resource(data, size);
    FreeLibrary(module);
    const std::string movie = ReadAll(Paths::Get().movie);
    ASSERT_FALSE(movie.empty());
    EXPECT_EQ(resource, movie);
    EXPECT_EQ(resource.substr(0, 3), "FWS");
    // Besides matching the movie file byte for byte, the resource must begin with the uncompressed
    // "FWS" signature and end in a zero byte.
    EXPECT_EQ(resource.back(), '\0');
}

TEST(PlayerMembers, PropertiesByNameAndTheirErrors)
{
    Host host;
    PlayerControl& player = host.Create();
    // The defaults a new instance has.
    EXPECT_EQ(player.GetProperty(L"AllowFullScreen"), Value(false));
    EXPECT_EQ(player.GetProperty(L"Menu"), Value(true));
    EXPECT_EQ(player.GetProperty(L"FlashVars"), Value(std::wstring()));
    EXPECT_EQ(player.GetProperty(L"BackgroundColor"), Value(0));

    player.SetProperty(L"AllowFullScreen", true);
    player.SetProperty(L"backgroundcolor", 0x336699);  // names ignore letter case
    player.SetProperty(L"Menu", false);
    player.SetProperty(L"FlashVars", std::wstring(L"autostart=true"));
    EXPECT_EQ(player.GetProperty(L"ALLOWFULLSCREEN"), Value(true));
    EXPECT_EQ(player.GetProperty(L"BackgroundColor"), Value(0x336699));
    EXPECT_EQ(player.GetProperty(L"Menu"), Value(false));
    EXPECT_EQ(player.GetProperty(L"FlashVars"), Value(std::wstring(L"autostart=true")));

    // Each bad use throws ControlError: a property that cannot be set, an unknown property or
    // method, a value of the wrong type, LoadMovie with too few arguments or a non-text path. None
    // of them may raise a host event.
    EXPECT_THROW(player.SetProperty(L"Movie", std::wstring(L"x")), ControlError);
    EXPECT_THROW(player.GetProperty(L"Playing"), ControlError);
    EXPECT_THROW(player.Invoke(L"Play", {}), ControlError);
    EXPECT_THROW(player.SetProperty(L"FlashVars", 3), ControlError);
    EXPECT_THROW(player.SetProperty(L"Menu", std::wstring(L"yes")), ControlError);
    EXPECT_THROW(player.Invoke(L"LoadMovie", {Value(0)}), ControlError);
    EXPECT_THROW(player.Invoke(L"LoadMovie", {Value(0), Value(5)}), ControlError);
    EXPECT_TRUE(host.Events().empty());
}

TEST(PlayerMovieCheck, MissingShortOrForeignMoviesShowOnlyTheBackground)
{
    const std::string movie = ReadAll(Paths::Get().movie);
    ASSERT_FALSE(movie.empty());
    const std::wstring shortMovie = TempPath(L"qintaro-player-short");
    const std::wstring compressed = TempPath(L"qintaro-player-cws");
    // Half of the real movie, and then the real movie with only its signature changed to "CWS";
    // both must be refused.
    WriteAll(shortMovie, movie.substr(0, movie.size() / 2));
    WriteAll(compressed, "CWS" + movie.substr(3));
    const std::wstring clip = Paths::Get().fixtures + L"\\flv1_mp3.flv";
    const std::wstring movies[] = {
        Paths::Get().fixtures + L"\\no-such-movie",
        shortMovie,
        compressed,
        clip,  // a video is not our movie
        Paths::Get().fixtures + L"\\empty.flv",
    };
    Host host;
    for (const std::wstring& m : movies) {
        SCOPED_TRACE(std::string(m.begin(), m.end()));
        // A fresh instance for each movie, so a refusal cannot carry over from the one before.
        PlayerControl& player = host.Create();
        player.SetProperty(L"BackgroundColor", 0x336699);
        // autostart=true would start playback if the movie were accepted, so an empty event list
        // shows that nothing started.
        player.SetProperty(L"FlashVars", std::wstring(L"autostart=true"));
        player.Invoke(L"LoadMovie", {0, Slashes(m) + L"?file=" + Slashes(clip)});
        Pump(400);
        EXPECT_FALSE(player.MovieLoaded());
        EXPECT_FALSE(player.HasMedia());
        Canvas canvas(500, 320);
        canvas.PrintClient(player.Window());
        // 0x336699 was given as red, green, blue, while RGB builds a COLORREF in the opposite byte
        // order; matching every sample shows the property is read in that order and that nothing
        // but the background was drawn.
        EXPECT_EQ(CountOther(canvas, RECT{0, 0, 500, 320}, RGB(0x33, 0x66, 0x99)), 0);
        EXPECT_TRUE(host.Events().empty());
    }
    DeleteFileW(shortMovie.c_str());
    DeleteFileW(compressed.c_str());

    // The real movie without a file to play: the background too, and no command.
    PlayerControl& player = host.Create();
    player.SetProperty(L"BackgroundColor", 0x336699);
    // The real movie with no "?file=" part loads, yet has no media and still shows only the
    // background.
    player.Invoke(L"LoadMovie", {0, Paths::Get().movie});
    Pump(200);
    EXPECT_TRUE(player.MovieLoaded());
    EXPECT_FALSE(player.HasMedia());
    Canvas canvas(500, 320);
    canvas.PrintClient(player.Window());
    EXPECT_EQ(CountOther(canvas, RECT{0, 0, 500, 320}, RGB(0x33, 0x66, 0x99)), 0);
    EXPECT_TRUE(host.Events().empty());
}

TEST(PlayerFailures, OneLineCentredInTheVideoAreaAndNoCommand)
{
    struct Case {
        const wchar_t* file;
        const wchar_t* text;
    };
    const std::wstring dir = Paths::Get().fixtures;
    // A missing file is named in its message; a file of other bytes and an empty file give the
    // same message.
    const Case cases[] = {
        {L"clip.flv", L"File not found: clip.flv"},
        {L"not_video.flv", L"Not a video file"},
        {L"empty.flv", L"Not a video file"},
        {L"jpeg_video.flv", L"Unsupported video codec: JPEG"},
    };
    Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file, c.file + wcslen(c.file)));
        PlayerControl& player = host.Create(500, 320);
        host.Load(Slashes(Paths::Get().movie) + L"?file=" + Slashes(dir + L"\\" + c.file));
        ASSERT_TRUE(PumpUntil([&] { return !player.FailureText().empty(); }, 5000));
        EXPECT_EQ(player.FailureText(), c.text);
        Pump(100);
        EXPECT_TRUE(host.Events().empty());

        // The line is drawn in white across the middle of the video area, nowhere else.
        Canvas canvas(500, 320);
        canvas.PrintClient(player.Window());
        canvas.Keep(L"player-failure");
        // At 96 dpi the bar takes the bottom 20 pixels, leaving a 300-pixel video area whose
        // middle row is 150.
        const int bar = qintaro::player::BarHeight(96);
        const int middle = (320 - bar) / 2;
        int lit = 0, litAbove = 0, left = 500, right = 0;
        for (int y = 0; y < 320 - bar; ++y)
            for (int x = 0; x < 500; ++x) {
                if (!Near(canvas.At(x, y), RGB(255, 255, 255), 60))
                    continue;
                // White within 10 rows of the middle counts as the line; white anywhere else in
                // the video area, above or below that band, goes into litAbove and fails the test.
                if (std::abs(y - middle) <= 10) {
                    ++lit;
                    left = std::min(left, x);
                    right = std::max(right, x);
                } else {
                    ++litAbove;
                }
            }
        EXPECT_GT(lit, 30);
        EXPECT_EQ(litAbove, 0);
        // Centred means the lit span's midpoint lies within 6 pixels of 250, half the 500-pixel
        // width.
        EXPECT_NEAR((left + right) / 2.0, 250.0, 6.0);
    }
    // The next file opens normally in the next instance.
    PlayerControl& player = host.Create();
    host.Load(Slashes(Paths::Get().movie) + L"?file=" + Slashes(dir + L"\\flv1_mp3.flv"));
    // A duration above zero shows that the engine opened the file after the failures in earlier
    // instances.
    EXPECT_TRUE(PumpUntil([&] { return player.Engine()->duration() > 0; }, 5000));
    EXPECT_TRUE(player.FailureText().empty());
}

TEST(PlayerBar, TwentyPixelsAtNinetySixDpiWithVolumeFirstAndFullScreenSecond)
{
    EXPECT_EQ(qintaro::player::BarHeight(96), 20);
    // The height scales with dpi: 20 x 144 / 96 = 30.
    EXPECT_EQ(qintaro::player::BarHeight(144), 30);
    using qintaro::player::BarPart;
    const auto l = qintaro::player::LayoutBar(RECT{0, 300, 500, 320}, 80);
    // Parts run left to right by their right edges: volume, full screen, play/pause, seek track,
    // time.
    EXPECT_EQ(l.volume.left, 0);
    EXPECT_LT(l.volume.right, l.fullScreen.right);
    EXPECT_LT(l.fullScreen.right, l.playPause.right);
    EXPECT_LT(l.playPause.right, l.seekTrack.right);
    EXPECT_LT(l.seekTrack.right, l.time.right);
    auto hit = [&](int x) { return qintaro::player::HitTest(l, POINT{x, 310}); };
    // The volume part is split, its left end lowering the volume and its right end raising it.
    EXPECT_EQ(hit(l.volume.left + 2), BarPart::VolumeDown);
    EXPECT_EQ(hit(l.volume.right - 2), BarPart::VolumeUp);
    EXPECT_EQ(hit((l.fullScreen.left + l.fullScreen.right) / 2), BarPart::FullScreen);
    EXPECT_EQ(hit((l.playPause.left + l.playPause.right) / 2), BarPart::PlayPause);
    EXPECT_EQ(hit((l.seekTrack.left + l.seekTrack.right) / 2), BarPart::Seek);
    // y = 299 is one pixel above the bar's top at 300, so it hits nothing.
    EXPECT_EQ(qintaro::player::HitTest(l, POINT{250, 299}), BarPart::None);
    // A click on the seek bar stands for exactly its place on the track.
    EXPECT_DOUBLE_EQ(qintaro::player::SeekTimeAt(l, l.seekTrack.left, 80.0), 0.0);
    EXPECT_DOUBLE_EQ(qintaro::player::SeekTimeAt(l, l.seekTrack.right, 80.0), 80.0);
    const int quarter = l.seekTrack.left + (l.seekTrack.right - l.seekTrack.left) / 4;
    // A quarter of the track gives 20 s of 80, within the time one pixel of track stands for; a
    // point far past the right end gives the full 80 s.
    EXPECT_NEAR(qintaro::player::SeekTimeAt(l, quarter, 80.0), 20.0, 80.0 / (l.seekTrack.right - l.seekTrack.left));
    EXPECT_DOUBLE_EQ(qintaro::player::SeekTimeAt(l, 10000, 80.0), 80.0);
}

TEST(PlayerBridge, CoalescesItsMessageKeepsOrderAndDropsWorkAfterClose)
{
    Host host;
    auto bridge = std::make_shared<qintaro::player::UiBridge>(host.Window());
    std::vector<int> ran;
    // A second thread posts 100 plain jobs and then 5 keyed by 7, all before the window looks at
    // its messages.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            bridge->Post([&ran, i] { ran.push_back(i); });
        for (int i = 0; i < 5; ++i)
            bridge->PostLatest(7, [&ran, i] { ran.push_back(1000 + i); });
    });
    worker.join();
    int messages = 0;
    MSG msg;
    // Removes this bridge's messages from the window's queue without dispatching them; 105 posts
    // must have produced a single message.
    while (PeekMessageW(&msg, host.Window(), qintaro::player::UiBridge::kMessage,
                        qintaro::player::UiBridge::kMessage, PM_REMOVE))
        ++messages;
    EXPECT_EQ(messages, 1);
    // Drain runs the queued work on this thread: every plain job in the order posted, and of the
    // keyed ones only the last.
    bridge->Drain();
    ASSERT_EQ(ran.size(), 101u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ran[i], i);
    EXPECT_EQ(ran[100], 1004);  // only the newest of its kind

    ran.clear();
    bridge->Post([&ran] { ran.push_back(1); });
    // After Close, the job posted just before and the one posted after are both dropped, so Drain
    // runs nothing.
    bridge->Close();
    bridge->Post([&ran] { ran.push_back(2); });
    bridge->Drain();
    EXPECT_TRUE(ran.empty());
}
