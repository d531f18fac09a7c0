#pragma once

// The form's collection of hosted controls: added by ProgID under a name, removed by name.
// The container side (Visible, Left, Top, Width, Height in twips) places the control's window
// on the form; the control side goes to the control's own members by name. Every event of a
// hosted control reaches the form's one ControlEvents sink. UI thread only.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "toolkit/Control.h"

namespace qintaro::toolkit {

class ControlHost {
public:
    ControlHost(std::wstring name, std::unique_ptr<ControlObject> object);

    const std::wstring& Name() const { return name_; }
    ControlObject& Object() { return *object_; }
    const ControlObject& Object() const { return *object_; }

    // Container side. A negative width or height is refused (ToolkitError).
    bool Visible() const;
    void SetVisible(bool visible);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int twips);
    void SetTop(int twips);
    void SetWidth(int twips);
    void SetHeight(int twips);

    // Control side, late-bound.
    void SetProperty(std::wstring_view member, const Value& value) { object_->SetProperty(member, value); }
    Value GetProperty(std::wstring_view member) const { return object_->GetProperty(member); }
    Value Invoke(std::wstring_view member, const std::vector<Value>& arguments = {})
    {
        return object_->Invoke(member, arguments);
    }

private:
    void Apply();

    std::wstring name_;
    std::unique_ptr<ControlObject> object_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

class ControlCollection {
public:
    ControlCollection(HWND container, ControlEvents& events) : container_(container), events_(events) {}
    ~ControlCollection() { Clear(); }
    ControlCollection(const ControlCollection&) = delete;
    ControlCollection& operator=(const ControlCollection&) = delete;

    // Creates the control of that ProgID as a child of the container, hidden, behind the
    // form's own controls. Throws ControlError when the class is missing or fails, or the
    // name is taken.
    ControlHost& Add(const std::wstring& progId, const std::wstring& name);
    // Destroys the control of that name at once. Throws ControlError when there is none.
    void Remove(const std::wstring& name);
    ControlHost* Find(const std::wstring& name);
    std::size_t Count() const { return controls_.size(); }
    // The window of the most recently added visible control, or nullptr.
    HWND FocusWindow() const;
    void Clear();

private:
    HWND container_;
    ControlEvents& events_;
    std::vector<std::unique_ptr<ControlHost>> controls_;
};

}  // namespace qintaro::toolkit
