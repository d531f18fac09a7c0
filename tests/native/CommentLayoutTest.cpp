// Where comments stand at a time: exact places at exact times, whatever was asked before; lanes
// that never overlap; comments dropped when every lane is taken; the density's part of the
// picture.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "player/comments/CommentLayout.h"

namespace qintaro::comments {
namespace {

// One comment as the tests describe it. Make splits it into the list the layout reads and a
// separate width vector.
struct Input {
    double time;
    Mode mode;
    float width;  // on a 1080-line picture
    int size = kStandardSize;
};

// The list and the widths stay index-aligned, so widths[i] belongs to list.comments[i]; the tests
// rely on this when they read b.widths[p.index].
struct Built {
    CommentList list;
    std::vector<float> widths;
};

// Pushes each input into both vectors in the same order, so a comment's index in the list is its
// position in inputs. The size is narrowed to uint16_t, so it must fit.
Built Make(const std::vector<Input>& inputs)
{
    Built b;
    for (const Input& in : inputs) {
        Comment c;
        c.time = in.time;
        c.mode = in.mode;
        c.size = static_cast<std::uint16_t>(in.size);
        b.list.comments.push_back(c);
        b.widths.push_back(in.width);
    }
    return b;
}

// Place is given the same list the plan was built from, so each index it returns refers to b.list.
std::vector<Placed> At(const Built& b, const LanePlan& plan, double t)
{
    std::vector<Placed> out;
    Place(b.list, plan, t, out);
    return out;
}

TEST(CommentLayout, EachKindStandsWhereItsTimeSays)
{
    // A 1080-line picture 1000 wide: widths as given, lanes 25 + 6 = 31 pixels.
    const Built b = Make({{10, Mode::Scroll, 200}, {10, Mode::Top, 300}, {10, Mode::Bottom, 100}, {10, Mode::Reverse, 200}});
    // The plan is built once and reused for every row below; the loop then checks that what Place
    // returns depends only on the plan and t.
    const LanePlan plan = PlanLanes(b.list, b.widths, {1000, 1080, 1.0});
    ASSERT_EQ(plan.laneHeight, 31);
    const int line = LineHeight(kStandardSize, 1080);
    // At t = 10 the scrolling comment enters at x = 1000 and the reverse one at -200, just off the
    // left edge. Top and bottom are centred: (1000 - 300) / 2 = 350 and (1000 - 100) / 2 = 450.
    // The reverse one shares lanes with the scrolling one, so it takes lane 1 at y = 31.
    struct Row {
        double t;
        std::vector<Placed> want;  // index, x, y, width, height
    } rows[] = {
        {9.999, {}},
        {10, {{0, 1000, 0, 200, line}, {1, 350, 0, 300, line}, {2, 450, 1080 - line, 100, line}, {3, -200, 31, 200, line}}},
        // Halfway: the scrolling ones have gone (1000 + 200) / 2 pixels.
        {14 - 1e-9, {{0, 400, 0, 200, line}, {1, 350, 0, 300, line}, {2, 450, 1080 - line, 100, line}, {3, 399, 31, 200, line}}},
        {14, {{0, 400, 0, 200, line}, {3, 400, 31, 200, line}}},  // top and bottom stand 4 s
        {17.5, {{0, -125, 0, 200, line}, {3, 925, 31, 200, line}}},
        {18, {}},
    };
    // Asked in any order (a seek back, a jump ahead), each time gives the same answer.
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 asks the rows forward and pass 1 backward (5 - k), like a seek back; both passes
        // must match the same table.
        for (int k = 0; k < 6; ++k) {
            const Row& row = rows[pass == 0 ? k : 5 - k];
            const std::vector<Placed> got = At(b, plan, row.t);
            ASSERT_EQ(got.size(), row.want.size()) << "t=" << row.t;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].index, row.want[i].index) << "t=" << row.t;
                // Positions are compared exactly. At 14 - 1e-9 the reverse one has gone
                // 599.99999985 pixels from -200 and stands at 399, not 400, so positions are
                // rounded down.
                EXPECT_EQ(got[i].x, row.want[i].x) << "t=" << row.t << " #" << got[i].index;
                EXPECT_EQ(got[i].y, row.want[i].y) << "t=" << row.t << " #" << got[i].index;
                EXPECT_EQ(got[i].width, row.want[i].width) << "t=" << row.t;
                EXPECT_EQ(got[i].height, row.want[i].height) << "t=" << row.t;
            }
        }
    }
}

