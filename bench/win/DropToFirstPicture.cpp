// From GotADrop to the first picture in the real window, for a program started without a file
// that then opens one (a drop, the Open command): the window is made and shown as at start-up,
// left idle for a second as a user would, then given the file.
//
//   drop_bench.exe --file=Z:\...\clip.flv [--warm-up]
//
// --warm-up: the sound stack is loaded right after the window is shown, as the program does
// when started without a file. One measurement per process (the loading happens once per
// process); bench/all.sh alternates runs with and without. Prints drop_ms=...

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/ControlClasses.h"
#include "player/win32/AudioOutput.h"
#include "player/win32/PlayerControl.h"
#include "window/Form1.h"

namespace {

using Clock = std::chrono::steady_clock;

void PumpFor(std::chrono::milliseconds span)
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring file;
    bool warmUp = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg.rfind(L"--file=", 0) == 0)
            file = arg.substr(7);
        else if (arg == L"--warm-up")
            warmUp = true;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: drop_bench --file=PATH [--warm-up]\n");
        return 2;
    }
    using namespace qintaro;
    app::RegisterControlClasses();
    window::Form1 form(L"qintaro.exe");
    form.Create();
    form.Show(SW_SHOWNORMAL);
    if (warmUp)
        player::AudioOutput::WarmUp();
    PumpFor(std::chrono::milliseconds(1000));

    const auto start = Clock::now();
    form.GotADrop(file);
    auto* player = form.flashctl ? dynamic_cast<player::PlayerControl*>(&form.flashctl->Object()) : nullptr;
    while (player && !player->HasPicture() && Clock::now() - start < std::chrono::seconds(10))
        PumpFor(std::chrono::milliseconds(1));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("drop_ms=%.1f\n", player && player->HasPicture() ? ms : -1.0);
    return 0;
}
