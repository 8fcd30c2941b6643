// For tests only: module state a fresh process has and a test may need again.
#pragma once

// Forgets the screen-saver settings saved by the first SYS_setscreensaver.
void WINDOW_forgetscreensaverfortest();

// Takes the whole message-handler table out (and the "defaults installed"
// mark), leaving it empty as at process start; puts it back afterwards.
struct WINDOWHANDLERS;
WINDOWHANDLERS* WINDOW_takehandlersfortest();
void WINDOW_puthandlersbackfortest(WINDOWHANDLERS* saved);
