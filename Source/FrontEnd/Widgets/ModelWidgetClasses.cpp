// The menus' 3D widget classes, creatable by class name from layouts.
#include "Source/FrontEnd/Widgets/ActorWidget.h"
#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/FrontEnd/Widgets/TreeWidget.h"
#include "Source/FrontEnd/Widgets/ZOLTWidget.h"
#include "gui/GClassRegistry.h"

// Each function builds one kind of 3D menu widget under the parent passed as an untyped pointer,
// which must really be a GUI because the cast is unchecked, and returns it as a plain GUI.
GUI* QRZ_CreateZOLTWidget(void* p) { return new (0, "ZOLTWidget") ZOLTWidget(static_cast<GUI*>(p)); }
GUI* QRZ_CreateActorWidget(void* p) { return new (0, "ActorWidget") ActorWidget(static_cast<GUI*>(p)); }
GUI* QRZ_CreateCarWidget(void* p) { return new (0, "CarWidget") CarWidget(static_cast<GUI*>(p)); }
GUI* QRZ_CreateTreeWidget(void* p) { return new (0, "TreeWidget") TreeWidget(static_cast<GUI*>(p)); }

