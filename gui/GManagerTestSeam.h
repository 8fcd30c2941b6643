// Test seam of the toolkit's manager and input-device registry: what only
// the tests read or do.
#pragma once
#include <cstdint>

#include "gui/GManager.h"

// Messages waiting in the manager's queue; 0 before GUI_Init.
uint32_t GUI_GetQueuedMessageCount();
GInputDeviceList* GUI_GetInputDeviceList();
// Resets every registered device and marks the input time.
void GUI_ResetInputDevices();
