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

}  // namespace
