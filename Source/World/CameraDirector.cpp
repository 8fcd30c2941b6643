/*
 * Starts with no directors, and with zeroed camera choices and counter.
 */
#include "Source/World/CameraDirector.h"

VQCameraDirector* gCameraDirectors[2] = {nullptr, nullptr};
int32_t gDrivingCameraChoice[2] = {0, 0};
int32_t gJumpSetCounter = 0;
