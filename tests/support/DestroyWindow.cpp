// qrz_destroy_window PID: destroys the top-level X windows of a process, as
// another client may (a window manager's kill, a tool): XDestroyWindow from a
// connection of its own, not a close request. Exit code 0 when one was
// destroyed, 1 when the process has none, 2 without a display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The pid a window says it belongs to (_NET_WM_PID, which SDL sets); 0 when none.
long PidOf(Display* display, Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PID\n", argv[0]);
        return 2;
    }
    const long pid = std::strtol(argv[1], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> theirs;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            if (PidOf(display, children[i], pidAtom) == pid) theirs.push_back(children[i]);
        if (children) XFree(children);
    }
    for (Window w : theirs) XDestroyWindow(display, w);
    XSync(display, False);
    XCloseDisplay(display);
    return theirs.empty() ? 1 : 0;
}
