// The player's side of the live comments: their lines, their redraw timer, their menu and the
// choice of another comment file. UI thread only.

#include <filesystem>

#include "player/win32/PlayerControl.h"

namespace qintaro::player {
namespace {

constexpr UINT kCommentFrame = 15;   // ms: comments move at the screen's pace
constexpr ULONGLONG kPicturesDrive = 60;  // ms: pictures that come this often redraw them anyway
constexpr UINT kLineShown = 2000;    // ms

std::filesystem::path FromUtf8Path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

void PlayerControl::ShowLine(const std::wstring& text)
{
    notice_ = text;
    if (hwnd_)
        SetTimer(hwnd_, kNoticeTimer, kLineShown, nullptr);
    Redraw(false);
}

void PlayerControl::UpdateCommentTimer()
{
    if (!hwnd_)
        return;
    // While playback runs and there are comments to show: they move over a still picture too.
    if (engine_ && engine_->state() == engine::PlayState::Playing && comments_->HasComments() && CommentOverlay::Shown())
        SetTimer(hwnd_, kCommentTimer, kCommentFrame, nullptr);
    else
        KillTimer(hwnd_, kCommentTimer);
}

void PlayerControl::OnCommentTimer()
{
    if (!engine_ || engine_->state() != engine::PlayState::Playing) {
        UpdateCommentTimer();
        return;
    }
    // A video of 17 pictures a second or more redraws them with every picture.
    if (GetTickCount64() - lastPictureTick_ < kPicturesDrive)
        return;
    if (comments_->Moving(engine_->position()))
        Redraw(false);
}

void PlayerControl::OnCommentCommand(UINT id)
{
    if (comments_->OnMenu(id) != CommentOverlay::Action::ChooseFile || !engine_)
        return;
    const std::filesystem::path video = FromUtf8Path(settings_.file);
    const auto alive = alive_;
    const std::wstring chosen = CommentOverlay::ChooseFile(GetAncestor(hwnd_, GA_ROOT), video.parent_path().wstring());
    if (!*alive || chosen.empty())
        return;  // the control was removed while the dialog was open, or nothing was chosen
    LoadComments(chosen);
}

void PlayerControl::LoadComments(const std::wstring& path)
{
    if (!engine_ || !failure_.empty())
        return;
    comments_->Open(path, CommentOverlay::Origin::Chosen);
    UpdateCommentTimer();
    Redraw(false);
}

}  // namespace qintaro::player
