#pragma once

// Windowless labels: drawn on their container's surface (so any child window over them hides
// them), with mouse events found by hit test on the container. UI thread only.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/UniqueHandle.h"

namespace qintaro::toolkit {

struct FontSpec {
    std::wstring face;
    double points = 8.25;
    bool bold = false;
};

// Mouse event arguments: button (1 left, 2 right, 4 middle), shift state (1 Shift, 2 Ctrl),
// and the pointer's position within the label, in twips.
struct MouseArgs {
    int button = 0;
    int shift = 0;
    int x = 0;
    int y = 0;
};

class Label {
public:
    struct Spec {
        std::wstring name;
        int left = 0, top = 0, width = 0, height = 0;  // twips, in the container's client area
        std::wstring caption;
        FontSpec font;
        COLORREF foreColor = RGB(0, 0, 0);
        bool visible = true;
    };

    Label(HWND container, Spec spec);

    const std::wstring& Name() const { return spec_.name; }
    const std::wstring& Caption() const { return spec_.caption; }
    void SetCaption(std::wstring caption);
    bool Visible() const { return spec_.visible; }
    void SetVisible(bool visible);
    int Left() const { return spec_.left; }
    int Top() const { return spec_.top; }
    int Width() const { return spec_.width; }
    int Height() const { return spec_.height; }
    HFONT Font() const { return font_.get(); }

    // The label's rectangle in the container's client pixels.
    RECT PixelRect() const;
    void Paint(HDC dc) const;

    std::function<void(const MouseArgs&)> MouseDown, MouseMove, MouseUp;

private:
    void Invalidate() const;

    HWND container_;
    Spec spec_;
    UniqueHandle<HFONT, &DeleteObject> font_;
};

// A surface that holds windowless labels: a form or a picture box.
class LabelContainer {
public:
    Label& AddLabel(HWND container, Label::Spec spec);
    Label* FindLabel(const std::wstring& name) const;
    void PaintLabels(HDC dc) const;
    // Routes a mouse message of the container to the topmost visible label under the pointer;
    // true when a label took it.
    bool RouteMouse(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    std::vector<std::unique_ptr<Label>> labels_;
};

}  // namespace qintaro::toolkit
