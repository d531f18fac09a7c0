#pragma once

// The UI thread's message loop. Shortcut keys go to the form under the message's window, so
// they work wherever the keyboard focus is inside it, menu bar shown or not.

namespace qintaro::toolkit {

// Runs until the quit message; returns its exit code.
int RunMessageLoop();
// Handles every message waiting now, then returns.
void DoEvents();

}  // namespace qintaro::toolkit
