#pragma once

#include <windows.h>

#include <string>

namespace qintaro::app {

// The program's one window: captioned "Qintaro", a sizable frame, a black client area that
// shows what the opened file holds.
class MainWindow {
public:
    static constexpr const wchar_t* kClassName = L"QintaroMainWindow";

    // Creates (but does not show) the window; the client area is 505 x 398 pixels, centred.
    static HWND Create(HINSTANCE instance);

    // The text the window shows, e.g. "flv1 320x240, mp3 44100 Hz, 3.0 s" or a failure line.
    void SetMessage(std::wstring text);
    const std::wstring& Message() const { return message_; }

    void PaintContent(HDC dc, const RECT& client) const;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    std::wstring message_;
};

MainWindow* FromHandle(HWND hwnd);

// Describes a file for the window: its streams, or the reason it cannot be played.
std::wstring DescribeFile(const std::wstring& path);

}  // namespace qintaro::app
