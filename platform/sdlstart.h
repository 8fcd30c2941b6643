// Every start of an SDL subsystem in the program goes through here, so the
// settings SDL reads only at its first start are made before it: SDL must not
// take SIGINT and SIGTERM for itself (the game ends on them through its own
// shutdown, see platform/interrupt.h).
#pragma once
#include <cstdint>

// SDL_InitSubSystem with the program's settings first; 0 on success.
int SDLSTART_init(uint32_t subsystems);

// The process ends once the game's shutdown returns. A window or sound device
// that only the process's end would take down anyway, and whose taking down
// would wait on something (a window manager's answer, the sound device's
// period), is then left to it. Set once the game's shutdown begins.
void SDLSTART_setprocessending(bool ending);
bool SDLSTART_isprocessending();
