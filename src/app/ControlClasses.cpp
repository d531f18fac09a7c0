#include "app/ControlClasses.h"

#include "player/win32/PlayerControl.h"

namespace qintaro::app {

void RegisterControlClasses()
{
    // The player component, under "ShockwaveFlash.ShockwaveFlash". Without it the window opens
    // without a player.
    player::RegisterPlayerControl();
}

}  // namespace qintaro::app
