/*
 * Pulls messages off the UI thread's queue and offers each to the accelerator table of the form
 * that owns its top-level window, before normal translation and dispatch.
 */
#include "toolkit/MessageLoop.h"

#include <windows.h>

#include "toolkit/Form.h"

namespace qintaro::toolkit {
namespace {

void Handle(MSG& msg)
{
    if (msg.hwnd) {
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        if (Form* form = Form::FromHandle(root)) {
            HACCEL accelerators = form->Menu().Accelerators();
            if (accelerators && TranslateAcceleratorW(root, accelerators, &msg))
                return;
        }
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

}  // namespace

int RunMessageLoop()
{
    MSG msg;
    // GetMessageW gives 0 on the quit message and -1 on failure; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        Handle(msg);
    return int(msg.wParam);
}

void DoEvents()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));  // kept for the loop that owns it
            return;
        }
        Handle(msg);
    }
}

}  // namespace qintaro::toolkit
