#pragma once

// The system's common Open dialog, for every part of the program that asks for a file.

#include <windows.h>
#include <commdlg.h>

namespace qintaro::toolkit {

// GetOpenFileNameW. The common dialogs' library is loaded the first time a dialog is asked for,
// not with the program: under Wine it brings the printing system with it, which made the window
// come tens of milliseconds later (hundreds on a cold start). FALSE when it cannot be loaded.
BOOL ShowOpenFileDialog(OPENFILENAMEW& ofn);

}  // namespace qintaro::toolkit
