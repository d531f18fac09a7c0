/*
 * Turns a comment's text into a measured width or a premultiplied sprite, using GDI on a private
 * memory DC. The constructor builds an ordered chain of font faces. Split cuts text into runs by
 * the first face that has each character, reading a face's format 12 cmap for characters past the
 * first 65536. Measure adds up the run widths and the outline. Draw renders the runs white on
 * black into a reused DIB, grows that coverage into an outline, colours it, and lists each row's
 * visible runs for blending. Fonts are cached per face and pixel size and released with the DC and
 * bitmap in the destructor.
 */
#include "player/win32/CommentText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qintaro::player {
namespace {

// Callback for EnumFontFamiliesExW that gathers distinct face names. Returning 1 keeps the
// enumeration going.
int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param)
{
    auto& names = *reinterpret_cast<std::vector<std::wstring>*>(param);
    const std::wstring name = font->lfFaceName;
    // "@" faces are the same fonts turned for vertical text.
    if (!name.empty() && name[0] != L'@' && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
    return 1;
}

std::vector<std::wstring> FacesFor(HDC dc, BYTE charset, const wchar_t* name)
{
    // Zero-initialised, so the face name stays null-terminated after at most LF_FACESIZE - 1
    // characters are copied. A null name leaves it empty, which enumerates every face with that
    // charset.
    LOGFONTW wanted{};
    wanted.lfCharSet = charset;
    if (name)
        wcsncpy(wanted.lfFaceName, name, LF_FACESIZE - 1);
    std::vector<std::wstring> names;
    EnumFontFamiliesExW(dc, &wanted, &CollectFace, reinterpret_cast<LPARAM>(&names), 0);
    return names;
}

// Big-endian reads, the byte order of TrueType tables.
std::uint32_t Be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// About a fourteenth of the font size, at least 1: 28 px gives 2, 10 px gives 1.
int CommentText::Outline(int fontPixels) { return std::max(1, static_cast<int>(std::lround(fontPixels / 14.0))); }

CommentText::CommentText()
{
    dc_ = CreateCompatibleDC(nullptr);
    // Without a DC there are no faces, so Split returns no runs and Draw returns no sprite.
    if (!dc_)
        return;
    // Microsoft YaHei first, where it is installed; else the fonts made for Chinese, then
    // Japanese and Korean text; then the general ones; then those with symbols and emoji.
    std::vector<std::wstring> chain;
    const auto add = [&](const std::vector<std::wstring>& names) {
        for (const std::wstring& n : names)
            if (std::find(chain.begin(), chain.end(), n) == chain.end())
                chain.push_back(n);
    };
    // Order matters: Split gives each character to the first face in the chain that has it, and
    // face 0 draws whatever no face has.
    add(FacesFor(dc_, DEFAULT_CHARSET, L"Microsoft YaHei"));
    for (BYTE charset : {GB2312_CHARSET, CHINESEBIG5_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET})
        add(FacesFor(dc_, charset, nullptr));
    for (const wchar_t* name : {L"Segoe UI", L"Tahoma", L"Segoe UI Emoji", L"Segoe UI Symbol", L"Symbola",
                                L"Noto Emoji", L"DejaVu Sans", L"Arial Unicode MS"})
        add(FacesFor(dc_, DEFAULT_CHARSET, name));
    if (chain.empty())
        chain.push_back(L"Tahoma");  // the system substitutes what it has
    for (const std::wstring& name : chain) {
        faces_.push_back(Face{name, {}, false, {}});
        faceNames_.push_back(name);
    }
}

CommentText::~CommentText()
{
    if (dc_) {
        // The stock font and the original bitmap are selected back first, so nothing deleted below
        // is still selected into the DC.
        SelectObject(dc_, GetStockObject(SYSTEM_FONT));
        if (oldBitmap_)
            SelectObject(dc_, oldBitmap_);
        DeleteDC(dc_);
    }
    if (bitmap_)
        DeleteObject(bitmap_);
    for (Face& face : faces_)
        for (auto& [pixels, font] : face.fonts)
            DeleteObject(font);
}

HFONT CommentText::Font(std::size_t face, int pixels)
{
    Face& f = faces_[face];
    if (auto it = f.fonts.find(pixels); it != f.fonts.end())
        return it->second;
    // A ninth size clears all of this face's fonts. The stock font is selected first, so none of
    // them is deleted while in the DC.
    if (f.fonts.size() >= 8) {  // sizes of pictures long gone
        SelectObject(dc_, GetStockObject(SYSTEM_FONT));
        for (auto& [p, font] : f.fonts)
            DeleteObject(font);
        f.fonts.clear();
    }
    // A negative height asks for the character height in pixels rather than the cell height.
    HFONT font = CreateFontW(-pixels, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, f.name.c_str());
    if (font)
        f.fonts.emplace(pixels, font);
    // A failed font is neither cached nor deleted; the stock font stands in for it.
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

WORD CommentText::SupplementaryGlyph(std::size_t face, std::uint32_t codePoint)
{
    Face& f = faces_[face];
    if (!f.cmapRead) {
        // The face's character map, format 12 (the one that reaches past the first 65536).
        f.cmapRead = true;
        SelectObject(dc_, Font(face, 16));
        // Built with 'c' in the low byte, the tag order GetFontData takes. Size 16 is arbitrary,
        // since the table does not depend on size.
        constexpr DWORD cmap = 'c' | 'm' << 8 | 'a' << 16 | 'p' << 24;
        const DWORD size = GetFontData(dc_, cmap, 0, nullptr, 0);
        // The first call returns the table's size. Tables of 16 MiB or more are not read.
        if (size != GDI_ERROR && size >= 4 && size < (16u << 20)) {
            std::vector<std::uint8_t> t(size);
            if (GetFontData(dc_, cmap, 0, t.data(), size) == size) {
                // The cmap header holds the subtable count at byte 2, followed by 8-byte records
                // of platform, encoding and offset. Every read is bounded by size.
                const std::uint16_t tables = Be16(&t[2]);
                for (std::uint32_t i = 0; i < tables && 4 + 8 * (i + 1) <= size; ++i) {
                    const std::uint8_t* rec = &t[4 + 8 * i];
                    const std::uint16_t platform = Be16(rec), encoding = Be16(rec + 2);
                    const std::uint32_t at = Be32(rec + 4);
                    // Only a format 12 subtable for full Unicode is used: Windows platform 3 with
                    // encoding 10, or the Unicode platform 0.
                    if (!((platform == 3 && encoding == 10) || platform == 0) || at + 16 > size || Be16(&t[at]) != 12)
                        continue;
                    // The group count sits 12 bytes into the subtable. The 12-byte groups (first
                    // code, last code, first glyph) begin at byte 16.
                    const std::uint32_t groups = Be32(&t[at + 12]);
                    for (std::uint32_t g = 0; g < groups && at + 16 + 12 * (g + 1) <= size; ++g) {
                        const std::uint8_t* p = &t[at + 16 + 12 * g];
                        // Groups ending below 0x10000 are left out, because those characters go
                        // through GetGlyphIndicesW.
                        if (Be32(p + 4) >= 0x10000)
                            f.supplementary.push_back({Be32(p), Be32(p + 4), Be32(p + 8)});
                    }
                    // The first usable subtable is the one taken.
                    break;
                }
            }
        }
    }
    for (const Face::Group& g : f.supplementary)
        if (codePoint >= g.first && codePoint <= g.last) {
            // A group maps consecutive code points to consecutive glyphs: a group 0x1F600..0x1F64F
            // starting at glyph 1000 gives 0x1F602 glyph 1002. Glyphs of 0xFFFF or more are
            // refused, and 0 means not found.
            const std::uint32_t glyph = g.glyph + (codePoint - g.first);
            return glyph < 0xFFFF ? static_cast<WORD>(glyph) : 0;
        }
    return 0;
}

std::vector<CommentText::Run> CommentText::Split(std::wstring_view text, int pixels)
{
    std::vector<Run> runs;
    if (!dc_ || faces_.empty())
        return runs;
    // Which face has each character of the first 65536, asked of each face once, when needed.
    std::vector<std::vector<WORD>> glyphs(faces_.size());
    // A face's glyph indices for the whole text are fetched in one call the first time that face
    // is tried. Missing characters come back as 0xFFFF.
    const auto has = [&](std::size_t face, std::size_t i) {
        if (glyphs[face].empty()) {
            glyphs[face].assign(text.size(), 0xFFFF);
            SelectObject(dc_, Font(face, pixels));
            GetGlyphIndicesW(dc_, text.data(), static_cast<int>(text.size()), glyphs[face].data(), GGI_MARK_NONEXISTING_GLYPHS);
        }
        return glyphs[face][i] != 0xFFFF;
    };
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = text[i];
        std::size_t length = 1;
        // A surrogate pair becomes one code point: D83D DE00 gives 0x1F600. A lone surrogate goes
        // through as its own 16-bit value.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            length = 2;
        }
        const bool wide = cp >= 0x10000;
        // A space keeps the previous run's face, so it never splits a run.
        std::size_t face = runs.empty() ? 0 : runs.back().face;
        WORD glyph = 0;
        if (cp != L' ') {
            face = 0;  // drawn with the first face when none has it
            for (std::size_t f = 0; f < faces_.size(); ++f) {
                if (wide ? (glyph = SupplementaryGlyph(f, cp)) != 0 : has(f, i)) {
                    face = f;
                    break;
                }
            }
        }
        // A new run starts when the face changes, or on a switch between plain text and glyph
        // indices, which are drawn and measured by different calls. glyphs.empty() == wide is true
        // exactly on that switch.
        if (runs.empty() || runs.back().face != face || runs.back().glyphs.empty() == wide)
            runs.push_back(Run{face, {}, {}, 0});
        if (wide)
            runs.back().glyphs.push_back(glyph);
        else
            runs.back().text.append(text.substr(i, length));
        i += length;
    }
    // Each run is measured with its own font. Glyph runs go through GetTextExtentPointI.
    for (Run& run : runs) {
        SelectObject(dc_, Font(run.face, pixels));
        SIZE size{};
        if (run.glyphs.empty())
            GetTextExtentPoint32W(dc_, run.text.c_str(), static_cast<int>(run.text.size()), &size);
        else
            GetTextExtentPointI(dc_, run.glyphs.data(), static_cast<int>(run.glyphs.size()), &size);
        run.width = size.cx;
    }
    return runs;
}

