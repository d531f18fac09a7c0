/*
 * Keeps menus and command items as nodes in the order they were added, and builds each into a
 * Win32 menu at once: top-level menus go on the bar, the others into their parent's popup. Hiding
 * a top-level menu only takes it off the bar. Rebuild then puts the visible ones back in node
 * order, and takes the bar off or puts it back on the window when the visible count reaches or
 * leaves zero. Items get command ids from one counter. Accelerators turns their shortcuts into a
 * table that reports those ids, and Dispatch maps an id back to its handler.
 */
#include "toolkit/MenuBar.h"

#include "toolkit/Error.h"

namespace qintaro::toolkit {
namespace {

// Example: ctrl with key 'O' gives "Ctrl+O".
std::wstring KeyText(const Shortcut& s)
{
    if (!s.key)
        return {};
    std::wstring text = s.ctrl ? L"Ctrl+" : L"";
    text += wchar_t(s.key);
    return text;
}

}  // namespace

MenuBar::MenuBar() : bar_(CreateMenu()) {}

MenuBar::~MenuBar()
{
    // Submenus that are not on the bar at the moment are destroyed one by one; the bar then
    // takes the rest with it. A bar still on a window is left to the window.
    for (Node& node : nodes_)
        if (node.popup && node.parent.empty() && !node.visible)
            DestroyMenu(node.popup);
    // After Detach attached_ is false, so the bar and the popups still on it are destroyed here.
    if (!attached_)
        DestroyMenu(bar_);
}

void MenuBar::AddMenu(const std::wstring& parent, const std::wstring& name, const std::wstring& caption)
{
    // Resolved before the node is built, so an unknown parent throws and adds nothing.
    HMENU owner = ParentHandle(parent);
    Node node;
    node.name = name;
    node.caption = caption;
    node.parent = parent;
    node.popup = CreatePopupMenu();
    AppendMenuW(owner, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(node.popup), caption.c_str());
    nodes_.push_back(std::move(node));
    if (parent.empty() && attached_)
        DrawMenuBar(window_);
}

void MenuBar::AddItem(const std::wstring& parent, const std::wstring& name, const std::wstring& caption,
                      Shortcut shortcut, std::function<void()> onClick)
{
    HMENU owner = ParentHandle(parent);
    Node node;
    node.name = name;
    node.caption = caption;
    node.parent = parent;
    // Ids count up from 1001 and are not reused; menus keep id 0.
    node.id = nextId_++;
    node.shortcut = shortcut;
    node.onClick = std::move(onClick);
    std::wstring text = caption;
    if (shortcut.key)
        text += L"\t" + KeyText(shortcut);
    AppendMenuW(owner, MF_STRING, node.id, text.c_str());
    nodes_.push_back(std::move(node));
    // Dropped so the next Accelerators call builds the table again with this shortcut.
    accelerators_.reset();
}

void MenuBar::SetVisible(const std::wstring& name, bool visible)
{
    Node* node = Find(name);
    if (!node || !node->parent.empty() || !node->popup)
        throw ToolkitError("only a top-level menu can be hidden");
    if (node->visible == visible)
        return;
    node->visible = visible;
    Rebuild();
}

bool MenuBar::Visible(const std::wstring& name) const
{
    const Node* node = Find(name);
    return node && node->visible;
}

void MenuBar::Rebuild()
{
    // Take the top-level menus off the bar (RemoveMenu keeps the submenus) and put back the
    // visible ones in their order.
    while (GetMenuItemCount(bar_) > 0)
        RemoveMenu(bar_, 0, MF_BYPOSITION);
    // With File, Edit, Help and Edit hidden, the bar shows File, Help; showing Edit again puts it
    // back between them.
    int shown = 0;
    for (const Node& node : nodes_) {
        if (!node.parent.empty() || !node.popup || !node.visible)
            continue;
        AppendMenuW(bar_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(node.popup), node.caption.c_str());
        ++shown;
    }
    // Without a window only the bar's contents change; Attach later decides whether the bar goes
    // on.
    if (!window_)
        return;
    // Taking the bar off or putting it on changes the client area: the window gets its resize
    // event inside these calls.
    if (shown == 0 && attached_) {
        attached_ = false;
        SetMenu(window_, nullptr);
    } else if (shown > 0 && !attached_) {
        attached_ = true;
        SetMenu(window_, bar_);
    } else if (attached_) {
        DrawMenuBar(window_);
    }
}

void MenuBar::Attach(HWND window)
{
    window_ = window;
    int shown = 0;
    for (const Node& node : nodes_)
        shown += node.parent.empty() && node.popup && node.visible;
    attached_ = shown > 0;
    if (GetMenu(window) != (attached_ ? bar_ : nullptr))
        SetMenu(window, attached_ ? bar_ : nullptr);
}

void MenuBar::Detach()
{
    if (window_ && attached_)
        SetMenu(window_, nullptr);
    attached_ = false;
    window_ = nullptr;
}

bool MenuBar::Dispatch(UINT commandId)
{
    for (Node& node : nodes_) {
        // The first node with this id and a handler runs; menus never match, as they have no
        // handler. False when none matches.
        if (node.id == commandId && node.onClick) {
            node.onClick();
            return true;
        }
    }
    return false;
}

HACCEL MenuBar::Accelerators()
{
    // Built on first use after a change; it stays empty when no item has a shortcut, so nullptr is
    // returned.
    if (!accelerators_) {
        std::vector<ACCEL> table;
        for (const Node& node : nodes_)
            if (node.id && node.shortcut.key)
                table.push_back(ACCEL{BYTE(FVIRTKEY | (node.shortcut.ctrl ? FCONTROL : 0)), node.shortcut.key, WORD(node.id)});
        if (!table.empty())
            accelerators_.reset(CreateAcceleratorTableW(table.data(), int(table.size())));
    }
    return accelerators_.get();
}

UINT MenuBar::CommandId(const std::wstring& name) const
{
    const Node* node = Find(name);
    return node ? node->id : 0;
}

MenuBar::Node* MenuBar::Find(const std::wstring& name)
{
    for (Node& node : nodes_)
        if (node.name == name)
            return &node;
    return nullptr;
}

const MenuBar::Node* MenuBar::Find(const std::wstring& name) const
{
    for (const Node& node : nodes_)
        if (node.name == name)
            return &node;
    return nullptr;
}

HMENU MenuBar::ParentHandle(const std::wstring& parent)
{
    if (parent.empty())
        return bar_;
    Node* node = Find(parent);
    // An item's name also fails here, as an item has no popup to hold children.
    if (!node || !node->popup)
        throw ToolkitError("no such menu");
    return node->popup;
}

}  // namespace qintaro::toolkit
