// The reader thread: opens the file, starts the decoders and the presenter, feeds the packet
// queues and carries out seeks.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "player/engine/EngineImpl.h"
#include "player/engine/FlvSeeker.h"
#include "player/engine/FlvTags.h"
#include "player/engine/MediaOpen.h"
#include "player/engine/Seams.h"
#include "trace/Trace.h"

namespace qintaro::engine {

namespace {

// The time between pictures a stream declares; 40 ms when it declares none that makes sense.
double frameInterval(const AVStream* st)
{
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    double d = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    return d > 0.0 && d < 1.0 ? d : 0.04;
}

// Pictures beyond this many pixels are refused by the decoder rather than allocated: a damaged
// header can claim any size up to 65535 x 65535.
constexpr std::int64_t kMaxPixels = 4096LL * 4096LL;

// How much more of the file's tags are scanned for breaks in its timestamps at a time: a little
// ahead of the reader until the first picture has been decoded (so that it does not wait for a
// scan, which on a slow disk or share reads everything when the tags are small), then more at
// each pause of the reader.
constexpr std::int64_t kScanFirst = 256LL << 10;

// How far before its target a fast seek may land, on a keyframe.
constexpr double kFastReach = 3.0;
constexpr std::int64_t kScanStep = 8LL << 20;

// Seconds since the file at a UTF-8 path was last written; a large number when unknown.
double secondsSinceWritten(const std::string& utf8Path)
{
    std::error_code error;
    std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
    auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return 1e9;
    auto age = std::filesystem::file_time_type::clock::now() - written;
    return std::max(std::chrono::duration<double>(age).count(), 0.0);
}

// Repositions the file at `pos` so that what was written since the end was met is read. A seek
// within what the reading buffer holds moves no file position, and the C runtime on Windows keeps
// answering "end of file" once it has met it until the file is repositioned: the file is moved
// far past its end first, so that both seeks reach it.
void readAfresh(AVIOContext* pb, std::int64_t pos)
{
    const std::int64_t size = avio_size(pb);
    avio_seek(pb, std::max<std::int64_t>(size, pos) + (std::int64_t(1) << 30), SEEK_SET);
    avio_seek(pb, pos, SEEK_SET);
}

int onInterrupt(void* opaque)
{
    return static_cast<Engine::Impl*>(opaque)->aborted() ? 1 : 0;
}

void freeDecoderChange(void*, std::uint8_t* data)
{
    auto* change = reinterpret_cast<DecoderChange*>(data);
    avcodec_parameters_free(&change->parameters);
    delete change;
}

}  // namespace

CodecPtr openDecoder(AVStream* st, bool video)
{
    return openDecoder(st->codecpar, st->time_base, video);
}

CodecPtr openDecoder(const AVCodecParameters* parameters, AVRational timeBase, bool video, bool oneThread)
{
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return nullptr;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), parameters) < 0)
        return nullptr;
    ctx->pkt_timebase = timeBase;
    if (video) {
        ctx->thread_count = oneThread ? 1 : 0;  // 0: as many as the machine has
        ctx->max_pixels = kMaxPixels;
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

const DecoderChange* decoderChangeOf(const AVPacket* packet)
{
    if (!packet || !packet->opaque_ref || packet->opaque_ref->size != sizeof(DecoderChange))
        return nullptr;
    return reinterpret_cast<const DecoderChange*>(packet->opaque_ref->data);
}

// Reader thread: a packet to read into; null when memory has run out.
PacketPtr Engine::Impl::newPacket() noexcept
{
    try {
        seam::reach(seam::Point::PacketAllocated);
    } catch (...) {
        return nullptr;
    }
    return makePacket();
}

void Engine::Impl::fail(OpenError error, const std::string& reason)
{
    {
        std::lock_guard lock(mutex_);
        if (state_ == PlayState::Failed)
            return;  // told once
        state_ = PlayState::Failed;
    }
    post([error, reason](EngineCallbacks& cb) { cb.onFailed(error, reason); });
}

// In the catch block of every thread entry: out of memory or the like. The owner hears of it,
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

bool Engine::Impl::openDecoders()
{
    // A decoder that will not open leaves its stream out when the other stream plays.
    std::string videoRefused, audioRefused;
    if (info_.videoStream >= 0) {
        AVStream* st = format_->streams[info_.videoStream];
        videoCodec_ = openDecoder(st, true);
        if (!videoCodec_)
            videoRefused = std::string("Unsupported video codec: ") + avcodec_get_name(st->codecpar->codec_id);
    }
    if (info_.audioStream >= 0) {
        AVStream* st = format_->streams[info_.audioStream];
        audioCodec_ = openDecoder(st, false);
        if (!audioCodec_)
            audioRefused = std::string("Unsupported audio codec: ") + avcodec_get_name(st->codecpar->codec_id);
    }
    if (!videoCodec_ && !audioCodec_) {
        fail(OpenError::UnsupportedCodec, !videoRefused.empty() ? videoRefused : audioRefused);
        return false;
    }
    std::lock_guard lock(mutex_);
    if (!videoRefused.empty()) {
        info_.videoStream = -1;
        info_.hasVideo = false;
        info_.leftOut = leftOutLine(false, videoRefused);
    }
    if (!audioRefused.empty()) {
        info_.audioStream = -1;
        info_.hasAudio = false;
        info_.leftOut = leftOutLine(true, audioRefused);
    }
    return true;
}

// Reader thread: scans `bytes` more of the file for breaks. Once all of it is known, a file
// with breaks has the length of its timeline.
void Engine::Impl::scanOn(std::int64_t bytes)
{
    if (timelineScanned_ || !format_->pb)
        return;
    timelineScanned_ = timeline_.scan(format_->pb, timeline_.scannedTo() + bytes, &abort_);
    if (!timelineScanned_ || !(timeline_.broken() || grown_))
        return;
    std::unique_lock lock(mutex_);
    const double length = timeline_.broken() ? timeline_.end() : std::max(info_.durationSeconds, timeline_.end());
    if (std::fabs(length - info_.durationSeconds) < 1e-3)
        return;
    info_.durationSeconds = length;
    // The owner hears of the new length at once, also while paused.
    const double at = std::clamp(clock_.get(wallNow()), 0.0, length);
    lock.unlock();
    post([at, length](EngineCallbacks& cb) { cb.onPosition(at, length); });
}

// Reader thread: whether a packet of stream `index` goes to the video (or sound) decoder: one of
// the track playing. A recording that changes its codec at a break (H.264 before, HEVC after)
// has a stream for each codec on the same track: all of them play, each with its own decoder.
bool Engine::Impl::isPlayed(int index, bool video) const
{
    const int played = video ? playedVideo_ : playedAudio_;
    if (index == played)
        return true;
    if (played < 0 || index < 0 || unsigned(index) >= format_->nb_streams)
        return false;
    const AVStream* st = format_->streams[index];
    return st->codecpar->codec_type == (video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO) &&
           st->id == format_->streams[played]->id && avcodec_find_decoder(st->codecpar->codec_id) != nullptr;
}

// Reader thread: the first packet of a kind after a seek, and the first of another stream,
// carries the configuration of its stream's decoder; the decoder changes over when it differs.
// `sent` is the stream of the last packet of that kind queued.
bool Engine::Impl::markDecoderChange(AVPacket* packet, int& sent)
{
    if (packet->stream_index == sent)
        return true;
    const AVStream* st = format_->streams[packet->stream_index];
    auto* change = new (std::nothrow) DecoderChange{packet->stream_index, avcodec_parameters_alloc(), st->time_base};
    if (!change)
        return false;
    AVBufferRef* ref = nullptr;
    if (!change->parameters || avcodec_parameters_copy(change->parameters, st->codecpar) < 0 ||
        !(ref = av_buffer_create(reinterpret_cast<std::uint8_t*>(change), sizeof *change, freeDecoderChange, nullptr, 0))) {
        freeDecoderChange(nullptr, reinterpret_cast<std::uint8_t*>(change));
        return false;
    }
    av_buffer_unref(&packet->opaque_ref);
    packet->opaque_ref = ref;
    sent = packet->stream_index;
    return true;
}

// Reader thread: moves a packet's timestamps onto the timeline, by the segment its tag lies in.
void Engine::Impl::placeOnTimeline(AVPacket* packet)
{
    const int index = packet->stream_index;
    const bool video = isPlayed(index, true);
    if ((!video && !isPlayed(index, false)) || packet->pos < 0)
        return;
    if (packet->pos >= timeline_.scannedTo() && !timelineScanned_)
        scanOn(packet->pos - timeline_.scannedTo() + (pictureDecoded_ ? kScanStep : kScanFirst));
    if (timeline_.empty())
        return;
    const int segment = timeline_.segmentAt(packet->pos, video);
    const Segment& s = timeline_.segments()[std::size_t(segment)];
    int& last = video ? videoSegment_ : audioSegment_;
    if (last >= 0 && segment != last)
        packet->opaque = segmentStart();
    // The first packet after a seek into a recording with breaks: the decoder may hold another
    // segment's configuration.
    if (last < 0 && timeline_.broken() && !av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, nullptr))
        attachHeader(format_->pb, video ? s.videoHeaderPos : s.audioHeaderPos, packet);
    last = segment;
    const double offset = s.offset();
    if (offset == 0.0)
        return;
    const auto ticks = std::int64_t(std::llround(offset / av_q2d(format_->streams[index]->time_base)));
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += ticks;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += ticks;
}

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
        AVIOInterruptCB interrupt{&onInterrupt, this};
        ProbeResult probe = openMedia(path, format_, &interrupt);
        if (probe.error == OpenError::FileNotFound && !otherwise.empty() && !abort_) {
            ProbeResult other = openMedia(otherwise, format_, &interrupt);
            if (other.error != OpenError::FileNotFound) {
                probe = std::move(other);
                path = std::move(otherwise);
            }
        }
        trace::Mark("engine: file opened and probed");
        if (abort_)
            return;
        if (!probe.ok()) {
            fail(probe.error, probe.reason);
            return;
        }
        changedAt_ = wallNow() - secondsSinceWritten(path);
        path_ = path;
        if (format_->pb)
            sizeTried_ = avio_size(format_->pb);
        // The timestamps' breaks are found as the reader goes (placeOnTimeline) and while it has
        // nothing else to do; the length of a recording with breaks follows once it is known.
        timelineScanned_ = !format_->pb || !(format_->pb->seekable & AVIO_SEEKABLE_NORMAL);
        {
            std::lock_guard lock(mutex_);
            info_ = probe.info;
        }
        if (!openDecoders())
            return;
        playedVideo_ = firstVideoStream_ = info_.videoStream;
        playedAudio_ = firstAudioStream_ = info_.audioStream;
        if (firstVideoStream_ >= 0) {
            videoTimeBase_ = format_->streams[firstVideoStream_]->time_base;
            videoInterval_ = frameInterval(format_->streams[firstVideoStream_]);
            videoParameters_.reset(avcodec_parameters_alloc());
            if (videoParameters_ && avcodec_parameters_copy(videoParameters_.get(), format_->streams[firstVideoStream_]->codecpar) < 0)
                videoParameters_.reset();
        }
        if (firstAudioStream_ >= 0)
            audioTimeBase_ = format_->streams[firstAudioStream_]->time_base;
        trace::Mark("engine: decoders opened");
        {
            // The owner learns the length now: the first picture may be on the screen before the
            // sound device has answered, and the bar goes with it.
            MediaInfo info;
            {
                std::lock_guard lock(mutex_);
                info = info_;
            }
            post([info](EngineCallbacks& cb) { cb.onOpened(info); });
        }

        if (info_.videoStream >= 0) {
            std::lock_guard lock(mutex_);  // the sound thread looks at it once started
            videoPackets_ = std::make_unique<PacketQueue>(format_->streams[info_.videoStream]->time_base, &packetTaken_);
        }
        int serial = 0;
        {
            std::lock_guard lock(mutex_);
            serial = serial_;
        }
        // Opening the sound device can take tens of milliseconds; the first pictures are read
        // and decoded meanwhile, so that the first one is ready when playback starts. The
        // sound read with them waits here until it is known whether it will be played.
        std::vector<PacketPtr> heldSound;
        const double start = format_->start_time != AV_NOPTS_VALUE ? double(format_->start_time) / AV_TIME_BASE : 0.0;
        if (audioCodec_ && audioSink_ && videoPackets_) {
            {
                std::lock_guard lock(mutex_);
                if (abort_)
                    return;
                clock_.set(std::max(start, 0.0), wallNow());  // where playback will start, standing
                videoDecoder_ = std::thread([this] { runGuarded(&Impl::videoDecoderMain); });
                presenter_ = std::thread([this] { runGuarded(&Impl::presenterMain); });
            }
            if (!readFirstPictures(heldSound, serial)) {
                failOnException();  // out of memory
                return;
            }
            if (abort_)
                return;
        }
        bool withAudio = false;
        if (audioCodec_ && audioSink_) {
            // The device opens in format(), which may take as long as the system does: no lock
            // is held meanwhile, so that shutdown can stop the sink (which makes format() return)
            // instead of waiting for it.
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
            std::lock_guard lock(sinkMutex_);
            if (abort_)
                return;  // stopped meanwhile: never started after that
            audioFormat_ = format;
            const int bytes = audioFormat_.sample == SampleFormat::Float32 ? 4 : 2;
            ring_.configure(bytes * audioFormat_.channels, audioFormat_.sampleRate);
            withAudio = audioSink_->start(*this);
            trace::Mark("engine: sound device ready", withAudio ? "(sound)" : "(no sound)");
        }
        if (withAudio) {
            std::lock_guard lock(mutex_);
            audioPackets_ = std::make_unique<PacketQueue>(format_->streams[info_.audioStream]->time_base, &packetTaken_);
            for (PacketPtr& packet : heldSound)
                audioPackets_->put(std::move(packet), serial);
        }
        heldSound.clear();  // without a device, sound read so far goes as readLoop's would

        bool autostart;
        {
            std::lock_guard lock(mutex_);
            if (abort_ || state_ == PlayState::Failed)
                return;  // the video decoder, started early, may have failed meanwhile
            audioActive_ = withAudio;
            autostart = autostart_;
            state_ = autostart ? PlayState::Playing : PlayState::Paused;
            landing_ = Landing{autostart ? Landing::Report::Nothing : Landing::Report::Paused};
            clock_.set(std::max(start, 0.0), wallNow());
            // A track chosen while opening plays from where playback starts (or from the seek
            // asked for meanwhile).
            const bool seekAsked = seekAtOpen_.has_value();
            if (trackAtOpen_ && choose(*trackAtOpen_) && !seekAsked)
                seekAtOpen_ = std::pair(std::max(start, 0.0), SeekMode::Exact);
            trackAtOpen_.reset();
            if (seekAtOpen_) {
                seekLocked(seekAtOpen_->first, seekAtOpen_->second);
                seekAtOpen_.reset();
                if (autostart)
                    landing_->report = Landing::Report::Nothing;  // onPlaying goes out below
                else if (!seekAsked)
                    landing_->report = Landing::Report::Paused;  // the halt of an open, as without a track chosen
            }
            if (videoPackets_ && !videoDecoder_.joinable())
                videoDecoder_ = std::thread([this] { runGuarded(&Impl::videoDecoderMain); });
            if (audioPackets_)
                audioDecoder_ = std::thread([this] { runGuarded(&Impl::audioDecoderMain); });
            if (!presenter_.joinable())
                presenter_ = std::thread([this] { runGuarded(&Impl::presenterMain); });
        }
        wake_.notify_all();  // a presenter started early waits for the state
        trace::Mark("engine: threads started");
        if (autostart)
            post([](EngineCallbacks& cb) { cb.onPlaying(); });
        readLoop();
    } catch (...) {
        failOnException();
    }
}

