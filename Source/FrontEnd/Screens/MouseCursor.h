// The mouse cursor as the front end's screens show and hide it. The cursor
// belongs to the game's main layer, which installs the function at start;
// until then (and in tests) nothing happens.
#pragma once

#include "Source/FrontEnd/FrontEndServices.h"

void FrontEndShowMouseCursor(bool show);
