#pragma once

// A recording stand-in for the player component, registered under its ProgID: a real child
// window whose container-side changes (shown, hidden, sized) and member calls land, in order,
// in one log; it raises events through the notification the window listens to.

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "toolkit/Control.h"

class FakePlayer : public qintaro::toolkit::ControlObject {
public:
    FakePlayer(HWND parent, qintaro::toolkit::ControlEvents& events);
    ~FakePlayer() override;

    HWND Window() const override { return hwnd_; }
    void SetProperty(std::wstring_view member, const qintaro::toolkit::Value& value) override;
    qintaro::toolkit::Value GetProperty(std::wstring_view member) const override;
    qintaro::toolkit::Value Invoke(std::wstring_view member, const std::vector<qintaro::toolkit::Value>& arguments) override;

    void Raise(const std::wstring& eventName, const std::vector<std::wstring>& parameters);

    static std::vector<std::wstring>& Log();
    static FakePlayer* Latest();
    // Registers the fake under the player's ProgID; Failing() registers a class whose
    // creation fails.
    static void Register();
    static void RegisterFailing();
    static void Unregister();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    qintaro::toolkit::ControlEvents& events_;
    std::map<std::wstring, qintaro::toolkit::Value, std::less<>> properties_;
};
