/*
 * Defines the shared suffix table for the camera sections' view layouts.
 */
#include "tools/formats/camerasini.h"

const char* const kCameraLayoutSuffixes[3] = {"", "-2plr", "-2ptb"};
