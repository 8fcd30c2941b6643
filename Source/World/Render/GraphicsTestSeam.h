// Test seam of the graphics start-up: the neighbours it calls that other
// subsystems own, and the state tests set up directly.
#pragma once
#include <cstdint>

#include "Source/World/Render/Graphics.h"

void ResetGraphicsNeighbours();

void SetActivationState(int state);
void ForgetDesktopGammaRamp();
void SetDesktopGammaRamp(const uint16_t* ramp);
