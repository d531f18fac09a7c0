// The temporary movie file: its folder and name, exclusive creation, extractress, and its
// removal at shutdown.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Form1Fixture.h"
#include "app/MovieFile.h"
#include "toolkit/Error.h"
#include "toolkit/Resources.h"

using namespace qintaro;

namespace {

// Reads the whole file as bytes; a missing file reads as empty.
std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::wstring& path, const std::string& data)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out << data;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The bytes of resource 101, type CUSTOM, in the running test executable, against which the file
// the window writes is compared.
std::string TestMovie()
{
    const auto bytes = toolkit::LoadResourceData(GetModuleHandleW(nullptr), 101, L"CUSTOM");
    return std::string(bytes.begin(), bytes.end());
}

// A temporary folder of our own for the test, under the system's.
struct Folder {
    // The folder is created on construction and removed on destruction. RemoveDirectoryW removes
    // only an empty folder, so every file made inside must be deleted first.
    explicit Folder(const std::wstring& path) : path(path) { CreateDirectoryW(path.c_str(), nullptr); }
    ~Folder() { RemoveDirectoryW(path.c_str()); }
    std::wstring path;
};

}  // namespace

TEST(MovieFile, TheFolderIsTheSystemsTemporaryFolder)
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the length without the terminating null, so the expected string is
    // exactly the path.
    EXPECT_EQ(app::TempFolder(), std::wstring(buffer, n));
    EXPECT_EQ(app::TempFolder().back(), L'\\');
}

TEST(MovieFile, ALongNonAnsiTemporaryFolderWorks)
{
    // Past 127 characters, and with letters outside any one ANSI code page.
    std::wstring path = app::TempFolder() + L"qintaro-\u00e9\u65e5\u043a";
    while (path.size() < 200)
        path += L"-long";
    Folder folder(path);
    wchar_t saved[1024] = {};
    // TMP is put back right after the call, or removed if it was unset, so later tests see the
    // usual folder.
    const bool hadTmp = GetEnvironmentVariableW(L"TMP", saved, 1024) > 0;
    SetEnvironmentVariableW(L"TMP", path.c_str());
    const std::wstring seen = app::TempFolder();
    SetEnvironmentVariableW(L"TMP", hadTmp ? saved : nullptr);

    EXPECT_EQ(seen, path + L"\\");
    const std::wstring file = app::CreateMovieFile(seen, 7);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(Exists(file));
    DeleteFileW(file.c_str());
}

TEST(MovieFile, NumbersLieFrom187To100186)
{
    // Draws 60000 numbers over 3000 seeds. The bounds check the range, and the two 100-wide
    // margins show that both ends are nearly reached.
    int low = 1 << 30, high = 0;
    for (unsigned seed = 0; seed < 3000; ++seed) {
        std::mt19937 generator(seed);
        for (int i = 0; i < 20; ++i) {
            const int n = app::DrawMovieNumber(generator);
            low = std::min(low, n);
            high = std::max(high, n);
        }
    }
    EXPECT_GE(low, 187);
    EXPECT_LE(high, 100186);
    EXPECT_LT(low, 187 + 100);      // the whole range is used
    EXPECT_GT(high, 100186 - 100);
}

TEST(MovieFile, IsNamedByItsNumberAndNeverTouchesAPlantedFile)
{
    const std::wstring folder = app::TempFolder();
    // The planted file takes the first number drawn from this seed, and the same seed is then
    // handed to CreateMovieFile.
    const unsigned seed = 4242;
    std::mt19937 generator(seed);
    const std::wstring planted = folder + std::to_wstring(app::DrawMovieNumber(generator));
    WriteAll(planted, "someone else's file");

    const std::wstring created = app::CreateMovieFile(folder, seed);
    ASSERT_FALSE(created.empty());
    EXPECT_NE(created, planted);
    EXPECT_EQ(ReadAll(planted), "someone else's file");
    // The folder, then the decimal number (no extension, no leading zero).
    ASSERT_EQ(created.rfind(folder, 0), 0u);
    const std::wstring name = created.substr(folder.size());
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name[0], L'0');
    EXPECT_EQ(name.find_first_not_of(L"0123456789"), std::wstring::npos);
    const int number = std::stoi(name);
    EXPECT_GE(number, 187);
    EXPECT_LE(number, 100186);
    // A newly created movie file is empty.
    EXPECT_EQ(ReadAll(created), "");
    DeleteFileW(created.c_str());
    DeleteFileW(planted.c_str());
}

TEST(MovieFile, AFolderThatCannotBeWrittenGivesNoFile)
{
    // A folder on a drive that need not exist: creation fails and the result is the empty string.
    EXPECT_EQ(app::CreateMovieFile(L"Z:\\no-such-folder-for-qintaro\\", 1), L"");
}

TEST_F(Form1Test, StartUpWritesTheMovieFileAndShutdownDeletesIt)
{
    Open();
    const std::wstring file = form->tmpfile;
    ASSERT_EQ(file.rfind(app::TempFolder(), 0), 0u);
    EXPECT_EQ(ReadAll(file), TestMovie());
    // The resource starts with FWS and ends in a zero byte, so the comparison above covers its
    // whole length, trailing zero included.
    EXPECT_EQ(TestMovie().substr(0, 3), "FWS");
    EXPECT_EQ(TestMovie().back(), '\0');
    form->mnuexit_Click();  // Exit unloads the window
    EXPECT_EQ(form->hWnd(), nullptr);
    // Shutdown removes the file written at start-up.
    EXPECT_FALSE(Exists(file));
}

TEST_F(Form1Test, ExtractressWritesExactlyTheResource)
{
    Open();
    const std::wstring path = app::TempFolder() + L"qintaro-extract-test";
    WriteAll(path, std::string(5000, 'x'));  // longer than the movie: nothing of it may stay
    form->extractress(101, path);
    EXPECT_EQ(ReadAll(path), TestMovie());
    // An id with no resource makes extractress throw.
    EXPECT_THROW(form->extractress(999, path), toolkit::ToolkitError);
    DeleteFileW(path.c_str());
}
