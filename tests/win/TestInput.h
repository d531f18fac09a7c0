#pragma once

// Real mouse input for tests, through the system's input queue.

#include <windows.h>

namespace {

// flags: MOUSEEVENTF_*; with MOUSEEVENTF_ABSOLUTE, (x, y) is a screen position in pixels.
void Mouse(DWORD flags, int x = 0, int y = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_ABSOLUTE) {
        input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    }
    SendInput(1, &input, sizeof input);
}

// Puts the pointer on `at` and presses the left button there. The press carries its own
// position, and waits for the pointer to arrive, so a late pointer update cannot move it.
void PressAt(POINT at)
{
    Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, at.x, at.y);
    for (int i = 0; i < 100; ++i) {
        POINT now;
        GetCursorPos(&now);
        if (now.x == at.x && now.y == at.y)
            break;
        Sleep(10);
    }
    Mouse(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, at.x, at.y);
}

}  // namespace
