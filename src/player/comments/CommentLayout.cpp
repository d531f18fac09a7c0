#include "player/comments/CommentLayout.h"

#include <algorithm>
#include <cmath>

namespace qintaro::comments {
namespace {

double Life(Mode mode) { return mode == Mode::Scroll || mode == Mode::Reverse ? kScrollSeconds : kFixedSeconds; }

// The last comment that took a lane: when it started, how wide it is and which way it goes.
struct Occupant {
    double start = -1e300;
    double width = 0;
    Mode mode = Mode::Scroll;
};

// Whether a moving comment starting at `start`, `width` wide, may follow `last` in its lane on a
// picture `pictureWidth` wide without ever touching it. Both take kScrollSeconds to cross, at
// (W + w) / kScrollSeconds: the follower must wait until the one ahead has fully come in, and
// until the one ahead will be gone when the follower's head reaches the far side (it may be
// faster). Against one going the other way, it waits until that one is gone.
bool MovingLaneFree(const Occupant& last, Mode mode, double start, double width, double pictureWidth)
{
    if (last.mode != mode)
        return start >= last.start + kScrollSeconds;
    const double ahead = last.width / (pictureWidth + last.width);
    const double follower = width / (pictureWidth + width);
    return start >= last.start + kScrollSeconds * std::max(ahead, follower);
}

}  // namespace

double Scale(int height)
{
    constexpr double smallest = 12.0 / kStandardSize;
    return std::max(double(height) / kReferenceLines, smallest);
}

int FontPixels(int size, int height)
{
    return std::max(1, static_cast<int>(std::lround(size * Scale(height))));
}

int LineHeight(int size, int height)
{
    const int font = FontPixels(size, height);
    return font + std::max(2, font / 4);  // the outline and a little room between lines
}

LanePlan PlanLanes(const CommentList& list, const std::vector<float>& referenceWidths, LayoutParams params)
{
    LanePlan plan;
    plan.params = params;
    const std::size_t n = list.comments.size();
    plan.lane.assign(n, -1);
    plan.width.assign(n, 0.0f);
    if (params.width <= 0 || params.height <= 0 || referenceWidths.size() != n)
        return plan;
    plan.laneHeight = LineHeight(kStandardSize, params.height);
    const double area = std::clamp(params.area, 0.0, 1.0);
    plan.lanes = std::max(1, static_cast<int>(params.height * area) / plan.laneHeight);
    const double scale = Scale(params.height);
    // A little space between two comments in a lane, so that they read as two.
    const double gap = plan.laneHeight;

    std::vector<Occupant> moving(plan.lanes), top(plan.lanes), bottom(plan.lanes);
    for (std::size_t i = 0; i < n; ++i) {
        const Comment& c = list.comments[i];
        const double width = referenceWidths[i] * scale;
        plan.width[i] = static_cast<float>(width);
        const int span = std::max(1, (LineHeight(c.size, params.height) + plan.laneHeight - 1) / plan.laneHeight);
        std::vector<Occupant>& pool = c.mode == Mode::Top ? top : c.mode == Mode::Bottom ? bottom : moving;
        const bool fixed = c.mode == Mode::Top || c.mode == Mode::Bottom;
        for (int first = 0; first + span <= plan.lanes; ++first) {
            bool free = true;
            for (int l = first; l < first + span && free; ++l) {
                free = fixed ? c.time >= pool[l].start + kFixedSeconds
                             : MovingLaneFree(pool[l], c.mode, c.time, width + gap, params.width);
            }
            if (!free)
                continue;
            for (int l = first; l < first + span; ++l)
                pool[l] = Occupant{c.time, width + gap, c.mode};
            plan.lane[i] = static_cast<std::int16_t>(first);
            break;
        }
    }
    return plan;
}

void Place(const CommentList& list, const LanePlan& plan, double time, std::vector<Placed>& out)
{
    out.clear();
    const auto& comments = list.comments;
    if (plan.lane.size() != comments.size() || plan.params.width <= 0)
        return;
    const double w = plan.params.width;
    const int h = plan.params.height;
    // Comments that may still be on the picture started at most kScrollSeconds ago.
    auto it = std::lower_bound(comments.begin(), comments.end(), time - kScrollSeconds,
                               [](const Comment& c, double t) { return c.time < t; });
    for (; it != comments.end() && it->time <= time; ++it) {
        const std::size_t i = static_cast<std::size_t>(it - comments.begin());
        const Comment& c = *it;
        const double age = time - c.time;
        if (plan.lane[i] < 0 || age < 0 || age >= Life(c.mode))
            continue;
        Placed p;
        p.index = static_cast<std::uint32_t>(i);
        p.width = static_cast<int>(std::ceil(plan.width[i]));
        p.height = LineHeight(c.size, h);
        const double travelled = age * (w + plan.width[i]) / kScrollSeconds;
        switch (c.mode) {
        case Mode::Scroll: p.x = static_cast<int>(std::floor(w - travelled)); break;
        case Mode::Reverse: p.x = static_cast<int>(std::floor(travelled - plan.width[i])); break;
        default: p.x = static_cast<int>(std::floor((w - plan.width[i]) / 2)); break;
        }
        p.y = c.mode == Mode::Bottom ? h - (plan.lane[i] * plan.laneHeight) - p.height
                                     : plan.lane[i] * plan.laneHeight;
        out.push_back(p);
    }
}

}  // namespace qintaro::comments
