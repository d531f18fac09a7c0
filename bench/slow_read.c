// A slow disk for one file, loaded into a benchmark with LD_PRELOAD: every read of a file whose
// path ends in $SLOW_READ_PATH waits $SLOW_READ_LATENCY_MS (the seek and the request of a network
// share or a busy disk) and then as long as the bytes take at $SLOW_READ_MBPS megabytes a second,
// whether the kernel has them cached or not. Other files read at the machine's own speed.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#define MAX_FD 4096
static atomic_bool slow[MAX_FD];

static int matches(const char* path)
{
    const char* suffix = getenv("SLOW_READ_PATH");
    if (!suffix || !*suffix || !path)
        return 0;
    size_t n = strlen(path), m = strlen(suffix);
    return n >= m && strcmp(path + n - m, suffix) == 0;
}

static void mark(int fd, const char* path)
{
    if (fd >= 0 && fd < MAX_FD)
        atomic_store(&slow[fd], matches(path));
}

static void wait_for(size_t bytes)
{
    const char* l = getenv("SLOW_READ_LATENCY_MS");
    const char* b = getenv("SLOW_READ_MBPS");
    double seconds = (l ? atof(l) : 0.0) / 1000.0;
    double mbps = b ? atof(b) : 0.0;
    if (mbps > 0)
        seconds += (double)bytes / (mbps * 1048576.0);
    struct timespec t = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static mode_t mode_of(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

// Every way in which a file is opened by name, each marking the descriptor it gives.
#define OPENER(name, params, args)                  \
    int name params                                 \
    {                                               \
        va_list rest;                               \
        va_start(rest, flags);                      \
        mode_t mode = mode_of(flags, rest);         \
        va_end(rest);                               \
        int fd = NEXT(name) args;                   \
        mark(fd, path);                             \
        return fd;                                  \
    }

OPENER(open, (const char* path, int flags, ...), (path, flags, mode))
OPENER(open64, (const char* path, int flags, ...), (path, flags, mode))
OPENER(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
OPENER(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))

int close(int fd)
{
    if (fd >= 0 && fd < MAX_FD)
        atomic_store(&slow[fd], 0);
    return NEXT(close)(fd);
}

ssize_t read(int fd, void* buf, size_t count)
{
    ssize_t got = NEXT(read)(fd, buf, count);
    if (got > 0 && fd >= 0 && fd < MAX_FD && atomic_load(&slow[fd]))
        wait_for((size_t)got);
    return got;
}
