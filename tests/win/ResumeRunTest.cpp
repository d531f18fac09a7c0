// Where a file was left, across runs of the real program: the position is in the store when the
// program has ended, the next run opens the file there (and so, closed a second later, keeps a
// position past it), and a run after the file has changed starts it at 0:00 (and so, closed a
// second later, keeps nothing).

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "ProgramRun.h"
#include "TestPaths.h"
#include "app/MovieFile.h"
#include "player/watch/ResumeList.h"

namespace {

std::wstring StorePath()
{
    PWSTR folder = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)))
        path = std::wstring(folder) + L"\\Qintaro\\playback-positions.txt";
    CoTaskMemFree(folder);
    return path;
}

std::vector<qintaro::player::watch::ResumeEntry> Kept()
{
    HANDLE f = CreateFileW(StorePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return {};
    std::string text(1 << 20, '\0');
    DWORD read = 0;
    ReadFile(f, text.data(), DWORD(text.size()), &read, nullptr);
    CloseHandle(f);
    text.resize(read);
    return qintaro::player::watch::ParseResumeList(text);
}

// Runs the program on `file`, lets it play, steps `rights` times five seconds on with the Right
// arrow, plays a second more and closes it; its exit code.
DWORD PlayAndClose(const std::wstring& file, int rights)
{
    Launch run = Start(L"\"" + file + L"\"");
    EXPECT_NE(run.window, nullptr);
    Sleep(1500);
    HWND player = run.Player();
    for (int i = 0; i < rights; ++i)
        PostMessageW(player, WM_KEYDOWN, VK_RIGHT, 0);
    Sleep(1000);
    return Close(run);
}

}  // namespace

TEST(ResumeAcrossRuns, TheNextRunOpensWhereTheLastLeftOffUnlessTheFileChanged)
{
    ASSERT_FALSE(StorePath().empty());
    DeleteFileW(StorePath().c_str());
    const std::wstring file = qintaro::app::TempFolder() + L"qintaro resume run.flv";
    ASSERT_TRUE(CopyFileW((TestPaths::Get().fixtures + L"\\resume_150s.flv").c_str(), file.c_str(), FALSE));

    // 15 steps of five seconds: left at 1:15 and a little.
    EXPECT_EQ(PlayAndClose(file, 15), 0u);
    auto kept = Kept();
    ASSERT_EQ(kept.size(), 1u);
    const double first = kept[0].position;
    std::printf("left at %.2f s\n", first);
    EXPECT_GT(first, 75.0);
    EXPECT_LT(first, 80.0);

    // Run again, without a key: it opened there, and was left a second further on.
    EXPECT_EQ(PlayAndClose(file, 0), 0u);
    kept = Kept();
    ASSERT_EQ(kept.size(), 1u);
    std::printf("left at %.2f s\n", kept[0].position);
    EXPECT_GT(kept[0].position, first + 0.5);
    EXPECT_LT(kept[0].position, first + 5.0);

    // The file changed (written to): it opened at 0:00, and a second in is not worth keeping.
    HANDLE f = CreateFileW(file.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, "\0\0\0\0", 4, &written, nullptr);
    CloseHandle(f);
    EXPECT_EQ(PlayAndClose(file, 0), 0u);
    EXPECT_TRUE(Kept().empty());
    DeleteFileW(file.c_str());
}
