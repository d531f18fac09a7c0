/*
 * Keeps one process-wide map from ProgID to factory, keyed without regard to case, and builds
 * hosted controls through it; registering again under a ProgID replaces the earlier factory, and
 * creation throws ControlError for an unknown ProgID or a null result.
 */
#include "toolkit/Control.h"

#include <cwctype>
#include <map>

namespace qintaro::toolkit {
namespace {

// ProgIDs compare without regard to letter case, as the system's class registry does.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const
    {
        // A strict weak ordering on lowercased characters, so "Foo.Bar" and "foo.bar" are one key:
        // neither sorts before the other.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](wchar_t x, wchar_t y) { return std::towlower(x) < std::towlower(y); });
    }
};

// Touched only on the UI thread.
std::map<std::wstring, ControlFactory, NoCase>& Classes()
{
    // A function-local static, so the map exists before the first registration, however early that
    // comes.
    static std::map<std::wstring, ControlFactory, NoCase> classes;
    return classes;
}

}  // namespace

void RegisterControlClass(const std::wstring& progId, ControlFactory factory)
{
    Classes()[progId] = std::move(factory);
}

void UnregisterControlClass(const std::wstring& progId)
{
    Classes().erase(progId);
}

std::unique_ptr<ControlObject> CreateControl(const std::wstring& progId, HWND parent,
                                             ControlEvents& events)
{
    auto found = Classes().find(progId);
    if (found == Classes().end())
        throw ControlError("no control class is registered under this ProgID");
    std::unique_ptr<ControlObject> control = found->second(parent, events);
    if (!control)
        throw ControlError("the control could not be created");
    return control;
}

}  // namespace qintaro::toolkit
