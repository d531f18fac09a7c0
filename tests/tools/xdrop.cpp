// Drops files on a window from the X side, as a Linux file manager does it (the XDND protocol):
// the program under Wine receives them through Wine's own drop handling, which builds the
// WM_DROPFILES message inside the program's process, as the shell does on Windows.
//
//   xdrop X Y FILE...    X, Y: the drop point in the Windows desktop's coordinates
//
// Exit code 0 when the window took the drop (the drag ended with "finished"), 1 when it refused
// it, 2 on a usage or X error, 3 when it did not answer within five seconds.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string FileUri(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// The window taking drops at a point of the root window: the topmost one there that says it
// speaks XDND (Wine marks its top-level windows, or its desktop window, so).
Window DropTarget(Display* d, Window root, int x, int y, Atom aware)
{
    Window found = None, at = root;
    for (;;) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, at, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success && type != None)
            found = at;
        if (data)
            XFree(data);
        int cx, cy;
        Window child = None;
        if (!XTranslateCoordinates(d, root, at, x, y, &cx, &cy, &child) || child == None)
            return found;
        at = child;
    }
}

void Send(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: xdrop X Y FILE...\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xdrop: no X display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(d);
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               leave = atom("XdndLeave"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy"),
               uriList = atom("text/uri-list");

    std::string uris;
    for (int i = 3; i < argc; ++i)
        uris += FileUri(argv[i]) + "\r\n";

    // The desktop's (0, 0) is the top left of Wine's desktop window (the screen's top-level
    // window there), or of the screen.
    const int wx = std::atoi(argv[1]), wy = std::atoi(argv[2]);
    int ox = 0, oy = 0, cx, cy;
    Window desktop = None;
    if (XTranslateCoordinates(d, root, root, 1, 1, &cx, &cy, &desktop) && desktop != None) {
        Window child;
        XTranslateCoordinates(d, desktop, root, 0, 0, &ox, &oy, &child);
    }
    const int rx = ox + wx, ry = oy + wy;
    const Window target = DropTarget(d, root, rx, ry, aware);
    if (target == None) {
        std::fprintf(stderr, "xdrop: no window takes drops at %d,%d\n", wx, wy);
        return 2;
    }

    const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, source, CurrentTime);
    Send(d, target, enter, long(source), 5L << 24, long(uriList), 0, 0);
    Send(d, target, position, long(source), 0, (long(rx) << 16) | ry, CurrentTime, long(copy));

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int result = 3;
    bool dropped = false;
    while (result == 3 && std::chrono::steady_clock::now() < until) {
        if (!XPending(d)) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(d), &fds);
            timeval tv{0, 50000};
            select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) {
            // The window asks for the names: hand them over as a URI list.
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = d;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = None;
            if (r.target == uriList && r.property != None) {
                XChangeProperty(d, r.requestor, r.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
                reply.xselection.property = r.property;
            }
            XSendEvent(d, r.requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (e.type == ClientMessage && Atom(e.xclient.message_type) == status && !dropped) {
            if (e.xclient.data.l[1] & 1) {
                Send(d, target, drop, long(source), 0, CurrentTime, 0, 0);
                dropped = true;
            } else {
                Send(d, target, leave, long(source), 0, 0, 0, 0);
                result = 1;
            }
        } else if (e.type == ClientMessage && Atom(e.xclient.message_type) == finished) {
            result = 0;
        }
    }
    if (result == 3)
        std::fprintf(stderr, "xdrop: window 0x%lx did not answer a drop at %d,%d\n", target, rx, ry);
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return result;
}
