// Fuzz target: a live-comment file, read by the comment reader in two blocks split where the
// input's first byte says, then laid out on a small picture at a few times.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/comments/CommentFile.h"
#include "player/comments/CommentLayout.h"

using namespace qintaro::comments;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t cut = data[0] % size;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    LoadLimits limits;
    limits.maxElementBytes = 4096;  // small, so that the skipping is reached too
    CommentReader reader(limits);
    if (reader.Feed(text, std::min(cut, length)) && cut < length)
        reader.Feed(text + cut, length - cut);
    const LoadResult result = reader.Finish();

    // What is kept is what the file holds: each text within the texts, each time a time.
    for (const Comment& c : result.list.comments) {
        if (std::size_t(c.textOffset) + c.textLength > result.list.text.size() || c.textLength == 0)
            __builtin_trap();
        if (!(c.time >= 0) || c.colour > 0xFFFFFF || c.size < 8 || c.size > 128)
            __builtin_trap();
    }
    if (result.list.text.size() > length)
        __builtin_trap();

    std::vector<float> widths;
    for (const Comment& c : result.list.comments)
        widths.push_back(float(c.textLength % 97) * 7.0f);
    const LanePlan plan = PlanLanes(result.list, widths, {320, 180, 0.5});
    std::vector<Placed> placed;
    for (const Comment& c : result.list.comments) {
        Place(result.list, plan, c.time + 1.0, placed);
        for (const Placed& p : placed)
            if (p.index >= result.list.comments.size() || p.height <= 0)
                __builtin_trap();
        if (placed.size() > 1000)
            break;
    }
    return 0;
}