bool CommentText::Has(std::size_t face, std::wstring_view text)
{
    if (face >= faces_.size())
        return false;
    const std::vector<Run> runs = Split(text, 16);
    // True only when every run falls on face and that face really has each character. A run given
    // face 0 only because no face had it fails here. Empty text gives true.
    return std::all_of(runs.begin(), runs.end(), [&](const Run& run) {
        if (run.face != face)
            return false;
        if (!run.glyphs.empty())
            return std::find(run.glyphs.begin(), run.glyphs.end(), WORD(0)) == run.glyphs.end();
        std::vector<WORD> glyphs(run.text.size());
        SelectObject(dc_, Font(face, 16));
        GetGlyphIndicesW(dc_, run.text.c_str(), static_cast<int>(run.text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
        return std::find(glyphs.begin(), glyphs.end(), WORD(0xFFFF)) == glyphs.end();
    });
}

int CommentText::Measure(std::wstring_view text, int fontPixels)
{
    // At 28 px the outline is 2, so the width is the sum of the runs plus 4.
    int width = 2 * Outline(fontPixels);
    for (const Run& run : Split(text, fontPixels))
        width += run.width;
    return width;
}

std::shared_ptr<const CommentSprite> CommentText::Draw(std::wstring_view text, int fontPixels, int lineHeight, std::uint32_t rgb)
{
    if (!dc_)
        return nullptr;
    const std::vector<Run> runs = Split(text, fontPixels);
    const int outline = Outline(fontPixels);
    int width = 2 * outline;
    for (const Run& run : runs)
        width += run.width;
    const int height = std::max(1, lineHeight);
    // Anything wider than 16384 px is refused, which also keeps every column within the 16-bit run
    // bounds written below.
    if (width > 16384)
        return nullptr;
    // The DIB only grows, to the largest width and height seen so far, so most comments reuse it.
    if (!bitmap_ || bitmapSize_.cx < width || bitmapSize_.cy < height) {
        const SIZE size{std::max<LONG>(width, bitmapSize_.cx), std::max<LONG>(height, bitmapSize_.cy)};
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = size.cx;
        info.bmiHeader.biHeight = -size.cy;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap)
            return nullptr;
        HGDIOBJ old = SelectObject(dc_, bitmap);
        // The DC's first bitmap is kept once, to be selected back before the DC is deleted.
        if (!oldBitmap_)
            oldBitmap_ = old;
        if (bitmap_)
            DeleteObject(bitmap_);
        bitmap_ = bitmap;
        bits_ = bits;
        bitmapSize_ = size;
    }
    // In a top-down 32-bit DIB a row is exactly bitmapSize_.cx pixels, with no padding.
    const int stride = bitmapSize_.cx;
    auto* surface = static_cast<std::uint32_t*>(bits_);
    // Flushed before the bits are written directly, so no queued GDI drawing lands after the
    // clearing.
    GdiFlush();
    for (int y = 0; y < height; ++y)
        std::memset(surface + std::size_t(y) * stride, 0, std::size_t(width) * 4);

    // White text on black: how much of each pixel the text covers.
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, RGB(255, 255, 255));
    SetTextAlign(dc_, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    SelectObject(dc_, Font(0, fontPixels));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc_, &metrics);
    // The first face's ascent and descent centre the line: height 40, ascent 30, descent 8 gives
    // (40 - 38) / 2 + 30 = 31. Every run shares this baseline.
    const int baseline = (height - (metrics.tmAscent + metrics.tmDescent)) / 2 + metrics.tmAscent;
    int x = outline;
    for (const Run& run : runs) {
        SelectObject(dc_, Font(run.face, fontPixels));
        if (run.glyphs.empty())
            ExtTextOutW(dc_, x, baseline, 0, nullptr, run.text.c_str(), static_cast<UINT>(run.text.size()), nullptr);
        else
            ExtTextOutW(dc_, x, baseline, ETO_GLYPH_INDEX, nullptr, reinterpret_cast<LPCWSTR>(run.glyphs.data()),
                        static_cast<UINT>(run.glyphs.size()), nullptr);
        x += run.width;
    }
    // Flushed so the text is in the bits before they are read.
    GdiFlush();

    auto sprite = std::make_shared<CommentSprite>();
    sprite->width = width;
    sprite->height = height;
    const std::size_t count = std::size_t(width) * height;
    std::vector<std::uint8_t> cover(count), around(count), line(count);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width; ++i) {
            // Coverage is the brightest channel of the white-on-black pixel, from 0 to 255.
            const std::uint32_t p = surface[std::size_t(y) * stride + i];
            cover[std::size_t(y) * width + i] =
                static_cast<std::uint8_t>(std::max({p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF}));
        }
    // The outline: the text grown by `outline` pixels each way (the largest cover nearby).
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width; ++i) {
            std::uint8_t m = 0;
            for (int k = std::max(0, i - outline); k <= std::min(width - 1, i + outline); ++k)
                m = std::max(m, cover[std::size_t(y) * width + k]);
            line[std::size_t(y) * width + i] = m;
        }
    // This column pass over the row maxima gives the maximum over a square of side 2 * outline + 1
    // around each pixel; at outline 2 that is a 5 by 5 square.
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width; ++i) {
            std::uint8_t m = 0;
            for (int k = std::max(0, y - outline); k <= std::min(height - 1, y + outline); ++k)
                m = std::max(m, line[std::size_t(k) * width + i]);
            around[std::size_t(y) * width + i] = m;
        }

    // The comment's colour over the outline, premultiplied. Dark text gets a light outline.
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    // Brightness weighted 299, 587 and 114 per thousand, so 60000 means 60 out of 255. Pure blue
    // (0, 0, 255) scores 29070 and gets the light outline 0xE0; white gets black.
    const bool dark = r * 299 + g * 587 + b * 114 < 60000;
    const int edge = dark ? 0xE0 : 0x00;
    sprite->pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int f = cover[i];
        // Since o <= 255 - f, a never exceeds 255. Each channel is the colour weighted by f plus
        // the outline weighted by o, both over 255, which is premultiplied alpha.
        const int o = around[i] * (255 - f) / 255;  // the outline where the text does not cover
        const int a = f + o;
        const auto mix = [&](int c) { return (c * f + edge * o) / 255; };
        sprite->pixels[i] = std::uint32_t(a) << 24 | std::uint32_t(mix(r)) << 16 | std::uint32_t(mix(g)) << 8 | std::uint32_t(mix(b));
    }
    // Where there is something to lay over the picture: most of the box is transparent.
    sprite->rowStart.reserve(std::size_t(height) + 1);
    for (int y = 0; y < height; ++y) {
        sprite->rowStart.push_back(static_cast<std::uint32_t>(sprite->runs.size()));
        const std::uint32_t* row = sprite->pixels.data() + std::size_t(y) * width;
        for (int x = 0; x < width;) {
            // Pixels with alpha 0 are skipped. Runs record [first, end) of the rest, as 16-bit
            // columns for Blend.
            if (row[x] < 0x01000000u) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < width && row[x] >= 0x01000000u)
                ++x;
            sprite->runs.push_back({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(x)});
        }
    }
    // The closing entry gives rowStart height + 1 entries, so row y's runs are rowStart[y] to
    // rowStart[y + 1].
    sprite->rowStart.push_back(static_cast<std::uint32_t>(sprite->runs.size()));
    return sprite;
}

}  // namespace qintaro::player
