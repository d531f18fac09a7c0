/*
 * Shows timed comments over the video picture, with the work split between a worker thread and the
 * UI thread. Open starts a worker that waits for the first picture, then reads and measures the
 * comment file. It then loops in Prepare, making lane plans on request and drawing each comment's
 * sprite a little ahead of its time into the map in Shared. Paint, on the UI thread, places the
 * comments for the current time, takes the sprites it finds, asks the worker for the rest and
 * blends them into the picture. Results come back through ToUi, which drops them once a later Open
 * or Close has raised generation_.
 */
#include "player/win32/CommentOverlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <filesystem>

#include "player/win32/Utf8.h"
#include "toolkit/CommonDialogs.h"
#include "trace/Trace.h"

namespace qintaro::player {
namespace {

using comments::LayoutParams;

// Kept while the program runs, for every video (UI thread).
struct Settings {
    bool shown = true;
    int opacity = 100;  // percent
    double area = 1.0;  // the part of the picture the lanes take
};
// A function-local static, so the settings take their defaults on first use and outlive each
// CommentOverlay, which is made anew for every video.
Settings& TheSettings()
{
    static Settings settings;
    return settings;
}

// Menu identifiers counted from kMenuFirst: Show at +0, Load at +1, the four opacities at +2..+5,
// the three densities at +6..+8, Earlier at +9 and Later at +10. OnMenu decodes them by these same
// offsets.
constexpr UINT kShow = CommentOverlay::kMenuFirst, kLoad = kShow + 1, kOpacity = kShow + 2,  // + 0..3
    kDensity = kShow + 6,                                                                     // + 0..2
    kEarlier = kShow + 9, kLater = kShow + 10;
// In the order of the items kOpacity + 0..3, so OnMenu maps an item back to its value through id -
// kOpacity.
constexpr int kOpacities[] = {100, 75, 50, 25};
// Settings::area is only ever copied from this array (its default 1.0 is the last entry), which is
// why MakeMenu can compare it with ==.
constexpr double kAreas[] = {0.25, 0.5, 1.0};
constexpr const wchar_t* kAreaNames[] = {L"Density: Top Quarter", L"Density: Top Half", L"Density: Whole Picture"};
// Drawings are made this far ahead of their comments' time, and kept this long after.
constexpr double kAhead = 2.0;
constexpr double kKept = 1.0;

// A plan fits only the exact picture size and density it was made for; any other size or density
// needs a new plan.
bool Same(const LayoutParams& a, const LayoutParams& b)
{
    return a.width == b.width && a.height == b.height && a.area == b.area;
}

using Pixels = CommentOverlay::Pixels;

// Lays `sprite` (premultiplied) over `target` with its top left corner at `x`, `y`, inside `clip`,
// at `opacity` out of 256. Per picture this runs for every comment on it: only over the runs of
// pixels that are not transparent, two colour channels at a time, opaque pixels copied.
void Blend(const Pixels& target, const RECT& clip, int x, int y, const CommentSprite& sprite, int opacity)
{
    // Rows are clipped in picture coordinates, while left and right are in the sprite's own
    // columns, so each run is clamped against them directly. When there is no overlap, top >=
    // bottom or first >= end, and nothing is drawn.
    const int top = std::max<int>(clip.top, y), bottom = std::min<int>(clip.bottom, y + sprite.height);
    const int left = std::max<int>(clip.left, x) - x, right = std::min<int>(clip.right, x + sprite.width) - x;
    // op runs from 0 to 256. At 256 (opacity 100%) the sprite is used unscaled.
    const std::uint32_t op = static_cast<std::uint32_t>(opacity);
    for (int row = top; row < bottom; ++row) {
        const int sy = row - y;
        std::uint32_t* out = target.Row(row);
        const std::uint32_t* in = sprite.pixels.data() + std::size_t(sy) * sprite.width;
        // rowStart[sy] to rowStart[sy + 1] are this row's runs of visible pixels in the sprite's
        // runs.
        for (std::uint32_t r = sprite.rowStart[sy]; r < sprite.rowStart[sy + 1]; ++r) {
            const int first = std::max<int>(sprite.runs[r].first, left), end = std::min<int>(sprite.runs[r].end, right);
            for (int sx = first; sx < end; ++sx) {
                std::uint32_t s = in[sx];
                // Scales the premultiplied pixel by op/256 with two multiplies: red and blue
                // together, each in its own 16 bits, then alpha and green after shifting down a
                // byte. At 50% (op 128), an alpha of 200 becomes 100.
                if (op < 256)
                    s = (((s & 0x00FF00FFu) * op >> 8) & 0x00FF00FFu) | (((s >> 8 & 0x00FF00FFu) * op) & 0xFF00FF00u);
                const std::uint32_t keep = 256 - (s >> 24);  // what of the picture shows through, of 256
                // Alpha 255 gives keep 1, meaning the sprite fully covers the pixel, so it is
                // written without reading the picture.
                if (keep == 1) {
                    out[x + sx] = s | 0xFF000000u;
                    continue;
                }
                // Premultiplied "over": the picture's channels are scaled by keep/256 and the
                // sprite is added. With alpha 128, keep is 128 and the picture shows at half
                // strength. The result is made opaque.
                const std::uint32_t d = out[x + sx];
                const std::uint32_t rb = ((d & 0x00FF00FFu) * keep >> 8) & 0x00FF00FFu;
                const std::uint32_t g = ((d & 0x0000FF00u) * keep >> 8) & 0x0000FF00u;
                out[x + sx] = ((s & 0x00FFFFFFu) + rb + g) | 0xFF000000u;
            }
        }
    }
}

}  // namespace

CommentOverlay::CommentOverlay(std::shared_ptr<UiBridge> bridge, std::function<void(const std::wstring&)> say,
                               std::function<void()> redraw)
    : bridge_(std::move(bridge)), say_(std::move(say)), redraw_(std::move(redraw))
{
}

// Close joins the worker before the members it reaches through this are destroyed.
CommentOverlay::~CommentOverlay() { Close(); }

bool CommentOverlay::Shown() { return TheSettings().shown; }

void CommentOverlay::Open(const std::wstring& path, Origin origin)
{
    // Ends any worker of the previous file first. Its queued UI work is dropped because Close
    // raises generation_.
    Close();
    // A fresh generation and a fresh Shared for this file, so the old worker's late posts and
    // sprites never reach it.
    ++generation_;
    offset_ = 0.0;
    shared_ = std::make_shared<Shared>();
    // A chosen file arrives while the video is already showing, so its worker starts reading at
    // once. A file beside the video waits for FirstPictureShown.
    shared_->go = goSent_ = origin == Origin::Chosen;  // the picture is there already
    // The lambda holds its own reference to Shared and the generation it started with. this stays
    // valid because Close joins the thread before the object goes.
    worker_ = std::thread([this, shared = shared_, path, origin, g = generation_] {
        try {
            Run(shared, path, origin, g);
        } catch (...) {
            // No memory for the comments: the video plays without them.
        }
    });
}

void CommentOverlay::Close()
{
    if (worker_.joinable()) {
        {
            // stop is set under the lock, so a worker between testing its wait predicate and
            // sleeping cannot miss the wake-up. stopNow is the atomic copy the worker polls while
            // reading and drawing.
            std::lock_guard lock(shared_->mutex);
            shared_->stop = true;
        }
        shared_->stopNow = true;
        shared_->wake.notify_all();
        worker_.join();
    }
    // Raised again so that UI work posted by the joined worker, but not yet run, is dropped by
    // ToUi.
    ++generation_;
    shared_.reset();
    ready_.reset();
    plan_.reset();
    asked_ = {};
    placed_.clear();
    drawing_.clear();
    drawn_ = lastCount_ = 0;
}

void CommentOverlay::FirstPictureShown()
{
    // Sends go once per Open. goSent_ starts true for a chosen file, so this does nothing then.
    if (!shared_ || goSent_)
        return;
    goSent_ = true;
    {
        // go is set under the lock for the same reason stop is in Close.
        std::lock_guard lock(shared_->mutex);
        shared_->go = true;
    }
    shared_->wake.notify_all();
}

template <typename F>
void CommentOverlay::ToUi(int generation, F&& work)
{
    // Runs work on the UI thread only if generation_ still equals the worker's generation, that
    // is, if no Open or Close has come in between. When posting throws, the work is simply lost.
    try {
        bridge_->Post([this, generation, work = std::forward<F>(work)]() mutable {
            if (generation == generation_)
                work();
        });
    } catch (...) {
        // Lost: no memory to hand it over.
    }
}

// --- The worker ----------------------------------------------------------------------------------

void CommentOverlay::Run(std::shared_ptr<Shared> shared, std::wstring path, Origin origin, int generation)
{
    // Behind the decoding: the first picture and playback come first.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    {
        // Waits at most kFirstPictureWait ms for go. On timeout, reading begins anyway; only stop
        // ends the worker here.
        std::unique_lock lock(shared->mutex);
        shared->wake.wait_for(lock, std::chrono::milliseconds(kFirstPictureWait), [&] { return shared->go || shared->stop; });
        if (shared->stop)
            return;
    }
    trace::Mark("comments: reading begins");
    // stopNow lets Close abort a long read. The Stopped status then ends the worker with nothing
    // reported.
    comments::LoadResult result = comments::LoadCommentFile(std::filesystem::path(path), &shared->stopNow);
    if (result.status == comments::LoadStatus::Stopped)
        return;
    trace::Mark("comments: read");
    const std::size_t count = result.list.comments.size();
    // Every other status is reported on the UI thread, including empty or failed loads where count
    // is 0.
    ToUi(generation, [this, status = result.status, count, origin, path] { Said(status, count, origin, path); });
    if (count == 0)
        return;

