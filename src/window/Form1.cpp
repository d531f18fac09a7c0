/*
 * Builds the definition of the program's one window. Create fills a toolkit Spec with the class
 * name, caption, client size, face colour and the icons of group 1, then passes it to
 * toolkit::Form::Create together with the menu bar from MakeMenuBar. Build makes the timer, the
 * pictures and the two labels, and binds their events to this object's handlers. The handlers here
 * hand off to the commands module, or to BeginMoveByHand, with the window's handle.
 */
#include "window/Form1.h"

#include "commands/FileCommands.h"
#include "commands/HelpMessages.h"
#include "toolkit/Error.h"
#include "toolkit/Resources.h"
#include "window/MoveByHand.h"
#include "window/Pictures.h"

namespace qintaro::window {

using toolkit::Label;
using toolkit::PictureBox;

void Form1::Create()
{
    Spec spec;
    spec.className = kClassName;
    spec.caption = L"Qintaro";
    spec.clientWidth = 7575;
    spec.clientHeight = 5970;
    spec.backColor = GetSysColor(COLOR_BTNFACE);
    // The definition's own icon, group 1 (a plain window), until start-up sets the program's.
    HMODULE module = GetModuleHandleW(nullptr);
    // Both sizes come from the same group 1, at the system's big and small icon metrics, and are
    // loaded with LR_SHARED, so the system keeps them and no handle is destroyed here.
    spec.bigIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                 GetSystemMetrics(SM_CYICON), LR_SHARED));
    spec.smallIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    // MakeMenuBar is evaluated before the base Create runs, so the menus are complete when the
    // window is made.
    toolkit::Form::Create(spec, MakeMenuBar());
}

std::unique_ptr<toolkit::MenuBar> Form1::MakeMenuBar()
{
    auto menu = std::make_unique<toolkit::MenuBar>();
    // Each entry is named by its second argument and placed under the entry its first argument
    // names, with an empty name meaning the bar itself; Form1Layout hides "flvvi" and "mnuHelpa"
    // by these names when the window is maximised.
    menu->AddMenu(L"", L"flvvi", L"Qintaro");
    // The item lambdas capture this, so they must not run after this Form1 is gone.
    menu->AddItem(L"flvvi", L"mnuOpen", L"Open New Video", {true, 'O'}, [this] { mnuOpen_Click(); });
    menu->AddItem(L"flvvi", L"mnuexit", L"Exit", {true, 'X'}, [this] { mnuexit_Click(); });
    menu->AddMenu(L"", L"mnuHelpa", L"Help");
    menu->AddMenu(L"mnuHelpa", L"mnuHelp", L"How To");
    menu->AddItem(L"mnuHelp", L"mnuOp", L"Open a Video", {}, [this] { mnuOp_Click(); });
    menu->AddItem(L"mnuHelp", L"mnuFS", L"Enter Fullscreen", {}, [this] { mnuFS_Click(); });
    menu->AddItem(L"mnuHelp", L"mnuVol", L"Change Volume", {}, [this] { mnuVol_Click(); });
    menu->AddItem(L"mnuHelpa", L"mnuBout", L"About Pellomar Qintaro", {}, [this] { mnuBout_Click(); });
    menu->AddItem(L"mnuHelpa", L"mnuOnline", L"Online Support", {}, [this] { mnuOnline_Click(); });
    return menu;
}

