#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "player/MovieSettings.h"
#include "player/convert/SaveJob.h"
#include "player/engine/Engine.h"
#include "player/win32/AudioOutput.h"
#include "player/win32/CommentOverlay.h"
#include "player/win32/ControlBar.h"
#include "player/win32/EngineLink.h"
#include "player/win32/FolderVideos.h"
#include "player/win32/TaskbarProgress.h"
#include "player/win32/UiBridge.h"
#include "player/win32/VideoPresenter.h"
#include "player/win32/WatchState.h"
#include "toolkit/Control.h"
#include "toolkit/UniqueHandle.h"

namespace qintaro::player {

// Registers the player component in the toolkit's control registry under `progId` (the one the
// program's window asks for, window::Form1::kPlayerProgId).
void RegisterPlayerControl(const std::wstring& progId);

// The player component: a child window that plays one FLV file through the engine, with its own
// control bar, full screen, context menu and the "play" and "pause" commands it sends as
// "FSCommand" events. Everything here runs on the UI thread; the engine's threads reach it only
// through the bridge.
class PlayerControl final : public toolkit::ControlObject, private engine::EngineCallbacks {
public:
    PlayerControl(HWND parent, toolkit::ControlEvents& events);
    ~PlayerControl() override;
    PlayerControl(const PlayerControl&) = delete;
    PlayerControl& operator=(const PlayerControl&) = delete;

    HWND Window() const override { return hwnd_; }
    void SetProperty(std::wstring_view member, const toolkit::Value& value) override;
    toolkit::Value GetProperty(std::wstring_view member) const override;
    toolkit::Value Invoke(std::wstring_view member,
                          const std::vector<toolkit::Value>& arguments) override;

    // What the control shows, drawn into any DC (WM_PAINT, WM_PRINTCLIENT, tests). `client` is the
    // drawing window's client rectangle; in the window the picture and the bar take the part of it
    // that the parent's client area shows, in full screen the bar lies over the picture.
    void PaintContent(HDC dc, const RECT& client, bool fullScreenView) const;

    // For tests and the window's help: what the user sees and can do.
    const std::wstring& FailureText() const { return failure_; }
    const std::wstring& NoticeText() const { return notice_; }
    // A track as the context menu lists it: "Picture 2: hevc", "Sound 1: aac, eng".
    static std::wstring TrackLabel(const engine::Track& track, int number);
    bool MovieLoaded() const { return movieOk_; }
    bool HasMedia() const { return engine_ != nullptr; }
    bool IsFullScreen() const { return fullScreen_ != nullptr; }
    bool FullScreenBarShown() const { return fullScreen_ && fullScreenBarShown_; }
    bool HasPicture() const { return presenter_ && presenter_->HasPicture(); }
    double FirstPictureTime() const { return presenter_ ? presenter_->FirstPictureTime() : -1.0; }
    long long PicturesArrived() const { return presenter_ ? presenter_->PicturesArrived() : 0; }
    // When the first picture of this load, and the newest picture, were first drawn (benchmarks).
    std::chrono::steady_clock::time_point FirstPictureDrawn() const { return firstDrawn_; }
    std::chrono::steady_clock::time_point LastPictureDrawn() const { return lastDrawn_; }
    HWND FullScreenWindow() const { return fullScreen_; }
    engine::Engine* Engine() const { return engine_.get(); }
    const BarState& Bar() const;
    BarLayout BarLayoutFor(const RECT& client, bool fullScreenView) const;
    AudioOutput::Kind AudioKind() const { return audio_ ? audio_->OpenedKind() : AudioOutput::Kind::None; }

