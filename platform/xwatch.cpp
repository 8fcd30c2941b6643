#include "platform/xwatch.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

using XErrorFn = int (*)(Display*, XErrorEvent*);
using XSetErrorHandlerFn = XErrorFn (*)(XErrorFn);

constexpr int kWatched = 8;
std::atomic<unsigned long> gWatched[kWatched];
std::atomic<XErrorFn> gPrevious{nullptr};
std::atomic<bool> gLost{false};      // a loss the pump has not taken yet
std::atomic<bool> gEverLost{false};  // a window was lost in this run

void noteLoss() {
    gEverLost = true;
    gLost = true;
}

bool watched(unsigned long xid) {
    if (xid == 0) return false;
    for (const auto& w : gWatched)
        if (w.load() == xid) return true;
    return false;
}

// Runs on whichever thread made the failing request, inside Xlib: it only
// notes the loss and asks X for nothing. Once a window is lost, SDL's event
// handling still asks about it and its parent, the parent read from a reply
// that failed (an uninitialised id): any bad window is part of that loss.
int onError(Display* display, XErrorEvent* error) {
    constexpr unsigned char kBadWindow = 3, kBadDrawable = 9;
    const bool badWindow = error->error_code == kBadWindow || error->error_code == kBadDrawable;
    if (badWindow && watched(error->resourceid)) {
        noteLoss();
        return 0;
    }
    if (badWindow && gEverLost.load()) return 0;
    const XErrorFn previous = gPrevious.load();
    return previous ? previous(display, error) : 0;
}

// The X window of an SDL window, 0 when it has none.
unsigned long xWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

// Xlib's own functions, as SDL loaded it: the handler is the process's.
void* xlibFunction(const char* name) {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return lib ? dlsym(lib, name) : nullptr;
}

// The connection of a lost window being destroyed, to be settled after.
Display* gSettle = nullptr;

}  // namespace

void XWATCH_add(SDL_Window* window) {
    const unsigned long xid = xWindowOf(window);
    if (xid == 0) return;
    static const auto setHandler = reinterpret_cast<XSetErrorHandlerFn>(xlibFunction("XSetErrorHandler"));
    if (!setHandler) return;
    for (auto& w : gWatched) {
        unsigned long free = 0;
        if (w.compare_exchange_strong(free, xid)) break;
    }
    // SDL sets its handler when its video starts and puts back the one it
    // found when it ends: ours goes in front of whatever is there now.
    const XErrorFn previous = setHandler(&onError);
    if (previous != &onError) gPrevious = previous;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void XWATCH_remove(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    if (gEverLost.load()) {
        // Destroying it again fails too: the failure is taken here, before
        // SDL puts its own handler back as its video ends.
        gSettle = info.info.x11.display;
        return;
    }
    for (auto& w : gWatched) {
        unsigned long mine = static_cast<unsigned long>(info.info.x11.window);
        w.compare_exchange_strong(mine, 0);
    }
}

void XWATCH_settle() {
    using XSyncFn = int (*)(Display*, int);
    static const auto sync = reinterpret_cast<XSyncFn>(xlibFunction("XSync"));
    if (gSettle && sync) sync(gSettle, 0);
    gSettle = nullptr;
}

void XWATCH_noteevent(const SDL_Event& event) {
    const SDL_SysWMmsg* msg = event.type == SDL_SYSWMEVENT ? event.syswm.msg : nullptr;
    if (msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == DestroyNotify &&
        watched(static_cast<unsigned long>(msg->msg.x11.event.xdestroywindow.window)))
        noteLoss();
}

bool XWATCH_takelost() { return gLost.exchange(false); }

#else

void XWATCH_add(SDL_Window*) {}
void XWATCH_remove(SDL_Window*) {}
void XWATCH_settle() {}
void XWATCH_noteevent(const SDL_Event&) {}
bool XWATCH_takelost() { return false; }

#endif
