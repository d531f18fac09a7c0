// Start-up and open-to-first-picture of a real program, timed from outside its process.
//
//   startup_bench.exe --exe=PROGRAM.exe --floor=FLOOR.exe [--runs=N]
//
// Each run starts the program with CreateProcess and polls (every millisecond) for its first
// visible top-level window: that is "shown"; then closes it with WM_CLOSE. Runs alternate the
// floor and the program so that both see the same machine load. Measured, never asserted; prints
// medians in milliseconds. (The first picture is timed from the X side by bench/screen_watch:
// under Wine another process's window cannot be read back through GDI.)

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring Arg(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* fallback)
{
    const std::wstring prefix = std::wstring(L"--") + name + L"=";
    for (int i = 1; i < argc; ++i)
        if (std::wstring(argv[i]).rfind(prefix, 0) == 0)
            return std::wstring(argv[i]).substr(prefix.size());
    return fallback;
}

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

struct Find {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindVisible(HWND hwnd, LPARAM param)
{
    auto* f = reinterpret_cast<Find*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == f->pid && IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER)) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Milliseconds from CreateProcess to the program's window visible, or -1.
double Launch(const std::wstring& exe)
{
    double shown = -1.0;
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const auto start = Clock::now();
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fwprintf(stderr, L"cannot start %ls (%lu)\n", exe.c_str(), GetLastError());
        return shown;
    }
    Find find{pi.dwProcessId, nullptr};
    while (!find.found && Ms(start) < 20000) {
        EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&find));
        if (!find.found)
            Sleep(1);
    }
    if (find.found) {
        shown = Ms(start);
        PostMessageW(find.found, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return shown;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring exe = Arg(argc, argv, L"exe", L""), floor = Arg(argc, argv, L"floor", L"");
    const int runs = std::max(1, _wtoi(Arg(argc, argv, L"runs", L"5").c_str()));
    if (exe.empty() || floor.empty()) {
        std::fprintf(stderr, "usage: startup_bench --exe=PROGRAM --floor=FLOOR [--runs=N]\n");
        return 2;
    }
    Launch(floor);  // warm the file cache for both
    Launch(exe);
    std::vector<double> floorShown, exeShown;
    for (int i = 0; i < runs; ++i) {
        floorShown.push_back(Launch(floor));
        exeShown.push_back(Launch(exe));
    }
    const double f = Median(floorShown), e = Median(exeShown);
    std::printf("startup floor_ms=%.1f exe_ms=%.1f ratio=%.2f runs=%d\n", f, e, f > 0 ? e / f : 0.0, runs);
    return 0;
}
