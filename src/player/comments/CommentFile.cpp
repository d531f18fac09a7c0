#include "player/comments/CommentFile.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>

namespace qintaro::comments {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A comment element starts here: "<d" and then a space, ">" or "/". Everything from one such
// place to the next is one unit: the comment and whatever else the recorder wrote after it.
bool IsCommentStart(std::string_view s, std::size_t at)
{
    return at + 2 < s.size() && s[at] == '<' && s[at + 1] == 'd' &&
           (IsSpace(s[at + 2]) || s[at + 2] == '>' || s[at + 2] == '/');
}

// The next comment start at or after `from`; npos when there is none (yet). A start whose
// following character has not arrived yet is not taken.
std::size_t FindCommentStart(std::string_view s, std::size_t from)
{
    for (std::size_t at = s.find("<d", from); at != std::string_view::npos; at = s.find("<d", at + 1))
        if (IsCommentStart(s, at))
            return at;
    return std::string_view::npos;
}

// Where the markup that begins at `at` ends (one past its '>'), stepping over quoted values and a
// document type's bracketed declarations; npos when it has not all arrived.
std::size_t EndOfMarkup(std::string_view s, std::size_t at)
{
    char quote = 0;
    int brackets = 0;
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (!quote && brackets > 0 && (s.compare(i, 4, "<!--") == 0 || s.compare(i, 2, "<?") == 0)) {
            // A comment or processing instruction among the declarations: quotes and brackets
            // in it count for nothing.
            const bool comment = s[i + 1] == '!';
            const std::size_t close = s.find(comment ? "-->" : "?>", i + 2);
            if (close == std::string_view::npos)
                return close;
            i = close + (comment ? 2 : 1);
            continue;
        }
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            brackets = std::max(0, brackets - 1);
        } else if (c == '>' && brackets == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The first `limit` bytes of UTF-8 text, cut at the start of a character.
std::string_view CutUtf8(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

template <typename T>
bool ParseNumber(std::string_view field, T& out)
{
    while (!field.empty() && IsSpace(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && IsSpace(field.back()))
        field.remove_suffix(1);
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out);
    return error == std::errc() && end == field.data() + field.size();
}

}  // namespace

CommentReader::CommentReader(LoadLimits limits) : limits_(limits) {}

bool CommentReader::Feed(const char* data, std::size_t size)
{
    if (phase_ == Phase::Done)
        return false;
    pending_.append(data, size);
    if (phase_ == Phase::Prolog)
        ReadProlog(false);
    if (phase_ == Phase::Skipping) {
        // Past an element too large to be a comment: on from the next comment.
        const std::size_t next = FindCommentStart(pending_, 0);
        if (next == std::string::npos) {
            pending_.erase(0, pending_.size() > 2 ? pending_.size() - 2 : 0);
            return true;
        }
        pending_.erase(0, next);
        scanned_ = 0;
        phase_ = Phase::Body;
    }
    if (phase_ == Phase::Body) {
        // Everything before the last comment start seen is whole: parse it now.
        std::size_t last = 0;
        for (std::size_t at = FindCommentStart(pending_, scanned_); at != std::string::npos;
             at = FindCommentStart(pending_, at + 1))
            last = at;
        scanned_ = std::max(last + 1, pending_.size() > 2 ? pending_.size() - 2 : 0);
        if (last > 0) {
            ParseUnits(last);
        } else if (pending_.size() > limits_.maxElementBytes) {
            ++skipped_;
            pending_.clear();
            scanned_ = 0;
            phase_ = Phase::Skipping;
        }
    }
    return phase_ != Phase::Done;
}

void CommentReader::ReadProlog(bool atEnd)
{
    // Only the root element's name is read here: the declaration, comments, processing
    // instructions and a document type (with whatever it declares) are stepped over unparsed.
    std::string_view s = pending_;
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (!atEnd && s.size() < bom.size() && bom.substr(0, s.size()) == s)
        return;  // more to come
    std::size_t at = s.substr(0, bom.size()) == bom ? bom.size() : 0;
    for (;;) {
        while (at < s.size() && IsSpace(s[at]))
            ++at;
        // Enough to tell "<!--" and "<!DOCTYPE" from the rest, unless the file ends first.
        if (at >= s.size() || (!atEnd && at + 9 > s.size()))
            break;  // more to come
        if (s[at] != '<' || at + 1 >= s.size()) {
            phase_ = Phase::Done;
            status_ = LoadStatus::NotCommentFile;
            return;
        }
        std::size_t end;
        if (s.compare(at, 2, "<?") == 0) {
            end = s.find("?>", at + 2);
            end = end == std::string_view::npos ? end : end + 2;
        } else if (s.compare(at, 4, "<!--") == 0) {
            end = s.find("-->", at + 4);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (s[at + 1] == '!') {
            end = EndOfMarkup(s, at);
        } else {
            end = EndOfMarkup(s, at);
            if (end == std::string_view::npos)
                break;
            std::size_t nameEnd = at + 1;
            while (nameEnd < end && !IsSpace(s[nameEnd]) && s[nameEnd] != '>' && s[nameEnd] != '/')
                ++nameEnd;
            if (s.substr(at + 1, nameEnd - at - 1) != "i") {
                phase_ = Phase::Done;
                status_ = LoadStatus::NotCommentFile;
                return;
            }
            sawRoot_ = true;
            // "<i/>": a comment file without comments.
            phase_ = s[end - 2] == '/' ? Phase::Done : Phase::Body;
            pending_.erase(0, end);
            scanned_ = 0;
            return;
        }
        if (end == std::string_view::npos)
            break;
        at = end;
    }
    if (pending_.size() > limits_.maxElementBytes) {
        phase_ = Phase::Done;
        status_ = LoadStatus::NotCommentFile;
    }
}

void CommentReader::ParseUnits(std::size_t end)
{
    ParseRegion(std::string_view(pending_).substr(0, end), true);
    pending_.erase(0, end);
    scanned_ = scanned_ > end ? scanned_ - end : 0;
}

void CommentReader::ParseRegion(std::string_view region, bool fallBackToUnits)
{
    if (phase_ == Phase::Done)
        return;
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLError error = doc.Parse(region.data(), region.size());
    if (error == tinyxml2::XML_ERROR_EMPTY_DOCUMENT)
        return;
    if (error != tinyxml2::XML_SUCCESS) {
        if (!fallBackToUnits) {
            ++skipped_;  // this comment is broken; the others are read
            return;
        }
        // One of them is broken: each alone, so that only that one is lost.
        std::size_t from = 0;
        for (;;) {
            const std::size_t next = FindCommentStart(region, from + 1);
            ParseRegion(region.substr(from, next == std::string_view::npos ? next : next - from), false);
            if (next == std::string_view::npos || phase_ == Phase::Done)
                break;
            from = next;
        }
        return;
    }
    for (const tinyxml2::XMLElement* e = doc.FirstChildElement(); e && phase_ != Phase::Done; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Name(), "d") != 0)
            continue;
        const char* p = e->Attribute("p");
        if (!p || !AddComment(p, e->GetText()))
            ++skipped_;
    }
}

bool CommentReader::AddComment(const char* p, const char* text)
{
    // p="time,mode,size,colour,sent,pool,sender,id": the first four are what is drawn.
    std::string_view fields[4];
    std::string_view rest = p;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos && i < 3)
            return false;
        fields[i] = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    Comment c;
    int mode = 0, size = 0;
    std::uint64_t colour = 0;
    if (!ParseNumber(fields[0], c.time) || !std::isfinite(c.time) || c.time < 0 || !ParseNumber(fields[1], mode) ||
        !ParseNumber(fields[2], size) || !ParseNumber(fields[3], colour))
        return false;
    switch (mode) {
    case 1: case 2: case 3: c.mode = Mode::Scroll; break;
    case 4: c.mode = Mode::Bottom; break;
    case 5: c.mode = Mode::Top; break;
    case 6: c.mode = Mode::Reverse; break;
    default: return false;  // 7 to 9 (placed or scripted) and anything else are left out
    }
    c.size = static_cast<std::uint16_t>(std::clamp(size, 8, 128));
    c.colour = static_cast<std::uint32_t>(colour & 0xFFFFFF);

