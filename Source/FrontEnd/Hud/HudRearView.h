// The HUD's rear-view mirror, as others look it up.
#pragma once
#include <cstdint>

// The mirror's widget id while one exists, else 0.
uint32_t HudRearView_GetId();
