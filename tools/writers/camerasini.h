// Writer for "Cameras.ini" in the CARS folder: the chase, bumper, matrix and
// jump cameras' tuning, per view layout ("low", "low-2plr", "low-2ptb", ...),
// and the master switches.
#pragma once
#include <string>

#include "tools/writers/carini.h"

// The layout suffixes of the driving cameras' sections: one view, two views
// side by side, two views one above the other.
extern const char* const kCameraLayoutSuffixes[3];

// The demo file (content/demo/CARS/Cameras.ini): every key with the game's
// shipped tuning.
IniText DemoCamerasIni();
// Packs the demo file as dir/Cameras.ini (dir is the CARS folder); false
// with the reason in *error.
bool WriteDemoCamerasIni(const std::string& dir, std::string* error = nullptr);
