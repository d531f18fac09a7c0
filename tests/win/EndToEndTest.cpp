// The real qintaro.exe under Wine: it opens its window with a video on its command line (and
// shows it within two seconds when the build has its player component; without one it keeps
// running with its drop hint), writes its movie file and removes it when closed.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>

#include "ProgramRun.h"
#include "TestPaths.h"
#include "app/MovieFile.h"
#include "window/Form1.h"

namespace {

// Names in the temporary folder that the movie file's naming rule can produce.
std::set<std::wstring> MovieFiles()
{
    std::set<std::wstring> names;
    const std::wstring folder = qintaro::app::TempFolder();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = data.cFileName;
        if (!name.empty() && name.find_first_not_of(L"0123456789") == std::wstring::npos && name.size() <= 6) {
            const int n = std::stoi(name);
            if (n >= 187 && n <= 100186)
                names.insert(folder + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// White pixels of the hint text in the window's client area, as the screen shows them.
int HintPixels(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    int white = 0;
    for (int y = 25; y < 90; ++y)
        for (int x = 0; x < client.right; x += 2)
            white += GetPixel(screen, origin.x + x, origin.y + y) == RGB(255, 255, 255);
    ReleaseDC(nullptr, screen);
    return white;
}

// The player component's window, when this build of the program has one.
HWND PlayerWindow(HWND window)
{
    return FindWindowExW(window, nullptr, L"QintaroPlayer", nullptr);
}

}  // namespace

TEST(EndToEnd, OpensWithAVideoWithoutAPlayerAndRemovesItsMovieFileWhenClosed)
{
    const std::wstring arguments[] = {
        TestPaths::Get().fixtures + L"\\flv1_mp3.flv",
        L"\"Z:\\no such folder\\Tom & Jerry 100%.flv\" two",
        L"Z:\\\u65e5\u672c\u8a9e\\\u0432\u0438\u0434\u0435\u043e.flv",
    };
    for (const std::wstring& argument : arguments) {
        const std::set<std::wstring> before = MovieFiles();
        Launch run = Start(argument);
        ASSERT_NE(run.window, nullptr) << "no window within 10 s for " << std::string(argument.begin(), argument.end());
        const bool video = argument == arguments[0];
        if (PlayerWindow(run.window) && video) {
            int colour = 0;
            for (int i = 0; i < 20 && colour < 200; ++i) {
                Sleep(100);
                colour = ColourPixels(run.window);
            }
            EXPECT_GE(colour, 200) << "the video did not show within two seconds";
        } else if (!PlayerWindow(run.window)) {
            // No player in this build: the window stays black with its drop hint.
            Sleep(300);
            EXPECT_GT(HintPixels(run.window), 30);
        }
        const std::set<std::wstring> during = MovieFiles();
        std::set<std::wstring> added;
        for (const auto& f : during)
            if (!before.count(f))
                added.insert(f);
        EXPECT_EQ(added.size(), 1u);
        EXPECT_EQ(Close(run), 0u);
        for (const auto& f : added)
            EXPECT_EQ(GetFileAttributesW(f.c_str()), INVALID_FILE_ATTRIBUTES) << "left behind";
    }
}

// Names as "Open with", shortcuts and scripts pass them (a path with blanks in quotation marks),
// and names that a movie address's decoding would change: each plays from the command line.
TEST(EndToEnd, PlaysANameInQuotesOrWithAmpersandsOrPercentsFromTheCommandLine)
{
    const std::wstring clip = TestPaths::Get().fixtures + L"\\flv1_mp3.flv";
    const std::wstring dir = qintaro::app::TempFolder() + L"qintaro names";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring copies[] = {dir + L"\\Tom & Jerry.flv", dir + L"\\Q&A.flv", dir + L"\\100%25.flv"};
    for (const std::wstring& copy : copies)
        ASSERT_TRUE(CopyFileW(clip.c_str(), copy.c_str(), FALSE));
    // What decoding "100%25" would give is no video: that name must not be the one opened.
    const std::wstring text = dir + L"\\100%.flv";
    HANDLE file = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const char notes[] = "These are notes, not a video.\r\n";
    DWORD put = 0;
    WriteFile(file, notes, sizeof notes - 1, &put, nullptr);
    CloseHandle(file);
    ASSERT_EQ(put, sizeof notes - 1);

    struct Case {
        const char* input;
        std::wstring argument;
    };
    const Case cases[] = {
        {"in quotation marks", L"\"" + clip + L"\""},
        {"in quotation marks, with blanks", L"\"" + copies[0] + L"\""},
        {"an ampersand between blanks", copies[0]},
        {"an ampersand", copies[1]},
        {"%25", copies[2]},
        {"only its decoded name exists", dir + L"\\Tom%20%26%20Jerry.flv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Launch run = Start(c.argument);
        ASSERT_NE(run.window, nullptr) << "no window within 10 s";
        ASSERT_NE(run.player, nullptr) << "no player in this build";
        int colour = 0;
        for (int i = 0; i < 30 && colour < 200; ++i) {
            Sleep(100);
            colour = ColourPixels(run.window);
        }
        EXPECT_GE(colour, 200) << "the video did not show within three seconds";
        EXPECT_EQ(LineOf(run.Player()), L"");
        EXPECT_EQ(Close(run), 0u);
    }
    for (const std::wstring& copy : copies)
        DeleteFileW(copy.c_str());
    DeleteFileW(text.c_str());
    RemoveDirectoryW(dir.c_str());
}
