#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qintaro::player {

// The .flv files of a folder, as Explorer orders them (numbers in names by their value:
// StrCmpLogicalW). Reading a folder can take long (a network share): callers run it on a thread
// of their own.
struct FolderVideos {
    std::vector<std::wstring> names;  // file names, in that order
    DWORD error = 0;                  // the system's error when the folder could not be listed
};
FolderVideos ListFolderVideos(const std::wstring& folder);

// The name `steps` places after `current` (before it when negative) in `names`, ordered as above;
// at most as far as the last (or first) one. `current` need not be among them (renamed or
// removed meanwhile): it counts from where it would stand. Empty when there is none that way.
std::wstring NameBeside(const std::vector<std::wstring>& names, const std::wstring& current, int steps);

// The system's text for an error, on one line without its final full stop.
std::wstring ErrorText(DWORD error);

}  // namespace qintaro::player