TEST(CommentLayout, LongAndShortCommentsCrossInTheSameTimeAndScaleWithThePicture)
{
    // Both cross the 1920-wide picture in the same time, so the wide one moves faster: (1920 +
    // 1000) / 8 = 365 px/s against (1920 + 100) / 8 = 252.5 px/s.
    const Built b = Make({{0, Mode::Scroll, 100}, {0, Mode::Scroll, 1000}});
    for (int height : {540, 1080, 2160}) {
        const LanePlan plan = PlanLanes(b.list, b.widths, {1920, height, 1.0});
        // Widths are given for 1080 lines and scale with the height, so a width of 100 becomes 50
        // at 540 lines.
        const double scale = height / 1080.0;
        for (double t : {0.0, 2.0, 7.9}) {
            const std::vector<Placed> got = At(b, plan, t);
            ASSERT_EQ(got.size(), 2u);
            for (const Placed& p : got) {
                const double w = b.widths[p.index] * scale;
                EXPECT_EQ(p.width, static_cast<int>(std::ceil(w)));
                // The one-pixel tolerance covers the rounding of x and of the scaled width.
                EXPECT_NEAR(p.x, 1920 - t * (1920 + w) / kScrollSeconds, 1.0) << "height " << height << " t=" << t;
                EXPECT_EQ(p.height, LineHeight(kStandardSize, height));
            }
        }
        // At exactly 8 s both have left, so the interval a comment is shown in is half-open.
        EXPECT_TRUE(At(b, plan, 8.0).empty());
    }
    EXPECT_EQ(FontPixels(25, 1080), 25);
    // 25 * 540 / 1080 = 12.5, which becomes 13.
    EXPECT_EQ(FontPixels(25, 540), 13);
    EXPECT_EQ(FontPixels(36, 2160), 72);
    // On a small picture not below 12 pixels for the standard size, the others in proportion.
    EXPECT_EQ(FontPixels(25, 240), 12);
    EXPECT_EQ(FontPixels(50, 240), 24);
    EXPECT_EQ(FontPixels(25, 480), 12);
    const Built small = Make({{0, Mode::Scroll, 100}});
    const LanePlan plan = PlanLanes(small.list, small.widths, {320, 240, 1.0});
    // The plan scales widths by the font's actual ratio 12 / 25, not by 240 / 1080, so this
    // comment is 48 pixels wide, not about 22.
    EXPECT_FLOAT_EQ(plan.width[0], 100 * 12.0f / 25);
    EXPECT_EQ(plan.laneHeight, LineHeight(kStandardSize, 240));
}

bool Overlap(const Placed& a, const Placed& b)
{
    // The strict comparisons count boxes that only touch at an edge as apart, so neighbouring
    // lanes pass.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(CommentLayout, CommentsOfAKindNeverOverlapAndStayInTheirPart)
{
    // A fixed seed gives the same 6000 comments on every run, so a failure can be repeated.
    std::mt19937 random(23);
    std::uniform_real_distribution<double> time(0, 120);
    std::uniform_real_distribution<float> width(20, 900);
    // Scroll appears three times, so half the comments scroll and a sixth are of each other kind;
    // in the sizes, 25 is likewise drawn two times in five.
    const Mode modes[] = {Mode::Scroll, Mode::Scroll, Mode::Scroll, Mode::Reverse, Mode::Top, Mode::Bottom};
    const int sizes[] = {18, 25, 25, 36, 64};
    std::vector<Input> inputs;
    for (int i = 0; i < 6000; ++i)  // 50 a second
        inputs.push_back({time(random), modes[random() % 6], width(random), sizes[random() % 5]});
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.time < b.time; });
    const Built b = Make(inputs);
    for (double area : {0.25, 0.5, 1.0}) {
        for (LayoutParams params : {LayoutParams{1280, 720, area}, LayoutParams{1920, 1080, area}, LayoutParams{500, 300, area}}) {
            const LanePlan plan = PlanLanes(b.list, b.widths, params);
            std::size_t shown = 0, dropped = 0;
            // A lane of -1 marks a dropped comment.
            for (std::int16_t lane : plan.lane)
                (lane >= 0 ? shown : dropped) += 1;
            EXPECT_GT(shown, 100u);
            EXPECT_GT(dropped, 0u) << "50 a second fill every lane";
            // The height taken by whole lanes. For example, at 1080 lines and area 0.5 there are
            // 17 lanes of 31 pixels, which is 527 of the 540 allowed.
            const int part = plan.lanes * plan.laneHeight;
            EXPECT_LE(part, params.height * area + 1e-9);
            // The 0.37 s step makes the samples fall at varied points of each comment's life.
            for (double t = 0; t < 125; t += 0.37) {
                const std::vector<Placed> got = At(b, plan, t);
                for (std::size_t i = 0; i < got.size(); ++i) {
                    const Mode mi = b.list.comments[got[i].index].mode;
                    if (mi == Mode::Bottom) {
                        EXPECT_GE(got[i].y, params.height - part);
                        EXPECT_LE(got[i].y + got[i].height, params.height);
                    } else {
                        EXPECT_GE(got[i].y, 0);
                        EXPECT_LE(got[i].y + got[i].height, part + plan.laneHeight);
                    }
                    for (std::size_t j = i + 1; j < got.size(); ++j) {
                        const Mode mj = b.list.comments[got[j].index].mode;
                        // Reverse comments share lanes with scrolling ones, so the two are checked
                        // against each other; comments of different pools may cover each other.
                        const auto pool = [](Mode m) { return m == Mode::Reverse ? Mode::Scroll : m; };
                        if (pool(mi) == pool(mj)) {
                            ASSERT_FALSE(Overlap(got[i], got[j]))
                                << "t=" << t << " area " << area << " " << params.width << "x" << params.height
                                << ": comments " << got[i].index << " and " << got[j].index;
                        }
                    }
                }
            }
        }
    }
}