    // The texts in UTF-16, and each one's width at the reference size.
    auto ready = std::make_shared<Ready>();
    ready->list = std::move(result.list);
    ready->widths.reserve(count);
    // textStart gets count + 1 entries. For texts "ab" and "c", text is "abc" and textStart is {0,
    // 2, 3}, so comment i spans textStart[i] to textStart[i + 1].
    ready->textStart.reserve(count + 1);
    CommentText text;
    for (std::size_t i = 0; i < count; ++i) {
        // Checking every 64 comments keeps the loop cheap while still answering Close quickly.
        if (i % 64 == 0 && shared->stopNow)
            return;
        const comments::Comment& c = ready->list.comments[i];
        const std::wstring line = FromUtf8(ready->list.TextOf(c));
        ready->textStart.push_back(static_cast<std::uint32_t>(ready->text.size()));
        ready->text += line;
        // Widths at the reference line count feed PlanLanes. Drawing at the picture's real height
        // waits for a plan.
        ready->widths.push_back(static_cast<float>(
            text.Measure(line, comments::FontPixels(c.size, comments::kReferenceLines))));
    }
    ready->textStart.push_back(static_cast<std::uint32_t>(ready->text.size()));
    trace::Mark("comments: measured");
    // Published before any plan exists. Paint then finds no plan and asks for one, which Prepare
    // answers.
    ToUi(generation, [this, ready] {
        ready_ = ready;
        redraw_();
    });
    Prepare(*shared, text, *ready, generation);
}

