/*
 * Writes a save plan's parts as MP4 files. PlanWriter::write first picks each part's final name
 * and a temporary name beside it. writeParts then reads the source again packet by packet, checks
 * every packet against the plan's note for it, and sends the kept ones, shifted onto their part's
 * time, to the tracks of a PartOutput opened for that part; finishing a part flushes its tracks
 * and writes its trailer. The temporaries are renamed only after every part has finished, and the
 * PlanWriter destructor removes any temporary still listed, so a failure or cancel at any step
 * leaves none of them behind. failureOf turns FFmpeg error codes into SaveResult errors, and looks
 * at the free disk space when a write fails.
 */
#include "player/convert/Mp4Writer.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>

#include "player/convert/SourceFile.h"
#include "player/convert/TrackWriter.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace qintaro::convert {

namespace fs = std::filesystem;

namespace {

// The end of each part: its trailer, and the index moved to the front, which rewrites the file.
constexpr double kTrailerShare = 0.03;
// Less room than this left where a write failed: the disk is full.
constexpr std::uintmax_t kNearlyFull = 1 << 20;

// The bytes go through std::u8string so that fs::path reads them as UTF-8, whatever the system's
// narrow encoding is.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Of(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// symlink_status rather than status, so a dangling link counts as taken; any failure other than
// not-found gives a type other than not_found, so a path that cannot be looked at counts as taken
// too.
bool taken(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// A name for a part while it is written, beside where it goes: "clip.mp4.saving".
fs::path temporaryFor(const fs::path& final)
{
    // Tries "clip.mp4.saving", then "clip.mp4.saving2", "clip.mp4.saving3" and so on; the loop
    // only ends on a name that nothing on disk has.
    for (int n = 1;; ++n) {
        fs::path temporary = final;
        temporary += n == 1 ? std::string(".saving") : ".saving" + std::to_string(n);
        if (!taken(temporary))
            return temporary;
    }
}

// "name (part 2).mp4", or "name (part 2) (3).mp4" when that is taken.
fs::path freePartName(const fs::path& destination, std::size_t number)
{
    // Example: destination "/videos/clip.mp4" and number 2 give "/videos/clip (part 2).mp4"; when
    // that is taken, n = 2 gives "clip (part 2) (2).mp4", then "(3)" and so on.
    const std::string stem = utf8Of(destination.stem()), ext = utf8Of(destination.extension());
    const std::string part = stem + " (part " + std::to_string(number) + ")";
    for (int n = 1;; ++n) {
        const std::string name = part + (n > 1 ? " (" + std::to_string(n) + ")" : std::string()) + ext;
        const fs::path candidate = destination.parent_path() / pathOf(name);
        if (!taken(candidate))
            return candidate;
    }
}

// FFmpeg calls this during blocking I/O; a non-zero return makes the call give up with
// AVERROR_EXIT, which failureOf reads as a cancel.
int onInterrupt(void* opaque)
{
    return static_cast<const SaveControl*>(opaque)->cancelled() ? 1 : 0;
}

SaveResult failure(SaveError error, std::string detail = {})
{
    SaveResult result;
    result.error = error;
    result.detail = std::move(detail);
    return result;
}

// What a failed FFmpeg call means for the user. `opening`: the output file was being created;
// `folder`: where it is written.
SaveResult failureOf(int rc, bool opening, const SaveControl& control, const fs::path& folder)
{
    // The cancel is checked first, so whatever code the interrupted call returned, the user sees
    // Cancelled.
    if (control.cancelled() || rc == AVERROR_EXIT)
        return failure(SaveError::Cancelled);
    if (rc == AVERROR(ENOSPC) || rc == AVERROR(EFBIG)
#ifdef EDQUOT
        || rc == AVERROR(EDQUOT)
#endif
    )
        return failure(SaveError::DiskFull);
    // Not every system says so: a write cut short by a full disk comes back as an invalid
    // argument from some C runtimes (Wine's). The disk, looked at while the partial file is
    // still there, tells.
    if (!opening) {
        // control.roomLeft, when set, takes the place of fs::space. A failed fs::space, or the
        // all-ones value it gives on error, leaves room empty, and then no disk-full verdict is
        // drawn from it.
        std::optional<std::uintmax_t> room;
        if (control.roomLeft) {
            room = control.roomLeft(utf8Of(folder));
        } else {
            std::error_code error;
            const fs::space_info space = fs::space(folder, error);
            if (!error && space.available != static_cast<std::uintmax_t>(-1))
                room = space.available;
        }
        // Example: 512 KiB free after a failed write is below kNearlyFull (1 MiB), so the result
        // is DiskFull.
        if (room && *room < kNearlyFull)
            return failure(SaveError::DiskFull);
    }
    // These codes mean CannotWrite only while the file is being created; from a later write they
    // fall through to Failed with FFmpeg's text.
    if (opening && (rc == AVERROR(EACCES) || rc == AVERROR(EPERM) || rc == AVERROR(EROFS) || rc == AVERROR(ENOENT) ||
                    rc == AVERROR(ENOTDIR) || rc == AVERROR(EISDIR)))
        return failure(SaveError::CannotWrite);
    // Any other code: FFmpeg's own message becomes the detail.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return failure(SaveError::Failed, text);
}

// One MP4 file being written.
class PartOutput {
public:
    // Owns one output context and its track writers. open must succeed before track or finish is
    // used; the destructor closes whatever open or finish left half done, without writing a
    // trailer.
    explicit PartOutput(const SaveControl& control) : control_(control) {}
    ~PartOutput() { close(); }
    PartOutput(const PartOutput&) = delete;
    PartOutput& operator=(const PartOutput&) = delete;

    SaveResult open(const fs::path& temporary, const AVFormatContext* source, const SavePlan& plan, const PlanPart& part);
    // Indexed by the plan's track number; null for a track that this part does not carry.
    TrackWriter* track(int index) const { return tracks_[std::size_t(index)].get(); }
    SaveResult finish();

private:
    void close();

    const SaveControl& control_;
    fs::path folder_;
    AVFormatContext* out_ = nullptr;
    std::vector<std::unique_ptr<TrackWriter>> tracks_;

public:
    const fs::path& Folder() const { return folder_; }
};

// The track writers are released before the context they write into is freed. A null pb means
// avio_open2 was never reached or finish has already closed it.
void PartOutput::close()
{
    tracks_.clear();
    if (out_) {
        if (out_->pb)
            avio_closep(&out_->pb);
        avformat_free_context(out_);
        out_ = nullptr;
    }
}

SaveResult PartOutput::open(const fs::path& temporary, const AVFormatContext* source, const SavePlan& plan,
                            const PlanPart& part)
{
    const std::string name = utf8Of(temporary);
    folder_ = temporary.parent_path();
    // The muxer is chosen by the name "mp4", not from the temporary's ".saving" extension.
    if (avformat_alloc_output_context2(&out_, nullptr, "mp4", name.c_str()) < 0 || !out_)
        return failure(SaveError::Failed, "out of memory");
    // The const_cast is only for the callback's void*; onInterrupt reads the control as const.
    out_->interrupt_callback = AVIOInterruptCB{&onInterrupt, const_cast<SaveControl*>(&control_)};
    bool video = false, audio = false;
    // A negative config means the track is absent from this part; it still gets an empty slot, so
    // that slot indices stay the plan's track numbers.
    for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
        const int config = part.configs[t];
        if (config < 0) {
            tracks_.emplace_back();
            continue;
        }
        // The first video track and the first audio track are each passed true as make's last
        // argument, and any later track of the same kind false.
        bool& first = plan.tracks[t].video ? video : audio;
        tracks_.push_back(TrackWriter::make(out_, source, plan, plan.configs[std::size_t(config)], !first));
        first = true;
        if (!tracks_.back())
            return failure(SaveError::Failed, "the encoder could not be started");
    }
    // Chapters, one at each break of the recording's timestamps, ending where the next begins.
    for (std::size_t c = 0; c < part.chapters.size(); ++c) {
        // Chapter times are in seconds and stored in milliseconds. Example: chapters {0, 12.5}
        // with length 30 give chapter 1 at 0–12500 ms and chapter 2 at 12500–30000 ms.
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        // On failure the chapter is not yet held by the context, so it is freed here; once added,
        // it goes with the context.
        if (!chapter || av_dynarray_add_nofree(&out_->chapters, reinterpret_cast<int*>(&out_->nb_chapters), chapter) < 0) {
            av_free(chapter);
            return failure(SaveError::Failed, "out of memory");
        }
        chapter->id = std::int64_t(c) + 1;
        chapter->time_base = AVRational{1, 1000};
        chapter->start = std::llround(part.chapters[c] * 1000);
        chapter->end = std::llround((c + 1 < part.chapters.size() ? part.chapters[c + 1] : part.length) * 1000);
        // Keeps the end from falling before the start when a break lies past the next one or past
        // the length.
        chapter->end = std::max(chapter->end, chapter->start);
        av_dict_set(&chapter->metadata, "title", ("Chapter " + std::to_string(c + 1)).c_str(), 0);
    }
    // The file is created only after the streams and chapters are set up; a failure here counts as
    // opening, so a missing folder or a refused permission becomes CannotWrite.
    if (const int rc = avio_open2(&out_->pb, name.c_str(), AVIO_FLAG_WRITE, &out_->interrupt_callback, nullptr); rc < 0)
        return failureOf(rc, true, control_, folder_);
    AVDictionary* options = nullptr;
    // +faststart moves the index to the front when the trailer is written, which rewrites the
    // file; kTrailerShare of the progress stands for that step.
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(out_, &options);
    av_dict_free(&options);
    if (rc < 0)
        return failureOf(rc, false, control_, folder_);
    return {};
}

// Order matters: each track drains its encoder into the muxer before the trailer is written, and
// closing pb reports a last failed flush. On the first failure this returns with the context still
// open, and the destructor closes it.
SaveResult PartOutput::finish()
{
    for (auto& track : tracks_)
        if (track)
            if (const int rc = track->finish(); rc < 0)
                return failureOf(rc, false, control_, folder_);
    if (const int rc = av_write_trailer(out_); rc < 0)
        return failureOf(rc, false, control_, folder_);
    if (const int rc = avio_closep(&out_->pb); rc < 0)
        return failureOf(rc, false, control_, folder_);
    close();
    return {};
}

class PlanWriter {
public:
    // One save's state: the source opened again, one temporary name per part, and the part being
    // written. It is made for a single write.
    PlanWriter(const SavePlan& plan, const SaveControl& control) : plan_(plan), control_(control) {}
    ~PlanWriter();
    SaveResult write(const std::string& destination);

private:
    SaveResult writeParts();
    void report(double fraction);

