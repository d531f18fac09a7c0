#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "player/engine/Engine.h"
#include "player/win32/AudioOutput.h"
#include "player/win32/VideoPresenter.h"

namespace qintaro::player {

// Between an engine's presenter thread and the player's presenter: passes the pictures on, or
// holds them back (the newest kept) until told to show them. It lets an engine be opened before
// the player that will show it exists (the next part of a recording, opened ahead of the end),
// and keeps the first picture of a file off the screen until it is known whether the file opens
// at its start or where it was left.
class PictureGate final : public engine::VideoSink {
public:
    // Any thread. Where the pictures go; none: they are held, and the box is the last one known.
    void SetTarget(VideoPresenter* target);
    void SetBox(engine::FrameSize box);
    // Shows the picture held, and every later one.
    void Pass();
    // As Pass, except that pictures before `seconds` (less a margin) are held back in place of
    // the one held, until one at or after it comes, or the position reaches it (Reached()).
    void PassFrom(double seconds);
    void Reached(double position);
    bool Passing() const;

    // The engine's presenter thread.
    engine::FrameSize videoBox() override;
    void present(const engine::VideoFrame& frame) override;
    engine::PictureMemory pictureMemory(engine::FrameSize size) override;

    static constexpr double kMargin = 2.0;  // seconds: a picture this far before the target is stale

private:
    void ShowHeldLocked();

    mutable std::mutex mutex_;
    VideoPresenter* target_ = nullptr;
    engine::FrameSize box_;
    enum class Mode { Hold, PassFrom, Pass } mode_ = Mode::Hold;
    double from_ = 0.0;
    std::vector<std::uint8_t> held_;  // BGRA, rows of 4 * width
    engine::VideoFrame heldFrame_;    // its pixels in held_; none when null
};

// Hands an engine's reports to whoever plays it: kept, in order, while there is nobody, and
// given to the player that takes the engine over when it does.
class EventRelay final : public engine::EngineCallbacks {
public:
    // Any thread: from now on reports go to `target`, after those kept so far (given at once).
    void SetTarget(engine::EngineCallbacks* target);
    bool Failed() const { return failed_; }

    void onOpened(const engine::MediaInfo& info) override;
    void onPlaying() override;
    void onHalted(engine::HaltReason reason) override;
    void onPosition(double seconds, double duration) override;
    void onFirstFrame() override;
    void onFailed(engine::OpenError error, const std::string& reason) override;

private:
    void Relay(std::function<void(engine::EngineCallbacks&)> report);

    std::mutex mutex_;
    engine::EngineCallbacks* target_ = nullptr;
    std::vector<std::function<void(engine::EngineCallbacks&)>> kept_;
    std::atomic<bool> failed_{false};
};

// What stands between an engine and the player that shows it. It outlives the engine.
struct EngineLink {
    PictureGate gate;
    EventRelay relay;
    engine::Engine* engine = nullptr;  // set before it opens, for its reports' threads
};

// An engine with what it plays through: the next part of a recording, opened ahead of the end,
// as it waits to take over from the part playing. The engine goes first, then its sound, then
// what it reported to.
struct EngineSet {
    std::unique_ptr<EngineLink> link;
    std::unique_ptr<AudioOutput> audio;
    std::unique_ptr<engine::Engine> engine;

    EngineSet() = default;
    EngineSet(EngineSet&&) = default;
    EngineSet& operator=(EngineSet&&) = delete;
    ~EngineSet()
    {
        engine.reset();
        audio.reset();
    }
};

}  // namespace qintaro::player
