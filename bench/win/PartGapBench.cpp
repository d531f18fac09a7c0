// The gap between the parts of a recording as the program plays on from one to the next: the real
// window, started with the first of the parts named on its command line, plays them all; at each
// change the time from the end of one part (its clock at its length: the picture's and the sound's
// time over) to the first picture of the next drawn in the window is taken, and the time from the
// last picture of the one to the first of the other, beside the time between two pictures within
// a part.
//
//   part_gap_bench.exe --first=Z:\...\part1.flv --parts=N
//
// Prints gap_ms=... (the median of the changes), gap_max_ms=..., pictures_ms=... (last picture of
// a part to the first of the next), frame_ms=... (the median time between two pictures of a
// part), changes=...

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ControlClasses.h"
#include "player/win32/PlayerControl.h"
#include "window/Form1.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring first;
    int parts = 3;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg.rfind(L"--first=", 0) == 0)
            first = arg.substr(8);
        else if (arg.rfind(L"--parts=", 0) == 0)
            parts = std::stoi(arg.substr(8));
    }
    if (first.empty()) {
        std::fprintf(stderr, "usage: part_gap_bench --first=PATH [--parts=N]\n");
        return 2;
    }
    using namespace qintaro;
    app::RegisterControlClasses();
    window::Form1 form(L"qintaro.exe " + first);
    form.Create();
    form.Show(SW_SHOWNORMAL);

    const auto start = Clock::now();
    const auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
    std::wstring currentFile;
    Clock::time_point lastDrawn{}, endsAt{};
    std::vector<double> frames, gaps, pictures;
    int files = 0;
    bool ended = false;
    while (!ended && Clock::now() - start < std::chrono::seconds(120)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        auto* player = form.flashctl ? dynamic_cast<player::PlayerControl*>(&form.flashctl->Object()) : nullptr;
        if (!player || player->FirstPictureDrawn() == Clock::time_point{})
            continue;
        const std::wstring file = player->PlayingPath();
        if (file != currentFile) {
            // The next part, its first picture drawn (inside the opening, where no loop can see it).
            if (files > 0) {
                gaps.push_back(ms(player->FirstPictureDrawn()) - ms(endsAt));
                pictures.push_back(ms(player->FirstPictureDrawn()) - ms(lastDrawn));
            }
            currentFile = file;
            lastDrawn = player->FirstPictureDrawn();
            ++files;
        }
        if (player->LastPictureDrawn() != lastDrawn) {
            frames.push_back(ms(player->LastPictureDrawn()) - ms(lastDrawn));
            lastDrawn = player->LastPictureDrawn();
        }
        // When the part will have been played out, by its clock (the sound's when there is a
        // device, else the system's): its length less its position, from now.
        const engine::Engine* e = player->Engine();
        if (e && (e->state() == engine::PlayState::Playing || e->state() == engine::PlayState::Ended))
            endsAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(std::max(0.0, e->duration() - e->position())));
        ended = files == parts && e && e->state() == engine::PlayState::Ended;
    }
    const double largest = gaps.empty() ? -1.0 : *std::max_element(gaps.begin(), gaps.end());
    std::printf("gap_ms=%.1f gap_max_ms=%.1f pictures_ms=%.1f frame_ms=%.1f changes=%zu files=%d\n", Median(gaps),
                largest, Median(pictures), Median(frames), gaps.size(), files);
    return ended && int(gaps.size()) == parts - 1 ? 0 : 1;
}
