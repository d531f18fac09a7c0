// The user's files, with the real program: its temporary movie file never takes the place of a
// file it did not create, whatever names are taken, however many copies start at once, and
// wherever the temporary folder points.

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "ProgramRun.h"
#include "TestPaths.h"
#include "app/MovieFile.h"

namespace {

std::string Contents(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool Plant(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(file);
    return true;
}

// Names in a folder that the movie file's naming rule can produce.
std::set<std::wstring> MovieFiles(const std::wstring& folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = data.cFileName;
        if (!name.empty() && name.size() <= 6 && name.find_first_not_of(L"0123456789") == std::wstring::npos) {
            const int n = std::stoi(name);
            if (n >= qintaro::app::kFirstMovieNumber && n <= qintaro::app::kLastMovieNumber)
                names.insert(folder + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// The command line as the shell writes it: the path without quotation marks.
std::wstring Bare(const std::wstring& path) { return path; }

std::wstring GoodClip() { return TestPaths::Get().fixtures + L"\\flv1_mp3.flv"; }

// Plants a file at every name the draws of `seed` can give; returns the planted paths with the
// bytes each holds.
void PlantEveryDraw(const std::wstring& folder, unsigned seed, std::map<std::wstring, std::string>& planted)
{
    std::mt19937 generator(seed);
    for (int draw = 0; draw < qintaro::app::kMovieFileDraws; ++draw) {
        const std::wstring path = folder + std::to_wstring(qintaro::app::DrawMovieNumber(generator));
        const std::string bytes = "the user's own file, seed " + std::to_string(seed) + ", draw " + std::to_string(draw);
        if (!planted.count(path) && Plant(path, bytes))
            planted[path] = bytes;
    }
}

// The current environment with TMP and TEMP pointing to `folder`.
std::wstring EnvironmentWithTemp(const std::wstring& folder)
{
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        if (_wcsnicmp(p, L"TMP=", 4) != 0 && _wcsnicmp(p, L"TEMP=", 5) != 0)
            block += entry + L'\0';
    }
    FreeEnvironmentStringsW(strings);
    block += L"TMP=" + folder + L'\0' + L"TEMP=" + folder + L'\0';
    return block;  // the string's own terminator ends the block
}

}  // namespace

TEST(UserFiles, EveryDrawnNameTakenLeavesEachPlantedFileAsItWas)
{
    // The seeds of the seconds in which the program may start, every name of each planted.
    const std::wstring folder = qintaro::app::TempFolder();
    const std::set<std::wstring> before = MovieFiles(folder);
    std::map<std::wstring, std::string> planted;
    const unsigned now = qintaro::app::SecondsSinceMidnight();
    // The 32-bit build runs under emulation here, where planting and starting take longer.
    const unsigned seconds = sizeof(void*) == 4 ? 40 : 12;
    for (unsigned seed = now; seed < now + seconds; ++seed)
        PlantEveryDraw(folder, seed % 86400, planted);
    ASSERT_GT(planted.size(), 150u);

    // The draws of a seed all taken: no file, and none touched.
    EXPECT_EQ(qintaro::app::CreateMovieFile(folder, now), L"");

    Launch run = Start(Bare(GoodClip()));
    ASSERT_NE(run.window, nullptr);
    Sleep(1500);
    // The program runs on without its movie: no file of its own anywhere in the folder.
    std::set<std::wstring> added;
    for (const auto& name : MovieFiles(folder))
        if (!before.count(name) && !planted.count(name))
            added.insert(name);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(Close(run), 0u);
    for (const auto& [path, bytes] : planted) {
        EXPECT_EQ(Contents(path), bytes);
        DeleteFileW(path.c_str());
    }
}

TEST(UserFiles, TwoCopiesStartedInTheSameSecondEachMakeAndRemoveTheirOwnFile)
{
    const std::wstring folder = qintaro::app::TempFolder();
    const std::set<std::wstring> before = MovieFiles(folder);
    // Start both just after a second begins, so both draw from the same seed.
    const unsigned second = qintaro::app::SecondsSinceMidnight();
    while (qintaro::app::SecondsSinceMidnight() == second)
        Sleep(5);
    const unsigned seed = qintaro::app::SecondsSinceMidnight();
    Launch first = Start(Bare(GoodClip()));
    Launch second2 = Start(Bare(GoodClip()));
    ASSERT_NE(first.window, nullptr);
    ASSERT_NE(second2.window, nullptr);
    // Side by side, so the screen shows both.
    SetWindowPos(first.window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(second2.window, nullptr, 640, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    std::printf("[ user files ] started in seconds %u, %u\n", seed, qintaro::app::SecondsSinceMidnight());

    std::set<std::wstring> added;
    for (const auto& name : MovieFiles(folder))
        if (!before.count(name))
            added.insert(name);
    ASSERT_EQ(added.size(), 2u);
    for (const auto& path : added)
        EXPECT_EQ(Contents(path).substr(0, 3), "FWS");
    // Both play.
    bool firstPlays = false, secondPlays = false;
    for (int i = 0; i < 80 && !(firstPlays && secondPlays); ++i) {
        Sleep(100);
        firstPlays = firstPlays || ColourPixels(first.window) >= 200;
        secondPlays = secondPlays || ColourPixels(second2.window) >= 200;
    }
    EXPECT_TRUE(firstPlays);
    EXPECT_TRUE(secondPlays);

    // The first to close removes one file only: the other copy's stays while it runs.
    EXPECT_EQ(Close(first), 0u);
    int left = 0;
    for (const auto& path : added)
        left += GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(left, 1);
    EXPECT_EQ(Close(second2), 0u);
    for (const auto& path : added)
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "left behind";
}

TEST(UserFiles, ATemporaryFolderThatCannotBeWrittenCostsNothing)
{
    // The folder named by TMP and TEMP lies under a file, so nothing can be created in it (the
    // tests run as the system's administrator, to whom a read-only attribute is no bar).
    const std::wstring blocker = qintaro::app::TempFolder() + L"qintaro-not-a-folder";
    DeleteFileW(blocker.c_str());
    ASSERT_TRUE(Plant(blocker, "a file of the user's"));
    const std::wstring folder = blocker + L"\\Temp";
    const std::set<std::wstring> before = MovieFiles(qintaro::app::TempFolder());

    Launch run = Start(Bare(GoodClip()), EnvironmentWithTemp(folder));
    ASSERT_NE(run.window, nullptr);
    ASSERT_NE(run.player, nullptr);
    Sleep(1500);
    // Without its movie the program shows no video, and keeps running.
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(run.window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result), 0);
    EXPECT_LT(ColourPixels(run.window), 50);
    EXPECT_EQ(Close(run), 0u);
    EXPECT_EQ(Contents(blocker), "a file of the user's");
    EXPECT_EQ(MovieFiles(qintaro::app::TempFolder()), before);
    DeleteFileW(blocker.c_str());
}
