#pragma once

#include <string>

#include "player/engine/Engine.h"

namespace qintaro::player {

// Where a saved picture went, or why it could not be saved.
struct SavedPicture {
    std::wstring path;   // the file written; empty when none was
    std::wstring error;  // what went wrong, for the user
};

// Writes `picture` as a PNG (through WIC) into the user's Pictures folder, named after the video
// `videoName` (its file name without the extension) and the picture's time. An existing file is
// never replaced: " (2)" and so on is added to the name, and the file is made only when no file
// of its name is there, so that another program saving at the same moment is not overwritten
// either. A file that cannot be written whole is removed again. Any thread; it uses COM on it.
SavedPicture SavePictureFile(const engine::Engine::Picture& picture, const std::wstring& videoName);

// The user's Pictures folder (the known folder); empty when the system names none.
std::wstring PicturesFolder();

}  // namespace qintaro::player
