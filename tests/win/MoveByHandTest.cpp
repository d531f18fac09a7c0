/*
 * Checks that BeginMoveByHand, called from a left-button press handler, lets the system's move
 * loop drag the window with the mouse until the button is released. A second thread feeds
 * synthetic mouse moves and the release while the main thread sits in the handler. The test pumps
 * messages until the handler reports that the call has returned, then compares the window
 * rectangles.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <thread>

#include "TestInput.h"
#include "window/MoveByHand.h"

using namespace qintaro::window;

namespace {

struct WindowDeleter {
    void operator()(HWND hwnd) const { DestroyWindow(hwnd); }
};

// Counts handler calls that returned from BeginMoveByHand; it is written and read only on the
// test's main thread.
int movesEnded = 0;

// A press of the left button anywhere in the client area moves the window, as a press on the
// status label moves the main window.
LRESULT CALLBACK PressToMove(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_LBUTTONDOWN) {
        BeginMoveByHand(hwnd);
        // Counted only after BeginMoveByHand returns, so the pump loop stops only once that call
        // is over.
        ++movesEnded;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

TEST(MoveByHand, APressHandsTheWindowToTheSystemsMoveLoop)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PressToMove;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = L"QintaroMoveTestWindow";
    RegisterClassW(&wc);
    std::unique_ptr<HWND__, WindowDeleter> window(
        CreateWindowExW(0, wc.lpszClassName, L"move", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200,
                        300, 200, nullptr, nullptr, wc.hInstance, nullptr));
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window.get());
    RECT before;
    GetWindowRect(window.get(), &before);
    POINT press{150, 100};
    ClientToScreen(window.get(), &press);

    // The release comes from another thread while the move loop runs on this one.
    std::thread hand([&] {
        Sleep(300);
        Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, press.x + 30, press.y + 20);
        Sleep(100);
        Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, press.x + 60, press.y + 40);
        Sleep(200);
        // The release lands 60 right and 40 down from the press, which is the offset the window is
        // expected to have moved by.
        Mouse(MOUSEEVENTF_LEFTUP | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, press.x + 60, press.y + 40);
    });
    PressAt(press);
    const DWORD until = GetTickCount() + 5000;
    MSG msg;
    while (movesEnded == 0 && GetTickCount() < until) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(10);
    }
    hand.join();
    ASSERT_EQ(movesEnded, 1) << "the press never reached the window";
    RECT after;
    GetWindowRect(window.get(), &after);
    EXPECT_EQ(after.left - before.left, 60);
    EXPECT_EQ(after.top - before.top, 40);
    EXPECT_EQ(after.right - after.left, before.right - before.left) << "a move keeps the size";
}
