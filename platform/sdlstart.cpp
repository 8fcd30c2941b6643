#include "platform/sdlstart.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {
const char* namedDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* d = SDL_getenv(name); d && *d) return d;
    return nullptr;
}
}  // namespace

int SDLSTART_init(uint32_t subsystems) {
    // Above the environment too: SDL's handlers would swallow Ctrl+C as an
    // event nobody reads.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    const int result = SDL_InitSubSystem(subsystems);
    if (result != 0 || !(subsystems & SDL_INIT_VIDEO)) return result;
    // When the display it was given cannot be opened (an X server not up
    // yet), SDL falls back to its off-screen driver without a word, and the
    // game would run in a window nobody sees. Off screen only by name, or
    // where no display was named at all (an unattended run).
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* display = namedDisplay();
    if ((asked && *asked) || !display || !driver || (strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0))
        return result;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) fprintf(stderr, "cannot open the display \"%s\"\n", display);
    SDL_SetError("cannot open the display \"%s\"", display);
    return -1;
}

namespace {
std::atomic<bool> gProcessEnding{false};
}

void SDLSTART_setprocessending(bool ending) { gProcessEnding = ending; }
bool SDLSTART_isprocessending() { return gProcessEnding; }
