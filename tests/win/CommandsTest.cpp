/*
 * Tests the file and help commands through their seams. The open command runs once against a stub
 * dialog that records what it was given and answers from a script, and once against the real open
 * dialog, driven through WithDialog. The online support command runs against a stub shell call.
 * The help boxes are read while they are open. The About text is built both from the program's
 * version resource and from numbers given directly.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DialogHelper.h"
#include "TestPaths.h"
#include "commands/FileCommands.h"
#include "commands/HelpMessages.h"

using namespace qintaro::commands;

namespace {

// Keeps every path handed to GotADrop, in order, so a test can check what was opened and that a
// cancel opened nothing.
struct RecordingTarget final : qintaro::shell::DropTarget {
    std::vector<std::wstring> opened;
    void GotADrop(std::wstring path) override { opened.push_back(path); }
};

// What the dialog was given when it opened.
struct DialogCall {
    HWND owner;
    std::wstring defExt;
    std::wstring filter;  // with its NULs, up to the double NUL
    DWORD flags;
    std::wstring offeredName;
    // The size of the name buffer the command offered, which must hold a long path.
    DWORD capacity;
};

DialogCall Capture(const OPENFILENAMEW& ofn)
{
    std::wstring filter;
    // Stops at the double NUL, keeping the single NULs between pairs. "Flash Video File (*.flv)"
    // (24) + NUL + "*.flv" (5) gives the 30 characters compared below.
    for (const wchar_t* p = ofn.lpstrFilter; p && (p[0] || p[1]); ++p)
        filter += *p;
    return {ofn.hwndOwner, ofn.lpstrDefExt ? ofn.lpstrDefExt : L"<none>", filter, ofn.Flags,
            ofn.lpstrFile, ofn.nMaxFile};
}

}  // namespace

TEST(OpenCommand, SetsTheDialogAndOpensTheChosenNameKeepingItForNextTime)
{
    std::vector<DialogCall> calls;
    std::vector<const wchar_t*> answers;  // nullptr: the user cancels
    OpenFileDialog dlg([&](OPENFILENAMEW& ofn) -> BOOL {
        // Captured before the answer is copied in, so offeredName is what the command offered, not
        // what the user chose.
        calls.push_back(Capture(ofn));
        // Calls are answered in order by index; answers is filled in after the stub is built,
        // which works because the stub captures it by reference.
        const wchar_t* answer = answers[calls.size() - 1];
        if (!answer)
            return FALSE;
        // Writes into the command's own buffer, whose capacity is checked below.
        wcscpy(ofn.lpstrFile, answer);
        return TRUE;
    });
    RecordingTarget target;
    // This handle is only compared, never used as a window.
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    // Cancel, choose, cancel, choose. The .txt name shows that the command opens whatever name
    // comes back.
    answers = {nullptr, L"Z:\\Videos\\one.flv", nullptr, L"Z:\\Videos\\two.txt"};
    for (std::size_t i = 0; i < answers.size(); ++i)
        RunOpenCommand(dlg, owner, target);

    ASSERT_EQ(calls.size(), 4u);
    for (const DialogCall& call : calls) {
        EXPECT_EQ(call.owner, owner);
        EXPECT_EQ(call.defExt, L"flv");
        EXPECT_EQ(call.filter, std::wstring(L"Flash Video File (*.flv)\0*.flv", 30));
        // Exactly this flag and no other.
        EXPECT_EQ(call.flags, DWORD(OFN_EXPLORER));
        EXPECT_GE(call.capacity, 32768u);
    }
    // No name is offered until one has been chosen; after that, the last one chosen is offered,
    // even after a cancel.
    EXPECT_EQ(calls[0].offeredName, L"");
    EXPECT_EQ(calls[1].offeredName, L"");
    EXPECT_EQ(calls[2].offeredName, L"Z:\\Videos\\one.flv");
    EXPECT_EQ(calls[3].offeredName, L"Z:\\Videos\\one.flv");  // kept across the cancel
    // Cancelling opens nothing, not even the name chosen before.
    EXPECT_EQ(target.opened, (std::vector<std::wstring>{L"Z:\\Videos\\one.flv", L"Z:\\Videos\\two.txt"}));
}

TEST(OpenCommand, TheRealDialogCompletesATypedNameWithFlvAndOffersItAgain)
{
    // Built without a stub: the system's open dialog is shown.
    OpenFileDialog dlg;
    RecordingTarget target;
    // The open dialog appends the default extension when the completed name exists.
    const std::wstring typed = TestPaths::Get().fixtures + L"\\flv1_mp3";
    // The first function opens the dialog; the second is given the dialog's window and drives it.
    WithDialog([&] { RunOpenCommand(dlg, nullptr, target); },
               [&](HWND box) {
                   // The name box: a combo box (cmb13) in the Explorer style, an edit in others.
                   HWND name = GetDlgItem(box, 0x47c);
                   if (!name)
                       name = GetDlgItem(box, 0x480);
                   SetWindowTextW(name, typed.c_str());
                   // Posted rather than sent, so this function returns before the dialog handles
                   // OK.
                   PostMessageW(box, WM_COMMAND, IDOK, 0);
               });
    // The name was typed without an extension; the name opened ends in .flv.
    EXPECT_EQ(target.opened, std::vector<std::wstring>{typed + L".flv"});

    std::wstring offered;
    // A second run, to read which name the dialog now offers.
    WithDialog([&] { RunOpenCommand(dlg, nullptr, target); },
               [&](HWND box) {
                   HWND name = GetDlgItem(box, 0x47c);
                   if (!name)
                       name = GetDlgItem(box, 0x480);
                   wchar_t text[1024] = {};
                   GetWindowTextW(name, text, 1024);
                   offered = text;
                   PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
               });
    // Only checks that the completed name appears in the box, whatever form the rest of the path
    // takes there.
    EXPECT_NE(offered.find(L"flv1_mp3.flv"), std::wstring::npos) << "offered: " << offered.size();
    // The cancel added nothing to the one opened before.
    EXPECT_EQ(target.opened.size(), 1u);
}

TEST(OnlineSupport, OpensTheContactPageWithTheShell)
{
    struct Call {
        HWND owner;
        std::wstring verb, file;
        bool noParameters, noFolder;
        int show;
    };
    std::vector<Call> calls;
    RunOnlineSupport([&](HWND owner, const wchar_t* verb, const wchar_t* file,
                         const wchar_t* parameters, const wchar_t* folder, int show) {
        calls.push_back({owner, verb, file, parameters == nullptr, folder == nullptr, show});
        // A value above 32, which ShellExecute reports as success.
        return reinterpret_cast<HINSTANCE>(33);
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, nullptr);
    EXPECT_EQ(calls[0].verb, L"open");
    EXPECT_EQ(calls[0].file, std::wstring(L"http://") + kMakerHost + L"/contact-us.html");
    EXPECT_TRUE(calls[0].noParameters);
    EXPECT_TRUE(calls[0].noFolder);
    EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
}

TEST(HelpMessages, EachBoxShowsItsTitleAndTextWithTheInformationIconAndOneOkButton)
{
    // Built by the same functions the About box uses, so the case compares like with like.
    const std::wstring aboutText = AboutText(ProgramVersion());
    struct Case {
        std::function<void()> show;
        std::wstring title, text;
    };
    const Case cases[] = {
        {[] { ShowHelpMessage(nullptr, kHowToOpenVideo); }, L"How to Open a FLV Video",
         L"You Can Open a FLV Video in Two Different Ways:\r\n\r\nThe Easiest Way is to Drag and "
         L"Drop the FLV Video into the Qintaro. You Do This by selecting the FLV File from Your "
         L"Desktop or Windows Explorer, and then Dragging it into Qintaro.\r\n\r\nThe Second "
         L"Method, is to Manually go to the Menu and Select 'Open FLV Video' from the 'Qintaro' "
         L"Menu. Browse to Your FLV Video and Click 'Open'. Your FLV video Should Instantly Play."},
        {[] { ShowHelpMessage(nullptr, kHowToFullscreen); }, L"How to Enter Fullscreen",
         L"To Enter Fullscreen Mode You Will Need to Click on the Second Leftmost Button on the "
         L"Bottomleft of the Screen when the Video is Playing."},
        {[] { ShowHelpMessage(nullptr, kHowToVolume); }, L"How to Change the Volume",
         L"To Change the Video's Volume You Will Need to Click on the Leftmost Button on the "
         L"Bottom-Left of the Screen. To Increase the Volume Click to the Right, to Decrease the "
         L"Volume Click to the Left."},
        {[] { ShowAbout(nullptr); }, L"About Pellomar Qintaro", aboutText},
    };
    for (const Case& c : cases) {
        std::wstring title, text;
        int visibleButtons = 0;
        bool okButton = false, icon = false;
        WithDialog(c.show, [&](HWND box) {
            wchar_t buffer[2048] = {};
            GetWindowTextW(box, buffer, 2048);
            title = buffer;
            // The text is read from control 0xffff, the message box's text control.
            GetDlgItemTextW(box, 0xffff, buffer, 2048);
            text = buffer;
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                wchar_t cls[32];
                GetClassNameW(child, cls, 32);
                if (_wcsicmp(cls, L"Button") == 0 && IsWindowVisible(child)) {
                    ++visibleButtons;
                    // This holds the ID of the last visible button; with the single button
                    // required below, that is the only one.
                    okButton = GetDlgCtrlID(child) == IDOK;
                }
                // Counts an icon only when an icon-style static control actually holds an icon.
                if (_wcsicmp(cls, L"Static") == 0 && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                    icon = icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
            }
            // Closes the box so that WithDialog can return.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(text, c.text) << c.title;
        EXPECT_EQ(visibleButtons, 1) << c.title;
        EXPECT_TRUE(okButton) << c.title;
        EXPECT_TRUE(icon) << c.title;
    }
}

TEST(About, FirstLineComesFromTheProgramsVersionResource)
{
    // Read from the built program's version resource.
    const auto numbers = ReadVersionNumbers(TestPaths::Get().exe);
    ASSERT_TRUE(numbers.has_value());
    const std::wstring text = AboutText(*numbers);
    EXPECT_EQ(text.substr(0, text.find(L"\r\n")), L"Qintaro Version 2.5 Build 0");

    // Any numbers may be given: {3, 5, 12} gives "Qintaro Version 3.5 Build 12".
    const std::wstring other = AboutText({3, 5, 12});
    EXPECT_EQ(other.substr(0, other.find(L"\r\n")), L"Qintaro Version 3.5 Build 12");
    // Three lines, one break between each, none after the last.
    int breaks = 0;
    // Searching again from two past each match; two breaks means three lines.
    for (std::size_t at = other.find(L"\r\n"); at != std::wstring::npos; at = other.find(L"\r\n", at + 2))
        ++breaks;
    EXPECT_EQ(breaks, 2);
    EXPECT_NE(other.substr(other.size() - 2), L"\r\n");
    EXPECT_NE(other.find(L"Pellomar"), std::wstring::npos);

    // A file with no version resource gives no numbers.
    EXPECT_FALSE(ReadVersionNumbers(TestPaths::Get().fixtures + L"\\flv1_mp3.flv").has_value());
}
