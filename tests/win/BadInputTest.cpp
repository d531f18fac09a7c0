// The real qintaro.exe under Wine, handed files that cannot be played or are odd: for each, the
// line the user sees in the player's area, no crash, no hang (the window answers messages all
// the while), and the next good file, chosen in the same window's open dialog, plays.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestPaths.h"
#include "app/MovieFile.h"
#include "window/Form1.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// "\\?\" in front of a local path: the long form every file call takes past 260 characters.
std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

std::string ReadAll(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool WriteAll(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size();
    CloseHandle(file);
    return ok;
}

// Sets the number after the script-data key `key` (an AMF name, then the number marker 0 and
// eight big-endian bytes) to `value`, wherever the key occurs.
std::string PatchNumber(std::string bytes, const std::string& key, double value)
{
    const std::string name = std::string(1, char(key.size() >> 8)) + char(key.size() & 0xFF) + key + '\0';
    unsigned long long bits;
    memcpy(&bits, &value, sizeof bits);
    for (std::size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1))
        for (int i = 0; i < 8; ++i)
            bytes[at + name.size() + i] = char(bits >> (56 - 8 * i) & 0xFF);
    return bytes;
}

// Whether the window answers a message within two seconds, i.e. its UI thread is not stuck.
bool Answers(HWND window)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0;
}

struct Seen {
    std::wstring line;    // the last line read
    bool pictures = false;  // the colour bars were on screen at some time
    bool responsive = true;
};

// Watches the window for up to `ms`: stops early once a line shows (when `untilLine`) or once
// pictures show (when not). The window must answer every time it is asked.
Seen Watch(const Launch& run, int ms, bool untilLine)
{
    Seen seen;
    for (int waited = 0; waited <= ms; waited += 100) {
        seen.responsive = seen.responsive && Answers(run.window);
        seen.line = LineOf(run.Player());
        seen.pictures = seen.pictures || ColourPixels(run.window) >= 200;
        if (untilLine ? !seen.line.empty() : seen.pictures)
            break;
        Sleep(100);
    }
    return seen;
}

struct Case {
    const char* input;
    std::wstring path;
    std::wstring line;      // the line the user sees; "" for none
    bool prefix = false;    // the line starts so (it goes on with a time)
    bool plays = false;     // pictures show before any line
    int watchMs = 5000;     // how long the line may take (a file that plays: how long it is watched)
};

}  // namespace

