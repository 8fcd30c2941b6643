// Application window services used before the window itself exists.
#pragma once

void SYS_setscreensaver(int on);
void SYS_restorescreensaver();
