// Test seam of the widget root class: toolkit state only the tests read.
// The game and the toolkit proper include GUI.h only.
#pragma once
#include <cstdint>

#include "gui/GUI.h"

// The ids behind the focus and the capture, 0 when nobody holds them (the
// id may name a widget that no longer exists).
uint32_t GUI_GetFocusId();
uint32_t GUI_GetCaptureId();
// 1 while the widget runs modally.
int GUI_IsModalState(const GUI* widget);
