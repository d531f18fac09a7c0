// The main window's frame as the screen shows it under Wine: the caption buttons are drawn as
// buttons. Wine draws them with glyphs of its Marlett font; a Wine prefix without that font
// draws the letters "0", "1" and "r" in their place.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Form1Fixture.h"

namespace {

// What is drawn on the face of one caption button, cropped to it: true where a pixel differs
// clearly from the button's face colour. Empty when no button face is found there.
struct Glyph {
    std::vector<std::vector<bool>> ink;
    int top = 0;         // its first row, counted from the face's top
    int faceHeight = 0;
    int Width() const { return ink.empty() ? 0 : int(ink[0].size()); }
    int Height() const { return int(ink.size()); }
    int Count(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += ink[y][x];
        return n;
    }
    std::string Picture() const
    {
        std::string s;
        for (const auto& row : ink) {
            for (bool b : row)
                s += b ? '#' : '.';
            s += '\n';
        }
        return s;
    }
};

// The glyph in `area` of the screen: the face is the bounding box of the pixels in the button
// face colour (the 3-D edges and the title bar around lie outside it), the glyph the bounding
// box of the pixels on the face that are not.
Glyph GlyphIn(const RECT& area)
{
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    auto alike = [](COLORREF a, COLORREF b, int tolerance) {
        return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
               std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
    };
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::vector<std::vector<COLORREF>> pixels(h, std::vector<COLORREF>(w));
    HDC screen = GetDC(nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y][x] = GetPixel(screen, area.left + x, area.top + y);
    ReleaseDC(nullptr, screen);

    RECT faceBox{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (alike(pixels[y][x], face, 8))
                faceBox = {std::min<LONG>(faceBox.left, x), std::min<LONG>(faceBox.top, y),
                           std::max<LONG>(faceBox.right, x), std::max<LONG>(faceBox.bottom, y)};
    RECT glyphBox{w, h, -1, -1};
    for (int y = faceBox.top; y <= faceBox.bottom; ++y)
        for (int x = faceBox.left; x <= faceBox.right; ++x)
            if (!alike(pixels[y][x], face, 48))
                glyphBox = {std::min<LONG>(glyphBox.left, x), std::min<LONG>(glyphBox.top, y),
                            std::max<LONG>(glyphBox.right, x), std::max<LONG>(glyphBox.bottom, y)};
    Glyph glyph;
    glyph.top = glyphBox.top - faceBox.top;
    glyph.faceHeight = faceBox.bottom - faceBox.top + 1;
    for (int y = glyphBox.top; y <= glyphBox.bottom; ++y) {
        glyph.ink.emplace_back();
        for (int x = glyphBox.left; x <= glyphBox.right; ++x)
            glyph.ink.back().push_back(!alike(pixels[y][x], face, 48));
    }
    return glyph;
}

// Pixels that differ between the glyph and its mirror image left to right.
int Asymmetry(const Glyph& g)
{
    int n = 0;
    for (int y = 0; y < g.Height(); ++y)
        for (int x = 0; x < g.Width(); ++x)
            n += g.ink[y][x] != g.ink[y][g.Width() - 1 - x];
    return n;
}

// A cross: the same mirrored, and ink in each quarter (an "r" leaves its lower right empty).
bool IsCross(const Glyph& g)
{
    const int w = g.Width(), h = g.Height(), ink = g.Count(0, 0, w, h);
    return w >= 5 && h >= 5 && Asymmetry(g) * 5 <= ink && g.Count(0, 0, w / 2, h / 2) && g.Count(w - w / 2, 0, w, h / 2) &&
           g.Count(0, h - h / 2, w / 2, h) && g.Count(w - w / 2, h - h / 2, w, h);
}

// A window: about square, its top and bottom rows drawn, its middle empty (a "1" is narrow).
bool IsBox(const Glyph& g)
{
    const int w = g.Width(), h = g.Height();
    return w >= 5 && h >= 5 && 4 * w >= 3 * h && 4 * h >= 3 * w && g.Count(0, 0, w, 1) * 5 >= w * 4 &&
           g.Count(0, h - 1, w, h) * 5 >= w * 4 && !g.ink[h / 2][w / 2];
}

// A bar: at least twice as wide as high, in the lower half of the button (a "0" is tall).
bool IsBar(const Glyph& g)
{
    return g.Width() >= 4 && g.Width() >= 2 * g.Height() && 2 * g.top >= g.faceHeight;
}

int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool HasFont(const wchar_t* family)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(wanted.lfFaceName, family);
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &wanted, NoteFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

}  // namespace

TEST_F(Form1Test, TitleBarShowsCaptionButtons)
{
    EXPECT_TRUE(HasFont(L"Marlett")) << "the Wine prefix lacks the font the caption buttons are drawn with";

    Open();
    // The buttons sit at the right end of the title bar, one button size apart: close,
    // maximize, minimize from the right.
    WINDOWINFO info{};
    info.cbSize = sizeof info;
    const int size = GetSystemMetrics(SM_CXSIZE);
    auto button = [&](int fromRight) {
        const int right = info.rcWindow.right - int(info.cxWindowBorders) - fromRight * size;
        const int top = info.rcWindow.top + int(info.cyWindowBorders);
        return RECT{right - size, top, right, top + GetSystemMetrics(SM_CYSIZE)};
    };
    struct Case {
        const char* name;
        int fromRight;
        std::function<bool(const Glyph&)> shape;
    };
    const Case cases[] = {
        {"close: a cross", 0, IsCross},
        {"maximize: a window", 1, IsBox},
        {"minimize: a bar", 2, IsBar},
    };
    // Wait, pumping messages, until all three are drawn as they should be (a slow start under
    // emulation paints the frame late); report them as last seen.
    std::vector<Glyph> seen(std::size(cases));
    bool all = false;
    for (int attempt = 0; attempt < 40 && !all; ++attempt) {
        qintaro::toolkit::DoEvents();
        Sleep(attempt ? 100 : 0);
        GetWindowInfo(form->hWnd(), &info);
        all = true;
        for (size_t i = 0; i < std::size(cases); ++i) {
            seen[i] = GlyphIn(button(cases[i].fromRight));
            all = all && cases[i].shape(seen[i]);
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(cases[i].shape(seen[i])) << cases[i].name << ", seen:\n" << seen[i].Picture();
}
