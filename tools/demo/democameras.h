// The demo's "Cameras.ini" (content/demo/CARS/Cameras.ini): every key with
// the game's shipped tuning.
#pragma once
#include <string>

#include "tools/formats/initext.h"

IniText DemoCamerasIni();
// Packs the demo file as dir/Cameras.ini (dir is the CARS folder); false
// with the reason in *error.
bool WriteDemoCamerasIni(const std::string& dir, std::string* error = nullptr);
