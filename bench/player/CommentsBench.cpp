// What live comments cost the player component, against the same video without them, in the
// same process, runs alternating. Measured, never asserted.
//
//   comments_bench.exe --movie=Z:\...\player.swf --plain=Z:\...\a.flv --with=Z:\...\b.flv
//                      [--runs=N] [--mode=play|open] [--width=1920 --height=1080]
//
// `plain` and `with` are the same video, `with` with its comment file beside it.
//   play: plays each to its end in a window whose picture is width x height; prints the
//         process's processor time per minute of video, the pictures dropped, and how many
//         comments stood on the picture (sampled every 100 ms).
//   open: LoadMovie to the first picture (with a large comment file beside `with`).

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "player/win32/PlayerControl.h"
#include "toolkit/Control.h"
#include "window/Form1.h"

namespace {

using Clock = std::chrono::steady_clock;
using qintaro::player::PlayerControl;

// Throws away every event the component raises; the benchmark reads the component's state by
// polling it between messages instead.
struct Sink final : qintaro::toolkit::ControlEvents {
    void OnControlEvent(const std::wstring&, const std::vector<qintaro::toolkit::EventParameter>&) override {}
};

// Returns the text after the first argument that begins with "--name=", or the fallback when none
// does. An argument such as "--runs=" yields an empty string, which _wtoi turns into 0 and the
// caller's std::max lifts to one run.
std::wstring Arg(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* fallback)
{
    const std::wstring prefix = std::wstring(L"--") + name + L"=";
    for (int i = 1; i < argc; ++i)
        if (std::wstring(argv[i]).rfind(prefix, 0) == 0)
            return std::wstring(argv[i]).substr(prefix.size());
    return fallback;
}

// Takes the vector by value, so sorting leaves the caller's figures in run order. With an even
// count it picks the upper middle: {1, 2, 3, 4} gives 3. An empty vector gives 0, which the ratio
// printouts test for before dividing.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Adds up kernel and user time of every thread in the process. FILETIME counts 100-nanosecond
// units, hence the division by 1e7: 25,000,000 units is 2.5 s. The creation and exit times are
// required by the call but unused.
double ProcessSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// Runs the message loop until `done` returns true or `limit` has passed. With no handles, each
// wait returns after 5 ms or as soon as input is queued, so `done` is checked at least that often.
// The limit is only checked between passes, so it can be overshot by one wait plus the
// dispatching.
void PumpFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto start = Clock::now();
    while (!done() && Clock::now() - start < limit) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}

// Default handling only: the host window serves only as the components' parent.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

struct Play {
    double cpuPerMinute = 0;
    // Stays -1 when the component has no engine at the end of the run.
    long long dropped = -1;
    long long presented = 0;
    double comments = 0;  // on the picture, on average
};

