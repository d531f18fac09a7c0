/*
 * Runs an MP4 save on its own thread: run hands saveMp4 a control that reads the shared cancel
 * flag and stores progress, keeps the result, then sets done_, and the destructor cancels and
 * joins.
 */
#include "player/convert/SaveJob.h"

#include "player/convert/Mp4Writer.h"

namespace qintaro::convert {

SaveJob::SaveJob(Request request, std::function<void()> atStart)
{
    thread_ = std::thread([this, request = std::move(request), atStart = std::move(atStart)]() mutable {
        run(std::move(request), std::move(atStart));
    });
}

SaveJob::~SaveJob()
{
    // Set before joining, so a save still running is told to stop rather than waited out.
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}

// The saving thread.
void SaveJob::run(Request request, std::function<void()> atStart) noexcept
{
    try {
        if (atStart)
            atStart();
        SaveControl control;
        control.cancel = &cancel_;
        control.progress = [this](double fraction) { progress_ = fraction; };
        control.roomLeft = std::move(request.roomLeft);
        result_ = saveMp4(request.source, request.destination, request.clip, control);
    } catch (...) {
        // Out of memory: whatever was written has gone with the objects that wrote it.
        result_ = SaveResult{};
        result_.error = SaveError::Failed;
        result_.detail = "out of memory";
    }
    // Set last: result_ is not atomic, so readers must see done_ before they read it.
    done_ = true;
}

}  // namespace qintaro::convert
