#include "player/engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "player/engine/EngineImpl.h"
#include "player/engine/Seams.h"
#include "player/engine/VideoConverter.h"

namespace qintaro::engine {

namespace {
// A reader stuck in the operating system (a network share that stopped answering) is left to
// finish on its own after this long; it holds the engine's inside alive and touches no owner.
constexpr auto kReaderGrace = std::chrono::seconds(2);
}

Engine::Impl::Impl(EngineCallbacks& callbacks, VideoSink* video, AudioSink* audio)
    : callbacks_(callbacks), videoSink_(video), audioSink_(audio)
{
    eventThread_ = std::thread([this] { eventMain(); });
}

Engine::Impl::~Impl()
{
    // Only the reader can end up here (last owner after a detach); its own thread is detached.
}

void Engine::Impl::start(const std::string& path, bool autostart, const std::string& otherwise)
{
    std::lock_guard lock(mutex_);
    if (!enter(PlayState::Opening))
        return;
    autostart_ = autostart;
    auto self = shared_from_this();
    seam::readerStarted();
    try {
        reader_ = std::thread([self, file = path, other = otherwise]() mutable {
            self->readerMain(file, other);
            self.reset();
            file = {};
            other = {};
            seam::readerEnded();
        });
    } catch (...) {
        seam::readerEnded();
        throw;
    }
}

void Engine::Impl::shutdown()
{
    abort_ = true;
    {
        // Not waiting for a device still opening: stop() makes its format() return, and nothing
        // starts it after (it looks at abort_ under this lock).
        std::lock_guard lock(sinkMutex_);
        if (sinkTouched_ && audioSink_)
            audioSink_->stop();
        sinkTouched_ = false;
    }
    {
        std::lock_guard lock(mutex_);
        state_ = PlayState::Idle;  // not a transition: every thread is stopped next
        pictures_.wakeWaiters();
    }
    wake_.notify_all();
    packetTaken_.notify_all();
    {
        std::lock_guard lock(mutex_);
        if (videoPackets_)
            videoPackets_->abort();
        if (soundPackets_)
            soundPackets_->abort();
    }
    ring_.abort();
    {
        std::lock_guard lock(eventMutex_);
        eventsStopped_ = true;
        events_.clear();
    }
    eventReady_.notify_all();
    if (eventThread_.joinable()) {
        if (eventThread_.get_id() == std::this_thread::get_id())
            eventThread_.detach();  // destroyed from inside a callback: not allowed, but no deadlock
        else
            eventThread_.join();
    }

    if (reader_.joinable()) {
        std::unique_lock lock(readerDoneMutex_);
        bool done = readerDone_.wait_for(lock, kReaderGrace, [&] { return readerFinished_; });
        lock.unlock();
        if (done)
            reader_.join();
        else
            reader_.detach();
    }
    // The reader starts the other threads, under mutex_ and not after abort.
    std::unique_lock lock(mutex_);
    std::thread video = std::move(videoDecoder_), sound = std::move(soundDecoder_),
                presenter = std::move(presenter_), opening = std::move(soundOpening_);
    lock.unlock();
    for (std::thread* t : {&video, &sound, &presenter, &opening})
        if (t->joinable())
            t->join();
}

bool Engine::Impl::enter(PlayState to)
{
    if (!allowed(state_, to))
        return false;
    state_ = to;
    return true;
}

void Engine::Impl::startThread(Worker worker)
{
    if (abort_)
        return;
    auto launch = [this](std::thread& thread, void (Impl::*entry)()) {
        if (!thread.joinable())
            thread = std::thread([this, entry] { runGuarded(entry); });
    };
    switch (worker) {
    case Worker::VideoDecoder: launch(videoDecoder_, &Impl::videoDecoderMain); break;
    case Worker::SoundDecoder: launch(soundDecoder_, &Impl::soundDecoderMain); break;
    case Worker::Presenter: launch(presenter_, &Impl::presenterMain); break;
    case Worker::SoundOpening: launch(soundOpening_, &Impl::openSound); break;
    }
}

void Engine::Impl::fail(OpenError error, const std::string& reason)
{
    {
        std::lock_guard lock(mutex_);
        if (!enter(PlayState::Failed))
            return;  // told once (or going)
    }
    post([error, reason](EngineCallbacks& cb) { cb.onFailed(error, reason); });
}

// In the catch block of every thread entry, and where memory runs out: the owner hears of it,
// the program goes on; the other threads stay until the engine is destroyed.
void Engine::Impl::failOnException() noexcept
{
    if (abort_)
        return;
    try {
        fail(OpenError::Damaged, "The file could not be read");
    } catch (...) {
        // Not even the event could be made: the state says Failed all the same.
    }
}

void Engine::Impl::runGuarded(void (Impl::*entry)()) noexcept
{
    try {
        (this->*entry)();
    } catch (...) {
        failOnException();
    }
}

void Engine::Impl::post(std::function<void(EngineCallbacks&)> event)
{
    {
        std::lock_guard lock(eventMutex_);
        if (eventsStopped_ || abort_)
            return;
        events_.push_back(std::move(event));
    }
    eventReady_.notify_one();
}

void Engine::Impl::eventMain()
{
    std::unique_lock lock(eventMutex_);
    for (;;) {
        eventReady_.wait(lock, [&] { return eventsStopped_ || !events_.empty(); });
        if (eventsStopped_)
            return;
        auto event = std::move(events_.front());
        events_.pop_front();
        lock.unlock();
        try {
            event(callbacks_);
        } catch (...) {
            // An owner's failure must not end the engine's event thread.
        }
        lock.lock();
    }
}

void Engine::Impl::play()
{
    std::unique_lock lock(mutex_);
    switch (state_) {
    case PlayState::Opening:
        autostart_ = true;
        return;
    case PlayState::Paused:
        enter(PlayState::Playing);
        if (landing_)
            landing_->report = Landing::Report::Nothing;  // announced here; the landing starts the clock
        else
            clock_.resume(wallNow());
        settledAt_ = wallNow();
        break;
    case PlayState::Ended:
        // Again from the start, in one step: no other thread may see the seek while the state
        // is still Paused, or it lands it paused and the clock never restarts. The landing
        // (first picture or first sound) restarts the clock, since the state is Playing by then.
        seekLocked(0.0, SeekMode::Fast, true);
        enter(PlayState::Playing);
        landing_->report = Landing::Report::Nothing;
        break;
    default:
        return;
    }
    lock.unlock();
    wakeAll();
    post([](EngineCallbacks& cb) { cb.onPlaying(); });
    seam::reach(seam::Point::CommandDone);
}

void Engine::Impl::pause()
{
    std::unique_lock lock(mutex_);
    if (state_ == PlayState::Opening) {
        autostart_ = false;
        return;
    }
    if (!pauseLocked())
        return;
    lock.unlock();
    wake_.notify_all();
    seam::reach(seam::Point::CommandDone);
}

// Called with mutex_ held.
bool Engine::Impl::pauseLocked()
{
    if (state_ != PlayState::Playing)
        return false;
    enter(PlayState::Paused);
    clock_.pause(wallNow());
    if (landing_)
        landing_->report = Landing::Report::Nothing;  // the halt is reported here
    post([](EngineCallbacks& cb) { cb.onHalted(HaltReason::Paused); });
    return true;
}

void Engine::Impl::setSpeed(double speed)
{
    if (!std::isfinite(speed))
        return;
    std::lock_guard lock(mutex_);
    speed_ = std::clamp(speed, Engine::kMinSpeed, Engine::kMaxSpeed);
    clock_.setRate(speed_, wallNow());
    tempo_ = speed_;
    settledAt_ = wallNow();
}

double Engine::Impl::speed() const
{
    std::lock_guard lock(mutex_);
    return speed_;
}

void Engine::Impl::step(bool forward)
{
    std::unique_lock lock(mutex_);
    pauseLocked();
    if (state_ != PlayState::Paused && state_ != PlayState::Ended)
        return;
    if (forward) {
        // The presenter shows the next picture decoded, once there is one.
        if (state_ == PlayState::Paused)
            ++stepsAsked_;
    } else {
        // The picture before the one on the screen (or on its way there, after a step on): an
        // exact seek to just before it lands there.
        seekLocked(std::max(presentingPts_ - 0.001, 0.0), SeekMode::Exact);
    }
    lock.unlock();
    wakeAll();
    seam::reach(seam::Point::CommandDone);
}

void Engine::Impl::seek(double seconds, SeekMode mode)
{
    std::unique_lock lock(mutex_);
    if (!std::isfinite(seconds))
        return;
    if (state_ == PlayState::Opening) {
        // The first picture may be on the screen already: the seek is made once the file is open.
        seekAtOpen_ = SeekRequest{seconds, mode};
        return;
    }
    if (state_ != PlayState::Playing && state_ != PlayState::Paused && state_ != PlayState::Ended)
        return;
    seekLocked(seconds, mode);
    lock.unlock();
    wakeAll();
    seam::reach(seam::Point::CommandDone);
}

void Engine::Impl::selectTrack(int stream)
{
    std::unique_lock lock(mutex_);
    if (state_ == PlayState::Opening) {
        // The owner hears of the tracks while the file still opens: the choice is carried out
        // once it has opened, in the same step.
        trackAtOpen_ = stream;
        return;
    }
    if (state_ != PlayState::Playing && state_ != PlayState::Paused && state_ != PlayState::Ended)
        return;
    if (!choose(stream))
        return;
    // The reader takes the new track with the seek, and each decoder its new stream with the
    // first packet after it: from the same position, in the same state. At the end, the new
    // track's last picture is shown and playback stays ended.
    const bool ended = state_ == PlayState::Ended;
    seekLocked(ended ? info_.durationSeconds : std::max(clock_.get(wallNow()), 0.0), SeekMode::Exact, ended);
    if (ended)
        landing_->report = Landing::Report::Nothing;
    lock.unlock();
    wakeAll();
    seam::reach(seam::Point::CommandDone);
}

// Called with mutex_ held: makes the track of `stream` the one of its kind that plays; false when
// there is no such track that can play, or it plays already.
bool Engine::Impl::choose(int stream)
{
    const auto track = std::find_if(info_.tracks.begin(), info_.tracks.end(),
                                    [&](const Track& t) { return t.stream == stream; });
    if (track == info_.tracks.end() || !track->playable)
        return false;
    int& playing = track->video ? info_.videoStream : info_.audioStream;
    // Without a picture or a sound pipeline (no such stream at the open) there is nothing to
    // change over.
    if (playing == stream || playing < 0)
        return false;
    playing = stream;
    return true;
}

// Called with mutex_ held, in Playing, Paused or Ended. From Ended the state becomes Paused,
// unless `stayEnded` (a change of track at the end, or a replay that becomes Playing at once).
void Engine::Impl::seekLocked(double seconds, SeekMode mode, bool stayEnded)
{
    double end = info_.durationSeconds > 0 ? info_.durationSeconds : 1e9;
    const double target = std::clamp(seconds, 0.0, end);
    // At or past the end, a fast seek would land on the last keyframe, seconds back: the last
    // picture is what the user asked for.
    seekRequest_ = SeekRequest{target, seconds >= end ? SeekMode::Exact : mode};
    // From here on, whatever was read or decoded for the old position is stale. The queues are
    // emptied now, not once the reader has found the new position, so that the decoders stop at
    // once instead of decoding old packets beside the search (and flushing them after).
    ++serial_;
    if (videoPackets_)
        videoPackets_->flush(serial_);
    if (soundPackets_)
        soundPackets_->flush(serial_);
    ring_.flush(serial_);
    pictures_.clear();
    stepsAsked_ = 0;
    discardBefore_ = target;
    // The ends, as far as they were met, are those of the old position: a file without pictures
    // would otherwise land the seek before the reader has even found the new one.
    ends_ = Ends{};
    if (state_ == PlayState::Ended && !stayEnded)
        enter(PlayState::Paused);
    landing_ = Landing{state_ == PlayState::Playing ? Landing::Report::Playing : Landing::Report::SeekWhilePaused};
    clock_.pause(wallNow());
    clock_.set(target, wallNow());
}

// Wakes every thread that waits for a command: presenter, reader and picture decoder.
void Engine::Impl::wakeAll()
{
    {
        std::lock_guard lock(mutex_);
        pictures_.wakeWaiters();
    }
    wake_.notify_all();
    packetTaken_.notify_all();
}

double Engine::Impl::position() const
{
    std::lock_guard lock(mutex_);
    double p = clock_.get(wallNow());
    if (info_.durationSeconds > 0)
        p = std::min(p, info_.durationSeconds);
    return std::max(p, 0.0);
}

void Engine::Impl::updateGain()
{
    gain_ = muted_ ? 0.0f : float(volume_) / 100.0f;
}

void Engine::Impl::setVolume(int volume)
{
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(volume, 0, 100);
    updateGain();
}

void Engine::Impl::setMuted(bool muted)
{
    std::lock_guard lock(mutex_);
    muted_ = muted;
    updateGain();
}

void Engine::Impl::setBackground(std::uint32_t rgb)
{
    std::lock_guard lock(mutex_);
    background_ = rgb & 0xffffff;
}

void Engine::Impl::setFreeRun(bool freeRun)
{
    std::lock_guard lock(mutex_);
    freeRun_ = freeRun;
}

void Engine::Impl::setWriterCheck(WriterCheck check, double quietSeconds)
{
    std::lock_guard lock(mutex_);
    if (state_ != PlayState::Idle)
        return;  // the reader owns the demuxer once it runs
    demuxer_.setWriterCheck(std::move(check), quietSeconds);
}

PlayState Engine::Impl::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

double Engine::Impl::duration() const
{
    std::lock_guard lock(mutex_);
    return info_.durationSeconds;
}

int Engine::Impl::volume() const
{
    std::lock_guard lock(mutex_);
    return volume_;
}

bool Engine::Impl::muted() const
{
    std::lock_guard lock(mutex_);
    return muted_;
}

MediaInfo Engine::Impl::info() const
{
    std::lock_guard lock(mutex_);
    return info_;
}

Engine::Stats Engine::Impl::stats() const
{
    std::lock_guard lock(mutex_);
    return stats_;
}

Engine::Picture Engine::Impl::currentPicture() const
{
    Engine::Picture out;
    FramePtr frame;
    FrameSize size;
    std::uint32_t background = 0;
    {
        std::lock_guard lock(mutex_);
        if (!shownFrame_)
            return out;
        frame.reset(av_frame_clone(shownFrame_.get()));  // shares the decoded data
        size = fitInside(shownSize_.width, shownSize_.height, FrameSize{});
        background = background_;
        out.pts = shownPts_;
    }
    if (!frame)
        return out;
    try {
        const int stride = size.width * 4;
        out.pixels.resize(std::size_t(stride) * std::size_t(size.height));
        VideoConverter converter;
        const VideoFrame picture = converter.convert(*frame, size, background, PictureMemory{out.pixels.data(), stride});
        if (picture.pixels != out.pixels.data())
            return Engine::Picture{};
        out.width = size.width;
        out.height = size.height;
        out.stride = stride;
    } catch (const std::bad_alloc&) {
        return Engine::Picture{};
    }
    return out;
}

Engine::Engine(EngineCallbacks& callbacks, VideoSink* video, AudioSink* audio)
    : impl_(std::make_shared<Impl>(callbacks, video, audio)) {}

Engine::~Engine() { impl_->shutdown(); }

void Engine::open(const std::string& utf8Path, bool autostart, const std::string& otherwise)
{
    impl_->start(utf8Path, autostart, otherwise);
}
void Engine::play() { impl_->play(); }
void Engine::pause() { impl_->pause(); }

void Engine::toggle()
{
    if (state() == PlayState::Playing)
        impl_->pause();
    else
        impl_->play();
}

void Engine::seek(double seconds, SeekMode mode) { impl_->seek(seconds, mode); }
void Engine::seekRelative(double deltaSeconds, SeekMode mode) { impl_->seek(position() + deltaSeconds, mode); }
void Engine::selectTrack(int stream) { impl_->selectTrack(stream); }

void Engine::setSpeed(double speed) { impl_->setSpeed(speed); }
double Engine::speed() const { return impl_->speed(); }
void Engine::step(bool forward) { impl_->step(forward); }
void Engine::setVolume(int volume) { impl_->setVolume(volume); }
void Engine::setMuted(bool muted) { impl_->setMuted(muted); }
void Engine::setBackground(std::uint32_t rgb) { impl_->setBackground(rgb); }
void Engine::setFreeRun(bool freeRun) { impl_->setFreeRun(freeRun); }
void Engine::setWriterCheck(WriterCheck check, double quietSeconds) { impl_->setWriterCheck(std::move(check), quietSeconds); }

PlayState Engine::state() const { return impl_->state(); }
double Engine::position() const { return impl_->position(); }
double Engine::duration() const { return impl_->duration(); }
int Engine::volume() const { return impl_->volume(); }
bool Engine::muted() const { return impl_->muted(); }
MediaInfo Engine::info() const { return impl_->info(); }
Engine::Stats Engine::stats() const { return impl_->stats(); }
Engine::Picture Engine::currentPicture() const { return impl_->currentPicture(); }

}  // namespace qintaro::engine
