#pragma once

#include <string>

namespace qintaro::app {

// The argument text of a command line: everything after the program's own name (quoted or not)
// and the blanks that follow it, untouched. No switches, no quoting rules, no splitting.
std::wstring ArgumentText(const std::wstring& commandLine);

}  // namespace qintaro::app
