#include "platform/sdlstart.h"

#include <SDL.h>

#include <atomic>

namespace {
std::atomic<bool> gProcessEnding{false};
std::atomic<bool> gVideoHeld{false};

int start(uint32_t subsystems) {
    // Above the environment too: SDL's handlers would swallow Ctrl+C as an
    // event nobody reads.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    return SDL_InitSubSystem(subsystems);
}
}  // namespace

int SDLSTART_init(uint32_t subsystems) {
    const int result = start(subsystems);
    // The new user holds the video now: the hold for the display's questions
    // is given up, the connection stays.
    if (result == 0 && (subsystems & SDL_INIT_VIDEO)) SDLSTART_releasevideohold();
    return result;
}

int SDLSTART_videoforquery() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    if (start(SDL_INIT_VIDEO) != 0) return -1;
    gVideoHeld = true;
    return 0;
}

void SDLSTART_releasevideohold() {
    if (gVideoHeld.exchange(false)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SDLSTART_videoheld() { return gVideoHeld; }

void SDLSTART_setprocessending(bool ending) { gProcessEnding = ending; }
bool SDLSTART_isprocessending() { return gProcessEnding; }