void CommentOverlay::Prepare(Shared& shared, CommentText& text, const Ready& ready, int generation)
{
    const auto& list = ready.list.comments;
    std::shared_ptr<const comments::LanePlan> plan;
    double doneFor = -1e300;  // the time the drawings were last made ahead for
    std::vector<std::uint32_t> wanted, work;
    for (;;) {
        bool planAsked = false;
        LayoutParams params;
        double time = 0.0;
        {
            std::unique_lock lock(shared.mutex);
            // Wakes for stop, a plan request, missing drawings, or the paint time moving more than
            // 0.5 s from the last pass. Otherwise the 250 ms timeout starts a pass anyway.
            shared.wake.wait_for(lock, std::chrono::milliseconds(250), [&] {
                return shared.stop || shared.planAsked || !shared.wanted.empty() ||
                       (plan && std::abs(shared.time - doneFor) > 0.5);
            });
            if (shared.stop)
                return;
            planAsked = shared.planAsked;
            shared.planAsked = false;
            params = shared.planWanted;
            time = shared.time;
            wanted.clear();
            // Swapping hands the UI thread an empty vector and keeps this batch without copying
            // it.
            wanted.swap(shared.wanted);
        }
        if (planAsked) {
            // The plan is made outside the lock so Paint is not held up. A request that arrives
            // meanwhile is answered on the next pass.
            auto made = std::make_shared<const comments::LanePlan>(comments::PlanLanes(ready.list, ready.widths, params));
            plan = made;
            {
                std::lock_guard lock(shared.mutex);
                // Sprites are drawn for one picture height. A new height makes them all unusable,
                // so they are cleared and spriteHeight records the new height.
                if (shared.spriteHeight != params.height) {
                    shared.sprites.clear();
                    shared.spriteHeight = params.height;
                }
            }
            ToUi(generation, [this, made] {
                plan_ = made;
                redraw_();
            });
        }
        // No plan yet: there is nothing to draw, so go back to waiting.
        if (!plan)
            continue;

        // What is on the picture without its drawing first, then what comes in the next moments.
        work = wanted;
        const double from = time - comments::kScrollSeconds;
        // Relies on the comments being sorted by time. This finds the first comment still
        // scrolling at time; comments follow up to kAhead seconds on. Duplicates of wanted entries
        // are skipped by the sprites.count check.
        auto it = std::lower_bound(list.begin(), list.end(), from, [](const comments::Comment& c, double t) { return c.time < t; });
        for (; it != list.end() && it->time <= time + kAhead; ++it) {
            const auto i = static_cast<std::uint32_t>(it - list.begin());
            // A negative lane marks a comment the plan leaves out, so it gets no drawing.
            if (plan->lane[i] >= 0)
                work.push_back(i);
        }
        const int height = plan->params.height;
        bool drewWanted = false;
        for (std::size_t k = 0; k < work.size(); ++k) {
            if (shared.stopNow)
                return;
            const std::uint32_t i = work[k];
            {
                std::lock_guard lock(shared.mutex);
                // Checked before every comment, so a resize or a new plan request stops the batch
                // at once. The next pass draws at the new height.
                if (shared.spriteHeight != height || shared.planAsked)
                    break;  // the picture changed size: the drawings are made anew for it
                if (shared.sprites.count(i))
                    continue;
            }
            const comments::Comment& c = list[i];
            const std::wstring_view line(ready.text.data() + ready.textStart[i], ready.textStart[i + 1] - ready.textStart[i]);
            // Drawn without the lock, so Paint can read sprites meanwhile.
            std::shared_ptr<const CommentSprite> sprite =
                text.Draw(line, comments::FontPixels(c.size, height), comments::LineHeight(c.size, height), c.colour);
            // No sprite (too wide, or no bitmap): the comment stays undrawn, and Paint asks for it
            // again on a later paint.
            if (!sprite)
                continue;
            std::lock_guard lock(shared.mutex);
            if (shared.spriteHeight == height)
                shared.sprites[i] = std::move(sprite);
            // The first wanted.size() entries of work are those Paint lacked. Only drawing one of
            // these asks for a repaint, since drawings made ahead are not on screen yet.
            drewWanted = drewWanted || k < wanted.size();
        }
        {
            // Drawings of comments long gone, or far ahead after a seek back, go.
            std::lock_guard lock(shared.mutex);
            for (auto s = shared.sprites.begin(); s != shared.sprites.end();) {
                const double t = list[s->first].time;
                // At time 100 with kAhead 2 and kKept 1, sprites of comments timed after 103, or
                // before 99 less kScrollSeconds, are freed.
                if (t < from - kKept || t > time + kAhead + kKept)
                    s = shared.sprites.erase(s);
                else
                    ++s;
            }
        }
        // The next wait then sleeps until the paint time moves by more than 0.5 s or a request
        // comes in.
        doneFor = time;
        if (drewWanted)
            ToUi(generation, [this] { redraw_(); });
    }
}