TEST(BadInput, EachShowsItsLineKeepsRunningAndTheNextFilePlays)
{
    const std::wstring good = TestPaths::Get().fixtures + L"\\flv1_mp3.flv";
    const std::string clip = ReadAll(good);
    ASSERT_GT(clip.size(), 10000u);
    const std::wstring dir = qintaro::app::TempFolder() + L"qintaro-bad-input";
    CreateDirectoryW(dir.c_str(), nullptr);

    auto file = [&](const std::wstring& name, const std::string& bytes) {
        const std::wstring path = dir + L"\\" + name;
        EXPECT_TRUE(WriteAll(path, bytes)) << Narrow(path);
        return path;
    };
    // Ten seconds that say so in their header, cut short.
    const std::string tenSeconds = ReadAll(TestPaths::Get().fixtures + L"\\seek_index.flv");
    ASSERT_GT(tenSeconds.size(), 10000u);
    const std::string cut10 = tenSeconds.substr(0, tenSeconds.size() / 10),
                      cut50 = tenSeconds.substr(0, tenSeconds.size() / 2),
                      cut90 = tenSeconds.substr(0, tenSeconds.size() * 9 / 10);
    std::string garbage = clip;
    for (std::size_t i = clip.size() / 2; i < clip.size() / 2 + 4096; ++i)
        garbage[i] = char(0xA5 ^ (i * 131));
    const std::string absurd =
        PatchNumber(PatchNumber(PatchNumber(clip, "width", 1e9), "height", 1e9), "duration", 1e9);
    CreateDirectoryW((dir + L"\\folder.flv").c_str(), nullptr);

    // Every character the file system allows in a name that the address and the command line
    // treat specially, and some outside any code page.
    const std::wstring odd = L"odd !#$%&'()+,;=@[]^_`{}~ %41 \u00e9\u00df \u65e5\u672c \U0001F3AC.flv";
    // Nested folders until the path is well past 260 characters.
    std::wstring deep = dir;
    for (int i = 0; deep.size() < 300; ++i) {
        deep += L"\\a folder with a rather long name to make the path long " + std::to_wstring(i);
        CreateDirectoryW(Long(deep).c_str(), nullptr);
    }

    const Case cases[] = {
        {"missing file", dir + L"\\missing.flv", L"File not found: missing.flv"},
        {"missing file (Z:)", TestPaths::Get().fixtures + L"\\missing.flv", L"File not found: missing.flv"},
        {"a folder", dir + L"\\folder.flv", L"Not a video file"},
        {"zero-length", file(L"empty.flv", ""), L"Not a video file"},
        {"text named .flv", file(L"text.flv", "These are notes, not a video.\r\n"), L"Not a video file"},
        // What is there plays; where the data stops more than two seconds before the end the
        // header declares, the line says where. Within the last two seconds it simply ends.
        {"cut at 10%", file(L"cut10.flv", cut10), L"The file is damaged after 0:0", true, true, 4000},
        {"cut at 50%", file(L"cut50.flv", cut50), L"The file is damaged after 0:0", true, true, 8000},
        {"cut at 90%", file(L"cut90.flv", cut90), L"", false, true, 2500},
        {"garbage in the middle", file(L"garbage.flv", garbage), L"", false, true, 3000},
        // Its data ends whole: the length stated is what is wrong, and the length of the data is
        // taken instead, so it plays to its end with no line (watched past that end).
        {"absurd size and duration", file(L"absurd.flv", absurd), L"", false, true, 5000},
        {"odd characters", file(odd, clip), L"", false, true, 3000},
        {"path over 260 characters", file(deep.substr(dir.size() + 1) + L"\\clip.flv", clip), L"", false, true, 3000},
        {"network path", L"\\\\qintaro-no-such-host\\share\\clip.flv", L"File not found: clip.flv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Launch run = Start(c.path);  // as the shell passes it: no quotation marks
        ASSERT_NE(run.window, nullptr) << "no window";
        ASSERT_NE(run.player, nullptr) << "no player in this build";
        // Watched until the line shows, or for the time given.
        Seen seen = Watch(run, c.watchMs, true);
        std::printf("[ bad input ] %-26s | %s | %s\n", c.input, Narrow(seen.line).c_str(),
                    seen.pictures ? "pictures" : "no pictures");
        EXPECT_TRUE(seen.responsive) << "the window did not answer";
        if (c.prefix) {
            EXPECT_EQ(seen.line.rfind(c.line, 0), 0u) << Narrow(seen.line);
        } else {
            EXPECT_EQ(seen.line, c.line);
        }
        if (c.plays) {
            EXPECT_TRUE(seen.pictures) << "no pictures shown";
        }

        // The next good file, in the same window: a new player takes the place of the old one.
        const HWND failed = run.Player();
        ASSERT_TRUE(OpenInDialog(run.window, good)) << "no open dialog";
        for (int i = 0; i < 50 && (run.Player() == failed || !run.Player()); ++i)
            Sleep(100);
        ASSERT_NE(run.Player(), failed) << "the file chosen was not opened";
        const Seen next = Watch(run, 4000, false);
        EXPECT_TRUE(next.pictures) << "the next good file did not play";
        EXPECT_EQ(next.line, L"");
        EXPECT_TRUE(next.responsive);
        EXPECT_EQ(Close(run), 0u) << "the program did not end normally";
    }
}

// Files dropped on the window from the desktop, as a file manager drops them: a text file named
// .flv shows its line, the good files after it play, names with odd characters, "&" and "%25"
// among them.
TEST(BadInput, DropsFromTheDesktopAnswerEachFile)
{
    if (TestPaths::Get().xdrop.empty() || GetFileAttributesW(TestPaths::Get().xdrop.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the xdrop tool is not built (build the native tree)";
    const std::wstring fixtures = TestPaths::Get().fixtures;
    const std::string clip = ReadAll(fixtures + L"\\flv1_mp3.flv");
    ASSERT_GT(clip.size(), 10000u);
    // The drops come from the X side, which sees the Z: drive only: the files go beside the fixtures.
    const std::wstring dir = fixtures + L"\\dropped";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring text = dir + L"\\notes.flv", odd = dir + L"\\odd !#$%&'()+,;=@[]^_`{}~ %41 \u00e9 \u65e5.flv";
    ASSERT_TRUE(WriteAll(text, "These are notes, not a video.\r\n"));
    ASSERT_TRUE(WriteAll(odd, clip));
    // Names that a movie address's decoding would change; beside "100%25.flv", under the name its
    // decoding gives, a text file.
    const std::wstring tom = dir + L"\\Tom & Jerry.flv", qa = dir + L"\\Q&A.flv", percent = dir + L"\\100%25.flv";
    ASSERT_TRUE(WriteAll(tom, clip));
    ASSERT_TRUE(WriteAll(qa, clip));
    ASSERT_TRUE(WriteAll(percent, clip));
    ASSERT_TRUE(WriteAll(dir + L"\\100%.flv", "These are notes, not a video.\r\n"));

    struct Drop {
        const char* input;
        std::wstring path;
        std::wstring line;
        bool plays;
    };
    const Drop drops[] = {
        {"text named .flv", text, L"Not a video file", false},
        {"a good file", fixtures + L"\\h264_aac.flv", L"", true},
        {"odd characters", odd, L"", true},
        {"Tom & Jerry", tom, L"", true},
        {"Q&A", qa, L"", true},
        {"100%25", percent, L"", true},
    };
    Launch run = Start(L"");
    ASSERT_NE(run.window, nullptr) << "no window";
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.input);
        const HWND before = run.Player();
        ASSERT_TRUE(DropFromDesktop(run.window, d.path));
        for (int i = 0; i < 50 && (run.Player() == before || !run.Player()); ++i)
            Sleep(100);
        ASSERT_NE(run.Player(), before) << "the drop was not taken";
        const Seen seen = Watch(run, 4000, !d.plays);
        std::printf("[ drop ] %-16s | %s | %s\n", d.input, Narrow(seen.line).c_str(), seen.pictures ? "pictures" : "no pictures");
        EXPECT_EQ(seen.line, d.line);
        EXPECT_EQ(seen.pictures, d.plays);
        EXPECT_TRUE(seen.responsive);
    }
    EXPECT_EQ(Close(run), 0u);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    TestPaths::Get().Parse(argc, argv);
    return RUN_ALL_TESTS();
}
