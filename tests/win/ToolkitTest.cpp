// The forms layer against real Win32 under Wine: twips, the menu bar, windowless labels,
// picture boxes, the control collection, resources and the program file's facts.

#include <gtest/gtest.h>
#include <windows.h>

#include "FakePlayer.h"
#include "TestPaths.h"
#include "toolkit/Error.h"
#include "toolkit/Form.h"
#include "toolkit/PictureBox.h"
#include "toolkit/Resources.h"
#include "toolkit/Twips.h"

using namespace qintaro::toolkit;

namespace {

// Counts Form_Resize calls, so the tests can see exactly when a resize fires: once on the first
// showing, and again inside calls that change the client area.
class PlainForm : public Form {
public:
    void Form_Resize() override { ++resizes; }
    int resizes = 0;
};

// Sizes are in twips: 6000 by 4500 at fifteen twips per pixel makes the 400 by 300 pixel client
// area the next test expects. The form is shown before it is returned, which fires the first
// resize.
std::unique_ptr<PlainForm> MakeForm(std::unique_ptr<MenuBar> menu = nullptr)
{
    auto form = std::make_unique<PlainForm>();
    form->Create(Form::Spec{L"QintaroToolkitTestForm", L"Toolkit", 6000, 4500, RGB(0, 0, 0)}, std::move(menu));
    form->Show();
    return form;
}

// GetClientRect always gives top 0, so bottom is the client height in pixels.
int ClientHeight(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return r.bottom;
}

}  // namespace

// At 96 dpi, 1440 twips per inch / 96 = 15. ToPixelsX rounds to the nearest pixel: 5050 / 15 =
// 336.67 gives 337, and -120 / 15 = -8 exactly.
TEST(Toolkit, FifteenTwipsPerPixelAt96Dpi)
{
    EXPECT_EQ(TwipsPerPixelX(), 15);
    EXPECT_EQ(TwipsPerPixelY(), 15);
    EXPECT_EQ(ToPixelsX(5050), 337);
    EXPECT_EQ(ToPixelsX(-120), -8);
}

// Width reads back the twips set, and the resize runs inside SetWidth, not later. Once the form is
// maximized or minimized, any size change throws ToolkitError.
TEST(Toolkit, FormSizesAreOuterTwipsAndRefusedUnlessNormal)
{
    auto form = MakeForm();
    RECT client;
    GetClientRect(form->hWnd(), &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300);
    EXPECT_EQ(form->resizes, 1);  // the first showing
    form->SetWidth(7500);
    EXPECT_EQ(form->Width(), 7500);
    EXPECT_EQ(form->resizes, 2);  // inside SetWidth
    form->SetState(WindowState::Maximized);
    EXPECT_THROW(form->SetWidth(6000), ToolkitError);
    form->SetState(WindowState::Minimized);
    EXPECT_THROW(form->SetHeight(6000), ToolkitError);
}

// AddMenu with an empty parent adds a top-level menu. The {true, 'O'} shortcut shows as "\tCtrl+O"
// after the item's caption. The second item goes under a submenu, so hiding and re-showing must
// keep nested menus intact.
TEST(Toolkit, HidingBothTopLevelMenusTakesTheBarOff)
{
    auto menu = std::make_unique<MenuBar>();
    int clicks = 0;
    menu->AddMenu(L"", L"one", L"One");
    menu->AddItem(L"one", L"item", L"Item", {true, 'O'}, [&] { ++clicks; });
    menu->AddMenu(L"", L"two", L"Two");
    menu->AddMenu(L"two", L"sub", L"Sub");
    menu->AddItem(L"sub", L"deep", L"Deep", {}, [] {});
    auto form = MakeForm(std::move(menu));
    HWND hwnd = form->hWnd();
    const int withBar = ClientHeight(hwnd);
    EXPECT_EQ(withBar, 300);

    form->Menu().SetVisible(L"one", false);
    ASSERT_NE(GetMenu(hwnd), nullptr);
    EXPECT_EQ(GetMenuItemCount(GetMenu(hwnd)), 1);
    const int resizes = form->resizes;
    // Hiding the last visible top-level menu removes the whole bar, so the client area grows by
    // the bar's height.
    form->Menu().SetVisible(L"two", false);
    EXPECT_EQ(GetMenu(hwnd), nullptr);
    EXPECT_GT(ClientHeight(hwnd), withBar);
    EXPECT_EQ(form->resizes, resizes + 1);  // the client area grew inside the call

    // Shown in the reverse order, yet "One" is back at position 0: position follows the order the
    // menus were added.
    form->Menu().SetVisible(L"two", true);
    form->Menu().SetVisible(L"one", true);
    ASSERT_NE(GetMenu(hwnd), nullptr);
    EXPECT_EQ(ClientHeight(hwnd), withBar);
    // Back in their order, submenus intact.
    wchar_t text[32];
    GetMenuStringW(GetMenu(hwnd), 0, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"One");
    HMENU two = GetSubMenu(GetMenu(hwnd), 1);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(GetSubMenu(two, 0), nullptr);
    GetMenuStringW(GetSubMenu(GetMenu(hwnd), 0), 0, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Item\tCtrl+O");

    // Commands reach their handlers, with the bar off too.
    form->Menu().SetVisible(L"one", false);
    form->Menu().SetVisible(L"two", false);
    // The command still reaches its handler by its id, and the accelerator table is kept, with no
    // bar on the window.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(form->Menu().CommandId(L"item"), 1), 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(form->Menu().Accelerators(), nullptr);
}

TEST(Toolkit, LabelsAreDrawnOnTheirContainerAndHiddenBeneathChildWindows)
{
    auto form = MakeForm();
    Label::Spec spec;
    spec.name = L"label";
    // 3000 by 600 twips is 200 by 40 pixels. The box's left edge of 1500 twips is x = 100, so it
    // covers the label's right half.
    spec.left = 0, spec.top = 0, spec.width = 3000, spec.height = 600;
    spec.caption = L"MMMMMMMMMMMMMMMMMMMM";
    spec.font = {L"Tahoma", 20, true};
    spec.foreColor = RGB(255, 255, 255);
    Label& label = form->AddLabel(form->hWnd(), spec);
    PictureBox::Spec cover;
    cover.left = 1500, cover.top = 0, cover.width = 1500, cover.height = 600;
    cover.backColor = RGB(0, 0, 255);
    PictureBox box(form->hWnd(), cover);
    UpdateWindow(form->hWnd());
    UpdateWindow(box.Window());

    // What the screen shows: white only left of the box.
    HDC screen = GetDC(nullptr);
    POINT origin{0, 0};
    ClientToScreen(form->hWnd(), &origin);
    int whiteLeft = 0, whiteRight = 0;
    // Rows 2 to 37 stay inside the label's 40 pixel height. Columns below 100 are the uncovered
    // half and the rest lie under the box.
    for (int y = 2; y < 38; ++y)
        for (int x = 0; x < 200; ++x) {
            const COLORREF c = GetPixel(screen, origin.x + x, origin.y + y);
            (x < 100 ? whiteLeft : whiteRight) += c == RGB(255, 255, 255);
        }
    ReleaseDC(nullptr, screen);
    EXPECT_GT(whiteLeft, 100);
    EXPECT_EQ(whiteRight, 0);

    // Mouse events by hit test, with the position within the label in twips.
    MouseArgs got;
    int downs = 0;
    label.MouseDown = [&](const MouseArgs& a) { got = a; ++downs; };
    // The label has no window of its own, so the form hit-tests the click. (7, 3) pixels becomes
    // (105, 45) twips within the label. The right button reports 2 and MK_SHIFT reports 1.
    SendMessageW(form->hWnd(), WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, MAKELPARAM(7, 3));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(got.button, 2);
    EXPECT_EQ(got.shift, 1);
    EXPECT_EQ(got.x, 105);
    EXPECT_EQ(got.y, 45);
    // y = 100 pixels is below the label's 40, so no event fires and the count stays at 1.
    SendMessageW(form->hWnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 100));
    EXPECT_EQ(downs, 1);  // below the label
}