    // The user's actions, as the bar, keys, mouse and menu reach them.
    void TogglePlay();
    void SeekTo(double seconds);
    void SeekBy(double seconds);
    void ChangeVolume(int delta);
    void ToggleMute();
    void EnterFullScreen();
    void LeaveFullScreen();
    // Speed and steps (PlayerSpeed.cpp). The speed stays for each file opened after, while the
    // program runs, by any way of opening it.
    static constexpr double kSpeeds[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
    void SetSpeed(double speed);
    void StepSpeed(int steps);  // up or down the list of speeds
    double Speed() const { return speed_; }
    void StepPicture(bool forward);
    // Live comments (PlayerComments.cpp): those of another file, in place of the video's own.
    void LoadComments(const std::wstring& path);
    const CommentOverlay& Comments() const { return *comments_; }
    CommentOverlay& Comments() { return *comments_; }
    // Watching long recordings (PlayerWatch.cpp): the video `steps` files on in its folder (back
    // when negative), opened by the host as any file the user opens; the picture on the screen
    // saved as a PNG file in the user's Pictures folder; the file playing, and whether the next
    // part of its recording has been opened ahead.
    void OpenNeighbour(int steps);
    void SavePicture();
    std::wstring PlayingPath() const;
    bool NextPartOpened() const { return watch_.nextPart != nullptr; }

    // Saving as MP4 (PlayerSaving.cpp): the whole video, or the stretch between the clip marks,
    // on a thread of its own while playback goes on.
    void SaveAsMp4(bool clip);   // asks for the name (the Save dialog), then starts
    void MarkClip(bool start);   // the clip's start or end where playback is
    void CancelSaving();
    bool Saving() const { return save_ != nullptr; }
    double SaveProgress() const { return save_ ? save_->progress() : 0.0; }
    const TaskbarProgress& Taskbar() const { return taskbar_; }
    double ClipStartMark() const { return clipStart_; }  // -1: not marked
    double ClipEndMark() const { return clipEnd_; }

    static constexpr wchar_t kClassName[] = L"QintaroPlayer";
    static constexpr wchar_t kFullScreenClassName[] = L"QintaroPlayerFullScreen";
    static constexpr const wchar_t* kWindowProperty = L"QintaroPlayer";

private:
    // EngineCallbacks: engine threads; each hands over to the UI thread.
    void onOpened(const engine::MediaInfo& info) override;
    void onPlaying() override;
    void onHalted(engine::HaltReason reason) override;
    void onPosition(double seconds, double duration) override;
    void onFirstFrame() override;
    void onFailed(engine::OpenError error, const std::string& reason) override;

    // Engine threads: hands `apply(args...)` to the UI thread, where it runs only while the load
    // it came from is still the current one. Nothing goes back into the engine's thread: a report
    // that cannot be handed over (no memory) is lost, and playback goes on. `latestKey` not 0:
    // only the newest report of that key waits.
    template <typename... Params, typename... Args>
    void Report(int latestKey, void (PlayerControl::*apply)(Params...), const Args&... args) noexcept;
    // UI thread: the engine's reports.
    void ShowOpened(double duration, const std::string& leftOut);
    void ShowPlaying();
    void ShowHalted(engine::HaltReason reason);
    void ShowPosition(double seconds, double duration);
    void ShowFailure(const std::string& reason);

    void LoadMovie(const std::wstring& address);
    void SendCommand(const wchar_t* command);
    void Redraw(bool barOnly);
    void UpdateBox();

    // Window side (PlayerWindow.cpp): one procedure for each window class, one handler a message.
    static void RegisterClasses();
    static void DestroyQuietly(HWND hwnd);
    LRESULT OnPlayerMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnFullScreenMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnViewMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void PaintBuffered(HWND hwnd, HDC dc);
    // The part of the player's `client` rectangle that lies within its parent's client area.
    RECT ShownPart(const RECT& client) const;
    // Where the picture and the bar go in `hwnd` (the player's window or the full-screen one).
    RECT ViewRect(HWND hwnd) const;
    void OnMouseDown(HWND hwnd, POINT p);
    void OnMouseMove(HWND hwnd, POINT p);
    void OnMouseUp(HWND hwnd, POINT p);
    void OnDoubleClick(HWND hwnd, POINT p);
    void OnCaptureChanged(HWND hwnd, HWND gainer);
    void OnWheel(WPARAM wParam);
    void OnScrubTimer(HWND hwnd);
    void OnBarHideTimer(HWND hwnd);
    void OnNoticeTimer(HWND hwnd);
    void OnFullScreenGone();
    bool OnKey(WPARAM key);
    void OnContextMenu(HWND hwnd, POINT screen);
    void ShowFullScreenBar();
    // Live comments (PlayerComments.cpp).
    void ShowLine(const std::wstring& text);
    void UpdateCommentTimer();
    void OnCommentTimer();
    void OnCommentCommand(UINT id);
    static constexpr UINT_PTR kCommentTimer = 4;  // on the player's window: comments move
    ULONGLONG lastPictureTick_ = 0;               // when the last picture arrived
    // Watching long recordings (PlayerWatch.cpp).
public:
    static constexpr UINT kWatchMenuFirst = 0x7300, kWatchMenuLast = 0x730F;  // apart from the others (tracks 100 on, comments 0x7000, saving 0x7100, speed 0x7200)
private:
    std::unique_ptr<EngineSet> TakeParked();
    void TakeOver();
    void LeaveFile();
    void FinishSaves();
    double ResumeAtOpen(const engine::MediaInfo& info, FileIdentity& file);  // the engine's event thread
    void ShowFileKnown(FileIdentity file, double resumedAt);
    void WatchPosition(double seconds);
    void LookForNextPart(bool playOn);
    void OpenNextPartAhead(const std::wstring& path);
    bool PlayOnAtEnd();
    bool AskHostToOpen(std::wstring path, std::unique_ptr<EngineSet> part);
    void ListFolder(const std::wstring& folder, std::function<void(FolderVideos)> then);
    bool OnWatchKey(WPARAM key);
    void AppendWatchMenu(HMENU menu, bool active) const;
    void OnWatchCommand(UINT id);
    WatchState watch_;
    bool FullScreenAvailable() const { return allowFullScreen_ && settings_.useFullScreen; }
    // Speed (PlayerSpeed.cpp): its submenu and keys.
    HMENU MakeSpeedMenu(bool active) const;
    bool OnSpeedCommand(UINT chosen);
    bool OnSpeedKey(WPARAM key);
    // The speed, for every player of the program while it runs (the window makes a new player for
    // each file it opens): a new start of the program begins at 1.
    static inline double speed_ = 1.0;
    // Saving (PlayerSaving.cpp): its menu items, its command, its timer, its line over the picture.
    void AppendSaveItems(HMENU menu, bool active) const;
    bool OnSaveCommand(UINT chosen);
    void OnSaveTimer();
    void PaintSaving(HDC dc, const RECT& video) const;
    bool ClipMarked() const;

    toolkit::UniqueHandle<HWND, &DestroyQuietly> window_;  // the player's window, owned
    HWND hwnd_ = nullptr;                                    // the same, as every call takes it
    HWND fullScreen_ = nullptr;  // owned by the program's window: the system destroys it with that
    toolkit::ControlEvents& events_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Properties.
    bool allowFullScreen_ = false;
    int backgroundColor_ = 0;  // 0xRRGGBB
    bool menu_ = true;
    std::wstring flashVars_;

    // The loaded movie and what it plays.
    bool movieOk_ = false;
    MovieSettings settings_;
    bool waitingAtStart_ = false;  // paused on the first picture without autostart: no command
    std::wstring failure_;
    std::wstring notice_;  // what of the file is left out, shown for a few seconds over the picture
    static constexpr UINT_PTR kNoticeTimer = 3;  // on the player's window; it clears notice_
    static constexpr UINT kNoticeShown = 4000;   // ms
    mutable BarState bar_;
    double duration_ = 0.0;
    double position_ = 0.0;
    int volume_ = 100;
    bool muted_ = false;
    int generation_ = 0;  // one per LoadMovie: work from an earlier engine is ignored
    bool tracedPicture_ = false;  // the first picture of this load has been drawn (trace)
    std::chrono::steady_clock::time_point firstDrawn_, lastDrawn_;
    long long drawnPicture_ = 0;  // which picture (PicturesArrived) lastDrawn_ is of

    // Drawing.
    int dpi_ = 96;
    toolkit::UniqueHandle<HFONT, &DeleteObject> barFont_;
    toolkit::UniqueHandle<HFONT, &DeleteObject> textFont_;
    struct BackBuffer {
        toolkit::UniqueHandle<HBITMAP, &DeleteObject> bitmap;  // selected into dc, which goes first
        toolkit::UniqueHandle<HDC, &DeleteDC> dc;
        SIZE size{};
        void* bits = nullptr;  // the bitmap's memory: 32-bit, top down
        void Release();
    };
    BackBuffer buffer_;
    BackBuffer fullScreenBuffer_;

    // Mouse and full screen.
    bool dragging_ = false;
    HWND dragWindow_ = nullptr;
    double scrubPending_ = -1.0;
    bool fullScreenBarShown_ = true;
    POINT lastMouse_{-1, -1};

    // Saving: the job (its thread stops and its partial output goes with it), the clip marks
    // (seconds on the timeline, -1 when not set), the taskbar button's progress.
    static constexpr UINT_PTR kSaveTimer = 5;  // on the player's window, while saving
    std::unique_ptr<convert::SaveJob> save_;
    double clipStart_ = -1.0, clipEnd_ = -1.0;
    TaskbarProgress taskbar_;

    // Threads' side. Declared last: the engine goes first, then its sinks, then the bridge.
    std::shared_ptr<UiBridge> bridge_;
    std::unique_ptr<CommentOverlay> comments_;
    std::unique_ptr<VideoPresenter> presenter_;
    std::unique_ptr<EngineLink> link_;  // between the engine and the presenter and this
    std::unique_ptr<AudioOutput> audio_;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace qintaro::player