// --- The UI thread -------------------------------------------------------------------------------

void CommentOverlay::Said(comments::LoadStatus status, std::size_t count, Origin origin, const std::wstring& path)
{
    // Messages name only the file, not its folder.
    const std::wstring name = std::filesystem::path(path).filename().wstring();
    using comments::LoadStatus;
    switch (status) {
    // A file found beside the video loads silently. TooLarge and NoMemory are said whatever the
    // origin, since comments are then partial or missing.
    case LoadStatus::Loaded:
        if (origin == Origin::Chosen)
            say_(L"Comments: " + std::to_wstring(count) + L" from " + name);
        break;
    case LoadStatus::TooLarge:
        say_(L"Comments: only the first " + std::to_wstring(count) + L" of " + name + L" are shown");
        break;
    case LoadStatus::NoMemory:
        say_(L"Comments: not enough memory for " + name);
        break;
    case LoadStatus::NotCommentFile:
        if (origin == Origin::Chosen)
            say_(L"Not a comment file: " + name);
        break;
    case LoadStatus::CannotOpen:
        if (origin == Origin::Chosen)
            say_(L"Comments could not be read: " + name);
        break;
    case LoadStatus::Stopped:
        break;
    }
}

std::uint32_t* CommentOverlay::Pixels::Row(int y) const
{
    // stride is in bytes. Widening to ptrdiff_t keeps stride * y from overflowing int on tall,
    // wide bitmaps.
    return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(bits) + std::ptrdiff_t(stride) * y);
}

