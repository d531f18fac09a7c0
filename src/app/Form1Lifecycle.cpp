// Start-up and shutdown of the main window, and the player movie's temporary file. UI thread.

#include <system_error>

#include "app/CommandLine.h"
#include "app/MovieFile.h"
#include "shell/FileDrop.h"
#include "shell/FileType.h"
#include "toolkit/Error.h"
#include "toolkit/Resources.h"
#include "toolkit/ResumeNext.h"
#include "toolkit/UniqueHandle.h"
#include "trace/Trace.h"
#include "window/Form1.h"
#include "window/WindowIcons.h"

namespace qintaro::window {

using toolkit::ResumeNext;

// The window's life begins and ends here; with the destructor (the class's first virtual
// member) its table of virtual members, which names handlers of app/ and playback/, is built
// with this file, so the window's own folder needs neither.
Form1::Form1(std::wstring commandLine) : commandLine_(std::move(commandLine)) {}

Form1::~Form1()
{
    // Unload while this object is whole, so the unload handler runs as Form1's.
    Unload();
}

// Every statement runs under the resume-next rule: a failing one is skipped and the next runs,
// so the window always opens (without a player when the player cannot be made).
void Form1::Form_Load()
{
    trace::Mark("Form_Load: begin");
    ResumeNext([&] { SetWindowIcons(hWnd(), L"ABC", true); });
    ResumeNext([&] { SetWindowIcons(hWnd(), L"ABC", false); });
    trace::Mark("Form_Load: icons set");
    ResumeNext([&] { shell::RegisterFileType(L".flv", L"image", shell::ProgramPath()); });
    trace::Mark("Form_Load: file type registered");
    ResumeNext([&] { resizepic->SetLeft(Width() - resizepic->Width()); });
    ResumeNext([&] { resizepic->SetTop(Height() - resizepic->Height()); });
    ResumeNext([&] { SetBackColor(RGB(0, 0, 0)); });
    ResumeNext([&] { shell::EnableFileDrop(hWnd(), *this); });
    ResumeNext([&] { tmpfile = app::CreateMovieFile(app::TempFolder(), app::SecondsSinceMidnight()); });
    ResumeNext([&] { extractress(kMovieResource, tmpfile); });
    trace::Mark("Form_Load: movie file written");

    ResumeNext([&] { flashctl = &Controls().Add(kPlayerProgId, kPlayerName); });
    trace::Mark("Form_Load: player added");
    ResumeNext([&] { Player().SetVisible(true); });
    ResumeNext([&] { Player().SetWidth(0); });
    ResumeNext([&] { Player().SetHeight(0); });
    ResumeNext([&] { Player().SetProperty(L"AllowFullScreen", true); });
    ResumeNext([&] { Player().Invoke(L"LoadMovie", {0, tmpfile}); });
    ResumeNext([&] { Player().SetProperty(L"BackgroundColor", 0); });
    ResumeNext([&] { Player().SetProperty(L"Menu", false); });
    ResumeNext([&] { Player().SetTop(0); });
    trace::Mark("Form_Load: player set up");

    ResumeNext([&] { dragpic->SetTop(375); });
    ResumeNext([&] { dragpic->SetLeft(0); });
    ResumeNext([&] { dragpic->SetHeight(Height() - 2 * Picture3->Height()); });
    ResumeNext([&] { dragpic->SetWidth(Width()); });
    ResumeNext([&] { resizepic->SetVisible(false); });
    ResumeNext([&] { Form_Resize(); });
    trace::Mark("Form_Load: layout done");
    ResumeNext([&] {
        if (!app::CommandArg(L"", commandLine_).empty())
            GotADrop(app::CommandArg(L"", commandLine_));
    });
}

void Form1::Form_Unload(int& /*cancel*/)
{
    shell::DisableFileDrop(hWnd());
    // The form's controls go after this handler, the player with them: nothing may reach it
    // through flashctl from here on.
    flashctl = nullptr;
    // Only the file this run created is deleted (tmpfile stays "" when none was created).
    if (!tmpfile.empty())
        DeleteFileW(tmpfile.c_str());
}

void Form1::extractress(short number, const std::wstring& path)
{
    const toolkit::KernelHandle file = toolkit::OwnFile(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        throw std::system_error(int(GetLastError()), std::system_category(), "the movie file cannot be written");
    const std::vector<std::uint8_t> data = toolkit::LoadResourceData(GetModuleHandleW(nullptr), number, L"CUSTOM");
    DWORD written = 0;
    if (!WriteFile(file.get(), data.data(), DWORD(data.size()), &written, nullptr) || written != data.size())
        throw std::system_error(int(GetLastError()), std::system_category(), "the movie file could not be written");
    // What stood in the file beyond the movie goes.
    SetEndOfFile(file.get());
}

}  // namespace qintaro::window
