#include <windows.h>

#include "app/CommandLine.h"
#include "app/MainWindow.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    using namespace qintaro::app;
    HWND hwnd = MainWindow::Create(instance);
    if (!hwnd)
        return 1;
    const std::wstring argument = ArgumentText(GetCommandLineW());
    if (!argument.empty())
        FromHandle(hwnd)->SetMessage(DescribeFile(argument));
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}
