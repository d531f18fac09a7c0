#pragma once

// The positions the player keeps of the files left part way, so that they open again where they
// were left: the list, the rules of what is kept, and its text form (one small file). Reading,
// writing and the file's place are the player's (win32/PositionStore).
//
// The text: a first line naming it, then one line a file, the most recently left first:
//   position in ms TAB size in bytes TAB last-write time TAB full path (UTF-8)
// Whatever does not read as that is left out: a damaged or foreign file gives an empty list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qintaro::player::watch {

struct ResumeEntry {
    std::string path;             // UTF-8, as the system names the file
    std::uint64_t size = 0;       // bytes
    std::uint64_t writeTime = 0;  // the file's last-write time, as the system gives it
    double position = 0.0;        // seconds
};

inline constexpr std::size_t kResumeEntries = 200;  // the most recently left files
inline constexpr double kResumeMargin = 60.0;       // seconds from either end
inline constexpr std::size_t kLongestResumePath = 4096;  // bytes; a longer path is not kept
inline constexpr char kResumeHeader[] = "Qintaro playback positions 1";

// A position worth keeping: more than a minute in and more than a minute before the end.
bool WorthResuming(double position, double duration);

std::vector<ResumeEntry> ParseResumeList(std::string_view text);
std::string FormatResumeList(const std::vector<ResumeEntry>& entries);

// The entry of `path` (letter case of ASCII letters aside, "/" taken for "\"), or nullptr.
const ResumeEntry* FindResume(const std::vector<ResumeEntry>& entries, std::string_view path);
// Puts `entry` first, in place of the one of its path, and keeps at most kResumeEntries; an entry
// with a path too long, empty or holding a control character is not kept. True when it was put.
bool RememberResume(std::vector<ResumeEntry>& entries, ResumeEntry entry);
// Removes the entry of `path`; true when there was one.
bool ForgetResume(std::vector<ResumeEntry>& entries, std::string_view path);

}  // namespace qintaro::player::watch
