/*
 * Lays out, hit-tests and paints the player's control bar with plain GDI calls. LayoutBar cuts the
 * bar into its parts from the left, and HitTest, SeekTimeAt and PaintBar all read that one
 * BarLayout, so input and drawing agree only when they are handed the same layout for the current
 * bar size. PaintBar draws everything from a BarState snapshot: the background, the three icons,
 * the seek track with its loaded, played and clip marks and a thumb, then the time text on the
 * right. Solid areas are filled through ExtTextOutW, so painting leaves the DC's background colour
 * changed.
 */
#include "player/win32/ControlBar.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "player/MovieSettings.h"
#include "player/engine/SyncPolicy.h"

namespace qintaro::player {
namespace {

constexpr COLORREF kBarColour = RGB(28, 28, 28);
constexpr COLORREF kIconColour = RGB(235, 235, 235);
constexpr COLORREF kInertColour = RGB(100, 100, 100);
constexpr COLORREF kTrackColour = RGB(70, 70, 70);
constexpr COLORREF kLoadedColour = RGB(120, 120, 120);
constexpr COLORREF kPlayedColour = RGB(40, 150, 235);
constexpr COLORREF kClipColour = RGB(240, 180, 40);

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

void Fill(HDC dc, const RECT& r, COLORREF colour)
{
    // ETO_OPAQUE with no text fills the rectangle in the background colour, so no brush is created
    // per fill.
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

void FillPolygon(HDC dc, const POINT* points, int count, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    // A pen of the same colour keeps the polygon's edge from showing in another colour.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, points, count);
    // The old objects go back in before deleting, since a GDI object still selected into a DC
    // cannot be deleted.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// A square of side s centred in r.
RECT IconBox(const RECT& r)
{
    // About half the height: a 20-pixel bar gives an 11-pixel icon, and never less than 4.
    const int s = std::max(4, Height(r) * 11 / 20);
    const int x = r.left + (Width(r) - s) / 2;
    const int y = r.top + (Height(r) - s) / 2;
    return RECT{x, y, x + s, y + s};
}

void PaintVolume(HDC dc, const RECT& r, const BarState& state, COLORREF colour)
{
    // Eight rising bars; as many are lit as the level reaches. Muted: all dim, crossed.
    constexpr int kSteps = 8;
    // With a 20-high, 40-wide volume rectangle: pad 4, an area 32 by 12, slots 4 wide.
    const int pad = Height(r) / 5;
    const RECT area{r.left + pad, r.top + pad, r.right - pad, r.bottom - pad};
    const int slot = std::max(2, Width(area) / kSteps);
    // The level rounded to eighths: volume 80 gives (640 + 50) / 100 = 6 lit bars, 100 gives 8, 6
    // gives 0.
    const int lit = state.muted ? 0 : (state.volume * kSteps + 50) / 100;
    for (int i = 0; i < kSteps; ++i) {
        const int h = std::max(2, Height(area) * (i + 1) / kSteps);
        // Each bar is one pixel narrower than its slot, leaving a gap between bars.
        const RECT b{area.left + i * slot, area.bottom - h, area.left + i * slot + slot - 1,
                     area.bottom};
        Fill(dc, b, i < lit ? colour : kTrackColour);
    }
    if (state.muted) {
        HPEN pen = CreatePen(PS_SOLID, std::max(1, Height(r) / 10), colour);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, area.left, area.top, nullptr);
        LineTo(dc, area.left + kSteps * slot, area.bottom);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

void PaintFullScreenButton(HDC dc, const RECT& r, bool fullScreen, COLORREF colour)
{
    // Four corner brackets; pointing inwards while full screen.
    const RECT box = IconBox(r);
    const int t = std::max(1, Height(r) / 10);
    const int len = Width(box) / 3;
    const POINT corners[4] = {{box.left, box.top}, {box.right, box.top},
                              {box.left, box.bottom}, {box.right, box.bottom}};
    for (int i = 0; i < 4; ++i) {
        // sx and sy point from each corner towards the middle of the box.
        const int sx = i % 2 == 0 ? 1 : -1;
        const int sy = i < 2 ? 1 : -1;
        POINT c = corners[i];
        // Full screen moves the bracket's vertex len inwards and turns its arms back towards the
        // box edges.
        if (fullScreen) {
            c.x += sx * len;
            c.y += sy * len;
        }
        const int hx = fullScreen ? -sx : sx;
        const int vy = fullScreen ? -sy : sy;
        RECT h{std::min(c.x, c.x + hx * len), c.y, std::max(c.x, c.x + hx * len), c.y};
        RECT v{c.x, std::min(c.y, c.y + vy * len), c.x, std::max(c.y, c.y + vy * len)};
        h.bottom = h.top + t;
        // These shifts keep each stroke inside its corner's len-by-len square, as a rectangle's
        // right and bottom are exclusive, so the two strokes of a bracket meet at its vertex.
        if (sy < 0 && !fullScreen) OffsetRect(&h, 0, -t);
        if (sy > 0 && fullScreen) OffsetRect(&h, 0, -t);
        v.right = v.left + t;
        if (sx < 0 && !fullScreen) OffsetRect(&v, -t, 0);
        if (sx > 0 && fullScreen) OffsetRect(&v, -t, 0);
        Fill(dc, h, colour);
        Fill(dc, v, colour);
    }
}

void PaintPlayPause(HDC dc, const RECT& r, bool playing, COLORREF colour)
{
    const RECT box = IconBox(r);
    if (playing) {  // pause sign: two bars
        // Two bars a third of the box wide, with the remaining third as the gap.
        const int w = std::max(1, Width(box) / 3);
        Fill(dc, RECT{box.left, box.top, box.left + w, box.bottom}, colour);
        Fill(dc, RECT{box.right - w, box.top, box.right, box.bottom}, colour);
    } else {        // play sign: a triangle pointing right
        const POINT points[3] = {{box.left, box.top}, {box.right, (box.top + box.bottom) / 2},
                                 {box.left, box.bottom}};
        FillPolygon(dc, points, 3, colour);
    }
}

}  // namespace

int BarHeight(int dpi)
{
    // 144 dpi gives 30 pixels; a dpi of 0 or less is taken as 96.
    return MulDiv(20, dpi > 0 ? dpi : 96, 96);
}

BarLayout LayoutBar(const RECT& bar, int timeWidth)
{
    BarLayout l;
    l.bar = bar;
    const int h = Height(bar);
    // For a 400-wide, 20-high bar with timeWidth 80: pad 5, volume 0–40, full screen 40–60,
    // play/pause 60–80, time 315–400, seek 80–315, track 85–310, 4 high from y 8.
    const int pad = std::max(2, h / 4);
    int x = bar.left;
    l.volume = RECT{x, bar.top, x + 2 * h, bar.bottom};
    x = l.volume.right;
    l.fullScreen = RECT{x, bar.top, x + h, bar.bottom};
    x = l.fullScreen.right;
    l.playPause = RECT{x, bar.top, x + h, bar.bottom};
    x = l.playPause.right;
    // On a bar too narrow for the text, the time starts right after play/pause and the seek area
    // shrinks to zero width.
    l.time = RECT{std::max<LONG>(x, bar.right - timeWidth - pad), bar.top,
                  bar.right, bar.bottom};
    l.seek = RECT{x, bar.top, std::max(x, static_cast<int>(l.time.left)), bar.bottom};
    const int th = std::max(2, h / 5);
    const int ty = bar.top + (h - th) / 2;
    l.seekTrack = RECT{l.seek.left + pad, ty, std::max<LONG>(l.seek.left + pad, l.seek.right - pad),
                       ty + th};
    return l;
}

BarPart HitTest(const BarLayout& l, POINT p)
{
    if (!PtInRect(&l.bar, p))
        return BarPart::None;
    // Left half of the volume rectangle lowers the volume, right half raises it.
    if (PtInRect(&l.volume, p))
        return p.x < l.volume.left + Width(l.volume) / 2 ? BarPart::VolumeDown : BarPart::VolumeUp;
    if (PtInRect(&l.fullScreen, p))
        return BarPart::FullScreen;
    if (PtInRect(&l.playPause, p))
        return BarPart::PlayPause;
    if (PtInRect(&l.seek, p))
        return BarPart::Seek;
    if (PtInRect(&l.time, p))
        return BarPart::Time;
    return BarPart::None;
}

double SeekTimeAt(const BarLayout& l, int x, double duration)
{
    const int w = Width(l.seekTrack);
    if (w <= 0 || duration <= 0)
        return 0.0;
    // Points beyond the track's ends, still within the seek area, clamp to 0 or the duration: with
    // track 85–310 and a 600-second file, x 190 gives 105 / 225 × 600 = 280 seconds.
    const double f = std::clamp(static_cast<double>(x - l.seekTrack.left) / w, 0.0, 1.0);
    return f * duration;
}

std::wstring SpeedText(double speed)
{
    wchar_t text[16];
    // %g drops trailing zeros: 1.5 gives "1.5×", 2 gives "2×".
    std::swprintf(text, 16, L"%g\u00d7", speed);
    return text;
}

std::wstring TimeText(const BarState& state)
{
    const std::string text = engine::formatTime(state.position) + " / " + engine::formatTime(state.duration);
    // The narrow text is widened character by character.
    std::wstring out(text.begin(), text.end());
    // A tolerance, so a speed that comes out only near 1 after arithmetic still shows no prefix.
    if (std::fabs(state.speed - 1.0) > 1e-6)
        out = SpeedText(state.speed) + L"  " + out;  // the time counts the file's time
    return out;
}

void PaintBar(HDC dc, const BarLayout& l, const BarState& state, HFONT font)
{
    Fill(dc, l.bar, kBarColour);
    const COLORREF on = state.active ? kIconColour : kInertColour;
    PaintVolume(dc, l.volume, state, on);
    PaintFullScreenButton(dc, l.fullScreen, state.fullScreen,
                          state.fullScreenAvailable ? on : kInertColour);
    PaintPlayPause(dc, l.playPause, state.playing, on);

    Fill(dc, l.seekTrack, kTrackColour);
    if (state.duration > 0) {
        const int w = Width(l.seekTrack);
        // Maps a time to a track x, rounded and clamped to the track, so marks past the duration
        // stop at its right end.
        auto at = [&](double t) {
            return l.seekTrack.left +
                   static_cast<int>(std::clamp(t / state.duration, 0.0, 1.0) * w + 0.5);
        };
        Fill(dc, RECT{l.seekTrack.left, l.seekTrack.top, at(state.loaded), l.seekTrack.bottom},
             kLoadedColour);
        // Played is drawn over loaded, so the loaded stretch shows only beyond the position.
        const int played = at(state.position);
        Fill(dc, RECT{l.seekTrack.left, l.seekTrack.top, played, l.seekTrack.bottom}, kPlayedColour);
        const int k = Height(l.bar) / 4;
        const int cy = (l.seekTrack.top + l.seekTrack.bottom) / 2;
        // The stretch marked for a clip: a band on either side of the track, from one mark to
        // the other (or from the start, or to the end, when one is not set).
        if (state.clipStart >= 0 || state.clipEnd >= 0) {
            const int from = at(std::max(state.clipStart, 0.0));
            // At least one pixel wide, so a clip whose ends coincide still shows.
            const int to = std::max<int>(at(state.clipEnd >= 0 ? state.clipEnd : state.duration), from + 1);
            const int t = std::max(1, Height(l.seekTrack) / 2);
            Fill(dc, RECT{from, l.seekTrack.top - t - 1, to, l.seekTrack.top - 1}, kClipColour);
            Fill(dc, RECT{from, l.seekTrack.bottom + 1, to, l.seekTrack.bottom + t + 1}, kClipColour);
        }
        // The thumb: k wide and 2k high, centred on the played position.
        Fill(dc, RECT{played - k / 2, cy - k, played - k / 2 + k, cy + k}, on);
    }

    const std::wstring text = TimeText(state);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, on);
    // A copy, as DrawTextW takes the rectangle by non-const pointer.
    RECT t = l.time;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t,
              DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    // The DC is left in opaque mode, not in whatever mode it had before.
    SetBkMode(dc, OPAQUE);
    SelectObject(dc, old);
}

}  // namespace qintaro::player
