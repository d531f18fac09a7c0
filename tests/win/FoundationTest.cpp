#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TestPaths.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"

using namespace qintaro::app;

namespace {

struct WindowDeleter {
    void operator()(HWND hwnd) const { DestroyWindow(hwnd); }
};

}  // namespace

TEST(MainWindow, OpensCaptionedQintaroWithItsClientSize)
{
    std::unique_ptr<HWND__, WindowDeleter> hwnd(MainWindow::Create(GetModuleHandleW(nullptr)));
    ASSERT_NE(hwnd, nullptr);
    wchar_t caption[64] = {};
    GetWindowTextW(hwnd.get(), caption, 64);
    EXPECT_STREQ(caption, L"Qintaro");
    RECT client;
    GetClientRect(hwnd.get(), &client);
    EXPECT_EQ(client.right - client.left, 505);
    EXPECT_EQ(client.bottom - client.top, 398);
    const LONG style = GetWindowLongW(hwnd.get(), GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
}

TEST(MainWindow, DescribesFilesThroughTheLinkedFfmpeg)
{
    const std::wstring dir = TestPaths::Get().fixtures;
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(DescribeFile(dir + L"\\flv1_mp3.flv"), L"flv1 320x240, mp3 44100 Hz, 2.0 s");
    // AAC's encoder delay makes this one a little longer than its 2 s of pictures.
    EXPECT_EQ(DescribeFile(dir + L"\\h264_aac.flv").rfind(L"h264 320x240, aac 44100 Hz, 2.", 0), 0u);
    EXPECT_EQ(DescribeFile(dir + L"\\missing.flv"), L"File not found: missing.flv");
    EXPECT_EQ(DescribeFile(dir + L"\\not_video.flv"), L"Not a video file");
}

TEST(MainWindow, PaintsTheMessageWhiteOnBlack)
{
    std::unique_ptr<HWND__, WindowDeleter> hwnd(MainWindow::Create(GetModuleHandleW(nullptr)));
    ASSERT_NE(hwnd, nullptr);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 505, 398);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    auto countWhite = [&] {
        int white = 0;
        for (int y = 150; y < 250; ++y)
            for (int x = 0; x < 505; x += 1)
                white += GetPixel(dc, x, y) == RGB(255, 255, 255);
        return white;
    };
    FromHandle(hwnd.get())->SetMessage(L"");
    SendMessageW(hwnd.get(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(countWhite(), 0);
    FromHandle(hwnd.get())->SetMessage(L"Not a video file");
    SendMessageW(hwnd.get(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    EXPECT_GT(countWhite(), 20);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST(CommandLine, ArgumentTextIsEverythingAfterTheProgramName)
{
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* argument;
    };
    const Case cases[] = {
        {L"qintaro.exe", L""},
        {L"qintaro.exe   ", L""},
        {L"C:\\Apps\\qintaro.exe D:\\Videos\\clip.flv", L"D:\\Videos\\clip.flv"},
        {L"\"C:\\Program Files\\Q\\qintaro.exe\" D:\\My Videos\\a b.flv", L"D:\\My Videos\\a b.flv"},
        {L"qintaro.exe \"D:\\quoted.flv\"", L"\"D:\\quoted.flv\""},
        {L"qintaro.exe one two  three  ", L"one two  three  "},
        {L"qintaro.exe D:\\\u65e5\u672c.flv", L"D:\\\u65e5\u672c.flv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArgumentText(c.commandLine), c.argument) << c.commandLine;
}

TEST(Program, CarriesVersion2500)
{
    const std::wstring exe = TestPaths::Get().exe;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len));
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), 2);
    EXPECT_EQ(LOWORD(info->dwFileVersionMS), 5);
    EXPECT_EQ(HIWORD(info->dwFileVersionLS), 0);
    EXPECT_EQ(LOWORD(info->dwFileVersionLS), 0);
}

TEST(Program, RunsShowsItsWindowAndClosesCleanly)
{
    std::wstring commandLine = L"\"" + TestPaths::Get().exe + L"\" " + TestPaths::Get().fixtures + L"\\flv1_mp3.flv";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    HWND window = nullptr;
    for (int i = 0; i < 200 && !window; ++i) {
        Sleep(50);
        HWND candidate = FindWindowW(MainWindow::kClassName, L"Qintaro");
        DWORD pid = 0;
        GetWindowThreadProcessId(candidate, &pid);
        if (candidate && pid == pi.dwProcessId && IsWindowVisible(candidate))
            window = candidate;
    }
    EXPECT_NE(window, nullptr) << "the program showed no window within 10 s";
    if (window)
        PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 1234;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    if (code == STILL_ACTIVE)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    TestPaths::Get().Parse(argc, argv);
    return RUN_ALL_TESTS();
}
