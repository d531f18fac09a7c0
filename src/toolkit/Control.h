#pragma once

// The seam between the window's control collection and the controls it hosts.
//
// A control class is registered in-process under a ProgID (nothing is registered on the system).
// The collection creates an instance by ProgID as a child of the form, places its window in
// twips (Visible, Left, Top, Width, Height: the container side) and reaches the control's own
// members late-bound, by name (the control side). The control reports every event through one
// generic notification: an event name and an ordered list of parameters.
//
// Everything here runs on the UI thread.

#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qintaro::toolkit {

// A late-bound value: empty, Boolean, whole number, number or text.
using Value = std::variant<std::monostate, bool, int, double, std::wstring>;

// A failing control operation: an unknown ProgID or member, a value of the wrong kind.
class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EventParameter {
    std::wstring name;
    Value value;
};

// Receives a hosted control's events, on the UI thread.
class ControlEvents {
public:
    virtual void OnControlEvent(const std::wstring& eventName,
                                const std::vector<EventParameter>& parameters) = 0;

protected:
    ~ControlEvents() = default;
};

// What a control class implements. The collection owns the object; destroying it destroys the
// control's window and stops everything the control runs, at once.
class ControlObject {
public:
    virtual ~ControlObject() = default;

    // The control's child window; the container moves, sizes, shows and hides it.
    virtual HWND Window() const = 0;

    // Control side, by member name. Unknown members and wrong value kinds throw ControlError.
    virtual void SetProperty(std::wstring_view member, const Value& value) = 0;
    virtual Value GetProperty(std::wstring_view member) const = 0;
    virtual Value Invoke(std::wstring_view member, const std::vector<Value>& arguments) = 0;
};

// Creates an instance as a child of `parent`; events go to `events`, which outlives it.
using ControlFactory =
    std::function<std::unique_ptr<ControlObject>(HWND parent, ControlEvents& events)>;

// The in-process registry of control classes by ProgID (exact, case-insensitive as COM's is).
void RegisterControlClass(const std::wstring& progId, ControlFactory factory);
void UnregisterControlClass(const std::wstring& progId);
// Throws ControlError when no class is registered under progId or the factory fails.
std::unique_ptr<ControlObject> CreateControl(const std::wstring& progId, HWND parent,
                                             ControlEvents& events);

}  // namespace qintaro::toolkit
