#pragma once

// A picture box: a child window with a background colour, an optional one-pixel flat border, a
// picture drawn at its top-left corner (a bitmap or an icon), a mouse pointer of its own, and
// windowless labels of its own. With auto-size it takes the picture's size plus its border.
// Places are twips in the container's client area. UI thread only.

#include <windows.h>

#include <functional>
#include <string>

#include "toolkit/Label.h"
#include "toolkit/UniqueHandle.h"

namespace qintaro::toolkit {

class PictureBox : public LabelContainer {
public:
    struct Spec {
        std::wstring name;
        int left = 0, top = 0, width = 0, height = 0;  // twips
        bool visible = true;
        bool border = false;
        COLORREF backColor = RGB(255, 255, 255);
        HBITMAP bitmap = nullptr;  // owned by the box from here on
        HICON icon = nullptr;      // owned by the box from here on
        bool autoSize = false;
        LPCWSTR cursor = nullptr;  // a system cursor id such as IDC_SIZENWSE; none: the arrow
    };

    PictureBox(HWND container, Spec spec);
    ~PictureBox();
    PictureBox(const PictureBox&) = delete;
    PictureBox& operator=(const PictureBox&) = delete;

    HWND Window() const { return hwnd_; }
    static constexpr const wchar_t* kWindowProperty = L"QintaroPictureBox";
    const std::wstring& Name() const { return name_; }

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int twips);
    void SetTop(int twips);
    void SetWidth(int twips);
    void SetHeight(int twips);
    bool Visible() const;
    void SetVisible(bool visible);
    // The picture's size in pixels (0 x 0 without one).
    SIZE PictureSize() const;

    // Serves WM_PAINT and WM_PRINTCLIENT.
    void PaintContent(HDC dc, const RECT& client) const;

    std::function<void()> Click;

private:
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    RECT ParentRect() const;
    void Place(int leftPx, int topPx, int widthPx, int heightPx);

    HWND hwnd_ = nullptr;
    std::wstring name_;
    COLORREF backColor_;
    UniqueHandle<HBITMAP, &DeleteObject> bitmap_;
    UniqueHandle<HICON, &DestroyIcon> icon_;
    HCURSOR cursor_ = nullptr;
    bool pressed_ = false;
};

}  // namespace qintaro::toolkit
