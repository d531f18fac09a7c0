#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "player/engine/Sinks.h"
#include "player/win32/UiBridge.h"

namespace qintaro::player {

// Receives pictures on the engine's presenter thread and shows them on the UI thread: the engine
// converts each picture straight into one of a few buffers of ours, which is handed over through
// the bridge (only the newest waits there) and drawn with GDI, centred, aspect kept, the
// background colour around it. A buffer comes back for reuse when the UI thread lets go of it.
class VideoPresenter final : public engine::VideoSink {
public:
    // `shown` runs on the UI thread after each new picture has arrived.
    VideoPresenter(std::shared_ptr<UiBridge> bridge, std::function<void()> shown);

    // Presenter thread.
    engine::FrameSize videoBox() override;
    void present(const engine::VideoFrame& frame) override;
    engine::PictureMemory pictureMemory(engine::FrameSize size) override;

    // UI thread: the area the picture is fitted into, in pixels.
    void SetBox(int width, int height);
    bool HasPicture() const { return picture_ != nullptr; }
    void Clear()
    {
        picture_.reset();
        firstPts_ = -1.0;
    }
    // UI thread: the time of the first picture shown since the last Clear(); -1 before it. How
    // many pictures have arrived (benchmarks).
    double FirstPictureTime() const { return firstPts_; }
    long long PicturesArrived() const { return arrived_; }

    // UI thread: fills `area` with the background and draws the picture centred in it.
    void Paint(HDC dc, const RECT& area, COLORREF background) const;

    // UI thread: where Paint puts the picture in `area`; empty without a picture.
    RECT PictureRect(const RECT& area) const
    {
        return picture_ ? Fit(area, picture_->width, picture_->height) : RECT{area.left, area.top, area.left, area.top};
    }

    // The largest rectangle of the picture's proportions centred in `area`.
    static RECT Fit(const RECT& area, int width, int height);

private:
    struct Picture {
        std::vector<std::uint8_t> memory;
        std::uint8_t* pixels = nullptr;  // BGRA, rows top down, `stride` bytes each, in `memory`
        int width = 0;
        int height = 0;
        int stride = 0;
        double pts = 0.0;

        // Makes room for a picture of this size; false when there is no memory for it.
        bool Fit(int w, int h);
    };
    // Buffers the UI thread has let go of, ready for the next pictures. Shared with the pictures
    // still out, which come back here when their last holder lets go.
    struct Pool {
        std::mutex mutex;
        std::vector<std::unique_ptr<Picture>> spare;
    };

    std::unique_ptr<Picture> Take();
    void Hand(std::unique_ptr<Picture> picture);

    std::shared_ptr<Pool> pool_ = std::make_shared<Pool>();
    std::unique_ptr<Picture> lent_;  // presenter thread: the memory the engine converts into

    std::shared_ptr<UiBridge> bridge_;
    std::function<void()> shown_;
    std::atomic<int> boxWidth_{0};
    std::atomic<int> boxHeight_{0};
    std::shared_ptr<const Picture> picture_;  // UI thread
    double firstPts_ = -1.0;                  // UI thread
    long long arrived_ = 0;                   // UI thread
};

}  // namespace qintaro::player
