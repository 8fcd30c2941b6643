// Stub until the tooltip widget exists: no current tooltip, nothing drawn.
#include "gui/GToolTipStub.h"

void GUI_DrawCurrentToolTip(GDisplayDriver*) {}
