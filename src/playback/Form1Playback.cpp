// Opening a video and the player's events, as the main window does them. UI thread.

#include "playback/MovieAddress.h"
#include "playback/StatusText.h"
#include "toolkit/Twips.h"
#include "trace/Trace.h"
#include "window/Form1.h"

namespace qintaro::window {

void Form1::GotADrop(std::wstring path)
{
    trace::Mark("GotADrop: begin");
    // The command line arrives whole, quotation marks included; the opening takes them off.
    const std::wstring address = playback::MovieAddress(tmpfile, playback::WithoutEnclosingQuotes(path));
    // The old instance, and the video it plays, go first.
    Controls().Remove(kPlayerName);
    flashctl = nullptr;
    trace::Mark("GotADrop: old player removed");
    flashctl = &Controls().Add(kPlayerProgId, kPlayerName);
    trace::Mark("GotADrop: new player added");
    flashctl->SetVisible(true);
    flashctl->SetProperty(L"BackgroundColor", 0);
    flashctl->SetProperty(L"AllowFullScreen", true);
    flashctl->SetProperty(L"FlashVars", std::wstring(L"autostart=true"));
    flashctl->Invoke(L"LoadMovie", {0, address});
    trace::Mark("GotADrop: LoadMovie returned");
    fullscreen->SetVisible(true);
    // A maximized or minimized window keeps its size; the layout still follows.
    if (State() == toolkit::WindowState::Normal) {
        SetWidth(320 * toolkit::TwipsPerPixelX() + 250);
        SetHeight(240 * toolkit::TwipsPerPixelY() + 375 + Picture3->Height() + 250);
    }
    trace::Mark("GotADrop: window sized");
    Form_Resize();
    dragpic->SetVisible(false);
    trace::Mark("GotADrop: end");
}

void Form1::flashctl_Event(const std::wstring& eventName, const std::vector<toolkit::EventParameter>& parameters)
{
    // The player asks for another file (the next of its folder): it opens as any file does.
    if (auto path = playback::FileAsked(eventName, parameters)) {
        GotADrop(*path);
        return;
    }
    if (auto caption = playback::StatusCaption(eventName, parameters))
        status->SetCaption(*caption);
}

}  // namespace qintaro::window