    // One line: control characters become spaces, and the ends are trimmed.
    std::string line = text ? text : "";
    for (char& ch : line)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = ' ';
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    line.erase(0, first);
    line.erase(line.find_last_not_of(' ') + 1);
    const std::string_view kept = CutUtf8(line, limits_.maxCommentBytes);

    if (list_.comments.size() >= limits_.maxComments || list_.text.size() + kept.size() > limits_.maxTextBytes) {
        status_ = LoadStatus::TooLarge;
        phase_ = Phase::Done;
        return true;  // not a bad comment: there is no room for more
    }
    c.textOffset = static_cast<std::uint32_t>(list_.text.size());
    c.textLength = static_cast<std::uint32_t>(kept.size());
    list_.text.append(kept);
    list_.comments.push_back(c);
    return true;
}

LoadResult CommentReader::Finish()
{
    if (phase_ == Phase::Prolog)
        ReadProlog(true);
    if (phase_ == Phase::Prolog && !sawRoot_)
        status_ = LoadStatus::NotCommentFile;
    if (phase_ == Phase::Body) {
        // The last comment, then the root's end tag (missing when the recorder still writes, or
        // stopped short).
        std::string_view tail = pending_;
        while (!tail.empty() && IsSpace(tail.back()))
            tail.remove_suffix(1);
        if (tail.size() >= 4 && tail.substr(tail.size() - 4) == "</i>")
            tail.remove_suffix(4);
        ParseRegion(tail, true);
    }
    phase_ = Phase::Done;
    pending_.clear();
    pending_.shrink_to_fit();
    LoadResult result;
    result.status = status_;
    result.skipped = skipped_;
    if (status_ == LoadStatus::Loaded || status_ == LoadStatus::TooLarge) {
        std::stable_sort(list_.comments.begin(), list_.comments.end(),
                         [](const Comment& a, const Comment& b) { return a.time < b.time; });
        result.list = std::move(list_);
    }
    list_ = CommentList{};
    return result;
}

