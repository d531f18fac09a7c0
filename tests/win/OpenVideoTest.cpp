// Opening a video (GotADrop), the command line at start-up, the movie address, the status
// text, and start-up without a usable player.

#include "Form1Fixture.h"
#include "app/CommandLine.h"
#include "playback/MovieAddress.h"
#include "playback/StatusText.h"
#include "toolkit/Control.h"

using namespace qintaro;
using toolkit::WindowState;

// GotADrop must destroy the old player before creating the new one and set its properties. Only
// then does it load the address built from the temporary movie file and the path.
TEST_F(Form1Test, GotADropReplacesThePlayerInItsOrder)
{
    Open();
    FakePlayer::Log().clear();
    form->GotADrop(L"D:\\Videos\\clip.flv");
    // The expected address comes from the same function the window uses, so this test checks the
    // order of steps; the address's form is checked separately.
    const std::wstring address = playback::MovieAddress(form->tmpfile, L"D:\\Videos\\clip.flv");
    const std::vector<std::wstring> expected = {
        L"destroy",  // the old instance goes before the new one exists
        L"create", L"show", L"BackgroundColor=0", L"AllowFullScreen=True", L"FlashVars=autostart=true",
        L"LoadMovie(0," + address + L")",
    };
    const auto& log = FakePlayer::Log();
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::wstring>(log.begin(), log.begin() + expected.size()), expected);
    // Then only the layout's sizes; Menu and Top are left to the new instance.
    for (std::size_t i = expected.size(); i < log.size(); ++i)
        EXPECT_EQ(log[i].rfind(L"size ", 0), 0u) << log[i];
    EXPECT_NE(address.find(L"?file=D:/Videos/clip.flv"), std::wstring::npos);
    EXPECT_EQ(address.find(L'\\'), std::wstring::npos);
    EXPECT_TRUE(form->fullscreen->Visible());
    EXPECT_FALSE(form->dragpic->Visible());
    // Only the new player remains among the form's controls.
    EXPECT_EQ(form->Controls().Count(), 1u);
}

