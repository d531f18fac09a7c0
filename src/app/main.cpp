#include <windows.h>

#include "app/CommandLine.h"
#include "app/ControlClasses.h"
#include "player/win32/AudioOutput.h"
#include "toolkit/MessageLoop.h"
#include "trace/Trace.h"
#include "window/Form1.h"

namespace {

// Puts the trace's origin at the moment the system created this process.
void TraceProcessStart()
{
    if (!qintaro::trace::Enabled())
        return;
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    const auto steadyNow = std::chrono::steady_clock::now();
    GetSystemTimePreciseAsFileTime(&now);
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return;
    auto ticks = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    const auto age = std::chrono::nanoseconds((ticks(now) - ticks(created)) * 100);
    qintaro::trace::SetOrigin(steadyNow - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age),
                              "process start");
    qintaro::trace::Mark("wWinMain");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show)
{
    using namespace qintaro;
    TraceProcessStart();
    app::RegisterControlClasses();
    window::Form1 form(GetCommandLineW());
    try {
        form.Create();
    } catch (...) {
        return 1;
    }
    form.SetQuitOnUnload(true);
    form.Show(show);
    trace::Mark("window shown");
    // Started without a file, the program waits for the user to open one: meanwhile the sound
    // stack loads, so that the first video's device opens without that wait. (With a file named
    // the video is already opening its device, and an early load only slows the window down.)
    if (app::CommandArg(L"", GetCommandLineW()).empty())
        player::AudioOutput::WarmUp();
    return toolkit::RunMessageLoop();
}
