#pragma once

namespace qintaro::app {

// Registers the program's control classes (the player component under its ProgID) in the
// toolkit's control registry. Runs once, before the main window is created.
void RegisterControlClasses();

}  // namespace qintaro::app
