#pragma once

#include <windows.h>

namespace qintaro::window {

// Hands `window` to the system's move loop as a press on its title bar would: any mouse press
// on the status label calls this. Returns when the move ends. UI thread.
void BeginMoveByHand(HWND window);

}  // namespace qintaro::window
