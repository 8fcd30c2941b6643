// The front end's named handlers, which layouts attach by name, and what the
// main menu shares with them.
#pragma once

class GUI;

// The named handlers of the menus' navigation and of each screen, once.
void RegisterFrontEndHandlers();

// Asks "are you sure" (unless the command line says "nofrustration"); on yes
// ends the screen with 6 (quit) and empties the screen stack. True when it
// quits.
bool AskToQuit(GUI* screen);
