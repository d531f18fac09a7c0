/*
 * Keeps the test hook and the count of running reader threads in process-wide atomics, shared by
 * every engine.
 */
#include "player/engine/Seams.h"

#include <atomic>

namespace qintaro::engine::seam {

namespace {
std::atomic<Hook> installed{nullptr};
std::atomic<int> readers{0};
}

void setHook(Hook hook) { installed.store(hook); }

void reach(Point point)
{
    // With no hook set, nothing is called.
    if (Hook hook = installed.load(std::memory_order_acquire))
        hook(point);
}

int readersRunning() { return readers.load(); }
void readerStarted() { readers.fetch_add(1); }
void readerEnded() { readers.fetch_sub(1); }

}  // namespace qintaro::engine::seam
