// Stub: the tooltip widget is not built yet. Until it is, there is never a
// current tooltip to draw. The tooltip widget replaces this header and its
// source file.
#pragma once

class GDisplayDriver;

// Draws the current tooltip, when there is one, with the given driver.
void GUI_DrawCurrentToolTip(GDisplayDriver* driver);
