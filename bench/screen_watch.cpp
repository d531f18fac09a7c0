// screen_watch: times a program's window from outside, by its pixels on the X screen.
//
//   screen_watch X Y W H -- COMMAND [ARGS...]
//
// Starts COMMAND (in its own process group) and reads the screen rectangle X,Y,W,H every
// millisecond. "shown": 5 % of the sampled pixels differ from the rectangle as it was before the
// start (a window has appeared there). "picture": 10 % of them are pure test-pattern colours (one
// channel at least 200, another at most 30), which no window frame or desktop here has. Then the
// process group is ended. Prints: shown_ms=... picture_ms=... (-1 when not seen within 20 s) and
// start_unix_ms=..., the calendar time of the start.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned long> grab(Display* display, int x, int y, int w, int h)
{
    std::vector<unsigned long> out;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image)
        return out;
    for (int py = 0; py < h; py += 4)
        for (int px = 0; px < w; px += 4)
            out.push_back(XGetPixel(image, px, py));
    XDestroyImage(image);
    return out;
}

bool pure(unsigned long p)
{
    const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
    return std::max({r, g, b}) >= 200 && std::min({r, g, b}) <= 30;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 7 || std::string_view(argv[5]) != "--") {
        std::fprintf(stderr, "usage: screen_watch X Y W H -- COMMAND [ARGS...]\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_watch: no X display\n");
        return 1;
    }
    const std::vector<unsigned long> before = grab(display, x, y, w, h);
    if (before.empty())
        return 1;
    const auto start = Clock::now();
    // The calendar time of the start, to lay these figures beside a trace written by the program.
    const double startUnix = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[6], argv + 6);
        _exit(127);
    }
    setpgid(child, child);
    double shown = -1, picture = -1;
    while (picture < 0) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (ms > 20000 || waitpid(child, nullptr, WNOHANG) == child)
            break;
        const std::vector<unsigned long> now = grab(display, x, y, w, h);
        std::size_t changed = 0, coloured = 0;
        for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) {
            changed += now[i] != before[i];
            coloured += pure(now[i]);
        }
        if (shown < 0 && changed * 20 >= now.size())
            shown = ms;
        if (coloured * 10 >= now.size())
            picture = ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(-child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    std::printf("shown_ms=%.1f picture_ms=%.1f start_unix_ms=%.3f\n", shown, picture, startUnix);
    return picture < 0;
}