// Reads until the video decoder has given its first picture, or a second of the file has been
// read: how many packets a decoder takes before it gives a picture depends on its threads (frame
// threads give none before each has had a packet) and on the stream (pictures held back for
// reordering), so the reader does not guess. Sound packets are kept in `sound`, in order. At the
// end of the data it stops and leaves the end to readLoop: the file may be a recording still
// being written. False when out of memory.
bool Engine::Impl::readFirstPictures(std::vector<PacketPtr>& sound, int serial)
{
    const AVRational base = format_->streams[playedVideo_]->time_base;
    bool secondRead = false;
    std::int64_t firstTs = AV_NOPTS_VALUE;
    for (int packets = 0; !pictureDecoded_ && !secondRead && packets < 256 && !abort_; ++packets) {
        PacketPtr packet = newPacket();
        if (!packet)
            return false;
        if (readPacket(packet.get()) < 0) {
            atDataEnd_ = true;
            return true;
        }
        placeOnTimeline(packet.get());
        const int index = packet->stream_index;
        const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const bool video = isPlayed(index, true), audio = isPlayed(index, false);
        if (ts != AV_NOPTS_VALUE && (video || audio)) {
            const double t = double(ts) * av_q2d(format_->streams[index]->time_base);
            std::lock_guard lock(mutex_);
            lastPacketTime_ = std::max(lastPacketTime_, t);
        }
        if (video) {
            if (!markDecoderChange(packet.get(), videoStreamSent_))
                return false;
            if (ts != AV_NOPTS_VALUE) {
                if (firstTs == AV_NOPTS_VALUE)
                    firstTs = ts;
                else
                    secondRead = double(ts - firstTs) * av_q2d(base) >= 1.0;
            }
            videoPackets_->put(std::move(packet), serial);
        } else if (audio) {
            if (!markDecoderChange(packet.get(), audioStreamSent_))
                return false;
            sound.push_back(std::move(packet));
        }
    }
    return true;
}

