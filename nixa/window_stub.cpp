// Stub: the screen saver is switched through the window layer, which is not
// built yet; until then these do nothing.
#include "nixa/window.h"

void SYS_setscreensaver(int) {}
void SYS_restorescreensaver() {}
