// The toolkit's own widget classes, in one list. Each class record lives
// beside its factory; naming every factory here links each unit, and with it
// its record, into any program that starts the toolkit, even one that names
// its classes only in ".gui" files (a static library drops units nothing
// refers to).
#pragma once

#include "gui/GClassRegistry.h"

struct GToolkitClass {
    const char* name;
    GClassFactory factory;
};

// The list, and its length in *count when count is not null.
const GToolkitClass* GUI_GetToolkitClasses(int* count);
// Called by GUI_Init. Returns how many of the listed classes the registry
// does not make with their own factory (0 unless a program has shadowed or
// lost one); each is said on the alert channel.
int GUI_RegisterToolkitClasses();
