// SDL's virtual pads, plugged into the machine and pulled out as a player
// does with a real one.
#pragma once
#include <SDL.h>

namespace testsupport {

// Plugs in a virtual pad of this description and opens it; null when SDL
// refuses either. The index names the pad only while nothing else is plugged
// in or out, so both are done under SDL's joystick lock.
inline SDL_Joystick* PlugVirtualPad(const SDL_VirtualJoystickDesc& desc) {
    SDL_LockJoysticks();
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (index >= 0 && !pad) SDL_JoystickDetachVirtual(index);
    SDL_UnlockJoysticks();
    return pad;
}

// Pulls the virtual pad out, whatever is held on it, and closes it.
inline void PullVirtualPad(SDL_Joystick* pad) {
    if (!pad) return;
    SDL_LockJoysticks();
    const SDL_JoystickID instance = SDL_JoystickInstanceID(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    SDL_JoystickClose(pad);
    SDL_UnlockJoysticks();
}

}  // namespace testsupport
