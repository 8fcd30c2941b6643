// The front end's named handlers are registered by FEHandlers.cpp; layouts
// attach them by name. What the main menu shares with them:
#pragma once

class GUI;

// Asks "are you sure" (unless the command line says "nofrustration"); on yes
// ends the screen with 6 (quit) and empties the screen stack. True when it
// quits.
bool AskToQuit(GUI* screen);
