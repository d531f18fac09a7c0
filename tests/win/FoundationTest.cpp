/*
 * Checks basic facts about the built program: how the command line is split into its argument
 * text, the version stamped in the executable's version resource, and that a launched run shows a
 * window and exits with code zero once closed. TestPaths supplies the paths to the executable and
 * the fixtures. main fills it from argv after InitGoogleTest has removed Google Test's own flags.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestPaths.h"
#include "app/CommandLine.h"
#include "window/Form1.h"

using namespace qintaro::app;

TEST(CommandLine, ArgumentTextIsEverythingAfterTheProgramName)
{
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* argument;
    };
    // Each case pairs a full command line with the expected remainder. Spaces inside a quoted
    // program name belong to that name. The separating spaces after the name are dropped, but
    // quotes and the argument's inner and trailing spaces are kept as given.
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
    Launch run = Start(TestPaths::Get().fixtures + L"\\flv1_mp3.flv");
    EXPECT_NE(run.window, nullptr) << "the program showed no window within 10 s";
    EXPECT_EQ(Close(run), 0u) << "the program did not end cleanly within 10 s of being closed";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    TestPaths::Get().Parse(argc, argv);
    return RUN_ALL_TESTS();
}