void Engine::Impl::readLoop()
{
    PacketPtr packet = newPacket();
    if (!packet) {
        failOnException();  // out of memory
        return;
    }
    const std::size_t byteCap = queuedBytesCap(format_->pb ? avio_size(format_->pb) : -1, info_.durationSeconds);
    while (!abort_) {
        std::unique_lock lock(mutex_);
        if (seekPending_) {
            seekPending_ = false;
            playedVideo_ = info_.videoStream;  // a track chosen comes with a seek
            playedAudio_ = info_.audioStream;
            double target = seekTarget_;
            SeekMode mode = seekMode_;
            int serial = serial_;
            lock.unlock();
            performSeek(target, mode, serial);
            continue;
        }
        bool full = false;
        if (videoPackets_ || audioPackets_) {
            std::size_t bytes = (videoPackets_ ? videoPackets_->bytes() : 0) + (audioPackets_ ? audioPackets_->bytes() : 0);
            stats_.peakQueuedBytes = std::max(stats_.peakQueuedBytes, bytes);
            full = bytes >= byteCap ||
                   ((!videoPackets_ || videoPackets_->full()) && (!audioPackets_ || audioPackets_->full()));
            if (bytes >= byteCap && videoPackets_ && videoPackets_->empty() && videoStarvedSerial_ != serial_) {
                // The sound has filled what may wait while not one picture came: a still picture
                // over sound, or pictures that stop long before the sound does. The pictures count
                // as ended for this position, so that nothing waits for one: the picture decoder
                // hands over what it holds, and a start or seek lands on the sound.
                videoStarvedSerial_ = serial_;
                videoPackets_->put(nullptr, serial_);
                trace::Mark("engine: no picture within the queue's reach");
            }
        }
        if ((readerEof_ || full) && !timelineScanned_) {
            lock.unlock();
            scanOn(kScanStep);
            continue;
        }
        if (readerEof_ || full) {
            // Woken by a decoder taking a packet, a seek or shutdown; the timeout covers a
            // notification that raced past.
            packetTaken_.wait_for(lock, std::chrono::milliseconds(readerEof_ ? 100 : 20));
            continue;
        }
        int serial = serial_;
        lock.unlock();

        int rc = atDataEnd_ ? AVERROR_EOF : readPacket(packet.get());
        if (abort_)
            return;
        if (rc < 0 && followEnd(serial))
            continue;
        if (rc < 0) {
            // The end, or a read error: what was read plays, then playback ends.
            if (videoPackets_)
                videoPackets_->put(nullptr, serial);
            if (audioPackets_)
                audioPackets_->put(nullptr, serial);
            lock.lock();
            if (serial == serial_)
                readerEof_ = true;  // else a seek came in meanwhile: the end is not that of its position
            lock.unlock();
            wake_.notify_all();
            continue;
        }
        placeOnTimeline(packet.get());
        int index = packet->stream_index;
        AVStream* st = format_->streams[index];
        std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const bool video = isPlayed(index, true), audio = isPlayed(index, false);
        if (ts != AV_NOPTS_VALUE && (video || audio)) {
            double t = double(ts) * av_q2d(st->time_base);
            lock.lock();
            lastPacketTime_ = std::max(lastPacketTime_, t);
            lock.unlock();
        }
        if (video && videoPackets_) {
            if (!markDecoderChange(packet.get(), videoStreamSent_))
                break;
            videoPackets_->put(std::move(packet), serial);
            packet = newPacket();
        } else if (audio && audioPackets_) {
            if (!markDecoderChange(packet.get(), audioStreamSent_))
                break;
            audioPackets_->put(std::move(packet), serial);
            packet = newPacket();
        } else {
            av_packet_unref(packet.get());
        }
        if (!packet)
            break;
    }
    // Out of memory (or the engine is going): the owner hears of it, as of any failure.
    failOnException();
}

