// How long the player component takes from LoadMovie to its first picture on screen, against a
// reference run in the same process: opening the same file with the engine's probe alone.
// Measured, never asserted.
//
//   player_open_bench.exe --movie=Z:\...\player.swf --fixtures=Z:\...\fixtures [--runs=N]
//                         [--files=a.flv,b.flv]
//
// Also times the component's create-load-remove cycle: a new instance, LoadMovie, and the
// instance removed at once (its engine stopped while it opens), as a page that swaps videos does.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "player/engine/MediaProbe.h"
#include "player/win32/PlayerControl.h"
#include "toolkit/Control.h"
#include "window/Form1.h"

namespace {

using Clock = std::chrono::steady_clock;

// Throws away every event the component raises; the benchmark learns of the first picture by
// polling HasPicture instead.
struct Sink final : qintaro::toolkit::ControlEvents {
    void OnControlEvent(const std::wstring&, const std::vector<qintaro::toolkit::EventParameter>&) override {}
};

// Returns the text after the first argument that begins with "--name=", or the fallback when none
// does.
std::wstring Arg(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* fallback)
{
    const std::wstring prefix = std::wstring(L"--") + name + L"=";
    for (int i = 1; i < argc; ++i)
        if (std::wstring(argv[i]).rfind(prefix, 0) == 0)
            return std::wstring(argv[i]).substr(prefix.size());
    return fallback;
}

// The first call passes -1 as the length, so the size it returns counts the terminating zero. For
// example, "aé" needs 4 bytes, so the string gets 3 characters. The second call writes all 4, and
// the zero lands in the terminator slot that std::string keeps past its size. If conversion fails,
// n is 0 and the result is empty.
std::string Utf8(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// Takes the vector by value and returns the upper middle for an even count, or 0 for an empty one.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Milliseconds from LoadMovie to the first picture, or a negative number when none came.
double OpenOnce(HWND host, Sink& sink, const std::wstring& address)
{
    auto control = qintaro::toolkit::CreateControl(qintaro::window::Form1::kPlayerProgId, host, sink);
    auto& player = static_cast<qintaro::player::PlayerControl&>(*control);
    SetWindowPos(player.Window(), nullptr, 0, 0, 500, 320, SWP_NOZORDER | SWP_SHOWWINDOW);
    player.SetProperty(L"FlashVars", std::wstring(L"autostart=true"));
    const auto start = Clock::now();
    player.Invoke(L"LoadMovie", {0, address});
    // Waits in 1 ms steps, finer than a typical message wait, so the measured time is not rounded
    // up by the poll. The instance is destroyed on return, after the time is taken.
    while (!player.HasPicture()) {
        if (Clock::now() - start > std::chrono::seconds(10))
            return -1.0;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds for one create, LoadMovie and remove of the component.
double CycleOnce(HWND host, Sink& sink, const std::wstring& address)
{
    // The clock starts before the instance is created, so creation, LoadMovie and removal all
    // count.
    const auto start = Clock::now();
    {
        auto control = qintaro::toolkit::CreateControl(qintaro::window::Form1::kPlayerProgId, host, sink);
        auto& player = static_cast<qintaro::player::PlayerControl&>(*control);
        SetWindowPos(player.Window(), nullptr, 0, 0, 500, 320, SWP_NOZORDER | SWP_SHOWWINDOW);
        player.SetProperty(L"FlashVars", std::wstring(L"autostart=true"));
        player.Invoke(L"LoadMovie", {0, address});
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Splits on commas and skips empty pieces: "a,,b," gives {a, b}, and an empty list gives nothing.
// `find` returning npos is clamped to the end, so the last piece is taken, and `from` going past
// the end stops the loop.
std::vector<std::wstring> Split(const std::wstring& list)
{
    std::vector<std::wstring> out;
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t comma = std::min(list.find(L',', from), list.size());
        if (comma > from)
            out.push_back(list.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring movie = Arg(argc, argv, L"movie", L"");
    const std::wstring fixtures = Arg(argc, argv, L"fixtures", L"");
    // Defaults to 15 runs, and never fewer than one.
    const int runs = std::max(1, _wtoi(Arg(argc, argv, L"runs", L"15").c_str()));
    if (movie.empty() || fixtures.empty()) {
        std::fprintf(stderr, "usage: player_open_bench --movie=PATH --fixtures=DIR [--runs=N]\n");
        return 2;
    }
    qintaro::player::RegisterPlayerControl(qintaro::window::Form1::kPlayerProgId);
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PlayerBenchHost";
    RegisterClassW(&wc);
    // The host window is a little larger than the 500x320 component that each run places in it.
    HWND host = CreateWindowW(L"PlayerBenchHost", L"Player bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              0, 0, 540, 380, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    Sink sink;

    const auto names = Split(Arg(argc, argv, L"files", L"flv1_mp3.flv,h264_aac.flv,flv1_only.flv"));
    std::printf("%-16s %10s %10s %8s %10s\n", "file", "probe ms", "first ms", "ratio", "cycle ms");
    for (const std::wstring& name : names) {
        const std::wstring path = fixtures + L"\\" + name;
        std::vector<double> probe, first, cycle;
        // The result of this run is discarded; it only warms up the file cache and the code.
        OpenOnce(host, sink, movie + L"?file=" + path);  // warm the file cache and the code
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            // Only the duration of the probe is kept; what it finds is discarded.
            qintaro::engine::probeFile(Utf8(path));
            probe.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            first.push_back(OpenOnce(host, sink, movie + L"?file=" + path));
            cycle.push_back(CycleOnce(host, sink, movie + L"?file=" + path));
        }
        // The ratio is first picture over probe: a 20 ms probe and a 50 ms first picture give
        // 2.50, and a non-positive probe median gives 0.
        const double p = Median(probe), f = Median(first), c = Median(cycle);
        // Each file gets two lines: a table row for reading, and the same figures as key=value
        // pairs for scripts.
        std::printf("%-16s %10.1f %10.1f %8.2f %10.1f\n", Utf8(name).c_str(), p, f, p > 0 ? f / p : 0.0, c);
        std::printf("file=%s probe_ms=%.1f first_ms=%.1f ratio=%.2f cycle_ms=%.1f\n", Utf8(name).c_str(), p, f,
                    p > 0 ? f / p : 0.0, c);
    }
    DestroyWindow(host);
    return 0;
}
