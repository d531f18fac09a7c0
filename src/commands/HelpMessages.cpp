/*
 * Holds the fixed texts of the help boxes and builds the About text. The version numbers come from
 * the running program's version resource, or from the numbers it was built with when it has none.
 * Every box is a modal information box with one OK button.
 */
#include "commands/HelpMessages.h"

#include "toolkit/Error.h"
#include "toolkit/Resources.h"
#include "version.h"

namespace qintaro::commands {

const HelpMessage kHowToOpenVideo{
    L"How to Open a FLV Video",
    L"You Can Open a FLV Video in Two Different Ways:\r\n\r\n"
    L"The Easiest Way is to Drag and Drop the FLV Video into the Qintaro. You Do This by selecting "
    L"the FLV File from Your Desktop or Windows Explorer, and then Dragging it into Qintaro.\r\n\r\n"
    L"The Second Method, is to Manually go to the Menu and Select 'Open FLV Video' from the "
    L"'Qintaro' Menu. Browse to Your FLV Video and Click 'Open'. Your FLV video Should Instantly "
    L"Play."};

const HelpMessage kHowToFullscreen{
    L"How to Enter Fullscreen",
    L"To Enter Fullscreen Mode You Will Need to Click on the Second Leftmost Button on the "
    L"Bottomleft of the Screen when the Video is Playing."};

const HelpMessage kHowToVolume{
    L"How to Change the Volume",
    L"To Change the Video's Volume You Will Need to Click on the Leftmost Button on the Bottom-Left "
    L"of the Screen. To Increase the Volume Click to the Right, to Decrease the Volume Click to the "
    L"Left."};

std::optional<VersionNumbers> ReadVersionNumbers(const std::wstring& programFile)
{
    // toolkit::FileVersion reports a missing or unreadable version resource by throwing
    // ToolkitError, which becomes an empty result here; other exceptions pass on to the caller.
    try {
        const toolkit::Version v = toolkit::FileVersion(programFile);
        return VersionNumbers{unsigned(v.major), unsigned(v.minor), unsigned(v.revision)};
    } catch (const toolkit::ToolkitError&) {
        return std::nullopt;
    }
}

VersionNumbers ProgramVersion()
{
    // The resource is read on every call, so a rebuilt resource shows without recompiling this
    // file.
    if (const auto numbers = ReadVersionNumbers(toolkit::ModuleFileName()))
        return *numbers;
    return VersionNumbers{QINTARO_VERSION_MAJOR, QINTARO_VERSION_MINOR, QINTARO_VERSION_REVISION};
}

std::wstring AboutText(const VersionNumbers& version)
{
    // For {1, 2, 34} this gives "Qintaro Version 1.2 Build 34", then two more lines, each after
    // "\r\n".
    return L"Qintaro Version " + std::to_wstring(version.major) + L"." +
           std::to_wstring(version.minor) + L" Build " + std::to_wstring(version.revision) +
           L"\r\nAuthor and designer: Pellomar"
           L"\r\nCopyright (C) 2026 Pellomar";
}

void ShowHelpMessage(HWND owner, const HelpMessage& message)
{
    // MessageBoxW takes the body before the caption, the reverse of HelpMessage's field order; the
    // button pressed is ignored.
    MessageBoxW(owner, message.text, message.title, MB_ICONINFORMATION | MB_OK);
}

void ShowAbout(HWND owner)
{
    const std::wstring text = AboutText(ProgramVersion());
    MessageBoxW(owner, text.c_str(), kAboutTitle, MB_ICONINFORMATION | MB_OK);
}

}  // namespace qintaro::commands