// The next packet of the file, noting where its tag starts; a negative error at the end of the
// data or on a read error.
int Engine::Impl::readPacket(AVPacket* packet)
{
    int rc = av_read_frame(format_.get(), packet);
    if (rc >= 0 && (packet->flags & AV_PKT_FLAG_CORRUPT) && packet->pos >= 0) {
        // A tag cut short by the end of the file: maybe not yet written whole. Read again from
        // its start should the file grow.
        lastTagPos_ = -1;
        resumeAt_ = packet->pos;
        avio_seek(format_->pb, packet->pos, SEEK_SET);
        av_packet_unref(packet);
        rc = AVERROR_EOF;
    } else if (rc >= 0) {
        lastTagPos_ = packet->pos;
    }
    return rc;
}

// Reader thread, at the end of the data: true when the file is being written and playback waits
// for more (or has found more), false when its end is the end.
bool Engine::Impl::followEnd(int serial)
{
    AVIOContext* pb = format_->pb;
    if (!pb || !(pb->seekable & AVIO_SEEKABLE_NORMAL)) {
        atDataEnd_ = false;
        return false;
    }
    const double now = wallNow();
    const std::int64_t size = avio_size(pb);
    if (size > sizeTried_ && sizeTried_ >= 0) {
        // It grew: read on after the last whole tag read (or from the cut one).
        changedAt_ = now;
        grown_ = true;
        sizeTried_ = size;
        if (lastTagPos_ >= 0) {
            std::uint8_t head[kFlvTagHeader];
            if (avio_seek(pb, lastTagPos_, SEEK_SET) >= 0 && avio_read(pb, head, kFlvTagHeader) == kFlvTagHeader) {
                if (auto tag = parseTagHeader(head))
                    resumeAt_ = lastTagPos_ + tag->span();
            }
            lastTagPos_ = -1;
        }
        atDataEnd_ = false;
        if (resumeAt_ < 0)
            return false;
        readAfresh(pb, resumeAt_);
        timelineScanned_ = false;
        scanOn(size);
        std::lock_guard lock(mutex_);
        atGrowingEnd_ = false;
        return true;
    }
    sizeTried_ = size;
    if (writerCheck_ && now - writerCheckedAt_ >= 1.0) {
        writerCheckedAt_ = now;
        writer_ = writerCheck_(path_);
    }
    std::unique_lock lock(mutex_);
    if (endsAtDataEnd(writer_, grown_, now - changedAt_, quietSeconds_)) {
        atGrowingEnd_ = false;
        atDataEnd_ = false;
        return false;
    }
    atGrowingEnd_ = true;
    atDataEnd_ = true;
    if (serial == serial_ && !seekPending_)
        packetTaken_.wait_for(lock, std::chrono::milliseconds(100));
    return true;
}

