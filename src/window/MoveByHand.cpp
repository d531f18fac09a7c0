/*
 * Starts the system's move loop for a window, as a press on its title bar would.
 */
#include "window/MoveByHand.h"

namespace qintaro::window {

void BeginMoveByHand(HWND window)
{
    ReleaseCapture();
    SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

}  // namespace qintaro::window
