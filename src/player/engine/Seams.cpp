#include "player/engine/Seams.h"

#include <atomic>

namespace qintaro::engine::seam {

namespace {
std::atomic<Hook> installed{nullptr};
}

void setHook(Hook hook) { installed.store(hook); }

void reach(Point point)
{
    if (Hook hook = installed.load(std::memory_order_acquire))
        hook(point);
}

}  // namespace qintaro::engine::seam