TEST(CommentLayout, ACommentIsDroppedWhenEveryLaneIsTaken)
{
    // Lanes of 31 pixels on a 1080-line picture: a tenth of it holds three, a twentieth one.
    const Built b = Make({{0, Mode::Scroll, 300}, {0, Mode::Scroll, 300}, {0.1, Mode::Scroll, 300}, {0.2, Mode::Scroll, 300},
                          {0, Mode::Top, 50}, {1, Mode::Top, 50}, {4, Mode::Top, 50}});
    // 108 pixels hold three lanes of 31. The same division gives the counts below: 270 / 31, 540 /
    // 31 and 1080 / 31 round down to 8, 17 and 34.
    const LanePlan three = PlanLanes(b.list, b.widths, {1000, 1080, 0.1});
    ASSERT_EQ(three.lanes, 3);
    // The fourth scrolling comment finds all three lanes taken. The top comments use their own
    // lanes: the one at 1 s finds lane 0 still held, and the one at 4 s reuses lane 0, since the
    // first stood for exactly 4 s.
    EXPECT_EQ(three.lane, (std::vector<std::int16_t>{0, 1, 2, -1, 0, 1, 0}));
    // At 0.3 s, the three placed scrolling comments and the top one at 0 s are shown.
    EXPECT_EQ(At(b, three, 0.3).size(), 4u);
    EXPECT_EQ(PlanLanes(b.list, b.widths, {1000, 1080, 0.25}).lanes, 8);
    EXPECT_EQ(PlanLanes(b.list, b.widths, {1000, 1080, 0.5}).lanes, 17);
    EXPECT_EQ(PlanLanes(b.list, b.widths, {1000, 1080, 1.0}).lanes, 34);
    // With a single lane, the comments at 0.1 s and 0.2 s come before it frees, and the top one at
    // 1 s comes while the first still stands.
    const LanePlan one = PlanLanes(b.list, b.widths, {1000, 1080, 0.05});
    ASSERT_EQ(one.lanes, 1);
    // The lane comes free once the first has fully come in and will be gone before the next
    // reaches the far side: 8 s x (300 + gap) / (1000 + 300 + gap) after it.
    EXPECT_EQ(one.lane, (std::vector<std::int16_t>{0, -1, -1, -1, 0, -1, 0}));

    // A large comment takes as many lanes as its line needs, and finds them together.
    const Built big = Make({{0, Mode::Scroll, 100, 25}, {0, Mode::Scroll, 100, 50}, {0, Mode::Scroll, 100, 25}});
    // The size-50 line needs two lanes, 1 and 2, and lane records only the first of them; the
    // third comment therefore lands in lane 3.
    const LanePlan bigPlan = PlanLanes(big.list, big.widths, {1000, 1080, 1.0});
    EXPECT_EQ(bigPlan.lane, (std::vector<std::int16_t>{0, 1, 3}));
}

TEST(CommentLayout, NothingIsPlacedWithoutAPictureOrWidths)
{
    const Built b = Make({{0, Mode::Scroll, 100}});
    // A zero-sized picture, an empty width vector and an empty list each leave Place with nothing
    // to place.
    EXPECT_TRUE(At(b, PlanLanes(b.list, b.widths, {0, 0, 1.0}), 1).empty());
    EXPECT_TRUE(At(b, PlanLanes(b.list, {}, {1000, 1080, 1.0}), 1).empty());
    const Built none = Make({});
    EXPECT_TRUE(At(none, PlanLanes(none.list, none.widths, {1000, 1080, 1.0}), 1).empty());
}

}  // namespace
}  // namespace qintaro::comments
