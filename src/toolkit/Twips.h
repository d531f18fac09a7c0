#pragma once

// Lengths on the screen in twips (1/1440 inch), as the window's layout rules are written.

namespace qintaro::toolkit {

// The screen's twips per pixel, horizontally and vertically (15 at 96 dots per inch).
int TwipsPerPixelX();
int TwipsPerPixelY();

// Twips to whole pixels, rounded to the nearest pixel, and back.
int ToPixelsX(int twips);
int ToPixelsY(int twips);
int ToTwipsX(int pixels);
int ToTwipsY(int pixels);

}  // namespace qintaro::toolkit
