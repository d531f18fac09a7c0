#pragma once

#include <windows.h>

#include <string>

namespace qintaro::player {

// The player's control bar: geometry, hit testing and drawing. From the left: the volume control,
// the full-screen button, play/pause, the seek bar, then elapsed and total time. UI thread only.

enum class BarPart { None, VolumeDown, VolumeUp, FullScreen, PlayPause, Seek, Time };

struct BarState {
    bool active = false;              // a video is open; otherwise the bar is drawn inert
    int volume = 80;                  // 0 to 100
    bool muted = false;
    bool playing = false;
    bool fullScreenAvailable = false;
    bool fullScreen = false;
    double position = 0.0;            // seconds
    double duration = 0.0;            // seconds; 0 when unknown
    double loaded = 0.0;              // seconds read ahead of the start
    double clipStart = -1.0;          // the marked stretch to save as a clip, seconds; -1: not marked
    double clipEnd = -1.0;
    double speed = 1.0;               // shown beside the time when not 1
};

struct BarLayout {
    RECT bar{};
    RECT volume{};
    RECT fullScreen{};
    RECT playPause{};
    RECT seek{};       // the whole clickable seek area
    RECT seekTrack{};  // the drawn track inside it: 0 at its left edge, the duration at its right
    RECT time{};
};

// 20 pixels at 96 dots per inch, in proportion at others.
int BarHeight(int dpi);

// `timeWidth`: the pixels the time text needs at its longest.
BarLayout LayoutBar(const RECT& bar, int timeWidth);

BarPart HitTest(const BarLayout& layout, POINT point);

// The time a point on the seek bar stands for, clamped to [0, duration].
double SeekTimeAt(const BarLayout& layout, int x, double duration);

// "0:07 / 1:23".
std::wstring TimeText(const BarState& state);
// "1.5×": the speed as the bar and the menu show it.
std::wstring SpeedText(double speed);

void PaintBar(HDC dc, const BarLayout& layout, const BarState& state, HFONT font);

}  // namespace qintaro::player
