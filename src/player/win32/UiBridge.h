#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qintaro::player {

// Hands work from the player's threads to its window's UI thread: one locked queue and one
// coalesced PostMessage. A posted piece of work owns its data; whatever is posted after Close()
// (the control is going away) is dropped, and so is what was still queued.
class UiBridge : public std::enable_shared_from_this<UiBridge> {
public:
    // The message the window receives; its handler calls Drain().
    static constexpr UINT kMessage = WM_APP + 0x51;

    explicit UiBridge(HWND window) : window_(window) {}

    // Any thread.
    void Post(std::function<void()> work);

    // Any thread: like Post, but an earlier piece of work under the same key (not 0) that has not
    // run yet is dropped, so that only the newest of its kind runs (the latest picture).
    void PostLatest(int key, std::function<void()> work);

    // UI thread: runs everything queued so far, in order. Safe against Close() from inside.
    void Drain();

    // UI thread: drops what is queued (the threads that posted it have stopped).
    void Discard();

    // UI thread, before the window goes: later posts are dropped.
    void Close();

private:
    std::mutex mutex_;
    HWND window_;
    struct Item {
        int key;
        std::function<void()> work;
    };
    void Push(int key, std::function<void()> work);

    std::vector<Item> queue_;
    bool posted_ = false;
    bool closed_ = false;
};

}  // namespace qintaro::player
