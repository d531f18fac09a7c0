/*
 * Converts between twips and screen pixels using the screen's dots per inch, which are read on
 * each call.
 */
#include "toolkit/Twips.h"

#include <windows.h>

namespace qintaro::toolkit {
namespace {

int TwipsPerPixel(int index)
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, index) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    // 96 dpi gives 15 twips per pixel and 120 gives 12; integer division drops any remainder.
    return 1440 / (dpi > 0 ? dpi : 96);
}

// Example at 15: 100 twips gives (100 + 7) / 15 = 7 pixels, and -22 gives -1.
int Divide(int twips, int perPixel)
{
    // Nearest whole pixel, halves away from zero.
    return twips >= 0 ? (twips + perPixel / 2) / perPixel : -((-twips + perPixel / 2) / perPixel);
}

}  // namespace

int TwipsPerPixelX() { return TwipsPerPixel(LOGPIXELSX); }
int TwipsPerPixelY() { return TwipsPerPixel(LOGPIXELSY); }
int ToPixelsX(int twips) { return Divide(twips, TwipsPerPixelX()); }
int ToPixelsY(int twips) { return Divide(twips, TwipsPerPixelY()); }
int ToTwipsX(int pixels) { return pixels * TwipsPerPixelX(); }
int ToTwipsY(int pixels) { return pixels * TwipsPerPixelY(); }

}  // namespace qintaro::toolkit
