#include "player/engine/SyncPolicy.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qintaro::engine {

FrameDecision decideFrame(double pts, double duration, double clock, bool nextReady)
{
    double delay = pts - clock;
    if (std::fabs(delay) > kNoSyncThreshold)
        return {Verdict::Show, 0.0};
    // A millisecond of earliness is below what any display can show.
    if (delay > 0.001)
        return {Verdict::Wait, delay};
    if (duration <= 0.0 || duration > 1.0)
        duration = 0.04;
    if (nextReady && clock >= pts + duration)
        return {Verdict::Drop, 0.0};
    return {Verdict::Show, 0.0};
}

FrameSize fitInside(int dw, int dh, FrameSize box)
{
    dw = std::max(dw, 1);
    dh = std::max(dh, 1);
    if (box.width <= 0 || box.height <= 0)
        return {dw, dh};
    double scale = std::min(double(box.width) / dw, double(box.height) / dh);
    int w = std::clamp(int(std::lround(dw * scale)), 1, box.width);
    int h = std::clamp(int(std::lround(dh * scale)), 1, box.height);
    return {w, h};
}

std::string formatTime(double seconds)
{
    // Whole seconds, held below what a long long can take (a damaged file can claim any time):
    // 10^15 s reads as 277777777777:46:40.
    constexpr double kLongest = 1e15;
    const long long total =
        std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::min(seconds, kLongest)) : 0;
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long secs = total % 60;
    auto two = [](long long v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    if (hours > 0)
        return std::to_string(hours) + ":" + two(minutes) + ":" + two(secs);
    return std::to_string(minutes) + ":" + two(secs);
}

}  // namespace qintaro::engine
