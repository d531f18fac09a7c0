#include "player/win32/VideoPresenter.h"

#include <algorithm>
#include <cstring>

#include "trace/Trace.h"

namespace qintaro::player {
namespace {

constexpr int kPictureKey = 1;
constexpr std::size_t kSpareBuffers = 3;  // one being drawn, one waiting in the bridge, one converting

void Fill(HDC dc, const RECT& r, COLORREF colour)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

}  // namespace

VideoPresenter::VideoPresenter(std::shared_ptr<UiBridge> bridge, std::function<void()> shown)
    : bridge_(std::move(bridge)), shown_(std::move(shown))
{
}

engine::FrameSize VideoPresenter::videoBox()
{
    return engine::FrameSize{boxWidth_.load(), boxHeight_.load()};
}

bool VideoPresenter::Picture::Fit(int w, int h)
{
    const int rowBytes = (w * 4 + 63) & ~63;  // aligned rows convert fastest
    const std::size_t need = std::size_t(rowBytes) * std::size_t(h) + 64;
    try {
        // A much smaller picture (the window made smaller) gives the memory back.
        if (memory.size() < need || memory.size() / 2 > need)
            std::vector<std::uint8_t>(need).swap(memory);
    } catch (...) {
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(memory.data());
    pixels = memory.data() + ((64 - address % 64) % 64);
    width = w;
    height = h;
    stride = rowBytes;
    return true;
}

std::unique_ptr<VideoPresenter::Picture> VideoPresenter::Take()
{
    {
        std::lock_guard lock(pool_->mutex);
        if (!pool_->spare.empty()) {
            std::unique_ptr<Picture> picture = std::move(pool_->spare.back());
            pool_->spare.pop_back();
            return picture;
        }
    }
    return std::make_unique<Picture>();
}

engine::PictureMemory VideoPresenter::pictureMemory(engine::FrameSize size)
{
    if (size.width <= 0 || size.height <= 0)
        return {};
    try {
        if (!lent_)
            lent_ = Take();
    } catch (...) {
        return {};
    }
    if (!lent_->Fit(size.width, size.height))
        return {};
    return engine::PictureMemory{lent_->pixels, lent_->stride};
}

void VideoPresenter::present(const engine::VideoFrame& frame)
{
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4)
        return;
    try {
        std::unique_ptr<Picture> picture;
        if (lent_ && frame.pixels == lent_->pixels && frame.width == lent_->width && frame.height == lent_->height) {
            picture = std::move(lent_);  // the engine converted straight into our memory
        } else {
            picture = Take();
            if (!picture->Fit(frame.width, frame.height))
                return;
            const std::size_t row = static_cast<std::size_t>(frame.width) * 4;
            for (int y = 0; y < frame.height; ++y)
                std::memcpy(picture->pixels + std::size_t(picture->stride) * y,
                            frame.pixels + static_cast<std::size_t>(frame.stride) * y, row);
        }
        picture->pts = frame.pts;
        Hand(std::move(picture));
    } catch (...) {
        // No memory for this picture: it is skipped, the next one comes in a moment.
    }
}

void VideoPresenter::Hand(std::unique_ptr<Picture> picture)
{
    // When the last holder lets go (the UI thread, or the bridge dropping an older picture), the
    // buffer goes back to the pool, or is freed when the pool has enough.
    // Should making the shared pointer fail, it hands the buffer to the deleter below itself.
    std::shared_ptr<const Picture> shared(picture.release(), [pool = pool_](const Picture* p) {
        std::unique_ptr<Picture> back(const_cast<Picture*>(p));
        try {
            std::lock_guard lock(pool->mutex);
            if (pool->spare.size() < kSpareBuffers)
                pool->spare.push_back(std::move(back));
        } catch (...) {
        }
    });
    bridge_->PostLatest(kPictureKey, [this, p = std::move(shared)] {
        if (!picture_)
            trace::Mark("player: picture reached the UI thread");
        if (firstPts_ < 0)
            firstPts_ = p->pts;
        ++arrived_;
        picture_ = p;
        if (shown_)
            shown_();
    });
}

void VideoPresenter::SetBox(int width, int height)
{
    boxWidth_ = std::max(0, width);
    boxHeight_ = std::max(0, height);
}

RECT VideoPresenter::Fit(const RECT& area, int width, int height)
{
    const int aw = area.right - area.left;
    const int ah = area.bottom - area.top;
    if (aw <= 0 || ah <= 0 || width <= 0 || height <= 0)
        return RECT{area.left, area.top, area.left, area.top};
    int w = aw;
    int h = static_cast<int>(static_cast<long long>(aw) * height / width);
    if (h > ah) {
        h = ah;
        w = static_cast<int>(static_cast<long long>(ah) * width / height);
    }
    const int x = area.left + (aw - w) / 2;
    const int y = area.top + (ah - h) / 2;
    return RECT{x, y, x + w, y + h};
}

void VideoPresenter::Paint(HDC dc, const RECT& area, COLORREF background) const
{
    if (!picture_) {
        Fill(dc, area, background);
        return;
    }
    const RECT fit = Fit(area, picture_->width, picture_->height);
    // Only the bands around the picture get the background, so nothing is drawn twice.
    Fill(dc, RECT{area.left, area.top, area.right, fit.top}, background);
    Fill(dc, RECT{area.left, fit.bottom, area.right, area.bottom}, background);
    Fill(dc, RECT{area.left, fit.top, fit.left, fit.bottom}, background);
    Fill(dc, RECT{fit.right, fit.top, area.right, fit.bottom}, background);
    if (fit.right <= fit.left || fit.bottom <= fit.top)
        return;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture_->stride / 4;  // the rows' full length; only `width` of it is drawn
    info.bmiHeader.biHeight = -picture_->height;  // rows top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const int w = fit.right - fit.left;
    const int h = fit.bottom - fit.top;
    // The engine converts each picture to the box's fitted size; a different size appears only
    // for a moment while the window is being resized, or while paused.
    const bool sameSize = w == picture_->width && h == picture_->height;
    const int oldMode = SetStretchBltMode(dc, sameSize ? COLORONCOLOR : HALFTONE);
    if (!sameSize)
        SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, fit.left, fit.top, w, h, 0, 0, picture_->width, picture_->height,
                  picture_->pixels, &info, DIB_RGB_COLORS, SRCCOPY);
    SetStretchBltMode(dc, oldMode);
}

}  // namespace qintaro::player
