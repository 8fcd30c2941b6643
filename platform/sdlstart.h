// Every start of an SDL subsystem in the program goes through here, so the
// settings SDL reads only at its first start are made before it: SDL must not
// take SIGINT and SIGTERM for itself (the game ends on them through its own
// shutdown, see platform/interrupt.h).
#pragma once
#include <cstdint>

// SDL_InitSubSystem with the program's settings first; 0 on success.
int SDLSTART_init(uint32_t subsystems);

// SDL's video for a question about the display (its size, its colour depth):
// 0 once it is up. Started here when nothing else has it, it is not stopped
// after the answer but held for whoever starts the video next (the graphics
// device, a window: SDLSTART_init takes the hold over), since each start opens
// the connection to the display server anew, dozens of round trips that take
// seconds on a busy machine.
int SDLSTART_videoforquery();
// Lets the hold go when nothing took it over (a device that needs no display).
void SDLSTART_releasevideohold();
bool SDLSTART_videoheld();

// The process ends once the game's shutdown returns. A window or sound device
// that only the process's end would take down anyway, and whose taking down
// would wait on something (a window manager's answer, the sound device's
// period), is then left to it. Set once the game's shutdown begins.
void SDLSTART_setprocessending(bool ending);
bool SDLSTART_isprocessending();
