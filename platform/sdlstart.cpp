#include "platform/sdlstart.h"

#include <SDL.h>

#include <atomic>

int SDLSTART_init(uint32_t subsystems) {
    // Above the environment too: SDL's handlers would swallow Ctrl+C as an
    // event nobody reads.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    return SDL_InitSubSystem(subsystems);
}

namespace {
std::atomic<bool> gProcessEnding{false};
}

void SDLSTART_setprocessending(bool ending) { gProcessEnding = ending; }
bool SDLSTART_isprocessending() { return gProcessEnding; }
