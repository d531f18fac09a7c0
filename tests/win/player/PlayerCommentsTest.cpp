// Live comments over the player's picture, under Wine with real fonts: a recording with its
// comment file beside it shows each comment in its colour at its time and place, moving while
// playback runs, standing still while paused, gone when turned off; the offset keys; another file
// chosen; a file beside the video that holds nothing up however large.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "PlayerHost.h"

#include "player/comments/CommentLayout.h"
#include "player/win32/CommentText.h"

using namespace playertest;
using qintaro::player::CommentOverlay;
using qintaro::player::CommentText;
using qintaro::player::PlayerControl;

namespace {

// A copy of the plain blue clip (640 x 360, 20 s) in a folder of its own (whose name is not all
// ASCII, as a recorder's often is not), named rec.flv, with `xml` beside it as rec.xml.
class Recording {
public:
    explicit Recording(const std::string& xml)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir_ = std::wstring(temp) + L"qintaro \u5F39\u5E55 \u00E9-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++count_);
        CreateDirectoryW(dir_.c_str(), nullptr);
        flv_ = dir_ + L"\\rec.flv";
        EXPECT_TRUE(CopyFileW((Paths::Get().fixtures + L"\\comments_plain.flv").c_str(), flv_.c_str(), FALSE));
        Write(L"rec.xml", xml);
    }
    ~Recording()
    {
        for (const std::wstring& f : files_)
            DeleteFileW(f.c_str());
        DeleteFileW(flv_.c_str());
        RemoveDirectoryW(dir_.c_str());
    }
    std::wstring Write(const std::wstring& name, const std::string& content)
    {
        const std::wstring path = dir_ + L"\\" + name;
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(f);
        files_.push_back(path);
        return path;
    }
    std::wstring Address() const { return Slashes(Paths::Get().movie) + L"?file=" + Slashes(flv_); }

private:
    static inline int count_ = 0;
    std::wstring dir_, flv_;
    std::vector<std::wstring> files_;
};

std::string Comment(double time, int mode, int size, int colour, const std::string& text)
{
    return "<d p=\"" + std::to_string(time) + "," + std::to_string(mode) + "," + std::to_string(size) + "," +
           std::to_string(colour) + ",1700000000,0,abcdef,1\">" + text + "</d>\n";
}

std::string File(const std::string& comments)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<i><chatserver>x</chatserver>\n" + comments + "</i>\n";
}

// The pixels of one colour in the 640 x 360 picture.
struct Found {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1, count = 0;
};
Found Look(const Canvas& c, bool (*match)(COLORREF), int width = 640, int height = 360)
{
    Found f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (match(c.At(x, y))) {
                f.left = std::min(f.left, x), f.right = std::max(f.right, x);
                f.top = std::min(f.top, y), f.bottom = std::max(f.bottom, y);
                ++f.count;
            }
    return f;
}
bool Red(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60; }
bool Green(COLORREF c) { return GetGValue(c) > 200 && GetRValue(c) < 60 && GetBValue(c) < 60; }

Found Shot(PlayerControl& player, bool (*match)(COLORREF), const wchar_t* keep = nullptr)
{
    Canvas canvas(640, 380);
    canvas.PrintClient(player.Window());
    if (keep)
        canvas.Keep(keep);
    return Look(canvas, match);
}

void Key(HWND window, WPARAM key, bool control = false)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageW(window, WM_KEYDOWN, key, 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

// The short line a key brings covers the top of the picture for a moment: until it has gone.
bool WaitLineGone(PlayerControl& player)
{
    const bool gone = PumpUntil([&] { return player.NoticeText().empty(); }, 5000);
    Pump(100);
    return gone;
}

bool SeekAndWait(PlayerControl& player, double seconds)
{
    player.SeekTo(seconds);
    const bool landed = PumpUntil([&] { return std::abs(player.Engine()->position() - seconds) < 0.01; }, 6000);
    Pump(300);  // the drawings of the comments now on the picture
    return landed;
}

// A comment of twice the usual size on the 360-line picture: 24 pixels high (a small picture keeps
// the usual size at 12 pixels at least).
const int Font50 = qintaro::comments::FontPixels(50, 360);

// Where a scrolling comment's left edge stands `age` seconds after its time on a picture
// `width` wide, given its width there.
double ScrollX(double age, int commentWidth, int width = 640)
{
    return width - age * (width + commentWidth) / qintaro::comments::kScrollSeconds;
}

}  // namespace

