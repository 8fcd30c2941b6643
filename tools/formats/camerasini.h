// "Cameras.ini" in the CARS folder: the chase, bumper, matrix and jump
// cameras' tuning, per view layout ("low", "low-2plr", "low-2ptb", ...), and
// the master switches.
#pragma once

// The layout suffixes of the driving cameras' sections: one view, two views
// side by side, two views one above the other.
extern const char* const kCameraLayoutSuffixes[3];
