// The player's windows: the child window the container places, and the full-screen window that
// covers the monitor while the video is shown full screen. UI thread only.

#include <windowsx.h>

#include <cmath>

#include "player/win32/PlayerControl.h"
#include "toolkit/WindowProcedure.h"
#include "trace/Trace.h"

namespace qintaro::player {
namespace {

constexpr UINT_PTR kBarHideTimer = 1;
constexpr UINT kBarHideDelay = 2000;
constexpr UINT_PTR kScrubTimer = 2;
constexpr UINT kScrubInterval = 60;
constexpr int kVolumeStep = 10;
constexpr double kSeekStep = 5.0;
constexpr UINT kMenuPlay = 1, kMenuMute = 2, kMenuFullScreen = 3;
constexpr UINT kMenuTrack = 100;  // + the track's place in MediaInfo::tracks

COLORREF FromRgb(int rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

HFONT MakeFont(int points, int dpi, int weight)
{
    return CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

// A line over the top of the picture, white on a dark band, readable on any picture.
void PaintNotice(HDC dc, const RECT& video, const std::wstring& text, HFONT font)
{
    HGDIOBJ old = SelectObject(dc, font);
    RECT measure{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    const int height = (measure.bottom - measure.top) * 3 / 2;
    RECT band{video.left, video.top, video.right, std::min<LONG>(video.bottom, video.top + height)};
    SetBkColor(dc, RGB(32, 32, 32));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &band, nullptr, 0, nullptr);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &band,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetBkMode(dc, OPAQUE);
    SelectObject(dc, old);
}

}  // namespace

void PlayerControl::BackBuffer::Release()
{
    dc.reset();  // the bitmap leaves the DC with it, and can go then
    bitmap.reset();
    size = SIZE{};
    bits = nullptr;
}

void PlayerControl::DestroyQuietly(HWND hwnd)
{
    // Nothing of the control is asked while its window goes.
    toolkit::ForgetWindowOwner<PlayerControl>(hwnd);
    DestroyWindow(hwnd);
}

void PlayerControl::RegisterClasses()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;  // no CS_HREDRAW/VREDRAW: a resize repaints without a flash
    wc.lpfnWndProc = &toolkit::WindowProcedure<PlayerControl, &PlayerControl::OnPlayerMessage>;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    wc.lpfnWndProc = &toolkit::WindowProcedure<PlayerControl, &PlayerControl::OnFullScreenMessage>;
    wc.lpszClassName = kFullScreenClassName;
    RegisterClassExW(&wc);
    registered = true;
}

PlayerControl::PlayerControl(HWND parent, toolkit::ControlEvents& events) : events_(events)
{
    RegisterClasses();
    HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    barFont_.reset(MakeFont(8, dpi_, FW_NORMAL));
    textFont_.reset(MakeFont(10, dpi_, FW_BOLD));
    window_.reset(CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                                  nullptr, GetModuleHandleW(nullptr), this));
    hwnd_ = window_.get();
    if (!hwnd_)
        throw toolkit::ControlError("the player window could not be created");
    // Should one of these fail, the members made so far, the window among them, go again.
    bridge_ = std::make_shared<UiBridge>(hwnd_);
    comments_ = std::make_unique<CommentOverlay>(bridge_, [this](const std::wstring& line) { ShowLine(line); },
                                                 [this] { UpdateCommentTimer(); Redraw(false); });
    presenter_ = std::make_unique<VideoPresenter>(bridge_, [this] {
        lastPictureTick_ = GetTickCount64();
        Redraw(false);
        comments_->FirstPictureShown();
    });
}

PlayerControl::~PlayerControl()
{
    LeaveFile();    // where the file was left is kept
    FinishSaves();  // pictures being written are finished
    *alive_ = false;
    save_.reset();  // a save not yet done is cancelled; its partial output goes
    // Nothing the engine's threads still hand over runs from here on; then they stop.
    bridge_->Close();
    engine_.reset();
    audio_.reset();
    link_.reset();
    if (fullScreen_)
        DestroyWindow(fullScreen_);
    window_.reset();
}

BarLayout PlayerControl::BarLayoutFor(const RECT& client, bool fullScreenView) const
{
    (void)fullScreenView;
    const int h = BarHeight(dpi_);
    const RECT bar{client.left, client.bottom - h, client.right, client.bottom};
    // The time text is as wide as it can get for this duration.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, barFont_.get());
    std::wstring sample = duration_ >= 3600 ? L"00:00:00 / 00:00:00" : L"00:00 / 00:00";
    if (std::fabs(speed_ - 1.0) > 1e-6)
        sample = SpeedText(0.75) + L"  " + sample;
    SIZE extent{};
    GetTextExtentPoint32W(dc, sample.c_str(), static_cast<int>(sample.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return LayoutBar(bar, extent.cx);
}

RECT PlayerControl::ShownPart(const RECT& client) const
{
    // The window's layout may make the player larger than the window (maximized, it reaches
    // below it): the picture and the bar go where the user can see them.
    HWND parent = GetParent(hwnd_);
    RECT shown{};
    if (!parent || !GetClientRect(parent, &shown))
        return client;
    MapWindowPoints(parent, hwnd_, reinterpret_cast<POINT*>(&shown), 2);
    if (!IntersectRect(&shown, &shown, &client))
        return client;  // nothing of it shows: laid out as a whole
    return shown;
}

RECT PlayerControl::ViewRect(HWND hwnd) const
{
    RECT client{};
    GetClientRect(hwnd, &client);
    return hwnd == fullScreen_ ? client : ShownPart(client);
}

void PlayerControl::PaintContent(HDC dc, const RECT& client, bool fullScreenView) const
{
    const COLORREF background = FromRgb(backgroundColor_);
    // Without a usable movie, or a movie with nothing to play, the control is its background.
    if (!movieOk_ || settings_.file.empty()) {
        SetBkColor(dc, background);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
        return;
    }
    const RECT view = fullScreenView ? client : ShownPart(client);
    if (!EqualRect(&view, &client)) {
        // What lies outside the window gets the background only.
        const int saved = SaveDC(dc);
        ExcludeClipRect(dc, view.left, view.top, view.right, view.bottom);
        SetBkColor(dc, background);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
        RestoreDC(dc, saved);
    }
    const BarLayout layout = BarLayoutFor(view, fullScreenView);
    const bool barShown = !fullScreenView || fullScreenBarShown_;
    RECT video = view;
    if (!fullScreenView)
        video.bottom = layout.bar.top;
    if (failure_.empty()) {
        presenter_->Paint(dc, video, background);
        if (engine_) {
            // Into the back buffer's memory when painting there.
            const BackBuffer& b = dc == fullScreenBuffer_.dc.get() ? fullScreenBuffer_ : buffer_;
            const CommentOverlay::Pixels pixels{b.bits, int(b.size.cx) * 4, int(b.size.cx), int(b.size.cy)};
            comments_->Paint(dc, presenter_->PictureRect(video), engine_->position(),
                             b.bits && dc == b.dc.get() ? &pixels : nullptr);
        }
    } else {
        SetBkColor(dc, background);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &video, nullptr, 0, nullptr);
        HGDIOBJ old = SelectObject(dc, textFont_.get());
        SetBkMode(dc, TRANSPARENT);
        // Readable on any background: white on dark, black on light.
        const int r = backgroundColor_ >> 16 & 0xFF, g = backgroundColor_ >> 8 & 0xFF, b = backgroundColor_ & 0xFF;
        SetTextColor(dc, r * 299 + g * 587 + b * 114 > 128000 ? RGB(0, 0, 0) : RGB(255, 255, 255));
        RECT line = video;
        DrawTextW(dc, failure_.c_str(), static_cast<int>(failure_.size()), &line,
                  DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        SetBkMode(dc, OPAQUE);
        SelectObject(dc, old);
    }
    if (failure_.empty() && !notice_.empty())
        PaintNotice(dc, video, notice_, textFont_.get());
    PaintSaving(dc, video);
    if (barShown)
        PaintBar(dc, layout, Bar(), barFont_.get());
}

void PlayerControl::PaintBuffered(HWND hwnd, HDC target)
{
    RECT client;
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom;
    if (w <= 0 || h <= 0)
        return;
    BackBuffer& buffer = hwnd == fullScreen_ ? fullScreenBuffer_ : buffer_;
    // The buffer only grows while the window is being resized, so a resize every 50 ms does not
    // make a bitmap every time.
    if (!buffer.dc || buffer.size.cx < w || buffer.size.cy < h) {
        const SIZE size{std::max<LONG>(w, buffer.size.cx), std::max<LONG>(h, buffer.size.cy)};
        buffer.Release();
        // A 32-bit DIB section: the comments are laid over the picture in its memory.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = size.cx;
        info.bmiHeader.biHeight = -size.cy;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        buffer.bitmap.reset(CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        buffer.dc.reset(CreateCompatibleDC(target));
        if (!buffer.dc || !buffer.bitmap) {
            buffer.Release();
            PaintContent(target, client, hwnd == fullScreen_);
            return;
        }
        SelectObject(buffer.dc.get(), buffer.bitmap.get());
        buffer.size = size;
        buffer.bits = bits;
    }
    PaintContent(buffer.dc.get(), client, hwnd == fullScreen_);
    BitBlt(target, 0, 0, w, h, buffer.dc.get(), 0, 0, SRCCOPY);
    if (HasPicture() && PicturesArrived() != drawnPicture_) {
        drawnPicture_ = PicturesArrived();
        lastDrawn_ = std::chrono::steady_clock::now();
        if (firstDrawn_ == std::chrono::steady_clock::time_point{})
            firstDrawn_ = lastDrawn_;
    }
    if (!tracedPicture_ && HasPicture() && trace::Enabled()) {
        tracedPicture_ = true;
        const bool shown = IsWindowVisible(hwnd) != FALSE;
        trace::Mark("player: first picture drawn", shown ? "(window visible)" : "(window hidden)");
    }
}

void PlayerControl::Redraw(bool barOnly)
{
    HWND target = fullScreen_ ? fullScreen_ : hwnd_;
    if (!target || !IsWindowVisible(target)) {
        if (target)
            InvalidateRect(target, nullptr, FALSE);
        return;
    }
    (void)barOnly;  // the back buffer makes a whole repaint as cheap as it needs to be
    HDC dc = GetDC(target);
    PaintBuffered(target, dc);
    ReleaseDC(target, dc);
    ValidateRect(target, nullptr);
}

void PlayerControl::UpdateBox()
{
    RECT r = ViewRect(fullScreen_ ? fullScreen_ : hwnd_);
    if (!fullScreen_)
        r.bottom = std::max<LONG>(r.top, r.bottom - BarHeight(dpi_));
    presenter_->SetBox(r.right - r.left, r.bottom - r.top);
}

// --- Full screen -------------------------------------------------------------------------------

void PlayerControl::EnterFullScreen()
{
    if (fullScreen_ || !FullScreenAvailable() || !engine_ || !failure_.empty())
        return;
    HWND root = GetAncestor(hwnd_, GA_ROOT);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(root ? root : hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& m = monitor.rcMonitor;
    fullScreen_ = CreateWindowExW(0, kFullScreenClassName, L"Qintaro", WS_POPUP, m.left, m.top,
                                  m.right - m.left, m.bottom - m.top, root, nullptr,
                                  GetModuleHandleW(nullptr), this);
    if (!fullScreen_)
        return;
    UpdateBox();
    ShowWindow(fullScreen_, SW_SHOW);
    SetForegroundWindow(fullScreen_);
    SetFocus(fullScreen_);
    ShowFullScreenBar();
    Redraw(false);
}

void PlayerControl::LeaveFullScreen()
{
    if (!fullScreen_)
        return;
    HWND window = fullScreen_;
    fullScreen_ = nullptr;
    if (dragWindow_ == window) {
        dragging_ = false;
        dragWindow_ = nullptr;
    }
    DestroyWindow(window);
    fullScreenBuffer_.Release();
    UpdateBox();
    HWND root = GetAncestor(hwnd_, GA_ROOT);
    if (root && GetForegroundWindow() == root)
        SetFocus(hwnd_);
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void PlayerControl::ShowFullScreenBar()
{
    if (!fullScreen_)
        return;
    const bool wasShown = fullScreenBarShown_;
    fullScreenBarShown_ = true;
    SetTimer(fullScreen_, kBarHideTimer, kBarHideDelay, nullptr);
    if (!wasShown) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        Redraw(true);
    }
}

// --- Input -------------------------------------------------------------------------------------

void PlayerControl::OnMouseDown(HWND hwnd, POINT p)
{
    SetFocus(hwnd);
    if (!engine_)
        return;
    const BarLayout layout = BarLayoutFor(ViewRect(hwnd), hwnd == fullScreen_);
    switch (HitTest(layout, p)) {
    case BarPart::VolumeDown: ChangeVolume(-kVolumeStep); break;
    case BarPart::VolumeUp: ChangeVolume(kVolumeStep); break;
    case BarPart::FullScreen: fullScreen_ ? LeaveFullScreen() : EnterFullScreen(); break;
    case BarPart::PlayPause: TogglePlay(); break;
    case BarPart::Seek:
        if (!failure_.empty() || duration_ <= 0)
            break;
        dragging_ = true;
        dragWindow_ = hwnd;
        SetCapture(hwnd);
        scrubPending_ = SeekTimeAt(layout, p.x, duration_);
        Redraw(true);
        break;
    default: break;
    }
}

void PlayerControl::OnMouseMove(HWND hwnd, POINT p)
{
    if (!dragging_ || hwnd != dragWindow_)
        return;
    scrubPending_ = SeekTimeAt(BarLayoutFor(ViewRect(hwnd), hwnd == fullScreen_), p.x, duration_);
    // The picture follows the drag a few times a second; the exact place is taken on release.
    SetTimer(hwnd, kScrubTimer, kScrubInterval, nullptr);
    Redraw(true);
}

void PlayerControl::OnMouseUp(HWND hwnd, POINT p)
{
    if (!dragging_ || hwnd != dragWindow_)
        return;
    const double target = SeekTimeAt(BarLayoutFor(ViewRect(hwnd), hwnd == fullScreen_), p.x, duration_);
    dragging_ = false;
    dragWindow_ = nullptr;
    scrubPending_ = -1.0;
    KillTimer(hwnd, kScrubTimer);
    ReleaseCapture();
    position_ = target;
    SeekTo(target);
    Redraw(true);
}

bool PlayerControl::OnKey(WPARAM key)
{
    if (GetKeyState(VK_MENU) >= 0 && comments_->OnKey(key, GetKeyState(VK_CONTROL) < 0))
        return true;
    // Other keys with Ctrl or Alt belong to the window's menu.
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
        return false;
    if (OnWatchKey(key))
        return true;
    switch (key) {
    case VK_SPACE: TogglePlay(); return true;
    case VK_LEFT: SeekBy(-kSeekStep); return true;
    case VK_RIGHT: SeekBy(kSeekStep); return true;
    case VK_UP: ChangeVolume(kVolumeStep); return true;
    case VK_DOWN: ChangeVolume(-kVolumeStep); return true;
    case 'M': ToggleMute(); return true;
    case 'F': fullScreen_ ? LeaveFullScreen() : EnterFullScreen(); return true;
    case VK_ESCAPE:  // leaves full screen first; in the window it stops a save
        fullScreen_ ? LeaveFullScreen() : CancelSaving();
        return true;
    default: return OnSpeedKey(key);
    }
}

void PlayerControl::OnContextMenu(HWND hwnd, POINT screen)
{
    if (!menu_)
        return;
    if (screen.x == -1 && screen.y == -1) {  // from the keyboard: at the window's corner
        screen = POINT{0, 0};
        ClientToScreen(hwnd, &screen);
    }
    const bool active = engine_ && failure_.empty();
    const bool playing = active && engine_->state() == engine::PlayState::Playing;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | (active ? 0 : MF_GRAYED), kMenuPlay, playing ? L"Pause" : L"Play");
    AppendMenuW(menu, MF_STRING | (muted_ ? MF_CHECKED : 0), kMenuMute, L"Mute");
    AppendMenuW(menu, MF_STRING | (active && FullScreenAvailable() ? 0 : MF_GRAYED) |
                          (fullScreen_ ? MF_CHECKED : 0),
                kMenuFullScreen, L"Full Screen");
    // A file with several pictures or sounds: each kind that has more than one lists its tracks,
    // the one playing checked.
    const engine::MediaInfo info = active ? engine_->info() : engine::MediaInfo{};
    for (bool video : {true, false}) {
        const auto ofKind = [&](const engine::Track& t) { return t.video == video; };
        if (std::count_if(info.tracks.begin(), info.tracks.end(), ofKind) < 2)
            continue;
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        int number = 0;
        for (std::size_t i = 0; i < info.tracks.size(); ++i) {
            const engine::Track& track = info.tracks[i];
            if (!ofKind(track))
                continue;
            const std::wstring label = TrackLabel(track, ++number);
            const bool playing = track.stream == (video ? info.videoStream : info.audioStream);
            AppendMenuW(menu, MF_STRING | (playing ? MF_CHECKED : 0) | (track.playable ? 0 : MF_GRAYED),
                        kMenuTrack + static_cast<UINT>(i), label.c_str());
        }
    }
    AppendWatchMenu(menu, active);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(MakeSpeedMenu(active)), L"Speed");
    AppendSaveItems(menu, active);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(comments_->MakeMenu(active)), L"Comments");
    const auto alive = alive_;
    const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                       screen.x, screen.y, 0, hwnd, nullptr);
    DestroyMenu(menu);
    if (!*alive)
        return;  // the control was removed while its menu was open
    switch (chosen) {
    case kMenuPlay: TogglePlay(); break;
    case kMenuMute: ToggleMute(); break;
    case kMenuFullScreen: fullScreen_ ? LeaveFullScreen() : EnterFullScreen(); break;
    default:
        if (chosen >= CommentOverlay::kMenuFirst && chosen <= CommentOverlay::kMenuLast)
            OnCommentCommand(chosen);
        else if (OnSaveCommand(chosen) || OnSpeedCommand(chosen))
            break;
        else if (chosen >= kWatchMenuFirst && chosen <= kWatchMenuLast)
            OnWatchCommand(chosen);  // this player may be gone after it
        else if (chosen >= kMenuTrack && chosen - kMenuTrack < info.tracks.size() && engine_)
            engine_->selectTrack(info.tracks[chosen - kMenuTrack].stream);
        break;
    }
}

void PlayerControl::OnDoubleClick(HWND hwnd, POINT p)
{
    const BarLayout layout = BarLayoutFor(ViewRect(hwnd), hwnd == fullScreen_);
    const bool onBar = (hwnd != fullScreen_ || fullScreenBarShown_) && PtInRect(&layout.bar, p);
    if (onBar)
        OnMouseDown(hwnd, p);  // a quick second click on the bar is a click
    else if (engine_)
        fullScreen_ ? LeaveFullScreen() : EnterFullScreen();
}

void PlayerControl::OnCaptureChanged(HWND hwnd, HWND gainer)
{
    if (!dragging_ || hwnd != dragWindow_ || gainer == hwnd)
        return;
    dragging_ = false;
    dragWindow_ = nullptr;
    scrubPending_ = -1.0;
    KillTimer(hwnd, kScrubTimer);
    Redraw(true);
}

void PlayerControl::OnWheel(WPARAM wParam)
{
    const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
    if (notches != 0)
        ChangeVolume(notches * kVolumeStep);
}

void PlayerControl::OnScrubTimer(HWND hwnd)
{
    KillTimer(hwnd, kScrubTimer);
    if (dragging_ && scrubPending_ >= 0 && engine_)
        engine_->seek(scrubPending_, engine::SeekMode::Fast);
}

void PlayerControl::OnNoticeTimer(HWND hwnd)
{
    KillTimer(hwnd, kNoticeTimer);
    notice_.clear();
    Redraw(false);
}

void PlayerControl::OnBarHideTimer(HWND hwnd)
{
    KillTimer(hwnd, kBarHideTimer);
    if (!dragging_) {
        fullScreenBarShown_ = false;
        Redraw(false);
    }
}

void PlayerControl::OnFullScreenGone()
{
    // The system takes the full-screen window with its owner when the program's window goes.
    fullScreen_ = nullptr;
    fullScreenBuffer_.Release();
}

// The player's own window: the bridge's message and its place, then what both windows share.
LRESULT PlayerControl::OnPlayerMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case UiBridge::kMessage:
        if (bridge_)
            bridge_->Drain();
        return 0;
    case WM_SIZE:
    case WM_MOVE:  // what of the player the window shows may have changed
        if (!fullScreen_)
            UpdateBox();
        if (IsWindowVisible(hwnd))
            Redraw(false);
        return 0;
    default:
        return OnViewMessage(hwnd, msg, wParam, lParam);
    }
}

