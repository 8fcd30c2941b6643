// A window destroyed under the game on X. Another client (a window manager's
// kill, a tool) may destroy the game's X window; SDL sends no close event for
// that. The window's DestroyNotify (a raw X event SDL passes on when asked)
// and the X error of the next drawing into it are both taken as the window
// lost, and the window's pump answers as to its close box. Without this the
// error reaches SDL's own X error handler, which ends the process or, with
// the display in a mode of the game's, deadlocks inside Xlib. Nothing is
// done on other video drivers.
#pragma once
#include <SDL.h>

// Watches the X window of an SDL window (from its creation).
void XWATCH_add(SDL_Window* window);
// Before SDL destroys a window: one destroyed the ordinary way is no longer
// watched; a lost one stays watched, as the errors of drawing into it may
// still come, and XWATCH_settle after SDL_DestroyWindow takes the error of
// destroying it again.
void XWATCH_remove(SDL_Window* window);
void XWATCH_settle();
// An SDL_SYSWMEVENT: notes a watched window's destruction.
void XWATCH_noteevent(const SDL_Event& event);
// True once for each loss noted since the last call.
bool XWATCH_takelost();
