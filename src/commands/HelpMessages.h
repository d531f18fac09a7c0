#pragma once

// The "How To" help boxes and the About box of the Help menu: information icon, one OK button,
// modal; what the user presses is not looked at.

#include <windows.h>

#include <optional>
#include <string>

namespace qintaro::commands {

struct HelpMessage {
    const wchar_t* title;
    const wchar_t* text;
};

extern const HelpMessage kHowToOpenVideo;   // "Open a Video"
extern const HelpMessage kHowToFullscreen;  // "Enter Fullscreen"
extern const HelpMessage kHowToVolume;      // "Change Volume"

inline constexpr const wchar_t* kAboutTitle = L"About Pellomar Qintaro";

struct VersionNumbers {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned revision = 0;
};

// The major, minor and revision numbers (major.minor.0.revision) of a program file's version
// resource; nothing when it carries none.
std::optional<VersionNumbers> ReadVersionNumbers(const std::wstring& programFile);
// Those of the running program, falling back to the numbers it was built with.
VersionNumbers ProgramVersion();

// "Qintaro Version <major>.<minor> Build <revision>", then the author and copyright lines.
std::wstring AboutText(const VersionNumbers& version);

// Shows a box with flags MB_ICONINFORMATION | MB_OK, owned by `owner`; returns when it closes.
void ShowHelpMessage(HWND owner, const HelpMessage& message);
void ShowAbout(HWND owner);

}  // namespace qintaro::commands
