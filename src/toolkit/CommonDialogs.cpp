/*
 * Resolves the Open dialog's entry point from the system folder on first use and forwards each
 * call to it; a failed lookup stays cached, so later calls return FALSE.
 */
#include "toolkit/CommonDialogs.h"

namespace qintaro::toolkit {

BOOL ShowOpenFileDialog(OPENFILENAMEW& ofn)
{
    // From the system folder only.
    using Show = BOOL(WINAPI*)(OPENFILENAMEW*);
    static const Show show = [] {
        HMODULE library = LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return library ? reinterpret_cast<Show>(reinterpret_cast<void (*)()>(GetProcAddress(library, "GetOpenFileNameW")))
                       : nullptr;
    }();
    return show ? show(&ofn) : FALSE;
}

}  // namespace qintaro::toolkit