    const SavePlan& plan_;
    const SaveControl& control_;
    SourceFile source_;
    std::vector<fs::path> temporaries_;  // made so far, removed unless renamed
    std::unique_ptr<PartOutput> output_;
};

// The output is closed first, so no file is still open when its temporary is removed; write clears
// the temporaries of renamed parts, so their files are not touched.
PlanWriter::~PlanWriter()
{
    output_.reset();
    for (const fs::path& temporary : temporaries_) {
        std::error_code error;
        fs::remove(temporary, error);
    }
}

// The first tenth of the progress belongs to the reading pass; e.g. fraction 0.5 is reported as
// 0.55.
void PlanWriter::report(double fraction)
{
    if (control_.progress)
        control_.progress(0.1 + 0.9 * std::clamp(fraction, 0.0, 1.0));
}

SaveResult PlanWriter::writeParts()
{
    // The source is opened again with the length the plan expects; a failed probe or another
    // length means the file changed after the reading pass.
    const engine::ProbeResult probe = source_.open(plan_.source, plan_.length, control_.cancel);
    if (control_.cancelled())
        return failure(SaveError::Cancelled);
    if (!probe.ok() || source_.length() != plan_.length)
        return failure(SaveError::SourceChanged);
    AVFormatContext* fmt = source_.format();
    engine::PacketPtr packet = engine::makePacket();
    if (!packet)
        return failure(SaveError::Failed, "out of memory");
    // needed is the packet count up to the last part's end, so packets after it are never read;
    // bytes is the last part's end position, at least 1, and is the denominator of the progress.
    const std::int64_t needed = plan_.parts.back().end;
    const double bytes = double(std::max<std::int64_t>(plan_.parts.back().endPos, 1));
    std::size_t part = 0;
    bool open = false;
    std::int64_t reported = 0;
    // i counts packets in reading order and indexes plan_.packets, so each read packet must match
    // the note at the same index.
    for (std::int64_t i = 0; i < needed; ++i) {
        if (control_.cancelled())
            return failure(SaveError::Cancelled);
        const int rc = av_read_frame(fmt, packet.get());
        if (rc == AVERROR_EXIT || control_.cancelled())
            return failure(SaveError::Cancelled);
        // The file must give again what it gave the reading pass: else it was damaged or changed
        // meanwhile (a read error, a file cut shorter or written over).
        const PacketNote& note = plan_.packets[std::size_t(i)];
        if (rc < 0 || (packet->flags & AV_PKT_FLAG_CORRUPT) || packet->pos != note.pos || packet->size != note.size ||
            packet->stream_index != note.stream)
            return failure(SaveError::SourceChanged);
        // Packets the plan does not write are still read, which keeps i in step with the notes.
        if (note.use != PacketNote::Write) {
            av_packet_unref(packet.get());
            continue;
        }
        // A while, not an if: one packet can lie past several part ends at once.
        while (i >= plan_.parts[part].end) {
            if (open) {
                // The part's end position less the trailer share is reported before finish writes
                // the trailer.
                report(double(plan_.parts[part].endPos) / bytes - kTrailerShare);
                if (SaveResult done = output_->finish(); !done.ok())
                    return done;
                open = false;
            }
            ++part;
        }
        const PlanPart& now = plan_.parts[part];
        // A part's output is made only when its first packet to write arrives, under that part's
        // temporary name.
        if (!open) {
            output_ = std::make_unique<PartOutput>(control_);
            if (SaveResult opened = output_->open(temporaries_[part], fmt, plan_, now); !opened.ok())
                return opened;
            open = true;
        }
        // Onto the part's own time: the timeline (each break's segment following the one
        // before), 0 at the part's start.
        const AVStream* st = fmt->streams[packet->stream_index];
        // Example: segment offset 10.0 s, part origin 4.0 s and time base 1/1000 give a shift of
        // 6000, so a packet with pts 500 becomes 6500.
        const std::int64_t shift =
            std::llround((plan_.segmentOffsets[std::size_t(note.segment)] - now.origin) / av_q2d(st->time_base));
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts += shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts += shift;
        // A config whose track this part does not carry has no writer, and its packet is dropped.
        TrackWriter* writer = output_->track(plan_.configs[std::size_t(note.config)].track);
        if (!writer) {
            av_packet_unref(packet.get());
            continue;
        }
        if (const int put = writer->put(packet.get(), st); put < 0)
            return failureOf(put, false, control_, output_->Folder());
        // Progress is reported at most once per MiB of source read; the scale makes writing reach
        // 0.97 before the trailers.
        if (note.pos - reported >= (1 << 20)) {
            reported = note.pos;
            report(double(note.pos) / bytes * (1.0 - kTrailerShare));
        }
    }
    if (open) {
        report(1.0 - kTrailerShare);
        if (SaveResult done = output_->finish(); !done.ok())
            return done;
    }
    output_.reset();
    return {};
}

SaveResult PlanWriter::write(const std::string& destination)
{
    const fs::path target = pathOf(destination);
    std::error_code error;
    if (fs::is_directory(target, error))
        return failure(SaveError::CannotWrite);
    // Writing over the file being read would destroy it; equivalent also catches another name or a
    // link that leads to the same file.
    if (taken(target) && fs::equivalent(target, pathOf(plan_.source), error))
        return failure(SaveError::SameAsSource);
    std::vector<fs::path> finals;
    for (std::size_t k = 0; k < plan_.parts.size(); ++k) {
        // The first part takes the destination itself; later parts get free names from
        // freePartName as the disk stands at this moment.
        finals.push_back(k == 0 ? target : freePartName(target, k + 1));
        temporaries_.push_back(temporaryFor(finals.back()));
    }
    SaveResult result = writeParts();
    if (!result.ok())
        return result;
    // Every part is whole: now they take their names. Only the destination may replace a file;
    // another part's name taken meanwhile is passed over.
    for (std::size_t k = 0; k < finals.size(); ++k) {
        // A part's name may have been taken while writing, so it is checked again; the first
        // part's name is not checked, so only it may replace a file.
        if (k > 0 && taken(finals[k]))
            finals[k] = freePartName(target, k + 1);
        fs::rename(temporaries_[k], finals[k], error);
        if (error) {
            // In use by another program, say: the parts given their names go again too, so that
            // no save is left half.
            const std::string name = engine::fileNameOf(utf8Of(finals[k]));
            // The temporaries not yet renamed are left for the destructor to remove.
            for (std::size_t j = 0; j < k; ++j)
                fs::remove(finals[j], error);
            return failure(SaveError::Failed, name + " could not be written");
        }
        // Cleared so that the destructor does not remove anything under this part's temporary
        // name.
        temporaries_[k].clear();
        result.written.push_back(utf8Of(finals[k]));
    }
    temporaries_.clear();
    report(1.0);
    return result;
}

}  // namespace

