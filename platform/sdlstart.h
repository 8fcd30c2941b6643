// Every start of an SDL subsystem in the program goes through here, so the
// settings SDL reads only at its first start are made before it: SDL must not
// take SIGINT and SIGTERM for itself (the game ends on them through its own
// shutdown, see platform/interrupt.h).
#pragma once
#include <cstdint>

// SDL_InitSubSystem with the program's settings first; 0 on success.
int SDLSTART_init(uint32_t subsystems);
