// Test seam of the capability record: what only the tests reach. The game
// and the library proper include Caps.h only.
#pragma once
#include "cmn/zolt/Caps.h"

namespace ZOLT {

// Back to the start of a run: both record pointers null, both hardware flags
// false, and the window and class a failed probe leaves behind gone.
void ForgetDeviceCaps();
// The record pointers by display mode.
DeviceCapabilities* GetFullScreenCaps();
DeviceCapabilities* GetWindowedCaps();
// The chip table, applied by every reading.
void ApplyChipCorrections(DeviceCapabilities* record);

}  // namespace ZOLT
