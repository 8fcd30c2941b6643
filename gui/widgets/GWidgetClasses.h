// The toolkit's own widget classes, in one list that GUI_Init registers.
#pragma once

#include "gui/GClassRegistry.h"

// The list, and its length in *count when count is not null.
const GClassEntry* GUI_GetToolkitClasses(int* count);
// Called by GUI_Init: registers the list (again: nothing). Returns how many
// of its classes the registry does not make with their own factory (0
// unless a program has shadowed one); each is said on the alert channel.
int GUI_RegisterToolkitClasses();
