#pragma once

// An opt-in timeline of the program's start and of each video's way to the screen, for finding
// where the milliseconds go. Off unless the environment variable QINTARO_TRACE names a file; then
// every mark appends one line to it:
//
//   <ms since the origin> TAB <steady clock, ms> TAB <thread number> TAB <event>
//
// The origin is the process start when the program sets it (SetOrigin), else the first mark.
// The file's first line ties the steady clock to the calendar ("# steady S ms = unix time U ms"),
// so that marks can be laid beside timings taken outside the process.
//
// Off, a mark costs one relaxed atomic load. Any thread may mark; lines never interleave. Nothing
// here throws: a line that cannot be written is left out.

#include <chrono>
#include <string_view>

namespace qintaro::trace {

bool Enabled() noexcept;

// Appends `event` (and ` detail` when given) at the current time.
void Mark(std::string_view event, std::string_view detail = {}) noexcept;

// As Mark, but only the first time `event` is marked in this process.
void MarkFirst(std::string_view event, std::string_view detail = {}) noexcept;

// Makes `origin` time 0 and writes a line for it, named `event`.
void SetOrigin(std::chrono::steady_clock::time_point origin, std::string_view event) noexcept;

}  // namespace qintaro::trace
