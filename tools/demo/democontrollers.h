// The demo's own controller files (content/exe/Controllers), with which the
// keyboard and the usual pads and wheels drive at once.
#pragma once
#include <string>
#include <vector>

#include "tools/formats/controllers.h"

// The demo's definitions ("defaultpad", "defaultwheel") and maps (keyboard,
// pad, wheel), as hand-written under content/exe/Controllers.
std::vector<ControllerDef> DemoControllerDefinitions();
std::vector<ControllerMapDef> DemoControllerMaps();

// Packs the demo's files into dir/Controllers.
bool WriteDemoControllerFiles(const std::string& dir, std::string* error = nullptr);
