#include "app/ControlClasses.h"

namespace qintaro::app {

void RegisterControlClasses()
{
    // The player component registers here, under "ShockwaveFlash.ShockwaveFlash". Without it
    // the window opens without a player.
}

}  // namespace qintaro::app