void CommentOverlay::Paint(HDC dc, const RECT& picture, double position, const Pixels* pixels)
{
    // Reset first, so every early return leaves Moving and DrawnLastPaint seeing an empty paint.
    drawn_ = 0;
    lastCount_ = 0;
    const Settings& settings = TheSettings();
    const int w = picture.right - picture.left, h = picture.bottom - picture.top;
    if (!settings.shown || !ready_ || !shared_ || w <= 0 || h <= 0)
        return;
    const LayoutParams want{w, h, settings.area};
    // Until the worker answers, no comments are shown. asked_ keeps repeated paints from sending
    // the same request again.
    if (!plan_ || !Same(plan_->params, want)) {
        // Laid out anew for this size or density; until then (a moment), nothing is drawn.
        if (!Same(asked_, want)) {
            asked_ = want;
            {
                std::lock_guard lock(shared_->mutex);
                shared_->planWanted = want;
                shared_->planAsked = true;
            }
            shared_->wake.notify_all();
        }
        return;
    }
    // With an offset of 0.5, a picture at 10.5 s shows the comments timed at 10 s.
    const double time = position - offset_;
    comments::Place(ready_->list, *plan_, time, placed_);
    lastCount_ = placed_.size();
    // drawing_ holds its own references, so a sprite the worker erases during blending stays
    // alive. The lock is held only for the lookup.
    drawing_.assign(placed_.size(), nullptr);
    bool missing = false;
    {
        std::lock_guard lock(shared_->mutex);
        // Tells the worker where playback is; it draws ahead from this time.
        shared_->time = time;
        for (std::size_t k = 0; k < placed_.size(); ++k) {
            const auto s = shared_->sprites.find(placed_[k].index);
            // A sprite whose height differs from the one the placement wants counts as missing and
            // is requested again.
            if (s != shared_->sprites.end() && s->second->height == placed_[k].height) {
                drawing_[k] = s->second;
            } else {
                shared_->wanted.push_back(placed_[k].index);
                missing = true;
            }
        }
    }
    if (missing)
        shared_->wake.notify_all();
    // Nothing drawable yet. The worker's redraw, posted once a wanted sprite is done, brings
    // another paint.
    if (std::none_of(drawing_.begin(), drawing_.end(), [](const auto& d) { return d != nullptr; }))
        return;

    // Straight into the back buffer's pixels; into another DC (a print of the window) through a
    // copy of the picture.
    GdiFlush();
    // The GdiFlush above makes GDI finish its queued drawing into the bitmap before its memory is
    // written directly.
    Pixels target = pixels ? *pixels : Pixels{};
    RECT clip = picture;
    POINT base{picture.left, picture.top};  // the picture's corner in `target`
    HDC copyDc = nullptr;
    HBITMAP copy = nullptr;
    HGDIOBJ old = nullptr;
    // Without direct memory, the picture is copied into a top-down 32-bit DIB at its own origin,
    // blended there, and copied back.
    if (!target.bits) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        copyDc = CreateCompatibleDC(dc);
        copy = copyDc ? CreateDIBSection(copyDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (!copy) {
            if (copyDc)
                DeleteDC(copyDc);
            return;
        }
        old = SelectObject(copyDc, copy);
        BitBlt(copyDc, 0, 0, w, h, dc, picture.left, picture.top, SRCCOPY);
        // Flushed so the copy into bits is complete before they are read.
        GdiFlush();
        target = Pixels{bits, w * 4, w, h};
        clip = RECT{0, 0, w, h};
        base = POINT{0, 0};
    }
    const RECT bounds{0, 0, target.width, target.height};
    // Whichever path supplied the target, the clip never reaches past its memory.
    IntersectRect(&clip, &clip, &bounds);
    // Converts percent to 0..256: 100 gives 256 (no scaling in Blend), 75 gives 192, 25 gives 64.
    const int opacity = settings.opacity * 256 / 100;
    for (std::size_t k = 0; k < placed_.size(); ++k) {
        if (!drawing_[k])
            continue;
        Blend(target, clip, base.x + placed_[k].x, base.y + placed_[k].y, *drawing_[k], opacity);
        ++drawn_;
    }
    if (copy) {
        BitBlt(dc, picture.left, picture.top, w, h, copyDc, 0, 0, SRCCOPY);
        SelectObject(copyDc, old);
        DeleteObject(copy);
        DeleteDC(copyDc);
    }
    drawing_.clear();  // the drawings may go once the worker has moved on
}

