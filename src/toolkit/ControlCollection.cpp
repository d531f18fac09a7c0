/*
 * Hosts controls by name. A ControlHost owns one ControlObject and keeps its position in twips:
 * each setter stores the value and Apply moves the window in pixels, skipping the move when the
 * window is already there. ControlCollection creates hosts through CreateControl and owns them in
 * the order they were added. A host leaves the vector before it is destroyed, and the last-added
 * visible host is where the form sends the keyboard.
 */
#include "toolkit/ControlCollection.h"

#include <algorithm>

#include "toolkit/Error.h"
#include "toolkit/Twips.h"

namespace qintaro::toolkit {

ControlHost::ControlHost(std::wstring name, std::unique_ptr<ControlObject> object)
    : name_(std::move(name)), object_(std::move(object))
{
    // The container side starts from wherever the control put its window.
    if (HWND w = object_->Window()) {
        RECT r;
        GetWindowRect(w, &r);
        // GetWindowRect gives screen coordinates; mapping both corners into the parent's client
        // area makes Left and Top relative to the form, which is how Apply reads them back.
        MapWindowPoints(HWND_DESKTOP, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
        left_ = ToTwipsX(r.left);
        top_ = ToTwipsY(r.top);
        width_ = ToTwipsX(r.right - r.left);
        height_ = ToTwipsY(r.bottom - r.top);
    }
}

bool ControlHost::Visible() const
{
    HWND w = object_->Window();
    return w && (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0;
}

void ControlHost::SetVisible(bool visible)
{
    HWND w = object_->Window();
    // SW_SHOWNA shows the window without activating it, so making a control visible does not take
    // the focus from the form.
    if (w && visible != Visible())
        ShowWindow(w, visible ? SW_SHOWNA : SW_HIDE);
}

void ControlHost::SetLeft(int twips) { left_ = twips; Apply(); }
void ControlHost::SetTop(int twips) { top_ = twips; Apply(); }

void ControlHost::SetWidth(int twips)
{
    if (twips < 0)
        throw ToolkitError("invalid property value");
    width_ = twips;
    Apply();
}

void ControlHost::SetHeight(int twips)
{
    if (twips < 0)
        throw ToolkitError("invalid property value");
    height_ = twips;
    Apply();
}

void ControlHost::Apply()
{
    HWND w = object_->Window();
    if (!w)
        return;
    // Each edge is converted on its own: right is ToPixelsX(left) + ToPixelsX(width), so the pixel
    // width depends only on the twips width.
    const RECT want{ToPixelsX(left_), ToPixelsY(top_), ToPixelsX(left_) + ToPixelsX(width_),
                    ToPixelsY(top_) + ToPixelsY(height_)};
    RECT now;
    GetWindowRect(w, &now);
    MapWindowPoints(HWND_DESKTOP, GetParent(w), reinterpret_cast<POINT*>(&now), 2);
    // The layout sets the same values every 50 ms; the control hears only of real changes.
    if (EqualRect(&want, &now))
        return;
    SetWindowPos(w, nullptr, want.left, want.top, want.right - want.left, want.bottom - want.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

ControlHost& ControlCollection::Add(const std::wstring& progId, const std::wstring& name)
{
    if (Find(name))
        throw ControlError("a control of this name is already in the collection");
    std::unique_ptr<ControlObject> object = CreateControl(progId, container_, events_);
    // HWND_BOTTOM puts the new control beneath the sibling windows already on the form.
    if (HWND w = object->Window())
        SetWindowPos(w, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    controls_.push_back(std::make_unique<ControlHost>(name, std::move(object)));
    return *controls_.back();
}

void ControlCollection::Remove(const std::wstring& name)
{
    auto it = std::find_if(controls_.begin(), controls_.end(), [&](const auto& c) { return c->Name() == name; });
    if (it == controls_.end())
        throw ControlError("no control of this name is in the collection");
    // Out of the collection first, so nothing reaches it while it goes.
    std::unique_ptr<ControlHost> gone = std::move(*it);
    controls_.erase(it);
    gone.reset();
}

ControlHost* ControlCollection::Find(const std::wstring& name)
{
    for (auto& c : controls_)
        if (c->Name() == name)
            return c.get();
    return nullptr;
}

HWND ControlCollection::FocusWindow() const
{
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if ((*it)->Visible())
            return (*it)->Object().Window();
    return nullptr;
}

void ControlCollection::Clear()
{
    while (!controls_.empty()) {
        // Each host leaves the vector before it is destroyed, last added first, for the same
        // reason as in Remove.
        std::unique_ptr<ControlHost> gone = std::move(controls_.back());
        controls_.pop_back();
    }
}

}  // namespace qintaro::toolkit
