/*
 * Drives a real Form1 through its menus, keyboard shortcuts, dropped files, common dialogs and a
 * drag on its status label, pumping messages with DoEvents between steps. Where a test needs the
 * player, PlayerClass registers RecordingPlayer under the form's player class id. Each LoadMovie
 * call it receives is appended to loadedMovies, so a test can read what a drop or the Open dialog
 * passed on. WithDialog pairs an action that opens a modal dialog with a handler that receives the
 * dialog's window, reads it and posts the button that closes it. Shortcuts are produced by setting
 * this thread's Ctrl key state and posting WM_KEYDOWN.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "DialogHelper.h"
#include "TestPaths.h"
#include "TestInput.h"
#include "shell/FileDrop.h"
#include "toolkit/Control.h"
#include "toolkit/MessageLoop.h"
#include "window/Form1.h"

using namespace qintaro;

namespace {

// A player class that keeps the addresses it is asked to load, so a test sees what GotADrop
// received.
std::vector<std::wstring> loadedMovies;

// A plain STATIC child window serves as the control's window. Property writes are ignored and
// property reads return an empty Value.
class RecordingPlayer final : public toolkit::ControlObject {
public:
    explicit RecordingPlayer(HWND parent)
        : window_(CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr))
    {
    }
    ~RecordingPlayer() override { DestroyWindow(window_); }
    HWND Window() const override { return window_; }
    void SetProperty(std::wstring_view, const toolkit::Value&) override {}
    toolkit::Value GetProperty(std::wstring_view) const override { return {}; }
    toolkit::Value Invoke(std::wstring_view member, const std::vector<toolkit::Value>& arguments) override
    {
        // Only a two-argument LoadMovie is recorded, with its second argument taken as text.
        // std::get throws if that argument holds another type.
        if (member == L"LoadMovie" && arguments.size() == 2)
            loadedMovies.push_back(std::get<std::wstring>(arguments[1]));
        return {};
    }

private:
    HWND window_;
};

struct PlayerClass {
    PlayerClass()
    {
        // While this object lives, each Form1 that is created gets a RecordingPlayer. The
        // destructor removes the registration so that it does not outlast the test.
        toolkit::RegisterControlClass(window::Form1::kPlayerProgId, [](HWND parent, toolkit::ControlEvents&) {
            return std::make_unique<RecordingPlayer>(parent);
        });
    }
    ~PlayerClass() { toolkit::UnregisterControlClass(window::Form1::kPlayerProgId); }
};

// The menu tree as text: one line per entry, indented by level.
void DescribeMenu(HMENU menu, int level, std::wstring& out)
{
    // Walks the menu by position and recurses into each submenu with two more spaces of indent.
    // The captions keep the tab and shortcut text, as the expected tree shows.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t caption[128] = {};
        GetMenuStringW(menu, UINT(i), caption, 128, MF_BYPOSITION);
        out += std::wstring(2 * level, L' ') + caption + L"\n";
        if (HMENU sub = GetSubMenu(menu, i))
            DescribeMenu(sub, level + 1, out);
    }
}

void PressCtrl(HWND window, WORD key)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    // 0x80 is the high bit that GetKeyState reports for a pressed key. The key state belongs to
    // this thread, which is also the thread that handles the posted key.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    // An lParam of 1 is a repeat count of one.
    PostMessageW(window, WM_KEYDOWN, key, 1);
}

// Clears Ctrl again so that later key messages on this thread are not read as shortcuts.
void ReleaseCtrl()
{
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

}  // namespace

TEST(Form1Commands, MenuTreeAndShortcutsThatWorkWhileMaximized)
{
    window::Form1 form(L"qintaro.exe");
    form.Create();
    form.Show(SW_SHOWNORMAL);
    HWND hwnd = form.hWnd();

    std::wstring tree;
    DescribeMenu(GetMenu(hwnd), 0, tree);
    EXPECT_EQ(tree,
              L"Qintaro\n"
              L"  Open New Video\tCtrl+O\n"
              L"  Exit\tCtrl+X\n"
              L"Help\n"
              L"  How To\n"
              L"    Open a Video\n"
              L"    Enter Fullscreen\n"
              L"    Change Volume\n"
              L"  About Pellomar Qintaro\n"
              L"  Online Support\n");

    // Maximizing removes the menu bar, so the shortcuts below are tested without it.
    form.SetState(toolkit::WindowState::Maximized);
    toolkit::DoEvents();
    EXPECT_EQ(GetMenu(hwnd), nullptr) << "the menus are hidden while maximized";

    std::wstring title;
    // Ctrl+O must still open a dialog while the window is maximized. Its title is read and Cancel
    // is posted, so no file is opened.
    WithDialog([&] { PressCtrl(hwnd, 'O'); toolkit::DoEvents(); },
               [&](HWND box) {
                   wchar_t text[128] = {};
                   GetWindowTextW(box, text, 128);
                   title = text;
                   PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
               });
    ReleaseCtrl();
    EXPECT_FALSE(title.empty());

    // Exiting destroys the window during these events and clears shell::previousWindowProc, which
    // the checks below confirm.
    PressCtrl(hwnd, 'X');
    toolkit::DoEvents();
    ReleaseCtrl();
    EXPECT_FALSE(IsWindow(hwnd)) << "Ctrl+X exits";
    EXPECT_EQ(shell::previousWindowProc, nullptr) << "unloading turned dropped files off";
}

TEST(Form1Commands, StartUpSetsIconsAndReceivesDropsAndTheMenuItemsDoTheirWork)
{
    // Declared before form, so it is destroyed after it and the class stays registered while the
    // form holds its player.
    PlayerClass player;
    window::Form1 form(L"qintaro.exe");
    form.Create();
    HWND hwnd = form.hWnd();

    const HMODULE self = GetModuleHandleW(nullptr);
    // With LR_SHARED, loading the same resource at the same size returns the same handle, so the
    // handles loaded here can be compared with the ones start-up set.
    EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0),
              reinterpret_cast<LRESULT>(LoadImageW(self, L"ABC", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                   GetSystemMetrics(SM_CYICON), LR_SHARED)));
    EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0),
              reinterpret_cast<LRESULT>(LoadImageW(self, L"ABC", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_SHARED)));
    // The class keeps the definition's own icon, group 1, which start-up's icons stand in front of.
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HICON),
              reinterpret_cast<ULONG_PTR>(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                     GetSystemMetrics(SM_CYICON), LR_SHARED)));
    // While drops are enabled, the window procedure is the drop handler.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&shell::DropWindowProc));

    // A drop as the shell makes it: the first of two files, a name outside any ANSI code page.
    const std::wstring first = L"C:\\\u30d3\u30c7\u30aa\\\u65e5\u672c\u8a9e.flv";
    // The file list is null-separated and ends with an extra null. names.size() counts every null,
    // so the copy below includes the terminators.
    const std::wstring names = first + L'\0' + L"C:\\second.flv" + L'\0' + L'\0';
    // GHND gives movable, zeroed memory. pFiles is the offset of the list from the start of the
    // header, and fWide marks the names as wide text.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    memcpy(header + 1, names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    loadedMovies.clear();
    PostMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
    toolkit::DoEvents();
    ASSERT_FALSE(loadedMovies.empty());
    const std::wstring address = loadedMovies.back();
    // Only the part from ?file= onwards is compared. Backslashes become forward slashes, and the
    // non-ASCII characters arrive unchanged, so the name did not pass through an ANSI code page.
    EXPECT_EQ(address.substr(address.find(L"?file=")), L"?file=C:/\u30d3\u30c7\u30aa/\u65e5\u672c\u8a9e.flv");

    // "Open New Video": the file chosen in the real dialog is opened.
    const std::wstring chosen = TestPaths::Get().fixtures + L"\\flv1_mp3.flv";
    loadedMovies.clear();
    // The full path is typed into the file-name control, found under whichever of the two item ids
    // the dialog has, and then OK is posted.
    WithDialog([&] { SendMessageW(hwnd, WM_COMMAND, form.Menu().CommandId(L"mnuOpen"), 0); },
               [&](HWND box) {
                   HWND name = GetDlgItem(box, 0x47c);
                   SetWindowTextW(name ? name : GetDlgItem(box, 0x480), chosen.c_str());
                   PostMessageW(box, WM_COMMAND, IDOK, 0);
               });
    // Exactly one load happens: the chosen file, with the same slash conversion as a drop.
    ASSERT_EQ(loadedMovies.size(), 1u);
    std::wstring slashed = chosen;
    for (wchar_t& c : slashed)
        if (c == L'\\')
            c = L'/';
    EXPECT_EQ(loadedMovies[0].substr(loadedMovies[0].find(L"?file=")), L"?file=" + slashed);

    struct Item {
        const wchar_t* name;
        const wchar_t* title;
    };
    const Item items[] = {{L"mnuOp", L"How to Open a FLV Video"},
                          {L"mnuFS", L"How to Enter Fullscreen"},
                          {L"mnuVol", L"How to Change the Volume"},
                          {L"mnuBout", L"About Pellomar Qintaro"}};
    // Each Help item opens a message box whose title is checked. For About, the first line of its
    // text carries the version.
    for (const Item& item : items) {
        std::wstring title, text;
        WithDialog([&] { SendMessageW(hwnd, WM_COMMAND, form.Menu().CommandId(item.name), 0); },
                   [&](HWND box) {
                       wchar_t buffer[1024] = {};
                       GetWindowTextW(box, buffer, 1024);
                       title = buffer;
                       GetDlgItemTextW(box, 0xffff, buffer, 1024);
                       text = buffer;
                       PostMessageW(box, WM_COMMAND, IDOK, 0);
                   });
        EXPECT_EQ(title, item.title) << item.name;
        if (std::wstring(item.name) == L"mnuBout") {
            EXPECT_EQ(text.substr(0, text.find(L"\r\n")), L"Qintaro Version 2.5 Build 0");
        }
    }
    // Unloading takes the drop handler off the window, which leaves previousWindowProc cleared.
    form.Unload();
    EXPECT_EQ(shell::previousWindowProc, nullptr);
}

TEST(Form1Commands, APressOnTheStatusLabelMovesTheWindow)
{
    // No player and no hint panel: the status label shows where the window is wide enough.
    window::Form1 form(L"qintaro.exe");
    form.Create();
    // Hiding the hint panel and widening the window to 12000 twips brings the label, at 10680
    // twips, inside the client area.
    form.dragpic->SetVisible(false);
    form.SetWidth(12000);
    form.Show(SW_SHOWNORMAL);
    HWND hwnd = form.hWnd();
    SetWindowPos(hwnd, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The window is brought to the foreground so that the synthesized mouse input reaches it.
    SetForegroundWindow(hwnd);
    toolkit::DoEvents();
    RECT before;
    GetWindowRect(hwnd, &before);
    int presses = 0;
    auto handler = form.status->MouseDown;
    // The original handler still runs; the wrapper only counts presses.
    form.status->MouseDown = [&](const toolkit::MouseArgs& args) { ++presses; handler(args); };
    // Converts twips to pixels at 15 per pixel: 10680 / 15 + 10 = 722 and 1560 / 15 + 4 = 108, a
    // few pixels inside the label's top-left corner.
    POINT press{10680 / 15 + 10, 1560 / 15 + 4};  // inside the label (10680, 1560; 1215 x 135)
    ClientToScreen(hwnd, &press);

    std::atomic<bool> released{false};
    // A second thread moves the mouse while this thread sits in the press handler's move loop.
    // After 300 ms it makes two moves, the last one 50 pixels left of and 30 below the press, and
    // releases the button there.
    std::thread hand([&] {
        Sleep(300);
        Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, press.x - 20, press.y + 10);
        Sleep(100);
        Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, press.x - 50, press.y + 30);
        Sleep(200);
        Mouse(MOUSEEVENTF_LEFTUP | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, press.x - 50, press.y + 30);
        released = true;
    });
    PressAt(press);
    // The move loop runs inside the press's handler, within these events.
    for (DWORD until = GetTickCount() + 5000; !released && GetTickCount() < until;) {
        toolkit::DoEvents();
        Sleep(10);
    }
    hand.join();
    // One more pump handles the messages that the release produced.
    toolkit::DoEvents();
    RECT after;
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(presses, 1);
    // The window moved by the mouse's offset, -50 and +30, and its width did not change.
    EXPECT_EQ(after.left - before.left, -50);
    EXPECT_EQ(after.top - before.top, 30);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
}
