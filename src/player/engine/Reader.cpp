// The reader thread: opens the file, starts the other threads, feeds the packet queues, follows a
// file still being written and carries out seeks. And the sound device's opening, on a thread of
// its own: the device may take as long as the system does.

#include <algorithm>
#include <cmath>
#include <new>

#include "player/engine/EngineImpl.h"
#include "player/engine/MediaOpen.h"
#include "player/engine/Seams.h"
#include "trace/Trace.h"

namespace qintaro::engine {

void Engine::Impl::readerMain(std::string path, std::string otherwise)
{
    struct Finished {
        Engine::Impl* self;
        ~Finished()
        {
            std::lock_guard lock(self->readerDoneMutex_);
            self->readerFinished_ = true;
            self->readerDone_.notify_all();
        }
    } finished{this};
    try {
        trace::Mark("engine: reader started");
        ProbeResult probe = demuxer_.open(std::move(path), otherwise);
        trace::Mark("engine: file opened and probed");
        if (abort_)
            return;
        if (!probe.ok()) {
            fail(probe.error, probe.reason);
            return;
        }
        if (!openDecoders(probe.info))
            return;
        trace::Mark("engine: decoders opened");
        MediaInfo info;
        int serial = 0;
        const bool withSound = soundStart_ && audioSink_;
        {
            std::lock_guard lock(mutex_);
            info = info_;
            serial = serial_;
            startTime_ = demuxer_.startTime();
            clock_.set(startTime_, wallNow());  // where playback will start, standing
            if (videoStart_)
                videoPackets_ = std::make_unique<PacketQueue>(videoStart_->timeBase, &packetTaken_);
            if (withSound)
                soundPackets_ = std::make_unique<PacketQueue>(soundStart_->timeBase, &packetTaken_);
        }
        demuxer_.play(info.videoStream, info.audioStream);
        // The owner learns the length now: the first picture may be on the screen before the
        // sound device has answered, and the bar goes with it.
        post([info](EngineCallbacks& cb) { cb.onOpened(info); });

        if (withSound) {
            // The device opens once the first picture has been decoded (it would take the
            // processor the first picture needs) and on a thread of its own; reading goes on
            // meanwhile, the sound waiting in its queue until the device has answered.
            if (videoPackets_) {
                {
                    std::lock_guard lock(mutex_);
                    startThread(Worker::VideoDecoder);
                    startThread(Worker::Presenter);
                }
                readFirstPictures(serial);
            }
            std::lock_guard lock(mutex_);
            startThread(Worker::SoundOpening);
        } else {
            finishOpening(false);
        }
        readLoop();
    } catch (...) {
        failOnException();
    }
}

// The decoders of the tracks the probe chose. One that will not open leaves its kind out, with a
// line for the user, when the other plays; with neither, the file fails.
bool Engine::Impl::openDecoders(const MediaInfo& probed)
{
    MediaInfo info = probed;
    std::string videoRefused, soundRefused;
    if (info.videoStream >= 0) {
        StreamStart s = demuxer_.start(info.videoStream, true, videoRefused);
        if (s.decoder)
            videoStart_ = std::move(s);
    }
    if (info.audioStream >= 0) {
        StreamStart s = demuxer_.start(info.audioStream, false, soundRefused);
        if (s.decoder)
            soundStart_ = std::move(s);
    }
    if (!videoStart_ && !soundStart_) {
        fail(OpenError::UnsupportedCodec, !videoRefused.empty() ? videoRefused : soundRefused);
        return false;
    }
    if (!videoRefused.empty()) {
        info.videoStream = -1;
        info.hasVideo = false;
        info.leftOut = leftOutLine(false, videoRefused);
    }
    if (!soundRefused.empty()) {
        info.audioStream = -1;
        info.hasAudio = false;
        info.leftOut = leftOutLine(true, soundRefused);
    }
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
    return true;
}

// The sound device's opening thread.
void Engine::Impl::openSound()
{
    // The device opens in format(), which may take as long as the system does: no lock is held
    // meanwhile, so that shutdown can stop the sink (which makes format() return) instead of
    // waiting for it.
    {
        std::lock_guard lock(sinkMutex_);
        if (abort_)
            return;
        sinkTouched_ = true;
    }
    AudioFormat format = audioSink_->format();
    format.channels = std::clamp(format.channels, 1, 8);
    if (format.sampleRate <= 0)
        format.sampleRate = 44100;
    bool started = false;
    {
        std::lock_guard lock(sinkMutex_);
        if (abort_)
            return;  // stopped meanwhile: never started after that
        audioFormat_ = format;
        const int bytes = audioFormat_.sample == SampleFormat::Float32 ? 4 : 2;
        ring_.configure(bytes * audioFormat_.channels, audioFormat_.sampleRate);
        started = audioSink_->start(*this);
    }
    trace::Mark("engine: sound device ready", started ? "(sound)" : "(no sound)");
    finishOpening(started);
}

// The file is open and the sound device has answered (or there is none): playback starts,
// playing or paused, at the start of the file or where a seek asked for while it opened.
void Engine::Impl::finishOpening(bool withSound)
{
    {
        std::lock_guard lock(mutex_);
        if (abort_ || state_ != PlayState::Opening)
            return;  // a decoder started early may have failed meanwhile
        soundPlays_ = withSound;
        if (!withSound && soundPackets_)
            soundPackets_->abort();  // the sound read goes nowhere: no device
        const bool autostart = autostart_;
        enter(autostart ? PlayState::Playing : PlayState::Paused);
        landing_ = Landing{autostart ? Landing::Report::Nothing : Landing::Report::Paused};
        clock_.set(startTime_, wallNow());
        // A track chosen while opening plays from where playback starts (or from the seek asked
        // for meanwhile).
        const bool seekAsked = seekAtOpen_.has_value();
        if (trackAtOpen_ && choose(*trackAtOpen_) && !seekAsked)
            seekAtOpen_ = SeekRequest{startTime_, SeekMode::Exact};
        trackAtOpen_.reset();
        if (seekAtOpen_) {
            seekLocked(seekAtOpen_->target, seekAtOpen_->mode);
            seekAtOpen_.reset();
            if (autostart)
                landing_->report = Landing::Report::Nothing;  // onPlaying goes out below
            else if (!seekAsked)
                landing_->report = Landing::Report::Paused;  // the halt of an open, as without a track chosen
        }
        if (videoPackets_)
            startThread(Worker::VideoDecoder);
        if (withSound)
            startThread(Worker::SoundDecoder);
        startThread(Worker::Presenter);
        // Told before the presenter can land (and tell of the first picture).
        if (autostart)
            post([](EngineCallbacks& cb) { cb.onPlaying(); });
    }
    wake_.notify_all();  // a presenter started early waits for the state
    packetTaken_.notify_all();
    trace::Mark("engine: threads started");
}

// A packet to read into. Out of memory (as a test's hook at PacketAllocated can make it), it
// throws: the thread's guard tells the owner.
PacketPtr Engine::Impl::newPacket()
{
    seam::reach(seam::Point::PacketAllocated);
    PacketPtr packet = makePacket();
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

// A packet read goes to its decoder's queue (a queue with no decoder, as the sound's without a
// device, drops it); its time counts for where the data read so far ends.
void Engine::Impl::route(PacketPtr packet, Demuxer::Read kind, int serial)
{
    if (const auto t = demuxer_.timeOf(packet.get())) {
        std::lock_guard lock(mutex_);
        lastPacketTime_ = std::max(lastPacketTime_, *t);
    }
    if (kind == Demuxer::Read::Picture && videoPackets_)
        videoPackets_->put(std::move(packet), serial);
    else if (kind == Demuxer::Read::Sound && soundPackets_)
        soundPackets_->put(std::move(packet), serial);
}

// Reads until the picture decoder has given its first picture, or a second of the file has been
// read: how many packets a decoder takes before it gives a picture depends on its threads (frame
// threads give none before each has had a packet) and on the stream (pictures held back for
// reordering), so the reader does not guess. At the end of the data it stops and leaves the end
// to readLoop: the file may be a recording still being written.
void Engine::Impl::readFirstPictures(int serial)
{
    std::optional<double> first;
    bool secondRead = false;
    for (int packets = 0; !pictureDecoded_ && !secondRead && packets < 256 && !abort_; ++packets) {
        PacketPtr packet = newPacket();
        const Demuxer::Read kind = demuxer_.read(packet.get(), false);
        if (kind == Demuxer::Read::End)
            return;
        if (kind == Demuxer::Read::Picture) {
            if (const auto t = demuxer_.timeOf(packet.get())) {
                if (!first)
                    first = *t;
                else
                    secondRead = *t - *first >= 1.0;
            }
        }
        route(std::move(packet), kind, serial);
    }
}

void Engine::Impl::tellLength()
{
    std::unique_lock lock(mutex_);
    const std::optional<double> length = demuxer_.timelineLength(info_.durationSeconds);
    if (!length)
        return;
    info_.durationSeconds = *length;
    // The owner hears of the new length at once, also while paused.
    const double at = std::clamp(clock_.get(wallNow()), 0.0, *length);
    lock.unlock();
    post([at, length = *length](EngineCallbacks& cb) { cb.onPosition(at, length); });
}

void Engine::Impl::readLoop()
{
    PacketPtr packet = newPacket();
    std::size_t byteCap = 0;
    {
        std::lock_guard lock(mutex_);
        byteCap = queuedBytesCap(demuxer_.size(), info_.durationSeconds);
    }
    bool scanned = false;  // as last seen: the length is told when the scan has come to the end
    while (!abort_) {
        std::unique_lock lock(mutex_);
        if (seekRequest_) {
            const SeekRequest request = *seekRequest_;
            seekRequest_.reset();
            const int serial = serial_;
            const int video = info_.videoStream, audio = info_.audioStream;  // a track chosen comes with a seek
            lock.unlock();
            demuxer_.play(video, audio);
            performSeek(request.target, request.mode, serial);
            continue;
        }
        // While the device opens, sound waits in its queue; without a device it goes nowhere.
        PacketQueue* sound = soundPackets_ && (state_ == PlayState::Opening || soundPlays_) ? soundPackets_.get() : nullptr;
        bool full = false;
        if (videoPackets_ || sound) {
            const std::size_t bytes = (videoPackets_ ? videoPackets_->bytes() : 0) + (sound ? sound->bytes() : 0);
            stats_.peakQueuedBytes = std::max(stats_.peakQueuedBytes, bytes);
            full = bytes >= byteCap || ((!videoPackets_ || videoPackets_->full()) && (!sound || sound->full()));
            if (bytes >= byteCap && videoPackets_ && videoPackets_->empty() && picturesGivenUpSerial_ != serial_) {
                // The sound has filled what may wait while not one picture came: a still picture
                // over sound, or pictures that stop long before the sound does. The pictures count
                // as ended for this position, so that nothing waits for one: the picture decoder
                // hands over what it holds, and a start or seek lands on the sound.
                picturesGivenUpSerial_ = serial_;
                videoPackets_->put(nullptr, serial_);
                trace::Mark("engine: no picture within the queue's reach");
            }
        }
        if ((ends_.read || full) && !demuxer_.scanned()) {
            lock.unlock();
            demuxer_.scanOn(Demuxer::kScanStep);
            tellLength();
            continue;
        }
        if (ends_.read || full) {
            // Woken by a decoder taking a packet, a seek or shutdown; the timeout covers a
            // notification that raced past.
            packetTaken_.wait_for(lock, std::chrono::milliseconds(ends_.read ? 100 : 20));
            continue;
        }
        const int serial = serial_;
        lock.unlock();

        const Demuxer::Read kind = demuxer_.read(packet.get(), pictureDecoded_);
        if (abort_)
            return;
        if (demuxer_.scanned() != scanned) {
            scanned = demuxer_.scanned();
            tellLength();
        }
        if (kind != Demuxer::Read::End) {
            route(std::move(packet), kind, serial);
            packet = newPacket();
            continue;
        }
        // At the end of the data: a file still being written is waited for, else what was read
        // plays and then playback ends.
        const Demuxer::Follow follow = demuxer_.followEnd(wallNow());
        lock.lock();
        ends_.waitingForMore = follow == Demuxer::Follow::Wait;
        if (follow == Demuxer::Follow::Wait) {
            if (serial == serial_ && !seekRequest_)
                packetTaken_.wait_for(lock, std::chrono::milliseconds(100));
            continue;
        }
        if (follow == Demuxer::Follow::Grown) {
            lock.unlock();
            tellLength();
            continue;
        }
        lock.unlock();
        if (videoPackets_)
            videoPackets_->put(nullptr, serial);
        if (soundPackets_)
            soundPackets_->put(nullptr, serial);
        lock.lock();
        if (serial == serial_)
            ends_.read = true;  // else a seek came in meanwhile: the end is not that of its position
        lock.unlock();
        wake_.notify_all();
    }
}

void Engine::Impl::performSeek(double target, SeekMode mode, int serial)
{
    double length = 0.0;
    {
        std::lock_guard lock(mutex_);
        length = info_.durationSeconds;
    }
    const double shownFrom = demuxer_.seek(target, length);
    if (abort_)
        return;
    {
        std::lock_guard lock(mutex_);
        ends_ = Ends{};
        lastPacketTime_ = 0.0;
        if (videoPackets_)
            videoPackets_->flush(serial);
        if (soundPackets_)
            soundPackets_->flush(serial);
        ring_.flush(serial);
        if (serial == serial_) {
            // A fast seek shows the keyframe it landed on, with the sound from there, when that
            // lies near the target; from one far before (a still picture, long groups of
            // pictures) it goes on to the target, so that a step forward never goes back.
            if (mode == SeekMode::Fast && target - shownFrom <= kFastReach)
                discardBefore_ = std::min(shownFrom, target);
            clock_.set(discardBefore_, wallNow());
        }
    }
    wakeAll();
}

}  // namespace qintaro::engine
