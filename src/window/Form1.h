#pragma once

// Form1: the program's one window. Its definition (controls, menus, timer) is built when it is
// created; its construction, start-up and shutdown live in app/Form1Lifecycle.cpp, opening a
// video and the player's events in playback/Form1Playback.cpp, the layout in
// window/Form1Layout.cpp.
//
// Everything here runs on the UI thread.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/OpenFileDialog.h"
#include "shell/DropTarget.h"
#include "toolkit/ControlCollection.h"
#include "toolkit/Form.h"
#include "toolkit/Label.h"
#include "toolkit/PictureBox.h"
#include "toolkit/Timer.h"

namespace qintaro::window {

class Form1 : public toolkit::Form, public shell::DropTarget {
public:
    static constexpr const wchar_t* kClassName = L"QintaroMainWindow";
    static constexpr const wchar_t* kPlayerProgId = L"ShockwaveFlash.ShockwaveFlash";
    static constexpr const wchar_t* kPlayerName = L"flashplayer";
    static constexpr int kMovieResource = 101;

    // `commandLine`: the process's command line, read by CommandArg at start-up.
    explicit Form1(std::wstring commandLine);
    ~Form1() override;

    // Creates the window with its definition and runs the load handler; Show() shows it.
    void Create();

    // Plays the file at `path` in a new player instance and sets the window's standard size.
    // A failing step ends the call and throws to the caller (ControlError, ToolkitError).
    void GotADrop(std::wstring path) override;
    // Writes the "CUSTOM" resource `number` of the program file into the file at `path`.
    // Throws (ToolkitError, std::system_error) when a step fails, leaving what was written.
    void extractress(short number, const std::wstring& path);

    // Fields of the window.
    std::wstring tmpfile;                        // the temporary movie file of this run, or ""
    toolkit::ControlHost* flashctl = nullptr;    // the hosted player, or nullptr

    // The definition's controls.
    commands::OpenFileDialog dlg;
    std::unique_ptr<toolkit::Timer> Timer1;
    std::unique_ptr<toolkit::PictureBox> resizepic;
    std::unique_ptr<toolkit::PictureBox> dragpic;
    toolkit::Label* draglabel = nullptr;         // on dragpic
    std::unique_ptr<toolkit::PictureBox> Picture3;
    std::unique_ptr<toolkit::PictureBox> fullscreen;  // on Picture3
    std::unique_ptr<toolkit::PictureBox> OpenFile;    // on Picture3
    toolkit::Label* status = nullptr;

    // Event handlers, run by the toolkit (and by tests).
    void Form_Load() override;
    void Form_Unload(int& cancel) override;
    void Form_Resize() override;
    void Timer1_Timer();
    void flashctl_Event(const std::wstring& eventName, const std::vector<toolkit::EventParameter>& parameters);
    void OpenFile_Click();
    void status_MouseDown(const toolkit::MouseArgs& args);
    void mnuOpen_Click();
    void mnuexit_Click();
    void mnuOp_Click();
    void mnuFS_Click();
    void mnuVol_Click();
    void mnuBout_Click();
    void mnuOnline_Click();

    // The layout guard of Form_Resize: set only while it runs.
    bool LayoutGuard() const { return layoutGuard_; }

protected:
    void Build() override;
    void Control_Event(const std::wstring& eventName, const std::vector<toolkit::EventParameter>& parameters) override
    {
        flashctl_Event(eventName, parameters);
    }

private:
    std::unique_ptr<toolkit::MenuBar> MakeMenuBar();
    toolkit::ControlHost& Player();  // flashctl, or ToolkitError when there is none

    std::wstring commandLine_;
    bool layoutGuard_ = false;
};

}  // namespace qintaro::window