// The same naming that write uses, worked out before any file is written; write picks again when
// it renames, so its names can differ if files appear in between.
std::vector<std::string> partNames(const std::string& utf8Destination, std::size_t parts)
{
    std::vector<std::string> names;
    const fs::path target = pathOf(utf8Destination);
    for (std::size_t k = 0; k < parts; ++k)
        names.push_back(k == 0 ? utf8Destination : utf8Of(freePartName(target, k + 1)));
    return names;
}

// An empty plan gives NothingToSave without touching the disk; the clip fields are set whether or
// not the write succeeded.
SaveResult writePlan(const SavePlan& plan, const std::string& utf8Destination, const SaveControl& control)
{
    SaveResult result;
    if (plan.parts.empty()) {
        result.error = SaveError::NothingToSave;
    } else {
        PlanWriter writer(plan, control);
        result = writer.write(utf8Destination);
    }
    result.clip = plan.clip.has_value();
    if (plan.clip) {
        result.clipMark = plan.clip->start;
        result.clipStart = plan.clipStart;
    }
    return result;
}

SaveResult saveMp4(const std::string& utf8Source, const std::string& utf8Destination,
                   const std::optional<ClipMarks>& clip, const SaveControl& control)
{
    SavePlan plan;
    // A failed reading pass returns its own result, without the clip fields.
    SaveResult read = readPlan(utf8Source, clip, control, plan);
    if (!read.ok())
        return read;
    return writePlan(plan, utf8Destination, control);
}

}  // namespace qintaro::convert
