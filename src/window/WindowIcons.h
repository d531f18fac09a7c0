#pragma once

#include <windows.h>

#include <string>

namespace qintaro::window {

// Sets the big and then the small icon of `window` from the icon group `name` in the program
// file's own resources, each at the system's size for it (the group's best-fitting image).
// With setOnOwner the window's top-most owner, which stands for the program in the task bar,
// gets each icon first. A name that is no icon group removes both icons. Icons are shared: the
// system owns them. UI thread.
void SetWindowIcons(HWND window, const std::wstring& name, bool setOnOwner);

}  // namespace qintaro::window
