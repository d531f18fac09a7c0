#pragma once

// A form's menu bar: named menus and items with captions, shortcuts and click handlers. Its
// top-level menus can be hidden one by one; hiding all of them takes the bar off the window
// (the client area grows), showing one brings it back. Shortcuts work whether or not their
// menu is shown. UI thread only.

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/UniqueHandle.h"

namespace qintaro::toolkit {

struct Shortcut {
    bool ctrl = false;
    WORD key = 0;  // a virtual-key code, e.g. 'O'; 0 for none
};

class MenuBar {
public:
    MenuBar();
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    // A menu that opens a submenu; parent "" puts it on the bar.
    void AddMenu(const std::wstring& parent, const std::wstring& name, const std::wstring& caption);
    // A command item.
    void AddItem(const std::wstring& parent, const std::wstring& name, const std::wstring& caption,
                 Shortcut shortcut, std::function<void()> onClick);

    // Shows or hides a top-level menu; no effect when it already is so.
    void SetVisible(const std::wstring& name, bool visible);
    bool Visible(const std::wstring& name) const;

    // The form calls these: the bar goes on the window, a command id runs its item's handler.
    void Attach(HWND window);
    void Detach();
    bool Dispatch(UINT commandId);
    HACCEL Accelerators();
    UINT CommandId(const std::wstring& name) const;

private:
    struct Node {
        std::wstring name;
        std::wstring caption;
        std::wstring parent;
        HMENU popup = nullptr;  // menus only
        UINT id = 0;            // items only
        Shortcut shortcut;
        std::function<void()> onClick;
        bool visible = true;
    };
    Node* Find(const std::wstring& name);
    const Node* Find(const std::wstring& name) const;
    HMENU ParentHandle(const std::wstring& parent);
    void Rebuild();

    std::deque<Node> nodes_;
    HMENU bar_ = nullptr;
    HWND window_ = nullptr;
    bool attached_ = false;
    UINT nextId_ = 1001;
    UniqueHandle<HACCEL, &DestroyAcceleratorTable> accelerators_;
};

}  // namespace qintaro::toolkit
