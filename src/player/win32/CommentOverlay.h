#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "player/comments/CommentFile.h"
#include "player/comments/CommentLayout.h"
#include "player/win32/CommentText.h"
#include "player/win32/UiBridge.h"

namespace qintaro::player {

// The live comments over the player's picture. A worker thread of its own reads the comment
// file (from the moment the video opens, without holding up its first picture), measures the
// comments, lays out their lanes for the picture's size and density, and draws each comment once
// into memory ahead of its time; the UI thread only places those drawings on each picture by the
// playing time (Engine::position(), less the offset), so that pause, seeks, steps and speed all
// follow by themselves.
//
// Whether comments are shown, their opacity and their density are kept for the running program
// (the player is made anew for every video); the offset belongs to one video.
class CommentOverlay {
public:
    // `say` shows a short line over the picture; `redraw` asks for a repaint. Both UI thread.
    CommentOverlay(std::shared_ptr<UiBridge> bridge, std::function<void(const std::wstring&)> say,
                   std::function<void()> redraw);
    ~CommentOverlay();
    CommentOverlay(const CommentOverlay&) = delete;
    CommentOverlay& operator=(const CommentOverlay&) = delete;

    // UI thread. Reads the comments of `path` in the background, in place of any before. Beside
    // the video, a missing file or one that is not a comment file goes unmentioned; a file the
    // user chose gets a line either way.
    enum class Origin { BesideVideo, Chosen };
    void Open(const std::wstring& path, Origin origin);
    void Close();
    // UI thread: the video's first picture is on the screen. The worker, started with the video,
    // begins reading only then (or after kFirstPictureWait), so that it never takes the processor
    // from the decoding of that picture.
    void FirstPictureShown();
    static constexpr int kFirstPictureWait = 3000;  // ms

    // A 32-bit top-down bitmap's memory, `stride` bytes a row.
    struct Pixels {
        void* bits = nullptr;
        int stride = 0;
        int width = 0;
        int height = 0;
        std::uint32_t* Row(int y) const;
    };
    // UI thread: draws the comments of the playing time `position` over `picture` in `dc`, into
    // `pixels` when they are the memory of the DC's bitmap.
    void Paint(HDC dc, const RECT& picture, double position, const Pixels* pixels);
    // Whether a repaint at `position` would draw anything other than the last one did.
    bool Moving(double position);
    bool HasComments() const { return ready_ != nullptr && !ready_->list.comments.empty(); }
    std::size_t CommentCount() const { return ready_ ? ready_->list.comments.size() : 0; }
    std::size_t DrawnLastPaint() const { return drawn_; }

    // The user's settings.
    static bool Shown();
    void ToggleShown();
    void ShiftBy(double seconds);
    double Offset() const { return offset_; }

    // The "Comments" submenu, with its items' state; the caller appends it to its menu, which
    // destroys it. What a chosen item asks of the caller:
    HMENU MakeMenu(bool videoOpen) const;
    enum class Action { None, Done, ChooseFile };
    Action OnMenu(UINT id);
    // Keys: D, Ctrl+[ and Ctrl+]; true when the key was one of them.
    bool OnKey(WPARAM key, bool control);
    // Asks for a comment file with the system's Open dialog (modal), starting in `folder`; empty
    // when none was chosen.
    static std::wstring ChooseFile(HWND owner, const std::wstring& folder);

    // Its items' identifiers: apart from those of the rest of the player's menu.
    static constexpr UINT kMenuFirst = 0x7000, kMenuLast = 0x7013;
    static constexpr double kShiftStep = 0.5;

private:
    // What the worker has read and measured: shared read-only from then on.
    struct Ready {
        comments::CommentList list;
        std::vector<float> widths;  // at the reference size, outline included
        std::wstring text;          // the texts in UTF-16, back to back
        std::vector<std::uint32_t> textStart;  // per comment, and one past the last
    };
    // What the UI thread and the worker share, under `mutex`.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        std::atomic<bool> stopNow{false};    // the same, read without the lock between steps
        bool go = false;                     // the first picture is shown: reading may begin
        comments::LayoutParams planWanted;   // the plan the UI thread needs
        bool planAsked = false;
        double time = 0.0;                   // the comments' time of the last paint
        std::vector<std::uint32_t> wanted;   // comments on the picture without their drawing
        int spriteHeight = 0;                // the picture height the drawings are for
        std::unordered_map<std::uint32_t, std::shared_ptr<const CommentSprite>> sprites;
    };

    // The worker thread.
    void Run(std::shared_ptr<Shared> shared, std::wstring path, Origin origin, int generation);
    void Prepare(Shared& shared, CommentText& text, const Ready& ready, int generation);
    template <typename F>
    void ToUi(int generation, F&& work);
    void Said(comments::LoadStatus status, std::size_t count, Origin origin, const std::wstring& path);

    std::shared_ptr<UiBridge> bridge_;
    std::function<void(const std::wstring&)> say_;
    std::function<void()> redraw_;
    int generation_ = 0;  // one per Open: reports of a file no longer open are dropped
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<const Ready> ready_;  // UI thread
    std::shared_ptr<const comments::LanePlan> plan_;
    comments::LayoutParams asked_;  // the plan last asked of the worker
    bool goSent_ = false;           // the worker has been told to begin
    std::thread worker_;

    double offset_ = 0.0;
    std::vector<comments::Placed> placed_;
    std::vector<std::shared_ptr<const CommentSprite>> drawing_;
    std::size_t drawn_ = 0;
    std::size_t lastCount_ = 0;  // how many comments the last paint placed
};

}  // namespace qintaro::player
