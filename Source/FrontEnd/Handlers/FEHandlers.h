// The front end's named handlers, which layouts attach by name, and what the
// main menu shares with them.
#pragma once

class GUI;

// The handlers of the menus' navigation, once.
void RegisterFrontEndHandlers();
// Every widget class and named handler of the front end's screens, once; the
// first step of the front end's start.
void RegisterFrontEndClasses();

// Asks "are you sure" (unless the command line says "nofrustration"); on yes
// ends the screen with 6 (quit) and empties the screen stack. True when it
// quits.
bool AskToQuit(GUI* screen);
