#include "player/engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace qintaro::engine {

// First cut: opens and reports; playback follows.
class Engine::Impl {
public:
    Impl(EngineCallbacks& cb, VideoSink*, AudioSink*) : cb_(cb) {}
    ~Impl()
    {
        if (opener_.joinable())
            opener_.join();
    }
    void open(const std::string& path, bool autostart)
    {
        std::lock_guard lock(mutex_);
        if (state_ != PlayState::Idle)
            return;
        state_ = PlayState::Opening;
        opener_ = std::thread([this, path, autostart] {
            ProbeResult r = probeFile(path);
            std::unique_lock lock(mutex_);
            if (!r.ok()) {
                state_ = PlayState::Failed;
                lock.unlock();
                cb_.onFailed(r.error, r.reason);
                return;
            }
            info_ = r.info;
            state_ = autostart ? PlayState::Playing : PlayState::Paused;
            lock.unlock();
            cb_.onOpened(r.info);
            if (autostart)
                cb_.onPlaying();
            else
                cb_.onHalted(HaltReason::Paused);
        });
    }
    EngineCallbacks& cb_;
    mutable std::mutex mutex_;
    PlayState state_ = PlayState::Idle;
    MediaInfo info_;
    int volume_ = 100;
    bool muted_ = false;
    std::thread opener_;
};

Engine::Engine(EngineCallbacks& callbacks, VideoSink* video, AudioSink* audio)
    : impl_(std::make_unique<Impl>(callbacks, video, audio)) {}
Engine::~Engine() = default;
void Engine::open(const std::string& utf8Path, bool autostart) { impl_->open(utf8Path, autostart); }
void Engine::play() {}
void Engine::pause() {}
void Engine::toggle() {}
void Engine::seek(double, SeekMode) {}
void Engine::seekRelative(double, SeekMode) {}
void Engine::setVolume(int volume) { std::lock_guard l(impl_->mutex_); impl_->volume_ = std::clamp(volume, 0, 100); }
void Engine::setMuted(bool muted) { std::lock_guard l(impl_->mutex_); impl_->muted_ = muted; }
void Engine::setBackground(std::uint32_t) {}
PlayState Engine::state() const { std::lock_guard l(impl_->mutex_); return impl_->state_; }
double Engine::position() const { return 0.0; }
double Engine::duration() const { std::lock_guard l(impl_->mutex_); return impl_->info_.durationSeconds; }
int Engine::volume() const { std::lock_guard l(impl_->mutex_); return impl_->volume_; }
bool Engine::muted() const { std::lock_guard l(impl_->mutex_); return impl_->muted_; }
MediaInfo Engine::info() const { std::lock_guard l(impl_->mutex_); return impl_->info_; }
Engine::Stats Engine::stats() const { return {}; }

}  // namespace qintaro::engine