bool CommentOverlay::Moving(double position)
{
    if (!TheSettings().shown || !ready_ || !plan_)
        return false;
    // Placed comments scroll, so the next picture will differ.
    if (lastCount_ > 0)
        return true;
    // Nothing was on the picture: is a comment due by now?
    const double time = position - offset_;
    const auto& list = ready_->list.comments;
    // Finds the first comment still inside its scroll window at time. If its own time has come, it
    // is on the picture now.
    auto it = std::lower_bound(list.begin(), list.end(), time - comments::kScrollSeconds,
                               [](const comments::Comment& c, double t) { return c.time < t; });
    return it != list.end() && it->time <= time;
}

void CommentOverlay::ToggleShown()
{
    Settings& settings = TheSettings();
    settings.shown = !settings.shown;
    say_(settings.shown ? L"Comments on" : L"Comments off");
    redraw_();
}

void CommentOverlay::ShiftBy(double seconds)
{
    // Kept on half-second steps: 0.3 + 0.5 gives round(1.6) / 2 = 1.0.
    offset_ = std::round((offset_ + seconds) * 2.0) / 2.0;  // whole steps, no drift
    wchar_t line[40];
    std::swprintf(line, 40, L"Comments %+.1f s", offset_);
    say_(line);
    redraw_();
}

