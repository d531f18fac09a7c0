#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qintaro::player {

// One comment drawn once, to be laid over pictures as often as it is on them: premultiplied
// BGRA, rows top down, `width` pixels each. Plain memory, shared between threads read-only.
struct CommentSprite {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // The runs of pixels that are not transparent, row by row: row y has the runs
    // runs[rowStart[y]] up to runs[rowStart[y + 1]], each [first, end) in columns.
    struct Run {
        std::uint16_t first, end;
    };
    std::vector<Run> runs;
    std::vector<std::uint32_t> rowStart;
};

// Measures and draws comment texts with the system's fonts: Microsoft YaHei where it is
// installed, else a font made for Chinese text; characters that font lacks (emoji, other
// scripts) are drawn with the first font of the chain that has them, as font linking does.
//
// The comment layer's worker thread only: it owns its memory DC, fonts and drawing bitmap, which
// never leave that thread; what it hands on is plain memory.
class CommentText {
public:
    CommentText();
    ~CommentText();
    CommentText(const CommentText&) = delete;
    CommentText& operator=(const CommentText&) = delete;

    // The width of `text` drawn with `fontPixels`-high characters, outline included.
    int Measure(std::wstring_view text, int fontPixels);
    // `text` in `rgb` (0xRRGGBB) with a dark outline (a light one around dark text), in a box
    // `lineHeight` high; null when there is no memory for it.
    std::shared_ptr<const CommentSprite> Draw(std::wstring_view text, int fontPixels, int lineHeight, std::uint32_t rgb);

    // Whether face `face` (of Faces()) has every character of `text`.
    bool Has(std::size_t face, std::wstring_view text);

    // The faces in the order they are tried; the first draws what it can.
    const std::vector<std::wstring>& Faces() const { return faceNames_; }

    static int Outline(int fontPixels);

private:
    struct Face {
        std::wstring name;
        std::map<int, HFONT> fonts;  // by pixel height
        bool cmapRead = false;
        // Characters beyond the first 65536 that the face has: ranges and their first glyph.
        struct Group {
            std::uint32_t first, last, glyph;
        };
        std::vector<Group> supplementary;
    };
    struct Run {
        std::size_t face = 0;
        std::wstring text;           // characters of the first 65536, drawn as text
        std::vector<WORD> glyphs;    // or characters beyond them, as the face's glyphs
        int width = 0;
    };

    HFONT Font(std::size_t face, int pixels);
    WORD SupplementaryGlyph(std::size_t face, std::uint32_t codePoint);
    std::vector<Run> Split(std::wstring_view text, int pixels);

    HDC dc_ = nullptr;
    std::vector<Face> faces_;
    std::vector<std::wstring> faceNames_;
    HBITMAP bitmap_ = nullptr;  // the drawing surface, grown as needed
    HGDIOBJ oldBitmap_ = nullptr;
    void* bits_ = nullptr;
    SIZE bitmapSize_{};
};

}  // namespace qintaro::player
