#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/Control.h"

namespace qintaro::playback {

// The status label's caption after a player event: "- Playing" for the command "play",
// "- Paused" for "pause"; nothing (the caption stays) for every other event or command.
// Names and commands compare exactly, letter case included.
std::optional<std::wstring> StatusCaption(const std::wstring& eventName,
                                          const std::vector<toolkit::EventParameter>& parameters);

// The file the player asks the window to open, as any file the user opens (the next one of its
// folder): parameter 0 of its "OpenFile" event, when that is a text; nothing for other events.
std::optional<std::wstring> FileAsked(const std::wstring& eventName,
                                      const std::vector<toolkit::EventParameter>& parameters);

// A late-bound value as text: text as is, whole numbers in decimal, Booleans "True"/"False".
std::wstring ValueText(const toolkit::Value& value);

}  // namespace qintaro::playback
