// Saving the video as MP4 from the player: the context menu's items, the clip marks, the Save
// dialog, the job on its own thread while playback goes on, its progress (a thin line over the
// bottom of the picture and the taskbar button) and the line that says what was written. UI
// thread; the job's thread is reached only through the job's own state, read by a timer.

#include <algorithm>
#include <optional>

#include "player/convert/SavePlan.h"
#include "player/win32/PlayerControl.h"
#include "player/win32/SaveDialog.h"
#include "player/win32/Utf8.h"

namespace qintaro::player {

namespace {

constexpr UINT kMenuSave = 0x7100, kMenuClipStart = 0x7101, kMenuClipEnd = 0x7102, kMenuSaveClip = 0x7103,
               kMenuCancelSave = 0x7104;  // apart from the tracks' (100 on) and the comments' (0x7000 on)
constexpr UINT kSaveTick = 100;        // ms between looks at the job
constexpr UINT kResultShown = 8000;    // ms the line saying what was written stays
constexpr COLORREF kLineDone = RGB(40, 150, 235);
constexpr COLORREF kLineToDo = RGB(60, 60, 60);

// The saving thread gives way to playback's threads: background mode lowers its processor, disk
// and memory priority alike.
void LowerPriority()
{
    if (!SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN))
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

// The bytes free in a folder, for the saving thread to tell a full disk by.
std::optional<std::uintmax_t> RoomLeft(const std::string& folder)
{
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(FromUtf8(folder).c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::uintmax_t>(available.QuadPart);
}

}  // namespace

bool PlayerControl::ClipMarked() const
{
    if (clipStart_ < 0 && clipEnd_ < 0)
        return false;
    const double start = std::max(clipStart_, 0.0), end = clipEnd_ >= 0 ? clipEnd_ : duration_;
    return end > start;
}

void PlayerControl::AppendSaveItems(HMENU menu, bool active) const
{
    const UINT idle = active && !save_ ? 0 : MF_GRAYED;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | idle, kMenuSave, L"Save as MP4\u2026");
    AppendMenuW(menu, MF_STRING | (active ? 0 : MF_GRAYED), kMenuClipStart, L"Clip Start Here");
    AppendMenuW(menu, MF_STRING | (active ? 0 : MF_GRAYED), kMenuClipEnd, L"Clip End Here");
    AppendMenuW(menu, MF_STRING | (ClipMarked() ? idle : MF_GRAYED), kMenuSaveClip, L"Save Clip as MP4\u2026");
    if (save_)
        AppendMenuW(menu, MF_STRING, kMenuCancelSave, L"Cancel Saving");
}

bool PlayerControl::OnSaveCommand(UINT chosen)
{
    switch (chosen) {
    case kMenuSave: SaveAsMp4(false); return true;
    case kMenuClipStart: MarkClip(true); return true;
    case kMenuClipEnd: MarkClip(false); return true;
    case kMenuSaveClip: SaveAsMp4(true); return true;
    case kMenuCancelSave: CancelSaving(); return true;
    default: return false;
    }
}

void PlayerControl::MarkClip(bool start)
{
    if (!engine_ || !failure_.empty())
        return;
    const double at = position_;
    // A mark on the wrong side of the other one replaces the stretch: the other one goes.
    if (start) {
        clipStart_ = at;
        if (clipEnd_ >= 0 && clipEnd_ <= at)
            clipEnd_ = -1.0;
    } else {
        clipEnd_ = at;
        if (clipStart_ >= 0 && clipStart_ >= at)
            clipStart_ = -1.0;
    }
    Redraw(true);
}

void PlayerControl::SaveAsMp4(bool clip)
{
    if (!engine_ || !failure_.empty() || save_ || (clip && !ClipMarked()))
        return;
    // The video's own name with ".mp4", in its folder.
    std::wstring source = FromUtf8(settings_.file);
    std::replace(source.begin(), source.end(), L'/', L'\\');
    const std::size_t cut = source.find_last_of(L'\\');
    const std::wstring folder = cut == std::wstring::npos ? std::wstring() : source.substr(0, cut);
    std::wstring name = cut == std::wstring::npos ? source : source.substr(cut + 1);
    if (const std::size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0)
        name.erase(dot);
    name += L".mp4";
    std::wstring title = clip ? L"Save Clip as MP4" : L"Save as MP4";
    if (convert::picturesReencoded(engine_->info()))
        title += L" (the picture is re-encoded: slower)";
    const auto alive = alive_;
    const std::wstring chosen = AskSaveName(fullScreen_ ? fullScreen_ : GetAncestor(hwnd_, GA_ROOT), folder, name, title);
    if (!*alive || chosen.empty() || save_)
        return;  // removed meanwhile, or cancelled
    convert::SaveJob::Request request{ToUtf8(source), ToUtf8(chosen), std::nullopt, &RoomLeft};
    if (clip)
        request.clip = convert::ClipMarks{std::max(clipStart_, 0.0), clipEnd_ >= 0 ? clipEnd_ : duration_};
    try {
        save_ = std::make_unique<convert::SaveJob>(std::move(request), &LowerPriority);
    } catch (...) {
        notice_ = L"Not saved: out of memory";
        SetTimer(hwnd_, kNoticeTimer, kResultShown, nullptr);
        Redraw(false);
        return;
    }
    SetTimer(hwnd_, kSaveTimer, kSaveTick, nullptr);
    taskbar_.Show(GetAncestor(hwnd_, GA_ROOT), 0.0);
    Redraw(false);
}

void PlayerControl::CancelSaving()
{
    if (save_)
        save_->cancel();  // the job ends soon; the timer then says so
}

void PlayerControl::OnSaveTimer()
{
    if (!save_) {
        KillTimer(hwnd_, kSaveTimer);
        return;
    }
    if (!save_->done()) {
        taskbar_.Show(GetAncestor(hwnd_, GA_ROOT), save_->progress());
        Redraw(false);
        return;
    }
    KillTimer(hwnd_, kSaveTimer);
    notice_ = FromUtf8(save_->result().line());
    save_.reset();
    taskbar_.Clear();
    SetTimer(hwnd_, kNoticeTimer, kResultShown, nullptr);
    Redraw(false);
}

void PlayerControl::PaintSaving(HDC dc, const RECT& video) const
{
    if (!save_)
        return;
    const int thickness = std::max(2, MulDiv(3, dpi_, 96));
    RECT line{video.left, std::max<LONG>(video.top, video.bottom - thickness), video.right, video.bottom};
    const int done = line.left + static_cast<int>(std::clamp(save_->progress(), 0.0, 1.0) * (line.right - line.left));
    SetBkColor(dc, kLineToDo);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
    line.right = done;
    SetBkColor(dc, kLineDone);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
}

}  // namespace qintaro::player
