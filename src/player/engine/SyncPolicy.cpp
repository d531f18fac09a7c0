#include "player/engine/SyncPolicy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

const char* formatTime(double seconds, char (&buffer)[32])
{
    long long s = seconds > 0 && std::isfinite(seconds) ? (long long)seconds : 0;
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", s / 60, s % 60);
    return buffer;
}

}  // namespace qintaro::engine
