/*
 * Draws windowless labels straight onto their container and hit-tests the container's mouse
 * messages against them. A label keeps its spec in twips and converts it to client pixels when
 * needed; a caption or visibility change invalidates only that label's rectangle. PaintLabels
 * draws in the order labels were added, and RouteMouse searches from the last added, so a later
 * label over an earlier one gets the event.
 */
#include "toolkit/Label.h"

#include <windowsx.h>

#include <cmath>

#include "toolkit/Twips.h"

namespace qintaro::toolkit {
namespace {

HFONT MakeFont(const FontSpec& spec)
{
    if (spec.face.empty())
        return nullptr;
    HDC screen = GetDC(nullptr);
    // Without a screen DC the font is sized for 96 dpi.
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    LOGFONTW lf{};
    // A negative height asks for that character height in pixels: 8.25 points at 96 dpi is 8.25 ×
    // 96 / 72 = 11, so lfHeight = -11.
    lf.lfHeight = -int(std::lround(spec.points * dpi / 72.0));
    lf.lfWeight = spec.bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(lf.lfFaceName, spec.face.c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}

}  // namespace

// MakeFont reads spec_, which is already moved in because font_ is declared after it; an empty
// face leaves font_ null, and the DC's current font is used.
Label::Label(HWND container, Spec spec)
    : container_(container), spec_(std::move(spec)), font_(MakeFont(spec_.font))
{
}

void Label::SetCaption(std::wstring caption)
{
    if (caption == spec_.caption)
        return;
    spec_.caption = std::move(caption);
    Invalidate();
}

void Label::SetVisible(bool visible)
{
    if (visible == spec_.visible)
        return;
    spec_.visible = visible;
    Invalidate();
}

RECT Label::PixelRect() const
{
    const int x = ToPixelsX(spec_.left);
    const int y = ToPixelsY(spec_.top);
    return RECT{x, y, x + ToPixelsX(spec_.width), y + ToPixelsY(spec_.height)};
}

void Label::Paint(HDC dc) const
{
    if (!spec_.visible || spec_.caption.empty())
        return;
    RECT r = PixelRect();
    // SaveDC and RestoreDC undo the clip, background mode, colour and font, so the next label and
    // the form start from the same DC state.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, spec_.foreColor);
    if (font_)
        SelectObject(dc, font_.get());
    // "&&" draws one ampersand, as a label's caption means it.
    DrawTextW(dc, spec_.caption.c_str(), int(spec_.caption.size()), &r, DT_LEFT | DT_TOP | DT_WORDBREAK);
    RestoreDC(dc, saved);
}

void Label::Invalidate() const
{
    if (!container_)
        return;
    RECT r = PixelRect();
    InvalidateRect(container_, &r, TRUE);
}

Label& LabelContainer::AddLabel(HWND container, Label::Spec spec)
{
    labels_.push_back(std::make_unique<Label>(container, std::move(spec)));
    Label& label = *labels_.back();
    if (container) {
        const RECT r = label.PixelRect();
        InvalidateRect(container, &r, TRUE);
    }
    return label;
}

Label* LabelContainer::FindLabel(const std::wstring& name) const
{
    for (const auto& label : labels_)
        if (label->Name() == name)
            return label.get();
    return nullptr;
}

void LabelContainer::PaintLabels(HDC dc) const
{
    for (const auto& label : labels_)
        label->Paint(dc);
}

bool LabelContainer::RouteMouse(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    for (auto it = labels_.rbegin(); it != labels_.rend(); ++it) {
        Label& label = **it;
        const RECT r = label.PixelRect();
        if (!label.Visible() || !PtInRect(&r, pt))
            continue;
        MouseArgs args;
        switch (msg) {
        case WM_LBUTTONDOWN: case WM_LBUTTONUP: args.button = 1; break;
        case WM_RBUTTONDOWN: case WM_RBUTTONUP: args.button = 2; break;
        case WM_MBUTTONDOWN: case WM_MBUTTONUP: args.button = 4; break;
        default:
            // A mouse move has no single button, so the held buttons are combined: left and right
            // held give 1 | 2 = 3.
            args.button = (wParam & MK_LBUTTON ? 1 : 0) | (wParam & MK_RBUTTON ? 2 : 0) | (wParam & MK_MBUTTON ? 4 : 0);
        }
        args.shift = (wParam & MK_SHIFT ? 1 : 0) | (wParam & MK_CONTROL ? 2 : 0);
        // The position is taken from the label's top-left corner: a pointer at pixel 130 over a
        // label starting at 100 gives x = ToTwipsX(30).
        args.x = ToTwipsX(pt.x - r.left);
        args.y = ToTwipsY(pt.y - r.top);
        std::function<void(const MouseArgs&)>* handler = nullptr;
        switch (msg) {
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: handler = &label.MouseDown; break;
        case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: handler = &label.MouseUp; break;
        case WM_MOUSEMOVE: handler = &label.MouseMove; break;
        default: return false;
        }
        if (*handler)
            (*handler)(args);
        // Reported as taken even when the label has no handler for this event, so labels beneath
        // it never see the event.
        return true;
    }
    return false;
}

}  // namespace qintaro::toolkit
