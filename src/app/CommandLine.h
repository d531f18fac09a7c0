#pragma once

#include <string>

namespace qintaro::app {

// The argument text of a command line: everything after the program's own name (quoted or not)
// and the blanks that follow it, untouched. No switches, no quoting rules, no splitting.
std::wstring ArgumentText(const std::wstring& commandLine);

// The argument text of `commandLine` after the first occurrence of `key` (exact, letter case
// included), or "" when it does not occur. The empty key occurs at the start of any non-empty
// text, so CommandArg(L"", line) is the whole argument text.
std::wstring CommandArg(const std::wstring& key, const std::wstring& commandLine);

}  // namespace qintaro::app