LoadResult LoadCommentFile(const std::filesystem::path& path, const std::atomic<bool>* stop, LoadLimits limits)
{
    LoadResult result;
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            result.status = LoadStatus::CannotOpen;
            return result;
        }
        CommentReader reader(limits);
        std::vector<char> block(std::max<std::size_t>(limits.blockBytes, 64));
        for (;;) {
            if (stop && stop->load()) {
                result.status = LoadStatus::Stopped;
                return result;
            }
            file.read(block.data(), static_cast<std::streamsize>(block.size()));
            const std::size_t got = static_cast<std::size_t>(file.gcount());
            if (got > 0 && !reader.Feed(block.data(), got))
                break;
            if (got < block.size()) {
                if (file.bad()) {
                    result.status = LoadStatus::CannotOpen;
                    return result;
                }
                break;
            }
        }
        return reader.Finish();
    } catch (const std::bad_alloc&) {
        result = LoadResult{};
        result.status = LoadStatus::NoMemory;
        return result;
    } catch (...) {
        result = LoadResult{};
        result.status = LoadStatus::CannotOpen;
        return result;
    }
}

std::filesystem::path CommentFileFor(const std::filesystem::path& video)
{
    std::filesystem::path xml = video;
    xml.replace_extension(".xml");
    return xml;
}

}  // namespace qintaro::comments