TEST(MovieAddress, CarriesThePathWholeWithSlashes)
{
    struct Case {
        const wchar_t* movie;
        const wchar_t* path;
        const wchar_t* address;
    };
    // Backslashes become forward slashes in both parts, and the movie path comes first. The file
    // follows ?file= with nothing escaped, and an empty movie or path leaves its part empty.
    const Case cases[] = {
        {L"C:\\TEMP\\593", L"D:\\Videos\\clip.flv", L"C:/TEMP/593?file=D:/Videos/clip.flv"},
        {L"C:\\TEMP\\593", L"\\\\server\\share\\a.flv", L"C:/TEMP/593?file=//server/share/a.flv"},
        {L"C:\\TEMP\\593", L"", L"C:/TEMP/593?file="},
        // Nothing is escaped: the player takes its file to the address's end, as written.
        {L"C:\\TEMP\\593", L"D:\\Tom & Jerry 100%.flv", L"C:/TEMP/593?file=D:/Tom & Jerry 100%.flv"},
        {L"C:\\TEMP\\593", L"D:\\a+b #1 %41 100%25.flv", L"C:/TEMP/593?file=D:/a+b #1 %41 100%25.flv"},
        {L"C:\\TEMP\\593", L"D:\\\u65e5\u672c\\\"q\".flv", L"C:/TEMP/593?file=D:/\u65e5\u672c/\"q\".flv"},
        {L"", L"D:\\x.flv", L"?file=D:/x.flv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playback::MovieAddress(c.movie, c.path), c.address) << c.path;
}

TEST(StatusText, FollowsPlayAndPauseExactly)
{
    using Params = std::vector<toolkit::EventParameter>;
    // Builds FSCommand parameters as a command entry and an args entry, with args empty by
    // default.
    auto command = [](std::wstring text, std::wstring args = L"") {
        return Params{{L"command", std::move(text)}, {L"args", std::move(args)}};
    };
    struct Case {
        std::wstring event;
        Params parameters;
        std::optional<std::wstring> caption;
    };
    // Only the exact lower-case play and pause commands, on the exact event name FSCommand, give a
    // caption. Any other case, padding, event name, missing parameter or non-text command gives
    // none.
    const Case cases[] = {
        {L"FSCommand", command(L"play"), L"- Playing"},
        {L"FSCommand", command(L"pause"), L"- Paused"},
        {L"FSCommand", command(L"play", L"anything"), L"- Playing"},
        {L"FSCommand", command(L"Play"), std::nullopt},
        {L"FSCommand", command(L"PAUSE"), std::nullopt},
        {L"FSCommand", command(L" play"), std::nullopt},
        {L"FSCommand", command(L"pause "), std::nullopt},
        {L"FSCommand", command(L"stop"), std::nullopt},
        {L"FSCommand", command(L""), std::nullopt},
        {L"fscommand", command(L"play"), std::nullopt},
        {L"OnReadyStateChange", command(L"play"), std::nullopt},
        {L"FSCommand", Params{}, std::nullopt},
        {L"FSCommand", Params{{L"command", 1}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playback::StatusCaption(c.event, c.parameters), c.caption) << c.event;
}

TEST_F(Form1Test, TheStatusLabelShowsTheLastCommandAcrossVideos)
{
    Open();
    // The label starts empty and is untouched by events that give no caption, such as OnProgress.
    EXPECT_EQ(form->status->Caption(), L"");
    FakePlayer::Latest()->Raise(L"OnProgress", {L"50"});
    EXPECT_EQ(form->status->Caption(), L"");
    FakePlayer::Latest()->Raise(L"FSCommand", {L"play", L""});
    EXPECT_EQ(form->status->Caption(), L"- Playing");
    FakePlayer::Latest()->Raise(L"FSCommand", {L"pause", L""});
    EXPECT_EQ(form->status->Caption(), L"- Paused");
    // Play with a capital letter gives no caption, so Paused stays.
    FakePlayer::Latest()->Raise(L"FSCommand", {L"Play", L""});
    EXPECT_EQ(form->status->Caption(), L"- Paused");
    form->GotADrop(L"D:\\next.flv");
    EXPECT_EQ(form->status->Caption(), L"- Paused");  // opening does not reset it
    FakePlayer::Latest()->Raise(L"FSCommand", {L"play", L""});
    EXPECT_EQ(form->status->Caption(), L"- Playing");
}

TEST_F(Form1Test, AFileThePlayerAsksForOpensAsAnyFileOpens)
{
    // The player asks for the next file of its folder: the window opens it as GotADrop opens any.
    Open();
    FakePlayer::Latest()->Raise(L"FSCommand", {L"play", L""});
    FakePlayer::Log().clear();
    // OpenFile carrying a path runs the same sequence as GotADrop.
    FakePlayer::Latest()->Raise(L"OpenFile", {L"D:\\Rec\\show_p2.flv"});
    const std::wstring address = playback::MovieAddress(form->tmpfile, L"D:\\Rec\\show_p2.flv");
    const std::vector<std::wstring> expected = {
        L"destroy", L"create", L"show", L"BackgroundColor=0", L"AllowFullScreen=True", L"FlashVars=autostart=true",
        L"LoadMovie(0," + address + L")",
    };
    const auto& log = FakePlayer::Log();
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::wstring>(log.begin(), log.begin() + expected.size()), expected);
    EXPECT_EQ(form->status->Caption(), L"- Playing");
    // Another event, or the event without its path: nothing opens.
    FakePlayer::Log().clear();
    // A lower-case event name, a missing path, and an FSCommand carrying a path all leave the
    // player untouched.
    FakePlayer::Latest()->Raise(L"openfile", {L"D:\\x.flv"});
    FakePlayer::Latest()->Raise(L"OpenFile", {});
    FakePlayer::Latest()->Raise(L"FSCommand", {L"D:\\x.flv"});
    EXPECT_TRUE(FakePlayer::Log().empty());
    EXPECT_EQ(form->status->Caption(), L"- Playing");
}

TEST_F(Form1Test, TheCommandLineOpensItsWholeArgumentTextBeforeTheWindowShows)
{
    // Everything after the program name reaches the window as one path, quotes and trailing space
    // included. A pair would come off only if it enclosed the whole text.
    Open(L"\"C:\\Program Files\\Q\\qintaro.exe\"  \"D:\\My Videos\\a b.flv\" two ");
    const auto& log = FakePlayer::Log();
    const std::wstring load = L"LoadMovie(0," + playback::MovieAddress(form->tmpfile, L"\"D:\\My Videos\\a b.flv\" two ") + L")";
    EXPECT_NE(std::find(log.begin(), log.end(), load), log.end());
    EXPECT_FALSE(form->dragpic->Visible());
    EXPECT_TRUE(form->fullscreen->Visible());
}

TEST_F(Form1Test, OneEnclosingPairOfQuotationMarksIsTakenOffThePathAndNothingElse)
{
    struct Case {
        const wchar_t* given;
        const wchar_t* opened;
    };
    // A pair comes off only when the text both starts and ends with a quotation mark and has at
    // least two characters. Just one pair is removed; inner quotes and any surrounding space stay.
    const Case cases[] = {
        {L"\"D:\\clip.flv\"", L"D:\\clip.flv"},
        {L"\"D:\\My Videos\\a b.flv\"", L"D:\\My Videos\\a b.flv"},
        {L"\"\"D:\\clip.flv\"\"", L"\"D:\\clip.flv\""},
        {L"\"\"", L""},
        // Not a pair at both ends: the path goes on as it came.
        {L"\"", L"\""},
        {L"\"D:\\clip.flv", L"\"D:\\clip.flv"},
        {L"D:\\clip.flv\"", L"D:\\clip.flv\""},
        {L"\"D:\\clip.flv\" ", L"\"D:\\clip.flv\" "},
        {L" \"D:\\clip.flv\"", L" \"D:\\clip.flv\""},
        {L"D:\\\"a\".flv", L"D:\\\"a\".flv"},
    };
    Open();
    for (const Case& c : cases) {
        FakePlayer::Log().clear();
        form->GotADrop(c.given);
        const std::wstring load = L"LoadMovie(0," + playback::MovieAddress(form->tmpfile, c.opened) + L")";
        EXPECT_NE(std::find(FakePlayer::Log().begin(), FakePlayer::Log().end(), load), FakePlayer::Log().end())
            << std::string(load.begin(), load.end());
    }
    // The form is closed before the second Open, so a fresh window reads the new command line.
    form.reset();

    // The command line reaches the opening whole, and the opening takes the pair off.
    Open(L"\"C:\\Program Files\\Q\\qintaro.exe\" \"D:\\My Videos\\a b.flv\"");
    const std::wstring load = L"LoadMovie(0," + playback::MovieAddress(form->tmpfile, L"D:\\My Videos\\a b.flv") + L")";
    EXPECT_NE(std::find(FakePlayer::Log().begin(), FakePlayer::Log().end(), load), FakePlayer::Log().end());
}

TEST(CommandLine, CommandArgIsTheTextAfterTheKey)
{
    struct Case {
        const wchar_t* key;
        const wchar_t* commandLine;
        const wchar_t* result;
    };
    // With an empty key, CommandArg gives the argument text; with a key, it gives what follows the
    // key. The match is case-sensitive, so -F finds nothing, and a key that is absent gives an
    // empty result.
    const Case cases[] = {
        {L"", L"qintaro.exe", L""},
        {L"", L"qintaro.exe    ", L""},
        {L"", L"qintaro.exe D:\\a b\\c.flv", L"D:\\a b\\c.flv"},
        {L"", L"qintaro.exe \"D:\\c.flv\"  ", L"\"D:\\c.flv\"  "},
        {L"-f ", L"qintaro.exe x -f D:\\c.flv more", L"D:\\c.flv more"},
        {L"-F ", L"qintaro.exe x -f D:\\c.flv", L""},
        {L"zz", L"qintaro.exe x -f D:\\c.flv", L""},
        {L"", L"\"C:\\Program Files\\qintaro.exe\" D:\\\u65e5\u672c.flv", L"D:\\\u65e5\u672c.flv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::CommandArg(c.key, c.commandLine), c.result) << c.commandLine;
}

TEST_F(Form1Test, OpeningWhileMaximizedOrMinimizedKeepsTheStateAndGoesOn)
{
    Open();
    // A maximized window keeps its state and width. The player takes the form's size less a fixed
    // margin in each direction, converted by OnPixels and OnPixelsY.
    form->SetState(WindowState::Maximized);
    const int W = form->Width();
    form->GotADrop(L"D:\\clip.flv");
    EXPECT_EQ(form->State(), WindowState::Maximized);
    EXPECT_EQ(form->Width(), W);
    EXPECT_EQ(PlayerSize().cx, OnPixels(W - 190));
    EXPECT_EQ(PlayerSize().cy, OnPixelsY(form->Height() - 550));
    EXPECT_FALSE(form->dragpic->Visible());
    EXPECT_TRUE(form->fullscreen->Visible());

    form.reset();
    Open();
    // While minimized, the video still loads; the player's size is checked only once the window is
    // back to normal.
    form->SetState(WindowState::Minimized);
    FakePlayer::Log().clear();
    form->GotADrop(L"D:\\clip.flv");
    EXPECT_EQ(form->State(), WindowState::Minimized);
    EXPECT_NE(std::find(FakePlayer::Log().begin(), FakePlayer::Log().end(),
                        L"LoadMovie(0," + playback::MovieAddress(form->tmpfile, L"D:\\clip.flv") + L")"),
              FakePlayer::Log().end());
    EXPECT_FALSE(form->dragpic->Visible());
    form->SetState(WindowState::Normal);
    EXPECT_EQ(PlayerSize().cx, OnPixels(form->Width() - 190));
}

TEST_F(Form1Test, WithoutAPlayerTheWindowOpensAndKeepsItsMinimumSize)
{
    // Both a player that fails and one that is absent are tried, each on a fresh form given the
    // command-line video.
    for (PlayerKind kind : {PlayerKind::Failing, PlayerKind::Missing}) {
        Open(L"qintaro.exe D:\\Videos\\clip.flv", kind);
        EXPECT_TRUE(IsWindowVisible(form->hWnd()));
        EXPECT_EQ(form->flashctl, nullptr);
        EXPECT_EQ(form->Controls().Count(), 0u);
        // The command line's video failed at the removal: nothing after it happened.
        EXPECT_TRUE(form->dragpic->Visible());
        EXPECT_FALSE(form->fullscreen->Visible());
        EXPECT_NE(GetMenu(form->hWnd()), nullptr);
        EXPECT_FALSE(form->tmpfile.empty());
        // With no player, a later drop throws ControlError instead of opening.
        EXPECT_THROW(form->GotADrop(L"D:\\x.flv"), toolkit::ControlError);

        // The tick skips the player steps and still applies the minimum size.
        form->SetWidth(3000);
        form->SetHeight(3000);
        form->Timer1_Timer();
        EXPECT_EQ(form->Width(), OnPixels(6700));
        EXPECT_EQ(form->Height(), OnPixelsY(6000));
        // Once maximized, the tick also removes the menu bar.
        form->SetState(WindowState::Maximized);
        form->Timer1_Timer();
        EXPECT_EQ(GetMenu(form->hWnd()), nullptr);
        // Reset before the next kind, so each run opens its own form.
        form.reset();
    }
}

TEST_F(Form1Test, AnEmptyPathStillRunsEveryStep)
{
    Open();
    // An empty path still builds an address and loads it, and the window still takes its layout
    // width.
    form->GotADrop(L"");
    const auto& log = FakePlayer::Log();
    EXPECT_NE(std::find(log.begin(), log.end(), L"LoadMovie(0," + playback::MovieAddress(form->tmpfile, L"") + L")"), log.end());
    EXPECT_EQ(form->Width(), OnPixels(5050));
    EXPECT_FALSE(form->dragpic->Visible());
}
