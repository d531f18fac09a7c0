#include "app/ControlClasses.h"

#include "player/win32/PlayerControl.h"
#include "window/Form1.h"

namespace qintaro::app {

void RegisterControlClasses()
{
    // The player component, under the ProgID the window asks for. Without it the window opens
    // without a player.
    player::RegisterPlayerControl(window::Form1::kPlayerProgId);
}

}  // namespace qintaro::app