HMENU CommentOverlay::MakeMenu(bool videoOpen) const
{
    const Settings& settings = TheSettings();
    HMENU menu = CreatePopupMenu();
    // Load and the shifts need an open video. Show, opacity and density are program-wide and stay
    // enabled.
    const UINT video = videoOpen ? 0 : MF_GRAYED;
    AppendMenuW(menu, MF_STRING | (settings.shown ? MF_CHECKED : 0), kShow, L"Show Comments\tD");
    AppendMenuW(menu, MF_STRING | video, kLoad, L"Load Comments\u2026");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (int k = 0; k < 4; ++k) {
        const std::wstring label = L"Opacity " + std::to_wstring(kOpacities[k]) + L"%";
        AppendMenuW(menu, MF_STRING, kOpacity + k, label.c_str());
        // Marks the item matching the setting and clears the others in its group.
        if (settings.opacity == kOpacities[k])
            CheckMenuRadioItem(menu, kOpacity, kOpacity + 3, kOpacity + k, MF_BYCOMMAND);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (int k = 0; k < 3; ++k) {
        AppendMenuW(menu, MF_STRING, kDensity + k, kAreaNames[k]);
        if (settings.area == kAreas[k])
            CheckMenuRadioItem(menu, kDensity, kDensity + 2, kDensity + k, MF_BYCOMMAND);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | video, kEarlier, L"Comments Earlier\tCtrl+[");
    AppendMenuW(menu, MF_STRING | video, kLater, L"Comments Later\tCtrl+]");
    return menu;
}

CommentOverlay::Action CommentOverlay::OnMenu(UINT id)
{
    Settings& settings = TheSettings();
    if (id == kShow) {
        ToggleShown();
    } else if (id == kLoad) {
        // Choosing the file is left to the caller, which owns the window and knows the video's
        // folder.
        return Action::ChooseFile;
    } else if (id >= kOpacity && id < kOpacity + 4) {
        settings.opacity = kOpacities[id - kOpacity];
        redraw_();
    } else if (id >= kDensity && id < kDensity + 3) {
        settings.area = kAreas[id - kDensity];
        redraw_();
    } else if (id == kEarlier) {
        ShiftBy(-kShiftStep);
    } else if (id == kLater) {
        ShiftBy(kShiftStep);
    } else {
        // Not one of this submenu's items, so the caller handles it.
        return Action::None;
    }
    return Action::Done;
}

bool CommentOverlay::OnKey(WPARAM key, bool control)
{
    // VK_OEM_4 and VK_OEM_6 are the [ and ] keys on a US layout.
    if (control && key == VK_OEM_4)  // [
        ShiftBy(-kShiftStep);
    else if (control && key == VK_OEM_6)  // ]
        ShiftBy(kShiftStep);
    else if (!control && key == 'D')
        ToggleShown();
    else
        return false;
    return true;
}

std::wstring CommentOverlay::ChooseFile(HWND owner, const std::wstring& folder)
{
    // Sized for long paths. It starts all zeros, which the dialog takes as no initial file name.
    std::vector<wchar_t> file(32768, L'\0');
    // Pairs of display text and pattern, each null-terminated, with the list ended by the
    // literal's own final null.
    static const wchar_t filter[] = L"Comment Files (*.xml)\0*.xml\0All Files (*.*)\0*.*\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = L"Load Comments";
    // OFN_NOCHANGEDIR keeps the dialog from changing the process's current directory.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    return toolkit::ShowOpenFileDialog(ofn) ? std::wstring(file.data()) : std::wstring();
}

}  // namespace qintaro::player
