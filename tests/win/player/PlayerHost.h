#pragma once

// A plain test window that hosts the player component as the program's window does: it creates
// the control by ProgID, places its window, and records every event the control sends.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/win32/PlayerControl.h"
#include "toolkit/Control.h"

namespace playertest {

// Folders and files the test runner names on the command line (Unix paths, seen through Z:).
struct Paths {
    std::wstring fixtures;  // generated fixtures
    std::wstring movie;     // resources/movie/player.swf
    std::wstring samples;   // the shared samples, when present
    std::wstring exe;       // qintaro.exe
    std::wstring bench;     // where the benchmark writes its record
    static Paths& Get();
    void Parse(int argc, char** argv);
};

struct Event {
    std::wstring name;
    std::wstring command;
    std::wstring args;
};

class Host final : public qintaro::toolkit::ControlEvents {
public:
    // A visible top-level window with a client area of `width` x `height`.
    Host(int width = 520, int height = 340);
    ~Host();

    // Creates the control by ProgID and places it at 0,0 with the given size.
    qintaro::player::PlayerControl& Create(int width = 500, int height = 320);
    void Remove();
    qintaro::player::PlayerControl* Control() const { return static_cast<qintaro::player::PlayerControl*>(control_.get()); }
    HWND Window() const { return hwnd_; }

    // Sets the members a new instance gets from the program's window, then loads.
    void Load(const std::wstring& address, const std::wstring& flashVars = L"autostart=true");

    std::vector<std::wstring> Commands() const;
    const std::vector<Event>& Events() const { return events_; }
    void ClearEvents() { events_.clear(); }

    void OnControlEvent(const std::wstring& eventName,
                        const std::vector<qintaro::toolkit::EventParameter>& parameters) override;

private:
    HWND hwnd_ = nullptr;
    std::unique_ptr<qintaro::toolkit::ControlObject> control_;
    std::vector<Event> events_;
};

// Runs the message loop until `done` is true or the time is up; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
void Pump(int ms);

// A 32-bit memory DC the size given, for painting the control into.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    HDC Dc() const { return dc_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
    // Paints the control's content through WM_PRINTCLIENT, as a test or a screenshot does.
    void PrintClient(HWND window);
    // Keeps the picture for a person to look at when QINTARO_SHOTS names a folder.
    void Keep(const wchar_t* name) const;

private:
    HDC dc_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    void* bits_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

bool Near(COLORREF a, COLORREF b, int tolerance = 40);

// What the process holds, counted so that it works under Wine too, where the system's own
// counters (GetProcessHandleCount, GetGuiResources, PrivateUsage) report 0.
struct Resources {
    unsigned long handles = 0;
    unsigned long gdiObjects = 0;
    unsigned long windows = 0;  // USER objects: this thread's windows and their children
    unsigned long long committedBytes = 0;
};
Resources MeasureResources();

std::wstring Slashes(std::wstring path);  // backslashes to forward slashes, as the window does

}  // namespace playertest
