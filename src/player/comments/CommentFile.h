#pragma once

// Live comments as live-stream recorders save them beside a recording ("name.flv" and
// "name.xml"): <d p="time,mode,size,colour,...">text</d> elements under a root element <i>.
// Platform-neutral: no <windows.h>; read on a worker thread of the player.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qintaro::comments {

enum class Mode : std::uint8_t {
    Scroll,   // right to left across the picture (modes 1 to 3)
    Bottom,   // centred at the bottom (4)
    Top,      // centred at the top (5)
    Reverse,  // left to right (6)
};

struct Comment {
    double time = 0.0;            // seconds from the start of the recording
    std::uint32_t colour = 0;     // 0xRRGGBB
    std::uint16_t size = 25;      // pixels on a 1080-line picture
    Mode mode = Mode::Scroll;
    std::uint32_t textOffset = 0;  // into CommentList::text
    std::uint32_t textLength = 0;
};

// The comments of one file, in the order of their times (equal times in the file's order), and
// their texts (UTF-8, one line each) back to back in one string.
struct CommentList {
    std::vector<Comment> comments;
    std::string text;

    std::string_view TextOf(const Comment& c) const { return std::string_view(text).substr(c.textOffset, c.textLength); }
};

enum class LoadStatus {
    Loaded,          // a comment file; `list` holds its comments (maybe none)
    NotCommentFile,  // readable, but not a comment file (another XML document, or not XML)
    CannotOpen,      // no such file, or it cannot be read
    TooLarge,        // more comments than kept: `list` holds the first ones
    Stopped,         // stopped from outside before the end
    NoMemory,
};

struct LoadLimits {
    // What is kept at most; a file with more is cut there, with TooLarge. A million comments
    // is 50 a second for five and a half hours.
    std::size_t maxComments = 1'000'000;
    std::size_t maxTextBytes = 64u << 20;
    // A comment's text is cut to this many bytes (at a character's start).
    std::size_t maxCommentBytes = 300;
    // An element (with what follows it up to the next comment) larger than this is skipped
    // unread: nothing real is near it, and the reader's memory stays bounded by it.
    std::size_t maxElementBytes = 1u << 20;
    // The file is read in blocks of this size.
    std::size_t blockBytes = 1u << 20;
};

struct LoadResult {
    LoadStatus status = LoadStatus::CannotOpen;
    CommentList list;
    std::size_t skipped = 0;  // elements that were no usable comment (bad, or modes 7 to 9)
};

// Reads a comment document handed over in blocks of any size, with bounded memory: each comment
// element is parsed by TinyXML-2 as soon as the next one begins, so a broken element is skipped
// and the rest still read, and no more than `maxElementBytes` plus a block is held at once. The
// document's prolog and type declaration are never parsed (the root element's name is all that
// is read of them), so declared entities stay as the text they are.
class CommentReader {
public:
    explicit CommentReader(LoadLimits limits = {});

    // False once the reader wants no more: not a comment file, or full.
    bool Feed(const char* data, std::size_t size);
    // The end of the document: parses what is left and sorts the comments by time.
    LoadResult Finish();

private:
    enum class Phase { Prolog, Body, Skipping, Done };

    void ReadProlog(bool atEnd);
    void ParseUnits(std::size_t end);
    void ParseRegion(std::string_view region, bool fallBackToUnits);
    bool AddComment(const char* p, const char* text);

    LoadLimits limits_;
    Phase phase_ = Phase::Prolog;
    LoadStatus status_ = LoadStatus::Loaded;
    std::string pending_;     // what is read but not yet parsed
    std::size_t scanned_ = 0;  // where the search for the next comment goes on in pending_
    std::size_t skipped_ = 0;
    bool sawRoot_ = false;
    CommentList list_;
};

// Reads a comment file on the calling thread, in blocks, until its end or until `stop` becomes
// true (checked between blocks).
LoadResult LoadCommentFile(const std::filesystem::path& path, const std::atomic<bool>* stop = nullptr,
                           LoadLimits limits = {});

// The comment file that belongs to a video: the same name with ".xml" in place of its extension.
std::filesystem::path CommentFileFor(const std::filesystem::path& video);

}  // namespace qintaro::comments
