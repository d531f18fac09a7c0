/*
 * Gives the demuxer a view of the file that ends at a fixed length. The demuxer reads only through
 * window_, whose read and seek callbacks move position_ and clamp every read to length_; file_ is
 * moved to position_ only when a read needs it. The cancel flag is checked both as FFmpeg's
 * interrupt callback and before each read.
 */
#include "player/convert/SourceFile.h"

#include <algorithm>

#include "player/engine/MediaOpen.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace qintaro::convert {

namespace {
// Reads of the demuxer go straight through to the file in pieces of this size.
constexpr int kWindowBuffer = 256 * 1024;
}  // namespace

SourceFile::~SourceFile()
{
    // The format context reads through window_, and window_ reads through file_, so they are torn
    // down in that order.
    format_.reset();
    if (window_) {
        // The buffer is freed through window_ and not through the pointer passed in open, because
        // the AVIO context owns the buffer from then on.
        av_freep(&window_->buffer);
        avio_context_free(&window_);
    }
    avio_closep(&file_);
}

bool SourceFile::flv() const { return engine::isFlv(format_.get()); }

int SourceFile::interrupted(void* opaque)
{
    const auto* self = static_cast<const SourceFile*>(opaque);
    return self->cancel_ && self->cancel_->load(std::memory_order_relaxed) ? 1 : 0;
}

int SourceFile::read(void* opaque, std::uint8_t* buffer, int size)
{
    auto* self = static_cast<SourceFile*>(opaque);
    if (interrupted(self))
        return AVERROR_EXIT;
    const std::int64_t left = self->length_ - self->position_;
    if (left <= 0)
        return AVERROR_EOF;
    // A seek only records position_, so the real file is moved here, and only when it stands
    // elsewhere.
    if (avio_tell(self->file_) != self->position_ && avio_seek(self->file_, self->position_, SEEK_SET) < 0)
        return AVERROR(EIO);
    // For example, with length_ 1000 and position_ 900, a request for 262144 bytes reads only 100
    // bytes.
    const int got = avio_read(self->file_, buffer, int(std::min<std::int64_t>(size, left)));
    if (got > 0)
        self->position_ += got;
    // A file that became shorter than it was reads short: its end comes early, as the end of
    // the data, and the passes over it find that they disagree.
    return got == 0 ? AVERROR_EOF : got;
}

std::int64_t SourceFile::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<SourceFile*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    // The demuxer is given length_ as the size, never the file's current size.
    case AVSEEK_SIZE: return self->length_;
    case SEEK_SET: break;
    case SEEK_CUR: offset += self->position_; break;
    case SEEK_END: offset += self->length_; break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    self->position_ = offset;
    return offset;
}

engine::ProbeResult SourceFile::open(const std::string& utf8Path, std::int64_t length, const std::atomic<bool>* cancel)
{
    cancel_ = cancel;
    engine::ProbeResult failed;
    failed.error = engine::OpenError::FileNotFound;
    failed.reason = "File not found: " + engine::fileNameOf(utf8Path);
    const AVIOInterruptCB interrupt{&SourceFile::interrupted, this};
    if (avio_open2(&file_, utf8Path.c_str(), AVIO_FLAG_READ, &interrupt, nullptr) < 0)
        return failed;
    const std::int64_t size = avio_size(file_);
    // -1, or a length greater than the file, gives the file's current size. A failed avio_size,
    // which is negative, gives 0.
    length_ = length < 0 ? size : std::min(length, size);
    if (length_ < 0)
        length_ = 0;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kWindowBuffer));
    if (buffer)
        window_ = avio_alloc_context(buffer, kWindowBuffer, 0, this, &SourceFile::read, nullptr, &SourceFile::seek);
    // If av_malloc failed, buffer is null and av_free does nothing. If the context failed, the
    // buffer is still ours to free.
    if (!window_) {
        av_free(buffer);
        failed.error = engine::OpenError::Damaged;
        failed.reason = "Out of memory";
        return failed;
    }
    return engine::openMedia(utf8Path, format_, &interrupt, window_);
}

}  // namespace qintaro::convert
