// Stub until the image-box, button and text classes are in: parts made by
// class name, their look words not set.
#include "gui/widgets/GPartStub.h"

#include "gui/GClassRegistry.h"
#include "gui/GUI.h"

GUI* GUI_CreateBoxPart(GUI* parent, uint32_t) { return GUI_CreateClass("GImageBox", parent); }

GUI* GUI_CreateButtonPart(GUI* parent, uint32_t) { return GUI_CreateClass("GButton", parent); }

GUI* GUI_CreateTextPart(GUI* parent, int, uint32_t) { return GUI_CreateClass("GText", parent); }
