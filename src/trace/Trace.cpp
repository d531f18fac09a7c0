#include "trace/Trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace qintaro::trace {
namespace {

using Clock = std::chrono::steady_clock;

enum : int { kUnknown, kOff, kOn };
std::atomic<int> g_state{kUnknown};

struct Sink {
    std::mutex mutex;
    std::FILE* file = nullptr;
    bool hasOrigin = false;
    bool clockWritten = false;
    Clock::time_point origin;
    std::set<std::string, std::less<>> seen;
    int threads = 0;
};

Sink& TheSink()
{
    static Sink* sink = new Sink;  // never destroyed: engine threads may mark during exit
    return *sink;
}

bool Decide() noexcept
{
    int state = g_state.load(std::memory_order_acquire);
    if (state != kUnknown)
        return state == kOn;
    try {
        Sink& sink = TheSink();
        std::lock_guard lock(sink.mutex);
        state = g_state.load(std::memory_order_relaxed);
        if (state == kUnknown) {
            const char* path = std::getenv("QINTARO_TRACE");
            if (path && *path)
                sink.file = std::fopen(path, "ab");
            state = sink.file ? kOn : kOff;
            g_state.store(state, std::memory_order_release);
        }
    } catch (...) {
        state = kOff;  // no memory for the trace: it stays off
        g_state.store(state, std::memory_order_release);
    }
    return state == kOn;
}

int ThreadNumber(Sink& sink)
{
    thread_local int number = 0;
    if (number == 0)
        number = ++sink.threads;
    return number;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Called with the sink's lock held.
void Write(Sink& sink, Clock::time_point at, std::string_view event, std::string_view detail)
{
    if (!sink.hasOrigin) {
        sink.hasOrigin = true;
        sink.origin = at;
    }
    if (!sink.clockWritten) {
        // Ties the steady clock to the calendar, so that other tools' times can be laid beside.
        sink.clockWritten = true;
        const auto steady = Clock::now();
        const auto system = std::chrono::system_clock::now();
        std::fprintf(sink.file, "# steady %.3f ms = unix time %.3f ms\n", Ms(steady.time_since_epoch()),
                     std::chrono::duration<double, std::milli>(system.time_since_epoch()).count());
    }
    char head[96];
    std::snprintf(head, sizeof head, "%.3f\t%.3f\t%d\t", Ms(at - sink.origin), Ms(at.time_since_epoch()),
                  ThreadNumber(sink));
    std::string line = head;
    line.append(event);
    if (!detail.empty())
        line.append(" ").append(detail);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), sink.file);
    // Written through at once: the program may be ended from outside at any moment.
    std::fflush(sink.file);
}

}  // namespace

bool Enabled() noexcept
{
    return Decide();
}

void Mark(std::string_view event, std::string_view detail) noexcept
{
    if (!Decide())
        return;
    const Clock::time_point now = Clock::now();
    try {
        Sink& sink = TheSink();
        std::lock_guard lock(sink.mutex);
        Write(sink, now, event, detail);
    } catch (...) {
        // Out of memory: the line is left out.
    }
}

void MarkFirst(std::string_view event, std::string_view detail) noexcept
{
    if (!Decide())
        return;
    const Clock::time_point now = Clock::now();
    try {
        Sink& sink = TheSink();
        std::lock_guard lock(sink.mutex);
        if (sink.seen.emplace(event).second)
            Write(sink, now, event, detail);
    } catch (...) {
        // Out of memory: the line is left out.
    }
}

void SetOrigin(Clock::time_point origin, std::string_view event) noexcept
{
    if (!Decide())
        return;
    try {
        Sink& sink = TheSink();
        std::lock_guard lock(sink.mutex);
        sink.hasOrigin = true;
        sink.origin = origin;
        Write(sink, origin, event, {});
    } catch (...) {
        // Out of memory: the line is left out.
    }
}

}  // namespace qintaro::trace
