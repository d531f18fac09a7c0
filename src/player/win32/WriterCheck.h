#pragma once

#include <string>

#include "player/engine/GrowingFile.h"

namespace qintaro::player {

// Whether another program holds the file at a UTF-8 path open for writing, as a recorder holds
// its current part: opening it for reading while sharing only reading is refused then. Any
// thread; it opens and closes the file once.
engine::Writer CheckWriter(const std::string& utf8Path);

}  // namespace qintaro::player
