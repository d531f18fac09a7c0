#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "player/engine/Sinks.h"
#include "player/win32/UiBridge.h"

namespace qintaro::player {

// Receives pictures on the engine's presenter thread and shows them on the UI thread: the picture
// is copied, handed over through the bridge (only the newest waits there), and drawn with GDI,
// centred, aspect kept, the background colour around it.
class VideoPresenter final : public engine::VideoSink {
public:
    // `shown` runs on the UI thread after each new picture has arrived.
    VideoPresenter(std::shared_ptr<UiBridge> bridge, std::function<void()> shown);

    // Presenter thread.
    engine::FrameSize videoBox() override;
    void present(const engine::VideoFrame& frame) override;

    // UI thread: the area the picture is fitted into, in pixels.
    void SetBox(int width, int height);
    bool HasPicture() const { return picture_ != nullptr; }
    void Clear() { picture_.reset(); }
    double PictureTime() const { return picture_ ? picture_->pts : 0.0; }

    // UI thread: fills `area` with the background and draws the picture centred in it.
    void Paint(HDC dc, const RECT& area, COLORREF background) const;

    // The largest rectangle of the picture's proportions centred in `area`.
    static RECT Fit(const RECT& area, int width, int height);

private:
    struct Picture {
        std::vector<std::uint8_t> pixels;  // BGRA, rows top down, 4 * width bytes each
        int width = 0;
        int height = 0;
        double pts = 0.0;
    };

    void Hand(const engine::VideoFrame& frame);

    std::shared_ptr<UiBridge> bridge_;
    std::function<void()> shown_;
    std::atomic<int> boxWidth_{0};
    std::atomic<int> boxHeight_{0};
    std::shared_ptr<const Picture> picture_;  // UI thread
};

}  // namespace qintaro::player
