// The level's objects: ticked once on odd ticks, drawn once per view
// (Source/World/Level/GOBManager.h has the forms the tests drive).
#pragma once
#include "nixa/math.h"

void TickLevelObjects();
void DrawLevelObjects(void* view, void* viewport, const VECTOR3* cameraPosition);
