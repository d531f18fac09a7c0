#pragma once

// A save running on a thread of its own while the player goes on playing: the owner asks how far
// it is and whether it is done, and may cancel it. Platform-neutral; the window polls it.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "player/convert/SavePlan.h"
#include "player/convert/SaveResult.h"

namespace qintaro::convert {

class SaveJob {
public:
    struct Request {
        std::string source;       // UTF-8 paths
        std::string destination;
        std::optional<ClipMarks> clip;
        std::function<std::optional<std::uintmax_t>(const std::string&)> roomLeft;  // see SaveControl
    };

    // Starts the save. `atStart`, when given, runs first on the saving thread (the player lowers
    // the thread's priority there, so that playback keeps its pictures).
    explicit SaveJob(Request request, std::function<void()> atStart = {});
    // Cancels and waits for the thread: when it returns, no file of an unfinished save is left.
    ~SaveJob();
    SaveJob(const SaveJob&) = delete;
    SaveJob& operator=(const SaveJob&) = delete;

    // Any thread.
    void cancel() { cancel_ = true; }
    bool cancelling() const { return cancel_; }
    double progress() const { return progress_; }  // 0 to 1
    bool done() const { return done_; }
    // Once done().
    const SaveResult& result() const { return result_; }

private:
    void run(Request request, std::function<void()> atStart) noexcept;

    std::atomic<bool> cancel_{false};
    std::atomic<double> progress_{0.0};
    std::atomic<bool> done_{false};
    SaveResult result_;  // written by the thread before done_
    std::thread thread_;
};

}  // namespace qintaro::convert