void Engine::Impl::performSeek(double target, SeekMode mode, int serial)
{
    int keyStream = playedVideo_ >= 0 ? playedVideo_ : playedAudio_;
    SeekPoint point;
    const Segment* segment = nullptr;
    videoSegment_ = audioSegment_ = -1;
    videoStreamSent_ = audioStreamSent_ = -1;
    if (timeline_.broken()) {
        // Timestamps repeat across the breaks: the search keeps to the segment playing at the
        // target, in that segment's own time.
        const auto& segments = timeline_.segments();
        const auto at = std::size_t(timeline_.segmentAtTime(target));
        segment = &segments[at];
        const std::int64_t to = at + 1 < segments.size() ? segments[at + 1].pos : avio_size(format_->pb);
        auto search = [&](int stream) {
            const KeyTags keys{stream == playedVideo_, format_->streams[stream]->id};
            return estimateSeekPointIn(format_->pb, keys, target - segment->offset(), segment->pos, to,
                                       double(segment->lastMs) / 1000.0, &abort_);
        };
        point = search(keyStream);
        if (point.pos < 0 && keyStream == playedVideo_ && playedAudio_ >= 0 && !abort_)
            point = search(playedAudio_);  // no picture to start from (see below)
        if (point.pos < 0)
            point = SeekPoint{segment->pos, double(segment->firstMs) / 1000.0, 0};
        point.time += segment->offset();
    } else {
        point = findSeekPoint(format_.get(), keyStream, target, info_.durationSeconds, &abort_);
        // No keyframe within reach before the target: a still picture over sound, or pictures
        // that ended long before. Reading starts at the sound there; the picture on the screen
        // stays, and any picture to come shows when it comes.
        if (point.pos < 0 && keyStream == playedVideo_ && playedAudio_ >= 0 && !abort_)
            point = findSeekPoint(format_.get(), playedAudio_, target, info_.durationSeconds, &abort_);
    }
    if (abort_)
        return;
    atDataEnd_ = false;
    int rc = -1;
    if (point.pos >= 0)
        rc = av_seek_frame(format_.get(), -1, point.pos, AVSEEK_FLAG_BYTE);
    if (rc < 0) {
        auto ts = std::int64_t(target * AV_TIME_BASE);
        avformat_seek_file(format_.get(), -1, INT64_MIN, ts, ts, 0);
        point.time = target;
    }
    {
        std::lock_guard lock(mutex_);
        readerEof_ = false;
        atGrowingEnd_ = false;
        lastPacketTime_ = 0.0;
        if (videoPackets_)
            videoPackets_->flush(serial);
        if (audioPackets_)
            audioPackets_->flush(serial);
        ring_.flush(serial);
        if (serial == serial_) {
            // A fast seek shows the keyframe it landed on, with the sound from there, when that
            // lies near the target; from one far before (a still picture, long groups of
            // pictures) it goes on to the target, so that a step forward never goes back.
            if (mode == SeekMode::Fast && target - point.time <= kFastReach)
                discardBefore_ = std::min(point.time, target);
            clock_.set(discardBefore_, wallNow());
        }
    }
    wakeAll();
}

}  // namespace qintaro::engine
