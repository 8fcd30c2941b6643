// The demo's detail levels.
#pragma once
#include <string>
#include <vector>

#include "tools/formats/lodini.h"

// The demo tree's detail levels, from "off" up to "max" (as
// content/demo/ZOLT/LOD.ini holds them).
const std::vector<LodSection>& DemoLodSections();
// Packs the demo's "LOD.ini" into the folder; false
// (with the reason) when it cannot.
bool WriteDemoLodIni(const std::string& folder, std::string* error);