TEST(PlayerComments, ShowAtTheirTimeAndPlaceMoveWhilePlayingStandWhilePausedAndTurnOff)
{
    // A red comment, twice the usual size, at 1 s; a green one on top at 2 s for 4 s.
    Recording rec(File(Comment(1.0, 1, 50, 0xFF0000, "MMMMMMMM") + Comment(2.0, 5, 25, 0x00FF00, "HHHH")));
    Host host(660, 400);
    PlayerControl& player = host.Create(640, 380);  // a 640 x 360 picture over the bar
    player.SetProperty(L"AllowFullScreen", true);
    player.Invoke(L"LoadMovie", {0, rec.Address()});  // paused on the first picture
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && player.Comments().CommentCount() == 2; }, 8000));
    Pump(300);
    EXPECT_EQ(Shot(player, Red).count, 0);  // at 0 s, nothing yet

    // Two seconds after its time, sought to while paused: in the top lane, two eighths of the way
    // across, as high as its line.
    ASSERT_TRUE(SeekAndWait(player, 3.0));
    const Found at3 = Shot(player, Red, L"comments-at-3s");
    ASSERT_GT(at3.count, 100);
    const int width = at3.right - at3.left + 1 + 2 * CommentText::Outline(Font50);
    EXPECT_NEAR(at3.left, ScrollX(2.0, width) + CommentText::Outline(Font50), 6);
    EXPECT_GE(at3.top, 0);
    EXPECT_LE(at3.bottom, qintaro::comments::LineHeight(50, 360));
    EXPECT_GT(at3.bottom - at3.top, 8);
    // The top comment, centred in the top lane.
    const Found top = Shot(player, Green);
    ASSERT_GT(top.count, 20);
    EXPECT_NEAR((top.left + top.right) / 2.0, 320, 4);
    EXPECT_LE(top.bottom, qintaro::comments::LineHeight(25, 360));
    {
        // A dark outline around the text, over the blue picture.
        Canvas canvas(640, 380);
        canvas.PrintClient(player.Window());
        int dark = 0;
        for (int y = std::max(0, at3.top - 2); y <= at3.bottom + 2; ++y)
            for (int x = at3.left - 2; x <= at3.right + 2; ++x) {
                const COLORREF c = canvas.At(x, y);
                dark += GetRValue(c) < 96 && GetGValue(c) < 96 && GetBValue(c) < 96;
            }
        EXPECT_GT(dark, 50);
    }

    // Paused, it stands; a seek places it where its time says, backwards as forwards.
    Pump(600);
    const Found still = Shot(player, Red);
    EXPECT_EQ(still.left, at3.left);
    EXPECT_EQ(still.right, at3.right);
    ASSERT_TRUE(SeekAndWait(player, 6.5));
    EXPECT_NEAR(Shot(player, Red).left, ScrollX(5.5, width) + CommentText::Outline(Font50), 6);
    EXPECT_EQ(Shot(player, Green).count, 0);  // a top comment stands 4 s: gone at 6 s
    ASSERT_TRUE(SeekAndWait(player, 1.5));
    EXPECT_NEAR(Shot(player, Red).left, ScrollX(0.5, width) + CommentText::Outline(Font50), 6);

    // Playing, it moves left.
    player.TogglePlay();
    ASSERT_TRUE(PumpUntil([&] { return player.Engine()->state() == qintaro::engine::PlayState::Playing; }, 4000));
    Pump(300);
    const Found first = Shot(player, Red, L"comments-playing-1");
    Pump(700);
    const Found second = Shot(player, Red, L"comments-playing-2");
    ASSERT_GT(first.count, 100);
    ASSERT_GT(second.count, 100);
    EXPECT_LT(second.left, first.left - 20);

    // At half opacity, the picture shows through the text by half.
    player.TogglePlay();
    ASSERT_TRUE(PumpUntil([&] { return player.Engine()->state() == qintaro::engine::PlayState::Paused; }, 4000));
    Pump(200);
    const auto choose = [&](const wchar_t* label) {
        HMENU menu = player.Comments().MakeMenu(true);
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            if (std::wstring(text) == label)
                player.Comments().OnMenu(GetMenuItemID(menu, i));
        }
        DestroyMenu(menu);
    };
    const Found full = Shot(player, Red);
    ASSERT_GT(full.count, 100);
    choose(L"Opacity 50%");
    const Found half = Shot(player, Red, L"comments-half");
    EXPECT_EQ(half.count, 0);
    const auto purple = [](COLORREF c) {
        return GetRValue(c) > 100 && GetRValue(c) < 160 && GetBValue(c) > 100 && GetBValue(c) < 160 && GetGValue(c) < 40;
    };
    EXPECT_GT(Shot(player, +purple).count, full.count / 2);
    choose(L"Opacity 100%");
    EXPECT_EQ(Shot(player, Red).count, full.count);
    player.TogglePlay();

    // D turns them off and on again.
    Key(player.Window(), 'D');
    EXPECT_FALSE(CommentOverlay::Shown());
    EXPECT_EQ(player.NoticeText(), L"Comments off");
    player.TogglePlay();  // paused, so that the comment is still there to come back
    ASSERT_TRUE(WaitLineGone(player));
    EXPECT_EQ(Shot(player, Red, L"comments-off").count, 0);
    Key(player.Window(), 'D');
    EXPECT_TRUE(CommentOverlay::Shown());
    EXPECT_EQ(player.NoticeText(), L"Comments on");
    ASSERT_TRUE(WaitLineGone(player));
    const Found again = Shot(player, Red);
    EXPECT_GT(again.count, 100);

    // Full screen, the picture as wide as the screen: laid out anew at once, the text larger,
    // where its time says on the wider picture.
    player.EnterFullScreen();
    ASSERT_TRUE(player.IsFullScreen());
    Pump(500);
    RECT screen{};
    GetClientRect(player.FullScreenWindow(), &screen);
    Canvas wide(screen.right, screen.bottom);
    wide.PrintClient(player.FullScreenWindow());
    wide.Keep(L"comments-full-screen");
    const Found big = Look(wide, Red, screen.right, screen.bottom);
    ASSERT_GT(big.count, again.count * 3 / 2);
    const int bigFont = qintaro::comments::FontPixels(50, screen.right * 9 / 16);
    EXPECT_NEAR(big.bottom - big.top, (again.bottom - again.top) * double(bigFont) / Font50, 4);
    const int bigWidth = big.right - big.left + 1 + 2 * CommentText::Outline(bigFont);
    EXPECT_NEAR(big.left, ScrollX(player.Engine()->position() - 1.0, bigWidth, screen.right) + CommentText::Outline(bigFont), 8);
    player.LeaveFullScreen();
}

