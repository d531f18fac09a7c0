/*
 * A player control object that the container creates through the toolkit's registration under
 * Form1's player ProgID. Each instance owns a hidden gray child window and appends to one
 * process-wide log, in order: its creation and destruction, shows, hides and sizes (in twips)
 * reported by that window, accepted property sets, and LoadMovie calls. Latest points tests at the
 * live instance, so they can push events into the container through Raise. Register,
 * RegisterFailing and Unregister decide what the toolkit's factory does for that ProgID. The
 * destroying flag silences the window procedure while DestroyWindow runs.
 */
#include "FakePlayer.h"

#include "playback/StatusText.h"
#include "toolkit/Twips.h"
#include "window/Form1.h"

using namespace qintaro;
using toolkit::ControlError;
using toolkit::Value;

namespace {

// Set by each construction and cleared only when that same object is destroyed, so destroying an
// older instance leaves a newer one as latest.
FakePlayer* latest = nullptr;
bool destroying = false;  // what the window reports while it goes is not the container's doing
constexpr const wchar_t* kClassName = L"QintaroFakePlayer";

}  // namespace

std::vector<std::wstring>& FakePlayer::Log()
{
    // A function-local static that every instance and every test share; nothing here clears it, so
    // a test clears it before it checks entries.
    static std::vector<std::wstring> log;
    return log;
}

FakePlayer* FakePlayer::Latest() { return latest; }

FakePlayer::FakePlayer(HWND parent, toolkit::ControlEvents& events) : events_(events)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The class is registered only on the first construction; later ones find it through
    // GetClassInfoExW and skip registering.
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &wc)) {
        wc.lpfnWndProc = &FakePlayer::WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        wc.lpszClassName = kClassName;
        RegisterClassExW(&wc);
    }
    // Created hidden at 10 x 10 pixels, so that the container's first sizes show in the log.
    hwnd_ = CreateWindowExW(0, kClassName, L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    Log().push_back(L"create");
    latest = this;
}

FakePlayer::~FakePlayer()
{
    Log().push_back(L"destroy");
    if (latest == this)
        latest = nullptr;
    // "destroy" is logged before the window goes; the messages DestroyWindow sends meanwhile reach
    // WindowProc with the flag set and are not logged.
    destroying = true;
    DestroyWindow(hwnd_);
    destroying = false;
}

void FakePlayer::SetProperty(std::wstring_view member, const Value& value)
{
    // The members and value kinds of the player's contract; anything else is refused.
    const bool ok = (member == L"AllowFullScreen" && std::holds_alternative<bool>(value)) ||
                    (member == L"Menu" && std::holds_alternative<bool>(value)) ||
                    (member == L"BackgroundColor" && std::holds_alternative<int>(value)) ||
                    (member == L"FlashVars" && std::holds_alternative<std::wstring>(value));
    // A refused member or value kind reaches neither properties_ nor the log; for example, Menu
    // set with an int throws.
    if (!ok)
        throw ControlError("the fake player has no such property or value kind");
    properties_[std::wstring(member)] = value;
    Log().push_back(std::wstring(member) + L"=" + playback::ValueText(value));
}

Value FakePlayer::GetProperty(std::wstring_view member) const
{
    // Only members that were set before can be read, since there are no defaults; std::less<> lets
    // find take the view without building a wstring.
    auto it = properties_.find(member);
    if (it == properties_.end())
        throw ControlError("unknown property");
    return it->second;
}

Value FakePlayer::Invoke(std::wstring_view member, const std::vector<Value>& arguments)
{
    // Only LoadMovie with exactly an int and then a string is accepted; the call is logged and
    // returns an empty Value.
    if (member != L"LoadMovie" || arguments.size() != 2 || !std::holds_alternative<int>(arguments[0]) ||
        !std::holds_alternative<std::wstring>(arguments[1]))
        throw ControlError("the fake player has no such method");
    Log().push_back(L"LoadMovie(" + playback::ValueText(arguments[0]) + L"," + std::get<std::wstring>(arguments[1]) + L")");
    return {};
}

void FakePlayer::Raise(const std::wstring& eventName, const std::vector<std::wstring>& parameters)
{
    std::vector<toolkit::EventParameter> list;
    // The first parameter is named "command" and every later one "args", so {"play", "a", "b"}
    // becomes command=play, args=a, args=b.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        list.push_back({i == 0 ? L"command" : L"args", parameters[i]});
    events_.OnControlEvent(eventName, list);
}

LRESULT CALLBACK FakePlayer::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The empty branch lets every message through to DefWindowProcW without a log entry while the
    // window is being destroyed.
    if (destroying) {
    } else if (msg == WM_SHOWWINDOW) {
        Log().push_back(wParam ? L"show" : L"hide");
    } else if (msg == WM_WINDOWPOSCHANGED) {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        // Moves that leave the size alone are skipped; a 200 x 100 pixel size is logged in twips
        // through ToTwipsX and ToTwipsY.
        if (!(pos->flags & SWP_NOSIZE))
            Log().push_back(L"size " + std::to_wstring(toolkit::ToTwipsX(pos->cx)) + L"x" +
                            std::to_wstring(toolkit::ToTwipsY(pos->cy)));
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void FakePlayer::Register()
{
    // Each player the container creates is a fresh FakePlayer, which then becomes Latest.
    toolkit::RegisterControlClass(window::Form1::kPlayerProgId, [](HWND parent, toolkit::ControlEvents& events) {
        return std::unique_ptr<toolkit::ControlObject>(new FakePlayer(parent, events));
    });
}

void FakePlayer::RegisterFailing()
{
    // The factory throws, so the container sees creation of the player component fail.
    toolkit::RegisterControlClass(window::Form1::kPlayerProgId, [](HWND, toolkit::ControlEvents&) -> std::unique_ptr<toolkit::ControlObject> {
        throw ControlError("the player component is not available");
    });
}

void FakePlayer::Unregister() { toolkit::UnregisterControlClass(window::Form1::kPlayerProgId); }
