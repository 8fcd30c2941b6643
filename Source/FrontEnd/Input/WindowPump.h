// The window's messages while the toolkit runs a screen: they are pumped
// once per pass of its loop (the keyboard, mouse and pad states follow them),
// and the window's close box, wherever it is pressed, ends every running
// screen and box with 6 (quit) and empties the screen stack.
#pragma once
#include <cstdint>

// The toolkit task that does it; the front end adds it when the game has a
// window.
void PumpWindowForScreens(int32_t elapsedTicks);
// Set once the close box was pressed; the game is on its way out.
bool FrontEndQuitRequested();
void ClearFrontEndQuitRequest();
