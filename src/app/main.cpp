#include <windows.h>

#include "app/ControlClasses.h"
#include "toolkit/MessageLoop.h"
#include "window/Form1.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show)
{
    using namespace qintaro;
    app::RegisterControlClasses();
    window::Form1 form(GetCommandLineW());
    try {
        form.Create();
    } catch (...) {
        return 1;
    }
    form.SetQuitOnUnload(true);
    form.Show(show);
    return toolkit::RunMessageLoop();
}