TEST(PlayerComments, EarlierAndLaterShiftThemByHalfSecondsAndSaySo)
{
    Recording rec(File(Comment(2.0, 1, 50, 0xFF0000, "MMMMMMMM")));
    Host host(660, 400);
    PlayerControl& player = host.Create(640, 380);
    player.Invoke(L"LoadMovie", {0, rec.Address()});
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && player.Comments().HasComments(); }, 8000));
    ASSERT_TRUE(SeekAndWait(player, 4.0));
    const Found plain = Shot(player, Red, L"comments-offset-0");
    ASSERT_GT(plain.count, 100);
    const int width = plain.right - plain.left + 1 + 2 * CommentText::Outline(Font50);

    Key(player.Window(), VK_OEM_6, true);  // Ctrl+]: later
    Key(player.Window(), VK_OEM_6, true);
    Key(player.Window(), VK_OEM_6, true);
    EXPECT_EQ(player.NoticeText(), L"Comments +1.5 s");
    EXPECT_DOUBLE_EQ(player.Comments().Offset(), 1.5);
    ASSERT_TRUE(WaitLineGone(player));
    EXPECT_NEAR(Shot(player, Red).left, ScrollX(0.5, width) + CommentText::Outline(Font50), 6);

    Key(player.Window(), VK_OEM_4, true);  // Ctrl+[: earlier, four times
    for (int i = 0; i < 3; ++i)
        Key(player.Window(), VK_OEM_4, true);
    EXPECT_EQ(player.NoticeText(), L"Comments -0.5 s");
    ASSERT_TRUE(WaitLineGone(player));
    EXPECT_NEAR(Shot(player, Red).left, ScrollX(2.5, width) + CommentText::Outline(Font50), 6);

    // Brackets without Ctrl are not ours.
    Key(player.Window(), VK_OEM_6);
    EXPECT_DOUBLE_EQ(player.Comments().Offset(), -0.5);
}

