#pragma once

// Where live comments go on the picture: pure functions of the comments, their widths, the
// picture's size, the density and the time, so that whatever way playback reached a time (played
// to it, seeked, stepped, at any speed) the same comments stand in the same places.
//
// Scrolling comments cross the picture in kScrollSeconds whatever their length (a long one
// moves faster); top and bottom comments stand kFixedSeconds, centred. A comment takes the first
// lane (from the top; bottom comments from the bottom) that is free for it, and is dropped when
// none is: comments of one kind never overlap. Scrolling and left-to-right comments share their
// lanes; top and bottom comments have lanes of their own, over the scrolling ones, as on the
// sites the files come from.

#include <cstdint>
#include <vector>

#include "player/comments/CommentFile.h"

namespace qintaro::comments {

constexpr double kScrollSeconds = 8.0;
constexpr double kFixedSeconds = 4.0;
constexpr int kReferenceLines = 1080;  // comment sizes are pixels on a picture this high
constexpr int kStandardSize = 25;      // the lane height is the line of a comment of this size

struct LayoutParams {
    int width = 0;   // the picture, in pixels
    int height = 0;
    double area = 1.0;  // the part of the height (from the top) that scrolling and top comments use
};

// How much comments are scaled on a picture `height` pixels high: in proportion to the height,
// but on a small picture never below what keeps a comment of the standard size readable (12
// pixels).
double Scale(int height);
// How high a comment of `size` is drawn on a picture `height` pixels high: its font's pixel
// height, and the line it takes with its outline.
int FontPixels(int size, int height);
int LineHeight(int size, int height);

// The lanes of every comment for one picture size and density. Widths come from the drawing
// side: `referenceWidths[i]` is comment i's width, outline included, on a kReferenceLines-high
// picture; on another height it is scaled by Scale().
struct LanePlan {
    LayoutParams params;
    int laneHeight = 1;
    int lanes = 0;                   // scrolling and top lanes; bottom lanes as many
    std::vector<std::int16_t> lane;  // per comment: its first lane, -1 when dropped
    std::vector<float> width;        // per comment: its width in pixels on this picture
};

LanePlan PlanLanes(const CommentList& list, const std::vector<float>& referenceWidths, LayoutParams params);

struct Placed {
    std::uint32_t index = 0;  // into CommentList::comments
    int x = 0;                // the comment's top left corner, in picture pixels
    int y = 0;
    int width = 0;
    int height = 0;
};

// The comments on the picture at `time` (the comments' own time: the playing time minus the
// offset the user set), back to front (earlier comments first). `out` is cleared first.
void Place(const CommentList& list, const LanePlan& plan, double time, std::vector<Placed>& out);

}  // namespace qintaro::comments
