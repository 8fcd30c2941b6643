// Test seam of the input devices: the mouse position set without a mouse poll.
#pragma once
#include "gui/GInputDevice.h"

void GUI_SetMousePos(const GPoint& point);