TEST(PlayerComments, AnotherFileChosenReplacesThemAndABadOneIsNamed)
{
    Recording rec(File(Comment(1.0, 1, 25, 0xFF0000, "one")));
    const std::wstring other = rec.Write(L"other.xml", File(Comment(1.0, 1, 25, 0x00FF00, "a") + Comment(2.0, 1, 25, 0x00FF00, "b")));
    const std::wstring html = rec.Write(L"page.xml", "<?xml version=\"1.0\"?><html><d p=\"1,1,25,0\">x</d></html>");
    Host host(660, 400);
    PlayerControl& player = host.Create(640, 380);
    player.Invoke(L"LoadMovie", {0, rec.Address()});
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && player.Comments().CommentCount() == 1; }, 8000));
    EXPECT_TRUE(player.NoticeText().empty());  // the video's own comments come without a word

    player.LoadComments(other);
    ASSERT_TRUE(PumpUntil([&] { return player.Comments().CommentCount() == 2; }, 8000));
    EXPECT_EQ(player.NoticeText(), L"Comments: 2 from other.xml");

    player.LoadComments(html);
    ASSERT_TRUE(PumpUntil([&] { return !player.NoticeText().empty() && player.NoticeText() != L"Comments: 2 from other.xml"; }, 8000));
    EXPECT_EQ(player.NoticeText(), L"Not a comment file: page.xml");
    EXPECT_EQ(player.Comments().CommentCount(), 0u);
    EXPECT_TRUE(player.FailureText().empty());  // the video plays on
}

TEST(PlayerComments, AGigabyteFileBesideTheVideoHoldsNothingUp)
{
    // A comment, then one that never ends: a gigabyte of nothing (a sparse file).
    Recording rec("");
    {
        const std::string head = File("").substr(0, File("").size() - 5) + Comment(0.5, 1, 25, 0xFF0000, "first") + "<d p=\"1,1,25,0\">";
        const std::wstring path = rec.Write(L"rec.xml", head);
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size{};
        size.QuadPart = 1LL << 30;
        SetFilePointerEx(f, size, nullptr, FILE_BEGIN);
        ASSERT_TRUE(SetEndOfFile(f));
        CloseHandle(f);
    }
    Host host(660, 400);
    PlayerControl& player = host.Create(640, 380);
    host.Load(rec.Address());  // playing at once
    ASSERT_TRUE(PumpUntil([&] { return player.HasPicture() && !host.Commands().empty(); }, 8000));
    EXPECT_EQ(host.Commands().front(), L"play");
    // Read through in the background, one comment kept.
    ASSERT_TRUE(PumpUntil([&] { return player.Comments().CommentCount() == 1; }, 60000));
    EXPECT_TRUE(player.FailureText().empty());
}

TEST(PlayerComments, TheMenuHasTheirSubmenuWithItsChoices)
{
    CommentOverlay overlay(std::make_shared<qintaro::player::UiBridge>(nullptr), [](const std::wstring&) {}, [] {});
    HMENU menu = overlay.MakeMenu(true);
    std::vector<std::wstring> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        const bool checked = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED;
        items.push_back(std::wstring(text) + (checked ? L"*" : L""));
    }
    DestroyMenu(menu);
    const std::vector<std::wstring> expected = {
        L"Show Comments\tD*", L"Load Comments\u2026", L"", L"Opacity 100%*", L"Opacity 75%", L"Opacity 50%",
        L"Opacity 25%", L"", L"Density: Top Quarter", L"Density: Top Half", L"Density: Whole Picture*", L"",
        L"Comments Earlier\tCtrl+[", L"Comments Later\tCtrl+]"};
    EXPECT_EQ(items, expected);
    menu = overlay.MakeMenu(false);
    EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);  // nothing to load comments for
    DestroyMenu(menu);
}

TEST(PlayerComments, ChineseAndEmojiAreDrawnWithFontsThatHaveThem)
{
    CommentText text;
    ASSERT_FALSE(text.Faces().empty());
    // The first face is one made for Chinese text (Microsoft YaHei on Windows; the test prefix
    // has WenQuanYi Micro Hei), and one further down the chain has emoji (Symbola here).
    EXPECT_TRUE(text.Has(0, L"\u4E2D\u6587"));  // 中文
    EXPECT_TRUE(text.Has(0, L"Ab"));
    bool emoji = false;
    for (std::size_t f = 0; f < text.Faces().size(); ++f)
        emoji = emoji || text.Has(f, L"\U0001F602");  // 😂
    EXPECT_TRUE(emoji);
    // Drawn, the emoji takes room of its own beside the characters.
    const int two = text.Measure(L"\u4E2D\u6587", 25);
    const int three = text.Measure(L"\u4E2D\u6587\U0001F602", 25);
    EXPECT_GE(two, 2 * 25 - 4);
    EXPECT_GE(three - two, 15);
    const auto sprite = text.Draw(L"\u4E2D\u6587\U0001F602", 25, qintaro::comments::LineHeight(25, 1080), 0xFFFFFF);
    ASSERT_TRUE(sprite);
    int covered = 0;
    for (int y = 0; y < sprite->height; ++y)
        for (int x = two; x < sprite->width; ++x)
            covered += (sprite->pixels[std::size_t(y) * sprite->width + x] >> 24) > 128;
    EXPECT_GT(covered, 20);
}
