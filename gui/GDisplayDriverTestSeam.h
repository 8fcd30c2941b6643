// Test seam of the display driver interface: the display lock's depth.
#pragma once

// How deeply GUI_LockDisplay is held now; 0 outside every drawing.
int GUI_GetDisplayLockDepth();