// The full-screen window: its bar that hides, its pointer, its activation and its end.
LRESULT PlayerControl::OnFullScreenMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (fullScreenBarShown_)
            break;
        SetFocus(hwnd);
        ShowFullScreenBar();  // the first click only brings the bar back
        return 0;
    case WM_MOUSEMOVE:
        if (point.x != lastMouse_.x || point.y != lastMouse_.y) {
            lastMouse_ = point;
            ShowFullScreenBar();
        }
        break;
    case WM_TIMER:
        if (wParam != kBarHideTimer)
            break;
        OnBarHideTimer(hwnd);
        return 0;
    case WM_SETCURSOR:
        if (fullScreenBarShown_ || LOWORD(lParam) != HTCLIENT)
            break;
        SetCursor(nullptr);
        return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            SetFocus(hwnd);
        return 0;
    case WM_CLOSE:
        LeaveFullScreen();
        return 0;
    case WM_NCDESTROY:
        if (hwnd == fullScreen_)
            OnFullScreenGone();
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    default:
        break;
    }
    return OnViewMessage(hwnd, msg, wParam, lParam);
}

// What the player's window and the full-screen window share: painting, keys, mouse and menu.
LRESULT PlayerControl::OnViewMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        trace::MarkFirst("player: first WM_PAINT");
        PaintBuffered(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(hwnd, &client);
        PaintContent(reinterpret_cast<HDC>(wParam), client, hwnd == fullScreen_);
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
        if (OnKey(wParam))
            return 0;
        break;
    case WM_LBUTTONDOWN:
        OnMouseDown(hwnd, point);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnDoubleClick(hwnd, point);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(hwnd, point);
        return 0;
    case WM_LBUTTONUP:
        OnMouseUp(hwnd, point);
        return 0;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(hwnd, reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_RBUTTONDOWN:
        SetFocus(hwnd);
        return 0;
    case WM_CONTEXTMENU:
        OnContextMenu(hwnd, point);
        return 0;
    case WM_MOUSEWHEEL:
        OnWheel(wParam);
        return 0;
    case WM_TIMER:
        if (wParam == kScrubTimer)
            OnScrubTimer(hwnd);
        else if (wParam == kNoticeTimer)
            OnNoticeTimer(hwnd);
        else if (wParam == kCommentTimer)
            OnCommentTimer();
        else if (wParam == kSaveTimer)
            OnSaveTimer();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace qintaro::player