void Form1::Build()
{
    HWND form = hWnd();
    HMODULE module = GetModuleHandleW(nullptr);

    // Every 50 ms, Timer1_Timer holds the window to its minimum size and refits the player; the
    // player step is skipped while flashctl is null.
    Timer1 = std::make_unique<toolkit::Timer>(50, [this] { Timer1_Timer(); });

    PictureBox::Spec grip;
    grip.name = L"resizepic";
    grip.left = 7080, grip.top = 6480, grip.width = 510, grip.height = 510;
    grip.visible = false;
    grip.border = true;
    grip.backColor = RGB(128, 128, 128);
    grip.icon = toolkit::LoadIconResource(module, QINTARO_ICON_GRIP, 32, 32);
    grip.autoSize = true;
    grip.cursor = MAKEINTRESOURCEW(32642);  // IDC_SIZENWSE
    resizepic = std::make_unique<PictureBox>(form, grip);

    PictureBox::Spec hint;
    hint.name = L"dragpic";
    hint.left = -120, hint.top = 1080, hint.width = 4935, hint.height = 1335;
    hint.backColor = RGB(5, 0, 0);
    dragpic = std::make_unique<PictureBox>(form, hint);

    Label::Spec hintText;
    hintText.name = L"draglabel";
    hintText.left = 840, hintText.top = 480, hintText.width = 2940, hintText.height = 270;
    hintText.caption = L"Drag && Drop files here";
    hintText.font = {L"Verdana", 12, true};
    hintText.foreColor = RGB(255, 255, 255);
    // draglabel points at the label that dragpic's AddLabel returns by reference, so it is valid
    // only while dragpic keeps that label.
    draglabel = &dragpic->AddLabel(dragpic->Window(), hintText);

    PictureBox::Spec bar;
    bar.name = L"Picture3";
    bar.left = 3000, bar.top = 6360, bar.width = 5175, bar.height = 495;
    bar.visible = false;
    bar.border = true;
    bar.backColor = RGB(5, 0, 0);
    // Picture3 must exist before fullscreen and OpenFile, because both are created as children of
    // its window.
    Picture3 = std::make_unique<PictureBox>(form, bar);

    PictureBox::Spec full;
    full.name = L"fullscreen";
    full.left = 3000, full.top = 120, full.width = 1500, full.height = 300;
    full.visible = false;
    full.backColor = RGB(0, 0, 0);
    full.bitmap = toolkit::LoadBitmapResource(module, QINTARO_BITMAP_FULLSCREEN);
    full.autoSize = true;
    fullscreen = std::make_unique<PictureBox>(Picture3->Window(), full);

    PictureBox::Spec open;
    open.name = L"OpenFile";
    open.left = 360, open.top = 120, open.width = 1260, open.height = 300;
    open.backColor = RGB(0, 0, 0);
    open.bitmap = toolkit::LoadBitmapResource(module, QINTARO_BITMAP_OPENFILE);
    open.autoSize = true;
    OpenFile = std::make_unique<PictureBox>(Picture3->Window(), open);
    // Of the pictures, only OpenFile takes clicks here, and it runs the same open command as the
    // menu's Open New Video item.
    OpenFile->Click = [this] { OpenFile_Click(); };

    Label::Spec statusText;
    statusText.name = L"status";
    statusText.left = 10680, statusText.top = 1560, statusText.width = 1215, statusText.height = 135;
    statusText.font = {L"Tahoma", 8.25, true};
    statusText.foreColor = RGB(255, 255, 255);
    status = &AddLabel(form, statusText);
    status->MouseDown = [this](const toolkit::MouseArgs& args) { status_MouseDown(args); };
}

// Turns a missing player into a ToolkitError instead of a null dereference, for callers such as
// Form_Resize that reach the player through here.
toolkit::ControlHost& Form1::Player()
{
    if (!flashctl)
        throw toolkit::ToolkitError("there is no player component");
    return *flashctl;
}

void Form1::OpenFile_Click() { commands::RunOpenCommand(dlg, hWnd(), *this); }
void Form1::mnuOpen_Click() { OpenFile_Click(); }
void Form1::mnuexit_Click() { Unload(); }
void Form1::mnuOp_Click() { commands::ShowHelpMessage(hWnd(), commands::kHowToOpenVideo); }
void Form1::mnuFS_Click() { commands::ShowHelpMessage(hWnd(), commands::kHowToFullscreen); }
void Form1::mnuVol_Click() { commands::ShowHelpMessage(hWnd(), commands::kHowToVolume); }
void Form1::mnuBout_Click() { commands::ShowAbout(hWnd()); }
void Form1::mnuOnline_Click() { commands::RunOnlineSupport(); }
// Any button: the press hands the window to the system's move loop, as the title bar would.
void Form1::status_MouseDown(const toolkit::MouseArgs&) { BeginMoveByHand(hWnd()); }

}  // namespace qintaro::window
