#pragma once

// Tests that look at a modal box: a helper thread finds the box the UI thread shows, inspects
// it and closes it.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

struct WindowSearch {
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lp)
{
    auto* s = reinterpret_cast<WindowSearch*>(lp);
    wchar_t name[64];
    GetClassNameW(hwnd, name, 64);
    if (IsWindowVisible(hwnd) && wcscmp(name, s->className) == 0) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of a thread, e.g. a modal box that thread runs.
HWND FindThreadWindow(DWORD thread, const wchar_t* className)
{
    WindowSearch search{className, nullptr};
    EnumThreadWindows(thread, &MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs `inspect` on the first dialog box the calling thread shows while `show` runs, on a
// helper thread; `inspect` must close the box.
void WithDialog(const std::function<void()>& show, const std::function<void(HWND)>& inspect)
{
    const DWORD ui = GetCurrentThreadId();
    std::atomic<bool> seen{false};
    std::thread helper([&] {
        for (int i = 0; i < 400; ++i) {
            if (HWND box = FindThreadWindow(ui, L"#32770")) {
                Sleep(100);  // let the box finish its set-up
                seen = true;
                inspect(box);
                return;
            }
            Sleep(25);
        }
    });
    show();
    helper.join();
    EXPECT_TRUE(seen) << "no dialog box appeared";
}

}  // namespace
