#include "player/win32/PlayerControl.h"
#include "player/win32/Utf8.h"
#include "player/win32/WriterCheck.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <vector>

#include "trace/Trace.h"

namespace qintaro::player {
namespace {

constexpr int kPositionKey = 2;  // the bridge keeps only the newest position; 1 is the picture's

bool SameName(std::wstring_view a, std::wstring_view b)
{
    // Members are found by name without regard to letter case, as late binding does.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

bool ToBool(const toolkit::Value& v)
{
    if (auto b = std::get_if<bool>(&v))
        return *b;
    if (auto i = std::get_if<int>(&v))
        return *i != 0;
    if (auto d = std::get_if<double>(&v))
        return *d != 0.0;
    throw toolkit::ControlError("a Boolean value was expected");
}

int ToInt(const toolkit::Value& v)
{
    if (auto i = std::get_if<int>(&v))
        return *i;
    if (auto d = std::get_if<double>(&v))
        return static_cast<int>(*d);
    throw toolkit::ControlError("a number was expected");
}

const std::wstring& ToText(const toolkit::Value& v)
{
    if (auto s = std::get_if<std::wstring>(&v))
        return *s;
    throw toolkit::ControlError("a text was expected");
}

// Reads the head of the movie file and its size; false when it cannot be read.
bool ReadMovieHead(const std::wstring& path, std::string& head, std::uint64_t& size)
{
    const toolkit::KernelHandle file = toolkit::OwnFile(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER length{};
    char buffer[kMovieHeadSize] = {};
    DWORD read = 0;
    if (!GetFileSizeEx(file.get(), &length) || !ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr))
        return false;
    head.assign(buffer, read);
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

}  // namespace

void RegisterPlayerControl(const std::wstring& progId)
{
    toolkit::RegisterControlClass(progId, [](HWND parent, toolkit::ControlEvents& events) {
        return std::unique_ptr<toolkit::ControlObject>(new PlayerControl(parent, events));
    });
}

// --- Members -----------------------------------------------------------------------------------

void PlayerControl::SetProperty(std::wstring_view member, const toolkit::Value& value)
{
    if (SameName(member, L"AllowFullScreen")) {
        allowFullScreen_ = ToBool(value);
        if (!FullScreenAvailable())
            LeaveFullScreen();
    } else if (SameName(member, L"BackgroundColor")) {
        backgroundColor_ = ToInt(value);
    } else if (SameName(member, L"Menu")) {
        menu_ = ToBool(value);
    } else if (SameName(member, L"FlashVars")) {
        flashVars_ = ToText(value);
    } else {
        throw toolkit::ControlError("the player has no such property");
    }
    Redraw(false);
}

toolkit::Value PlayerControl::GetProperty(std::wstring_view member) const
{
    if (SameName(member, L"AllowFullScreen"))
        return allowFullScreen_;
    if (SameName(member, L"BackgroundColor"))
        return backgroundColor_;
    if (SameName(member, L"Menu"))
        return menu_;
    if (SameName(member, L"FlashVars"))
        return flashVars_;
    throw toolkit::ControlError("the player has no such property");
}

toolkit::Value PlayerControl::Invoke(std::wstring_view member, const std::vector<toolkit::Value>& arguments)
{
    if (!SameName(member, L"LoadMovie"))
        throw toolkit::ControlError("the player has no such method");
    if (arguments.size() != 2)
        throw toolkit::ControlError("LoadMovie takes a layer and an address");
    ToInt(arguments[0]);  // one movie per control: every layer shows the same place
    LoadMovie(ToText(arguments[1]));
    return {};
}

void PlayerControl::LoadMovie(const std::wstring& address)
{
    trace::Mark("player: LoadMovie begin");
    // A second load replaces whatever the first one plays.
    LeaveFile();
    LeaveFullScreen();
    engine_.reset();
    audio_.reset();
    link_.reset();
    comments_->Close();
    bridge_->Discard();  // what the old engine handed over is of no interest now
    ++generation_;
    failure_.clear();
    notice_.clear();
    if (hwnd_)
        SetWindowTextW(hwnd_, L"");
    movieOk_ = false;
    waitingAtStart_ = false;
    duration_ = position_ = 0.0;
    clipStart_ = clipEnd_ = -1.0;  // a save already running goes on
    presenter_->Clear();
    firstDrawn_ = lastDrawn_ = {};
    drawnPicture_ = 0;

    settings_ = ReadMovieSettings(ToUtf8(address), ToUtf8(flashVars_));
    std::string head;
    std::uint64_t size = 0;
    movieOk_ = ReadMovieHead(FromUtf8(settings_.moviePath), head, size) && IsPlayerMovie(head, size);
    if (movieOk_ && !settings_.file.empty()) {
        // A file the player before asked its host for comes with its volume, mute and full
        // screen, and the next part of a recording with the engine that player opened ahead.
        std::unique_ptr<EngineSet> part = TakeParked();
        const bool fullScreen = std::exchange(watch_.enterFullScreen, false);
        link_ = part ? std::move(part->link) : std::make_unique<EngineLink>();
        audio_ = part ? std::move(part->audio) : std::make_unique<AudioOutput>();
        engine_ = part ? std::move(part->engine) : std::make_unique<engine::Engine>(link_->relay, &link_->gate, audio_.get());
        link_->engine = engine_.get();
        link_->gate.SetTarget(presenter_.get());
        engine_->setVolume(volume_);
        engine_->setMuted(muted_);
        engine_->setBackground(static_cast<std::uint32_t>(backgroundColor_) & 0xFFFFFF);
        engine_->setWriterCheck(CheckWriter);
        engine_->setSpeed(speed_);
        UpdateBox();
        waitingAtStart_ = !settings_.autostart;
        if (part) {
            TakeOver();
        } else {
            // Its first picture waits (a moment) until it is known whether the file opens where
            // it was left (ResumeAtOpen).
            watch_.resumeAllowed = true;
            link_->relay.SetTarget(this);
            // A name not there as written is looked for decoded, on the engine's reader thread.
            engine_->open(settings_.file, settings_.autostart, settings_.decodedFile);
        }
        trace::Mark("player: engine opening");
        if (fullScreen)
            EnterFullScreen();
        // The recorder's comments beside the video, read meanwhile.
        comments_->Open(comments::CommentFileFor(std::filesystem::path(FromUtf8(settings_.file))).wstring(),
                        CommentOverlay::Origin::BesideVideo);
    }
    tracedPicture_ = false;
    Redraw(false);
    trace::Mark("player: LoadMovie end");
}

// --- The engine's reports, handed to the UI thread ---------------------------------------------

template <typename... Params, typename... Args>
void PlayerControl::Report(int latestKey, void (PlayerControl::*apply)(Params...), const Args&... args) noexcept
{
    try {
        auto work = [this, g = generation_, apply, ... values = args] {
            if (g == generation_)
                (this->*apply)(values...);
        };
        if (latestKey != 0)
            bridge_->PostLatest(latestKey, std::move(work));
        else
            bridge_->Post(std::move(work));
    } catch (...) {
        // Lost; see the declaration.
    }
}

void PlayerControl::onOpened(const engine::MediaInfo& info)
{
    Report(0, &PlayerControl::ShowOpened, info.durationSeconds, info.leftOut);
    FileIdentity file;
    const double resumedAt = ResumeAtOpen(info, file);
    Report(0, &PlayerControl::ShowFileKnown, file, resumedAt);
}
void PlayerControl::onPlaying() { Report(0, &PlayerControl::ShowPlaying); }
void PlayerControl::onHalted(engine::HaltReason reason)
{
    if (reason == engine::HaltReason::Ended)
        trace::Mark("player: the end reported");
    Report(0, &PlayerControl::ShowHalted, reason);
}
void PlayerControl::onPosition(double seconds, double duration)
{
    Report(kPositionKey, &PlayerControl::ShowPosition, seconds, duration);
}
void PlayerControl::onFirstFrame() {}
void PlayerControl::onFailed(engine::OpenError, const std::string& reason) { Report(0, &PlayerControl::ShowFailure, reason); }

void PlayerControl::ShowOpened(double duration, const std::string& leftOut)
{
    duration_ = duration;
    notice_ = FromUtf8(leftOut);
    if (!notice_.empty() && hwnd_)
        SetTimer(hwnd_, kNoticeTimer, kNoticeShown, nullptr);
    Redraw(false);
}

std::wstring PlayerControl::TrackLabel(const engine::Track& track, int number)
{
    std::wstring label = (track.video ? L"Picture " : L"Sound ") + std::to_wstring(number) + L": " + FromUtf8(track.codec);
    if (!track.name.empty())
        label += L", " + FromUtf8(track.name);
    return label;
}

void PlayerControl::ShowPlaying()
{
    waitingAtStart_ = false;
    UpdateCommentTimer();
    Redraw(true);
    SendCommand(L"play");
}

void PlayerControl::ShowHalted(engine::HaltReason reason)
{
    UpdateCommentTimer();
    Redraw(true);
    // Waiting paused on the first picture, when not told to start, is no halt.
    if (waitingAtStart_ && reason == engine::HaltReason::Paused) {
        waitingAtStart_ = false;
        return;
    }
    waitingAtStart_ = false;
    // At its end, the next part of a recording plays on; the player that shows it says "play".
    if (reason == engine::HaltReason::Ended && PlayOnAtEnd())
        return;  // this player is gone
    SendCommand(L"pause");
}

void PlayerControl::ShowPosition(double seconds, double duration)
{
    position_ = seconds;
    if (duration > 0)
        duration_ = duration;
    Redraw(true);
    WatchPosition(seconds);
}

void PlayerControl::ShowFailure(const std::string& reason)
{
    const std::wstring text = FromUtf8(reason);
    failure_ = text.empty() ? L"Not a video file" : text;
    // The line is also the window's text: what assistive tools and other programs read.
    SetWindowTextW(hwnd_, failure_.c_str());
    LeaveFullScreen();
    Redraw(false);
}

void PlayerControl::SendCommand(const wchar_t* command)
{
    events_.OnControlEvent(L"FSCommand", {{L"command", std::wstring(command)}, {L"args", std::wstring()}});
}

// --- The user's actions ------------------------------------------------------------------------

void PlayerControl::TogglePlay()
{
    if (engine_ && failure_.empty())
        engine_->toggle();
}

void PlayerControl::SeekTo(double seconds)
{
    if (engine_ && failure_.empty())
        engine_->seek(seconds, engine::SeekMode::Exact);
}

void PlayerControl::SeekBy(double seconds)
{
    if (engine_ && failure_.empty())
        engine_->seekRelative(seconds, engine::SeekMode::Exact);
}

void PlayerControl::ChangeVolume(int delta)
{
    volume_ = std::clamp(volume_ + delta, 0, 100);
    muted_ = false;
    if (engine_) {
        engine_->setVolume(volume_);
        engine_->setMuted(false);
    }
    Redraw(true);
}

void PlayerControl::ToggleMute()
{
    muted_ = !muted_;
    if (engine_)
        engine_->setMuted(muted_);
    Redraw(true);
}

const BarState& PlayerControl::Bar() const
{
    bar_.active = engine_ != nullptr && failure_.empty();
    bar_.volume = volume_;
    bar_.muted = muted_;
    bar_.playing = engine_ && engine_->state() == engine::PlayState::Playing;
    bar_.fullScreenAvailable = FullScreenAvailable() && bar_.active;
    bar_.fullScreen = fullScreen_ != nullptr;
    bar_.duration = duration_;
    bar_.position = dragging_ && scrubPending_ >= 0 ? scrubPending_ : position_;
    // A local file is there in full once it has opened.
    bar_.loaded = duration_;
    bar_.speed = speed_;
    bar_.clipStart = clipStart_;
    bar_.clipEnd = clipEnd_;
    return bar_;
}

}  // namespace qintaro::player
