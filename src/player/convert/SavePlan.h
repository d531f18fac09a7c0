#pragma once

// The reading pass of saving a video as MP4: the whole file (or as much as a clip needs) read
// once, packet by packet, without writing anything, to find where it changes:
//
//   - where its timestamps break or start again (a recorder that reconnected): the packets are
//     laid on one continuous timeline, the time really played as the player shows it
//     (engine::Timeline), and each break becomes a chapter;
//   - where the parameters of a picture or a sound change (another size, profile, codec, sample
//     rate: a new configuration record, a new codec, another sound format): MP4 holds one set of
//     parameters a track, so a new MP4 file, a part, begins there.
//
// It also settles, for each track, whether its packets are copied as they are or re-encoded
// (what MP4 cannot carry: Flash-era pictures to MPEG-4 Part 2, Flash-era sound to AAC), and for
// a clip which packets belong to it. The writing pass (Mp4Writer) then follows the plan.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "player/convert/SaveResult.h"
#include "player/engine/MediaProbe.h"

namespace qintaro::convert {

// A stretch of the player's timeline, in seconds: what "Save Clip" saves.
struct ClipMarks {
    double start = 0.0;
    double end = 0.0;
};

// What a save runs under: a flag another thread sets to stop it, and where it tells how far it
// is (0 to 1; called on the saving thread).
struct SaveControl {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(double)> progress;
    // The bytes free in a folder (UTF-8), empty when unknown; by default std::filesystem's answer,
    // which the Windows runtime does not give: the player asks the system there.
    std::function<std::optional<std::uintmax_t>(const std::string&)> roomLeft;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// One picture or sound track of the source as it goes into the MP4s: an FLV track (enhanced FLV
// numbers several of each kind), whose codec may change midway (a stream of FFmpeg's for each).
struct PlanTrack {
    bool video = false;
    int sourceId = 0;   // AVStream::id of its streams
    std::string name;   // the language or title the source gives it
};

// The parameters a track is written with from one packet on, until they change.
struct TrackConfig {
    int track = -1;
    int stream = -1;                      // the source stream its packets come from
    bool reencode = false;                // else copied packet for packet
    std::vector<std::uint8_t> extradata;  // the configuration record in force (copied tracks)
    std::string signature;                // equal signatures: the same parameters
    // Learnt by decoding its first packet (its first keyframe): the source stream's own fields
    // hold those of its first configuration only.
    int width = 0, height = 0, sarNum = 0, sarDen = 1;
    int sampleRate = 0, channels = 0;
};

// One packet as the reading pass met it; the writing pass must meet the same one again.
struct PacketNote {
    enum Use : std::uint8_t { Skip, Write, DecodeOnly };
    std::int64_t pos = -1;
    std::int32_t size = 0;
    std::int32_t stream = -1;
    std::int32_t config = -1;   // TrackConfig index; -1: a stream that is not saved
    std::int32_t segment = 0;   // of the timeline
    double pts = 0.0, dts = 0.0;  // on the timeline, seconds
    bool key = false;
    Use use = Skip;
};

// One MP4 file of the output.
struct PlanPart {
    std::int64_t first = 0, end = 0;       // its packets [first, end) in reading order
    std::int64_t firstPos = 0, endPos = 0;  // where they lie in the source, for progress
    double origin = 0.0;                    // the timeline time written as 0
    double length = 0.0;                    // seconds from the origin to its end
    std::vector<double> chapters;           // part times where a chapter begins; none without a break
    std::vector<int> configs;               // per plan track: its configuration at the part's start, -1: none
};

struct SavePlan {
    std::string source;              // UTF-8 path
    std::int64_t length = 0;         // the bytes of the source that are saved
    std::vector<double> segmentOffsets;  // seconds to add to a timestamp of each timeline segment
    std::vector<double> segmentStarts;   // where each segment begins on the timeline
    std::vector<PlanTrack> tracks;
    std::vector<TrackConfig> configs;
    std::vector<PacketNote> packets;
    std::vector<PlanPart> parts;
    std::optional<ClipMarks> clip;
    double clipStart = 0.0;          // where a clip begins: the keyframe at or before its start mark
    std::string leftOut;             // what of the source does not go in ("No sound: ...")

    bool reencodesPicture() const;
};

// The reading pass. `clip` empty: the whole video. Fails with SourceUnreadable, SourceChanged (a
// read error), NothingToSave or Cancelled.
SaveResult readPlan(const std::string& utf8Source, const std::optional<ClipMarks>& clip, const SaveControl& control,
                    SavePlan& plan);

// Whether MP4 carries a codec as it is; what it does not carry is re-encoded when it can be
// decoded. Flash-era codecs are never carried: MP4 players do not play them.
bool mp4Carries(int codecId);

// Whether saving the file the player has open re-encodes its pictures (slower than copying), by
// the codecs of its picture tracks.
bool picturesReencoded(const engine::MediaInfo& info);

}  // namespace qintaro::convert
