// The window's messages while the toolkit runs a screen: they are pumped
// once per pass of its loop (the keyboard, mouse and pad follow them), and a
// quit request (the window's close box, Ctrl+C, a termination request),
// whenever and wherever it came, ends every running screen, box and in-race
// interface with 6 (quit) and empties the screen stack.
#pragma once
#include <cstdint>

// The toolkit task that does it; the front end adds it when the game has a
// window.
void PumpWindowForScreens(int32_t elapsedTicks);
// Set once a quit was asked for; the game is on its way out.
bool FrontEndQuitRequested();
void ClearFrontEndQuitRequest();
