#pragma once

// The events the player component sends its host besides "FSCommand".

namespace qintaro::player {

// The player asks its host to open another file, as any file the user opens (the next or the
// previous one of its folder, the next part of a recording): parameter 0, "path", is the file's
// full path. A host that does not open it leaves the player as it was.
inline constexpr wchar_t kOpenFileEvent[] = L"OpenFile";

}  // namespace qintaro::player
