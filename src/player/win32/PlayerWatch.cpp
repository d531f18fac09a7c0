// Watching long recordings: the next and the previous video of the folder (PgDn, PgUp), the next
// part of a recording played on by itself without a gap, the position kept of a file left part
// way (and Home back to its start), and the picture on the screen saved (S). UI thread, except
// where said.

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "player/PlayerEvents.h"
#include "player/engine/SyncPolicy.h"
#include "player/watch/RecordingParts.h"
#include "player/win32/FolderVideos.h"
#include "player/win32/PictureFile.h"
#include "player/win32/PlayerControl.h"
#include "player/win32/Utf8.h"
#include "player/win32/WriterCheck.h"
#include "trace/Trace.h"

namespace qintaro::player {
namespace {

// The next part is opened this long before the end, once the part playing has played a little (its
// first pictures are not held up by the opening), and from this long before the end in any case.
constexpr double kLookAhead = 10.0, kLookAfterStart = 2.0, kLookAheadLeast = 3.0;  // seconds
// The engine takes data that stops this much before the length the file declares for a file
// damaged there: such a file shows its line, and the next part does not follow it.
constexpr double kDamagedBefore = 2.0;
constexpr UINT kMenuNextFile = PlayerControl::kWatchMenuFirst;
constexpr UINT kMenuPreviousFile = kMenuNextFile + 1;
constexpr UINT kMenuSavePicture = kMenuNextFile + 2;
constexpr auto kSavesWait = std::chrono::seconds(5);  // for pictures still being written as the player goes

std::wstring WindowsPath(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring StemOf(const std::wstring& name)
{
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    const std::wstring x = WindowsPath(a), y = WindowsPath(b);
    return CompareStringOrdinal(x.c_str(), int(x.size()), y.c_str(), int(y.size()), TRUE) == CSTR_EQUAL;
}

// The file a player asked its host to open, with what goes over to the player that opens it:
// the sound's volume, mute and full screen, and the next part of a recording opened ahead.
struct Parked {
    std::wstring path;
    int volume = 100;
    bool muted = false;
    bool fullScreen = false;
    std::unique_ptr<EngineSet> part;
};

std::optional<Parked>& ParkedFile()
{
    static std::optional<Parked> parked;
    return parked;
}

}  // namespace

std::wstring PlayerControl::PlayingPath() const
{
    return watch_.file.path.empty() ? WindowsPath(FromUtf8(settings_.file)) : watch_.file.path;
}

// --- Opening and leaving a file ------------------------------------------------------------------

std::unique_ptr<EngineSet> PlayerControl::TakeParked()
{
    std::optional<Parked>& parked = ParkedFile();
    if (!parked)
        return nullptr;
    Parked taken = std::move(*parked);
    parked.reset();
    if (!SamePath(taken.path, FromUtf8(settings_.file)))
        return nullptr;  // another file: what was carried over is not for it
    volume_ = taken.volume;
    muted_ = taken.muted;
    watch_.enterFullScreen = taken.fullScreen;
    return std::move(taken.part);
}

void PlayerControl::TakeOver()
{
    // The next part, opened ahead paused on its first picture (or still opening), plays from its
    // start, its first picture on the screen at once.
    watch_.resumeAllowed = false;
    waitingAtStart_ = true;  // its halt on the first picture is no halt
    link_->relay.SetTarget(this);  // what it has reported so far, then the rest
    link_->gate.Pass();
    if (settings_.autostart)
        engine_->play();
    trace::Mark("player: the next part takes over");
    bridge_->Drain();  // its picture now, not after this message
}

void PlayerControl::LeaveFile()
{
    watch_.nextPart.reset();
    watch_.nextPartPath.clear();
    watch_.looking = watch_.playOnWhenFound = watch_.listing = false;
    watch_.partLooked = false;
    watch_.stepsAsked = 0;
    // Where it was left, once it has opened there (while it opens, its time is not yet where it
    // will be; a failed file has none).
    if (engine_ && watch_.file.known && failure_.empty()) {
        const engine::PlayState state = engine_->state();
        if (state == engine::PlayState::Playing || state == engine::PlayState::Paused || state == engine::PlayState::Ended)
            PositionStore::Shared().Leave(watch_.file, engine_->position(), engine_->duration());
    }
    watch_.file = FileIdentity{};
}

void PlayerControl::FinishSaves()
{
    std::unique_lock lock(watch_.saves->mutex);
    watch_.saves->done.wait_for(lock, kSavesWait, [&] { return watch_.saves->running == 0; });
}

// The engine's event thread, as the file has opened: which file it is, and where it opens (-1:
// at its start).
double PlayerControl::ResumeAtOpen(const engine::MediaInfo& info, FileIdentity& file)
{
    file = IdentifyFile(WindowsPath(FromUtf8(settings_.file)));
    if (!file.known && !settings_.decodedFile.empty())
        file = IdentifyFile(WindowsPath(FromUtf8(settings_.decodedFile)));  // the name the engine opened in its place
    double at = -1.0;
    if (watch_.resumeAllowed) {
        if (const std::optional<double> kept = PositionStore::Shared().Find(file, info.durationSeconds)) {
            at = *kept;
            // Its first picture, at the start, stays off the screen: the one at `at` comes.
            link_->gate.PassFrom(at);
            link_->engine->seek(at, engine::SeekMode::Exact);
        }
    }
    if (at < 0)
        link_->gate.Pass();
    return at;
}

void PlayerControl::ShowFileKnown(FileIdentity file, double resumedAt)
{
    watch_.file = std::move(file);
    if (resumedAt < 0)
        return;
    const std::wstring line = L"Resumed at " + FromUtf8(engine::formatTime(resumedAt)) + L" \u2014 Home to start over";
    notice_ = notice_.empty() ? line : notice_ + L"; " + line;
    if (hwnd_)
        SetTimer(hwnd_, kNoticeTimer, kNoticeShown, nullptr);
    Redraw(false);
}

// --- The next part of a recording ----------------------------------------------------------------

void PlayerControl::WatchPosition(double seconds)
{
    if (link_)
        link_->gate.Reached(seconds);
    const double left = duration_ - seconds;
    if (!watch_.partLooked && engine_ && duration_ > 0 && left <= kLookAhead &&
        (seconds >= kLookAfterStart || left <= kLookAheadLeast) && engine_->state() == engine::PlayState::Playing)
        LookForNextPart(false);
}

void PlayerControl::LookForNextPart(bool playOn)
{
    watch_.partLooked = watch_.looking = true;
    watch_.playOnWhenFound = watch_.playOnWhenFound || playOn;
    const std::wstring path = PlayingPath();
    ListFolder(FolderOf(path), [this, path](FolderVideos folder) {
        watch_.looking = false;
        const std::wstring next = folder.error ? std::wstring() : NameBeside(folder.names, NameOf(path), 1);
        const bool part = !next.empty() && watch::IsNextPart(NameOf(path), next);
        const std::wstring nextPath = FolderOf(path) + L"\\" + next;
        if (std::exchange(watch_.playOnWhenFound, false)) {
            if (part)
                AskHostToOpen(nextPath, nullptr);  // this player may be gone
            return;
        }
        if (part)
            OpenNextPartAhead(nextPath);
    });
}

void PlayerControl::OpenNextPartAhead(const std::wstring& path)
{
    // Opened paused, its pictures held back and its sound device open, so that it takes over at
    // the end without a gap. Its reports wait for the player that will show it.
    try {
        auto part = std::make_unique<EngineSet>();
        part->link = std::make_unique<EngineLink>();
        part->link->gate.SetBox(presenter_->videoBox());
        part->audio = std::make_unique<AudioOutput>();
        part->engine = std::make_unique<engine::Engine>(part->link->relay, &part->link->gate, part->audio.get());
        part->link->engine = part->engine.get();
        part->engine->setVolume(volume_);
        part->engine->setMuted(muted_);
        part->engine->setBackground(static_cast<std::uint32_t>(backgroundColor_) & 0xFFFFFF);
        part->engine->setWriterCheck(CheckWriter);
        part->engine->open(ToUtf8(path), false);
        watch_.nextPart = std::move(part);
        watch_.nextPartPath = path;
        trace::Mark("player: next part opening ahead");
    } catch (...) {
        // No memory or no thread: the next part opens at the end, as any file.
    }
}

bool PlayerControl::PlayOnAtEnd()
{
    // A file whose data stopped well before its end is damaged: its line shows, and it ends there.
    if (!failure_.empty() || !engine_ || (engine_->duration() > 0 && engine_->position() + kDamagedBefore < engine_->duration()))
        return false;
    if (watch_.nextPart) {
        std::unique_ptr<EngineSet> part = std::move(watch_.nextPart);
        const std::wstring path = watch_.nextPartPath;
        // One that could not be opened is opened afresh by the player that shows its line.
        if (part->link->relay.Failed())
            part.reset();
        // The engine of the part that ended is let go once the next part is on the screen, not
        // while the window opens it (its threads and its sound take a while to stop).
        LeaveFile();
        EngineSet ended;
        ended.link = std::move(link_);
        ended.audio = std::move(audio_);
        ended.engine = std::move(engine_);
        ended.link->gate.SetTarget(nullptr);
        ended.link->relay.SetTarget(nullptr);
        if (AskHostToOpen(path, std::move(part)))
            return true;  // this player is gone; the engine that played the part goes now
        // Not opened: this player keeps what it played.
        link_ = std::move(ended.link);
        audio_ = std::move(ended.audio);
        engine_ = std::move(ended.engine);
        link_->gate.SetTarget(presenter_.get());
        link_->relay.SetTarget(this);
        return false;
    }
    // Not looked at yet, or nothing found then: a recorder may have written the next part since.
    if (watch_.looking)
        watch_.playOnWhenFound = true;
    else
        LookForNextPart(true);
    return false;
}

// --- Asking the host to open a file --------------------------------------------------------------

bool PlayerControl::AskHostToOpen(std::wstring path, std::unique_ptr<EngineSet> part)
{
    trace::Mark("player: asks the host to open a file");
    ParkedFile() = Parked{path, volume_, muted_, fullScreen_ != nullptr, std::move(part)};
    const auto alive = alive_;
    try {
        events_.OnControlEvent(kOpenFileEvent, {{L"path", path}});
    } catch (...) {
        // The host could not open it: as if it had not been asked.
    }
    ParkedFile().reset();  // not taken: what was opened ahead goes
    return !*alive;
}

void PlayerControl::ListFolder(const std::wstring& folder, std::function<void(FolderVideos)> then)
{
    // On a thread of its own, so that a share that does not answer holds nothing up; the answer
    // comes back here only while the file it was asked for is the one loaded.
    try {
        std::thread([bridge = bridge_, folder, then, this, g = generation_] {
            FolderVideos found;
            try {
                found = ListFolderVideos(folder);
            } catch (...) {
                found.error = ERROR_NOT_ENOUGH_MEMORY;
            }
            try {
                bridge->Post([this, g, then, found] {
                    if (g == generation_)
                        then(found);
                });
            } catch (...) {
                // Lost: the user asks again.
            }
        }).detach();
    } catch (...) {
        FolderVideos none;
        none.error = ERROR_NOT_ENOUGH_MEMORY;
        then(none);
    }
}

// --- The user's actions --------------------------------------------------------------------------

void PlayerControl::OpenNeighbour(int steps)
{
    if (!movieOk_ || settings_.file.empty() || steps == 0)
        return;
    watch_.stepsAsked += steps;
    if (watch_.listing)
        return;  // counted in with the look under way
    watch_.listing = true;
    const std::wstring path = PlayingPath();
    ListFolder(FolderOf(path), [this, path](FolderVideos folder) {
        watch_.listing = false;
        const int asked = std::exchange(watch_.stepsAsked, 0);
        if (folder.error) {
            ShowLine(L"The folder cannot be read: " + ErrorText(folder.error));
            return;
        }
        const std::wstring name = NameBeside(folder.names, NameOf(path), asked);
        if (name.empty()) {
            ShowLine(asked > 0 ? L"This is the last video in the folder" : L"This is the first video in the folder");
            return;
        }
        AskHostToOpen(FolderOf(path) + L"\\" + name, nullptr);  // this player may be gone
    });
}

void PlayerControl::SavePicture()
{
    if (!engine_ || !failure_.empty())
        return;
    engine::Engine::Picture picture = engine_->currentPicture();
    if (picture.pixels.empty()) {
        ShowLine(L"There is no picture to save yet");
        return;
    }
    const std::wstring name = StemOf(NameOf(PlayingPath()));
    const std::shared_ptr<WatchState::Saves> saves = watch_.saves;
    {
        std::lock_guard lock(saves->mutex);
        ++saves->running;
    }
    // Encoded and written on a thread of its own; the line comes back here.
    try {
        std::thread([bridge = bridge_, saves, picture = std::move(picture), name, this] {
            std::wstring line;
            try {
                const SavedPicture saved = SavePictureFile(picture, name);
                line = saved.path.empty() ? saved.error : L"Saved to Pictures: " + NameOf(saved.path);
                bridge->Post([this, line] { ShowLine(line); });
            } catch (...) {
                // No memory for the line: the picture is saved or not all the same.
            }
            std::lock_guard lock(saves->mutex);
            --saves->running;
            saves->done.notify_all();
        }).detach();
    } catch (...) {
        {
            std::lock_guard lock(saves->mutex);
            --saves->running;
        }
        ShowLine(L"The picture was not saved: not enough memory");
    }
}

bool PlayerControl::OnWatchKey(WPARAM key)
{
    switch (key) {
    case VK_NEXT: OpenNeighbour(1); return true;
    case VK_PRIOR: OpenNeighbour(-1); return true;
    case VK_HOME: SeekTo(0.0); return true;
    case 'S': SavePicture(); return true;
    default: return false;
    }
}

void PlayerControl::AppendWatchMenu(HMENU menu, bool active) const
{
    const UINT file = movieOk_ && !settings_.file.empty() ? 0 : MF_GRAYED;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | file, kMenuNextFile, L"Next File");
    AppendMenuW(menu, MF_STRING | file, kMenuPreviousFile, L"Previous File");
    AppendMenuW(menu, MF_STRING | (active && HasPicture() ? 0 : MF_GRAYED), kMenuSavePicture, L"Save Picture");
}

void PlayerControl::OnWatchCommand(UINT id)
{
    switch (id) {
    case kMenuNextFile: OpenNeighbour(1); break;
    case kMenuPreviousFile: OpenNeighbour(-1); break;
    case kMenuSavePicture: SavePicture(); break;
    default: break;
    }
}

}  // namespace qintaro::player
