// Test seam of the class registry: the list of registered classes.
#pragma once
#include "gui/GClassRegistry.h"

// Newest record first.
GClassEntry* GUI_GetClassList();