// Plays one file to its end in a new component instance, which is destroyed on return. The window
// is `height + 20` rows tall so that the picture itself can be `height` rows. The processor-time
// baseline is taken before LoadMovie, so the cost of opening counts too.
Play PlayOnce(HWND host, Sink& sink, const std::wstring& address, int width, int height)
{
    auto control = qintaro::toolkit::CreateControl(qintaro::window::Form1::kPlayerProgId, host, sink);
    auto& player = static_cast<PlayerControl&>(*control);
    SetWindowPos(player.Window(), nullptr, 0, 0, width, height + 20, SWP_NOZORDER | SWP_SHOWWINDOW);
    player.SetProperty(L"FlashVars", std::wstring(L"autostart=true"));
    const double cpu0 = ProcessSeconds();
    const auto start = Clock::now();
    player.Invoke(L"LoadMovie", {0, address});
    Play p;
    long long samples = 0, onPicture = 0;
    auto nextSample = Clock::now();
    PumpFor(
        [&] {
            // Counts comments only while the engine is Playing, so opening and the end are left
            // out of the average. `nextSample` moves on in fixed 100 ms steps rather than from
            // now. After a late pass the next pass samples at once, which keeps the samples on a
            // regular grid.
            if (Clock::now() >= nextSample && player.Engine() &&
                player.Engine()->state() == qintaro::engine::PlayState::Playing) {
                nextSample += std::chrono::milliseconds(100);
                ++samples;
                onPicture += static_cast<long long>(player.Comments().DrawnLastPaint());
            }
            // A run ends on Ended or Failed, or after five minutes from PumpFor's limit.
            return player.Engine() && (player.Engine()->state() == qintaro::engine::PlayState::Ended ||
                                       player.Engine()->state() == qintaro::engine::PlayState::Failed);
        },
        std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Uses wall time from LoadMovie, opening included, as the divisor. For example, 1.5 s of
    // processor time over 30 s gives 3.0 s per minute.
    p.cpuPerMinute = (ProcessSeconds() - cpu0) * 60.0 / seconds;
    if (player.Engine()) {
        const auto stats = player.Engine()->stats();
        p.dropped = stats.framesDropped;
        p.presented = stats.framesPresented;
    }
    p.comments = samples ? double(onPicture) / samples : 0.0;
    return p;
}

// Returns milliseconds from LoadMovie to the component's first picture, or -1 when none comes
// within 10 s.
double OpenOnce(HWND host, Sink& sink, const std::wstring& address)
{
    auto control = qintaro::toolkit::CreateControl(qintaro::window::Form1::kPlayerProgId, host, sink);
    auto& player = static_cast<PlayerControl&>(*control);
    SetWindowPos(player.Window(), nullptr, 0, 0, 500, 320, SWP_NOZORDER | SWP_SHOWWINDOW);
    player.SetProperty(L"FlashVars", std::wstring(L"autostart=true"));
    const auto start = Clock::now();
    player.Invoke(L"LoadMovie", {0, address});
    PumpFor([&] { return player.HasPicture(); }, std::chrono::seconds(10));
    const double ms = player.HasPicture() ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
    // Stay until the comments are read, so the next run finds nothing of this one still at work.
    PumpFor([&] { return player.Comments().HasComments(); }, std::chrono::seconds(1));
    return ms;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Every option is read as "--name=value". `runs` is at least 1; the width and height default
    // to 1920 by 1080.
    const std::wstring movie = Arg(argc, argv, L"movie", L"");
    const std::wstring plain = Arg(argc, argv, L"plain", L"");
    const std::wstring with = Arg(argc, argv, L"with", L"");
    const std::wstring mode = Arg(argc, argv, L"mode", L"play");
    const int runs = std::max(1, _wtoi(Arg(argc, argv, L"runs", L"3").c_str()));
    const int width = _wtoi(Arg(argc, argv, L"width", L"1920").c_str());
    const int height = _wtoi(Arg(argc, argv, L"height", L"1080").c_str());
    if (movie.empty() || plain.empty() || with.empty()) {
        std::fprintf(stderr, "usage: comments_bench --movie=PATH --plain=FLV --with=FLV [--mode=play|open] [--runs=N]\n");
        return 2;
    }
    // The control has to be registered under its ProgId before any instance is created.
    qintaro::player::RegisterPlayerControl(qintaro::window::Form1::kPlayerProgId);
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CommentsBenchHost";
    RegisterClassW(&wc);
    HWND host = CreateWindowW(L"CommentsBenchHost", L"Comments bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height + 20,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    Sink sink;
    if (mode == L"open") {
        std::vector<double> a, b;
        // These two results are discarded; they only warm up the file cache and the code before
        // the timed runs.
        OpenOnce(host, sink, movie + L"?file=" + plain);  // the file cache and the code warm
        OpenOnce(host, sink, movie + L"?file=" + with);
        // Plain and commented files alternate within each run, so slow drift over the session
        // affects both series alike.
        for (int i = 0; i < runs; ++i) {
            a.push_back(OpenOnce(host, sink, movie + L"?file=" + plain));
            b.push_back(OpenOnce(host, sink, movie + L"?file=" + with));
        }
        // The ratio is 0 rather than a division when the plain median is not positive.
        std::printf("plain_first_ms=%.1f with_first_ms=%.1f ratio=%.2f\n", Median(a), Median(b),
                    Median(a) > 0 ? Median(b) / Median(a) : 0.0);
    } else {
        std::vector<double> cpuA, cpuB, shown;
        long long droppedA = 0, droppedB = 0, presentedB = 0;
        for (int i = 0; i < runs; ++i) {
            const Play a = PlayOnce(host, sink, movie + L"?file=" + plain, width, height);
            const Play b = PlayOnce(host, sink, movie + L"?file=" + with, width, height);
            cpuA.push_back(a.cpuPerMinute);
            cpuB.push_back(b.cpuPerMinute);
            shown.push_back(b.comments);
            // Drops are reported as the worst run, and presented pictures as the last run's.
            // Processor time and comments on the picture are reported as medians over the runs.
            droppedA = std::max(droppedA, a.dropped);
            droppedB = std::max(droppedB, b.dropped);
            presentedB = b.presented;
        }
        std::printf("plain_cpu_s_per_min=%.2f with_cpu_s_per_min=%.2f ratio=%.2f plain_dropped=%lld with_dropped=%lld "
                    "with_presented=%lld comments_on_picture=%.1f\n",
                    Median(cpuA), Median(cpuB), Median(cpuA) > 0 ? Median(cpuB) / Median(cpuA) : 0.0, droppedA, droppedB,
                    presentedB, Median(shown));
    }
    DestroyWindow(host);
    return 0;
}