TEST(Toolkit, TheControlCollectionAddsAndRemovesByName)
{
    // Registers the fake control under the ProgID the collection looks up. It is unregistered at
    // the end so later tests do not see it.
    FakePlayer::Register();
    auto form = MakeForm();
    ControlCollection& controls = form->Controls();
    EXPECT_THROW(controls.Add(L"No.Such.Control", L"x"), ControlError);
    ControlHost& a = controls.Add(L"shockwaveflash.shockwaveflash", L"flashplayer");  // ProgIDs ignore case
    // The name "flashplayer" is already taken, so a second Add throws whatever the ProgID's case.
    EXPECT_THROW(controls.Add(L"ShockwaveFlash.ShockwaveFlash", L"flashplayer"), ControlError);
    a.SetWidth(3000);
    a.SetHeight(1500);
    // A negative width throws and leaves the earlier 3000 in place. That width is 200 pixels on
    // the control's window.
    EXPECT_THROW(a.SetWidth(-15), ToolkitError);
    EXPECT_EQ(a.Width(), 3000);
    RECT r;
    GetWindowRect(a.Object().Window(), &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    EXPECT_FALSE(a.Visible());
    a.SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(a.Object().Window()));
    EXPECT_THROW(controls.Remove(L"other"), ControlError);
    FakePlayer::Log().clear();
    // Removing destroys the hosted object, which the fake records as a single "destroy", and the
    // name is no longer found.
    controls.Remove(L"flashplayer");
    EXPECT_EQ(FakePlayer::Log(), std::vector<std::wstring>{L"destroy"});
    EXPECT_EQ(controls.Find(L"flashplayer"), nullptr);
    FakePlayer::Unregister();
}

TEST(Toolkit, ResourcesAndTheProgramFile)
{
    // Resource 101 of type CUSTOM is expected to exist and start with the bytes "FWS". Resource
    // 102 does not exist, so loading it throws.
    const auto movie = LoadResourceData(GetModuleHandleW(nullptr), 101, L"CUSTOM");
    ASSERT_GE(movie.size(), 4u);
    EXPECT_EQ(std::string(movie.begin(), movie.begin() + 3), "FWS");
    EXPECT_THROW(LoadResourceData(GetModuleHandleW(nullptr), 102, L"CUSTOM"), ToolkitError);

    // AppExeName has no extension, and AppPath has no trailing backslash. Joined, they rebuild the
    // full module file name.
    EXPECT_EQ(AppExeName(), L"window_tests");
    const std::wstring file = ModuleFileName();
    EXPECT_EQ(AppPath() + L"\\" + AppExeName() + L".exe", file);

    const Version v = FileVersion(TestPaths::Get().exe);
    EXPECT_EQ(v.major, 2);
    EXPECT_EQ(v.minor, 5);
    EXPECT_EQ(v.revision, 0);
    // A fixture video, expected to carry no version data, makes FileVersion throw.
    EXPECT_THROW(FileVersion(TestPaths::Get().fixtures + L"\\flv1_mp3.flv"), ToolkitError);
}
