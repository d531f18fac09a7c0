/*
 * Keeps the list of resume positions in memory and turns it into and back from its tab-separated
 * text. Parsing skips each line that fails a check, so a bad line costs only its own entry, and it
 * stops at kResumeEntries. Paths match through SamePath, which ignores ASCII case and takes / for
 * \, so C:/a and c:\A count as one file everywhere.
 */
#include "player/watch/ResumeList.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qintaro::player::watch {
namespace {

constexpr double kLongestPosition = 1e9;  // seconds; anything beyond is not a position

char Fold(char c)
{
    if (c >= 'A' && c <= 'Z')
        return char(c - 'A' + 'a');
    // Only ASCII letters fold; the UTF-8 bytes of other letters compare as they are.
    return c == '/' ? '\\' : c;
}

bool SamePath(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

bool KeepablePath(std::string_view path)
{
    // Characters below 0x20, tabs and line breaks among them, are refused because any of them
    // would break a line of the text form.
    return !path.empty() && path.size() <= kLongestResumePath &&
           std::none_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Takes the field up to the next tab off `line`; false when there is no tab.
bool TakeField(std::string_view& line, std::string_view& field)
{
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return false;
    field = line.substr(0, tab);
    line.remove_prefix(tab + 1);
    return true;
}

bool ReadNumber(std::string_view field, std::uint64_t& value)
{
    // Digits only, at most 20 of them, the length of the largest 64-bit value; from_chars still
    // fails twenty-digit values above it.
    if (field.empty() || field.size() > 20 || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

}  // namespace

bool WorthResuming(double position, double duration)
{
    // With the 60 s margin, a 100 s video never has a position worth keeping, since it would need
    // to be above 60 and below 40.
    return std::isfinite(position) && std::isfinite(duration) && position > kResumeMargin &&
           position < duration - kResumeMargin;
}

std::vector<ResumeEntry> ParseResumeList(std::string_view text)
{
    std::vector<ResumeEntry> entries;
    const auto nextLine = [&text](std::string_view& line) {
        if (text.empty())
            return false;
        const std::size_t end = text.find('\n');
        line = text.substr(0, end);
        // A last line with no newline is still read.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != kResumeHeader)
        return entries;
    while (nextLine(line) && entries.size() < kResumeEntries) {
        std::string_view position, size, time;
        ResumeEntry entry;
        std::uint64_t ms = 0;
        // The path is whatever follows the third tab; a repeat of a path already read is dropped,
        // so the first one read wins.
        if (!TakeField(line, position) || !TakeField(line, size) || !TakeField(line, time) || !ReadNumber(position, ms) ||
            !ReadNumber(size, entry.size) || !ReadNumber(time, entry.writeTime) || !KeepablePath(line) ||
            double(ms) / 1000.0 > kLongestPosition || FindResume(entries, line))
            continue;
        entry.position = double(ms) / 1000.0;
        entry.path.assign(line);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string FormatResumeList(const std::vector<ResumeEntry>& entries)
{
    std::string text = std::string(kResumeHeader) + "\n";
    for (const ResumeEntry& e : entries) {
        if (!KeepablePath(e.path) || !std::isfinite(e.position) || e.position < 0 || e.position > kLongestPosition)
            continue;
        // Rounds to the nearest millisecond, so 12.3456 s is written as 12346.
        const auto ms = static_cast<std::uint64_t>(std::llround(e.position * 1000.0));
        text += std::to_string(ms) + "\t" + std::to_string(e.size) + "\t" + std::to_string(e.writeTime) + "\t" + e.path + "\n";
    }
    return text;
}

const ResumeEntry* FindResume(const std::vector<ResumeEntry>& entries, std::string_view path)
{
    for (const ResumeEntry& e : entries)
        if (SamePath(e.path, path))
            return &e;
    return nullptr;
}

bool RememberResume(std::vector<ResumeEntry>& entries, ResumeEntry entry)
{
    if (!KeepablePath(entry.path) || !std::isfinite(entry.position) || entry.position < 0 ||
        entry.position > kLongestPosition)
        return false;
    ForgetResume(entries, entry.path);
    // The old entry of the path is removed first, so the new one goes in front and the oldest
    // falls off the end.
    entries.insert(entries.begin(), std::move(entry));
    if (entries.size() > kResumeEntries)
        entries.resize(kResumeEntries);
    return true;
}

bool ForgetResume(std::vector<ResumeEntry>& entries, std::string_view path)
{
    // Removes every matching entry, not just the first.
    const auto gone = std::remove_if(entries.begin(), entries.end(), [&](const ResumeEntry& e) { return SamePath(e.path, path); });
    const bool found = gone != entries.end();
    entries.erase(gone, entries.end());
    return found;
}

}  // namespace qintaro::player::watch
