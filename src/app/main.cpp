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
    // The first video's sound device opens without loading the sound stack first: with a file
    // named, the stack loads beside the window's start, which plays that file; without one, once
    // the window is up, so that it does not slow the window down.
    const bool fileNamed = !app::CommandArg(L"", GetCommandLineW()).empty();
    if (fileNamed)
        player::AudioOutput::WarmUp();
    window::Form1 form(GetCommandLineW());
    try {
        form.Create();
    } catch (...) {
        return 1;
    }
    form.SetQuitOnUnload(true);
    form.Show(show);
    trace::Mark("window shown");
    if (!fileNamed)
        player::AudioOutput::WarmUp();
    return toolkit::RunMessageLoop();
}
